// Single keys from the local keyboard and the caller's line, with the sysop
// keys F1 (close the door) and F2 (drop the caller's carrier).
#include "term/input.h"

#include <cstdint>

#include "comm/fossil.h"
#include "comm/uart.h"
#include "platform/bios/keyboard.h"
#include "platform/rtl/runtime.h"

// The caller's side is asked on every call, even with a local key waiting,
// so a poll costs the same whichever side is busy.
bool KeyWaiting(bool UseFossil, bool& LocalKey)
{
    LocalKey = KeyPressed();
    bool remote = UseFossil ? FossilCharReady() : !UartRxEmpty();
    return remote || LocalKey;
}

char GetKey(bool UseFossil, bool LocalKey)
{
    if (LocalKey) {
        char key = ReadKey();
        if (key != 0)
            return key;
        // An extended key: the BIOS hands its scan code on the next read.
        key = ReadKey();
        uint8_t scan = static_cast<uint8_t>(key);
        if (scan == ScanF1)
            Halt(0);
        if (scan == ScanF2) {
            if (UseFossil)
                FossilDropDtr();
            else
                UartDropDtr();
        }
        return key;
    }
    if (UseFossil) {
        uint8_t byte = 0;
        FossilCarrierCheck();
        FossilReceive(byte);
        return static_cast<char>(byte);
    }
    return UartGetChar();
}

char WaitKey(bool UseFossil, bool& LocalKey)
{
    char key = 0;
    while (key == 0)
        if (KeyWaiting(UseFossil, LocalKey))
            key = GetKey(UseFossil, LocalKey);
    return key;
}
