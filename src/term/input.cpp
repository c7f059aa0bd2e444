// Single keys from the local keyboard and the caller's line, with the sysop
// keys F1 (close the door) and F2 (drop the caller's carrier).
#include "term/input.h"

#include <cstdint>

#include "comm/fossil.h"
#include "comm/uart.h"
#include "platform/bios/keyboard.h"
#include "platform/rtl/runtime.h"
#include "records/run.h"

namespace {

// Local keys taken while the door waited for room on the caller's line, for
// the prompts, in the order typed: the BIOS's bytes, an extended key as its
// 0 and its scan code together. Keys past them wait in the keyboard.
constexpr uint16_t HeldSize = 256;
uint8_t HeldKeys[HeldSize];
uint16_t HeldHead, HeldCount;

void Hold(uint8_t byte)
{
    HeldKeys[(HeldHead + HeldCount) % HeldSize] = byte;
    ++HeldCount;
}

// The next local key byte: a held one first, as it was typed first.
char LocalByte()
{
    if (HeldCount == 0)
        return ReadKey();
    uint8_t byte = HeldKeys[HeldHead];
    HeldHead = static_cast<uint16_t>((HeldHead + 1) % HeldSize);
    --HeldCount;
    return static_cast<char>(byte);
}

// F1 ends the door through the normal exit; F2 lowers DTR so that the modem
// hangs up. True for either.
bool SysopKey(bool UseFossil, uint8_t scan)
{
    if (scan == ScanF1) {
        ThisRun.Ending = RunEnd::SysopClosed;
        Halt(0);
    }
    if (scan != ScanF2)
        return false;
    if (UseFossil)
        FossilDropDtr();
    else
        UartDropDtr();
    return true;
}

}  // namespace

// The caller's side is asked on every call, even with a local key waiting,
// so a poll costs the same whichever side is busy.
bool KeyWaiting(bool UseFossil, bool& LocalKey)
{
    LocalKey = KeyPressed() || HeldCount > 0;
    bool remote = UseFossil ? FossilCharReady() : !UartRxEmpty();
    return remote || LocalKey;
}

char GetKey(bool UseFossil, bool LocalKey)
{
    if (LocalKey) {
        char key = LocalByte();
        if (key != 0)
            return key;
        // An extended key: the BIOS hands its scan code on the next read.
        key = LocalByte();
        SysopKey(UseFossil, static_cast<uint8_t>(key));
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

void WatchCarrier(bool UseFossil, bool LocalMode)
{
    if (LocalMode)
        return;
    if (UseFossil)
        FossilCarrierCheck();
    else if (!UartCarrierSeen())
        UartCarrierDropped();
}

void TakeSysopKeys(bool UseFossil)
{
    while (HeldCount + 2 <= HeldSize && KeyPressed()) {
        char key = ReadKey();
        if (key != 0) {
            Hold(static_cast<uint8_t>(key));
            continue;
        }
        uint8_t scan = static_cast<uint8_t>(ReadKey());
        if (SysopKey(UseFossil, scan))
            continue;
        Hold(0);
        Hold(scan);
    }
}

void DropHeldKeys()
{
    HeldHead = 0;
    HeldCount = 0;
}
