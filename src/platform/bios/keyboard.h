// The BIOS keyboard services: the type-ahead buffer, a look for a key and a
// wait for one, over the keyboard's host side.
//
// Extended keys are reported as a 0 byte followed by the PC scan code.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/hw/pc_points.h"
#include "platform/hw/scancode.h"

// The BIOS bytes ready (a key, or 0 and its scan code): the BIOS type-ahead
// buffer's 16 keys. Kept here so that a key already queued is answered
// without a call.
namespace BiosKeys {
constexpr unsigned QueueSize = 32;
extern uint8_t Queue[QueueSize];
extern unsigned Head;
extern unsigned Count;
extern bool Hooked;  // a test's poll hook is set
extern bool Taken;   // a key was read since the host was last looked at
}  // namespace BiosKeys

// The rest of KeyPressed after its stop and safe points.
bool KeyPressedAfterPoints();
// A key is waiting (the pending scan code of an extended key counts).
inline bool KeyPressed()
{
    PcStopPoint();
    PcSafePoint();
    // A key already queued answers the poll; what the host has waits for
    // the queue to run dry.
    if (BiosKeys::Count > 0 && !BiosKeys::Hooked) return true;
    return KeyPressedAfterPoints();
}
// ReadKey with the queue empty.
char ReadKeyWaiting();
// The next key byte; waits when none is there. An extended key gives 0, and
// the next call its scan code.
inline char ReadKey()
{
    if (BiosKeys::Count == 0) return ReadKeyWaiting();
    BiosKeys::Taken = true;
    uint8_t byte = BiosKeys::Queue[BiosKeys::Head];
    BiosKeys::Head = (BiosKeys::Head + 1) % BiosKeys::QueueSize;
    --BiosKeys::Count;
    return static_cast<char>(byte);
}

// Test seam: the hook runs at every poll (to advance a test clock or add
// keys).
void KeyboardSetPollHook(std::function<void()> hook);
// The BIOS's part of the machine's reset: the buffer emptied, the hook gone.
void BiosKeyboardReset();
