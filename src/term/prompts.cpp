// The opening question and the pager prompt, their time limits, the time-left
// arithmetic and the door I/O start-up.
#include "term/prompts.h"

#include "comm/comm.h"
#include "comm/linewait.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "records/caller.h"
#include "records/run.h"
#include "records/settings.h"
#include "term/input.h"
#include "term/output.h"
#include "term/status.h"

uint16_t StartHour;
uint16_t StartMinute;
int32_t WaitMinutes;
uint16_t WaitLimit;
int32_t LastMinutesLeft;
bool StopFlag;
int16_t LineCount;

namespace {

// WaitMinutes and LastMinutesLeft of a wait for room on the caller's line.
int32_t SendWaitMinutes;
int32_t SendLastMinutesLeft;

char UpCase(char key)
{
    return (key >= 'a' && key <= 'z') ? static_cast<char>(key & ~0x20) : key;
}

// One pass of a wait's clock watch: a new time-left figure means the clock
// minute has changed since the last pass. True when the wait has seen its
// WaitLimit minute changes.
bool MinuteChangedToLimit(int32_t& Waited, int32_t& LastLeft)
{
    int32_t left = MinutesLeft();
    if (left == LastLeft)
        return false;
    LastLeft = left;
    ShowStatusLine(CallerInfo, left);
    ++Waited;
    return Waited >= WaitLimit;
}

bool MinuteChangedToLimit()
{
    return MinuteChangedToLimit(WaitMinutes, LastMinutesLeft);
}

// The door waits for room on the caller's line as a prompt waits for a key:
// the sysop's keys act, the status line follows the clock, and a wait that
// sees a prompt's time limit pass with no byte gone gives the line up.
bool SendWait(bool First)
{
    if (First) {
        SendWaitMinutes = 0;
        SendLastMinutesLeft = MinutesLeft();
    }
    TakeSysopKeys(UseFossil);
    return MinuteChangedToLimit(SendWaitMinutes, SendLastMinutesLeft);
}

}  // namespace

bool AskScan()
{
    char key = 0;
    bool localKey = false;
    Str255 question = "Do you want to scan for new files since last scan?";
    if (CallerInfo.UseAnsi) {
        question = "\x1b[1m\x1b[36m" + question + "\x1b[0m";
        AnsiClearScreen(UseFossil, CallerInfo.LocalMode, true);
        AnsiGotoXY(UseFossil, CallerInfo.LocalMode, true, 10, 15);
    }
    WaitMinutes = 0;
    LastMinutesLeft = MinutesLeft();
    SendLine(UseFossil, CallerInfo.LocalMode, true, question);

    for (;;) {
        char answer = UpCase(key);
        if (answer == 'Y' || answer == 'N')
            break;
        if (MinuteChangedToLimit()) {
            ThisRun.Ending = RunEnd::TimeOut;
            return false;
        }
        // Every key is taken, a NUL from the caller's line included: a wait
        // that passed over NULs would hold up this loop's minute count, so a
        // caller line sending NULs could keep the door open past the time
        // limit. A 0 key simply matches no answer here.
        bool waiting = KeyWaiting(UseFossil, localKey);
        // A caller who has gone frees the node at once, not at the time limit.
        WatchCarrier(UseFossil, CallerInfo.LocalMode);
        if (waiting)
            key = GetKey(UseFossil, localKey);
    }
    if (UpCase(key) == 'N') ThisRun.Ending = RunEnd::AnsweredNo;
    return UpCase(key) == 'Y';
}

void PagerPrompt(int16_t LinesSent, bool UseFossil, bool LocalMode, bool ShowLocal, bool UseAnsi, bool& Stop)
{
    char key = 'Z';
    bool localKey = false;
    // A key typed while the listing went out is taken now, so an S stops the
    // listing without a prompt and a P asks for one.
    if (KeyWaiting(UseFossil, localKey))
        key = GetKey(UseFossil, localKey);
    if (UpCase(key) == 'S')
        Stop = true;
    if (LinesSent % PageLines == 0 && !Stop)
        key = 'P';
    if (UpCase(key) != 'P')
        return;

    // Built only when shown: most calls, one per listing line, end above.
    Str255 prompt = "Press (C)ontinue or (S)top?-";
    if (UseAnsi)
        prompt = "\x1b[0m\x1b[1m\x1b[31m" + prompt + "\x1b[0m";
    SendLine(UseFossil, LocalMode, ShowLocal, prompt);
    WaitMinutes = 0;
    LastMinutesLeft = MinutesLeft();
    for (;;) {
        char answer = UpCase(key);
        if (answer == 'C' || answer == 'S')
            return;
        // A time-out carries on as a C would.
        if (MinuteChangedToLimit())
            return;
        bool waiting = KeyWaiting(UseFossil, localKey);
        WatchCarrier(UseFossil, LocalMode);
        if (waiting)
            key = GetKey(UseFossil, localKey);
        if (UpCase(key) == 'S')
            Stop = true;
        else if (key == '\r')
            key = 'C';
    }
}

// Clock minutes, not elapsed seconds, in 16-bit arithmetic.
int32_t MinutesSince(uint16_t StartHour, uint16_t StartMinute)
{
    uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    DosGetTime(hour, minute, second, hundredths);
    int16_t h = static_cast<int16_t>(hour);
    int16_t m = static_cast<int16_t>(minute);
    int16_t sh = static_cast<int16_t>(StartHour);
    int16_t sm = static_cast<int16_t>(StartMinute);
    if (h == sh && m == sm)
        return 0;
    if (h == sh)
        return static_cast<int16_t>(m - sm);
    if (h < sh)
        h = static_cast<int16_t>(h + 24);  // past midnight
    return static_cast<int16_t>((h - sh) * 60 + (m - sm));
}

// Shown to the sysop, never enforced: it may run below zero. The drop file
// may give any 32-bit figure; the difference wraps in 32 bits, as the PC's
// arithmetic does, so that it still changes with every clock minute.
int32_t MinutesLeft()
{
    uint32_t start = static_cast<uint32_t>(CallerInfo.MinutesAtStart);
    uint32_t since = static_cast<uint32_t>(MinutesSince(StartHour, StartMinute));
    return static_cast<int32_t>(start - since);
}

void InitDoorIo()
{
    CommExitSave = ExitProc;
    ExitProc = CommExitHook;
    // Local until the configuration and the drop file say otherwise.
    CallerInfo.LocalMode = true;
    UseFossil = false;
    MultiNode = false;
    DeinitFossil = false;
    uint16_t second = 0, hundredths = 0;
    DosGetTime(StartHour, StartMinute, second, hundredths);
    WaitLimit = 5;
    DropHeldKeys();
    SendWaitProc = SendWait;
}
