// The opening question and the pager prompt, their time limits, the time-left
// arithmetic and the door I/O start-up.
#pragma once

#include <cstdint>

extern uint16_t StartHour;
extern uint16_t StartMinute;
extern int32_t WaitMinutes;
extern uint16_t WaitLimit;
extern int32_t LastMinutesLeft;
extern bool StopFlag;
extern int16_t LineCount;

// Asks whether to scan; true for yes, false for no or time-out.
bool AskScan();
// Listing lines to a page: the pager stops on every PageLines-th line.
constexpr int16_t PageLines = 20;
// Called after every counted line; stops every twentieth line or on P.
void PagerPrompt(int16_t LinesSent, bool UseFossil, bool LocalMode, bool ShowLocal, bool UseAnsi, bool& Stop);
// Clock minutes from the start time to now.
int32_t MinutesSince(uint16_t StartHour, uint16_t StartMinute);
// The caller's minutes left.
int32_t MinutesLeft();
// Start-up step of the door I/O; it also installs the door's hook into the
// serial layer's waits for room on the caller's line.
void InitDoorIo();
