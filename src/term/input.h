// Single keys from the local keyboard and the caller's line, with the sysop
// keys F1 (close the door) and F2 (drop the caller's carrier).
#pragma once

#include "comm/fossil.h"
#include "comm/uart.h"
#include "platform/bios/keyboard.h"

// True when a key waits on either side; LocalKey says whether the local
// keyboard has one. The caller's side is asked on every call, even with a
// local key waiting, so a poll costs the same whichever side is busy.
// KeyWaiting and GetKey's plain local key are inline: the pager asks after
// every listing line.
inline bool KeyWaiting(bool UseFossil, bool& LocalKey)
{
    LocalKey = KeyPressed();
    bool remote = UseFossil ? FossilCharReady() : !UartRxEmpty();
    return remote || LocalKey;
}
// The rest of GetKey: after a local 0 byte the extended key's scan code,
// with the sysop keys; without LocalKey the caller's side.
char GetKeyOther(bool UseFossil, bool LocalKey);
// One key from the side LocalKey names; called right after KeyWaiting.
inline char GetKey(bool UseFossil, bool LocalKey)
{
    if (LocalKey) {
        char key = ReadKey();
        if (key != 0)
            return key;
    }
    return GetKeyOther(UseFossil, LocalKey);
}
// Waits for a key other than NUL.
char WaitKey(bool UseFossil, bool& LocalKey);
