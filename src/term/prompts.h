// The opening question and the pager prompt, their time limits, the time-left
// arithmetic and the door I/O start-up.
#pragma once

#include <cstdint>

#include "term/input.h"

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
// The pager's prompt and its wait for an answer, with the key that
// PagerPrompt's look took (P, or any key on a forced prompt).
void PagerWait(char Key, bool UseFossil, bool LocalMode, bool ShowLocal, bool UseAnsi, bool& Stop);
// Called after every counted line; stops every twentieth line or on P.
// Its look for a key is made inline, where every listing line calls it;
// most calls end there.
inline void PagerPrompt(int16_t LinesSent, bool UseFossil, bool LocalMode, bool ShowLocal, bool UseAnsi, bool& Stop)
{
    char Key = 'Z';
    bool LocalKey = false;
    // A key typed while the listing went out is taken now, so an S stops the
    // listing without a prompt and a P asks for one.
    if (KeyWaiting(UseFossil, LocalKey))
        Key = GetKey(UseFossil, LocalKey);
    if (Key == 'S' || Key == 's')
        Stop = true;
    if (LinesSent % PageLines == 0 && !Stop)
        Key = 'P';
    if (Key == 'P' || Key == 'p')
        PagerWait(Key, UseFossil, LocalMode, ShowLocal, UseAnsi, Stop);
}
// Clock minutes from the start time to now.
int32_t MinutesSince(uint16_t StartHour, uint16_t StartMinute);
// The caller's minutes left.
int32_t MinutesLeft();
// Start-up step of the door I/O.
void InitDoorIo();
