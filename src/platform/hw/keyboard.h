// The BIOS keyboard: keys from host descriptor 0.
//
// A terminal is put in raw mode for the door's run and restored on every way
// out; a pipe or file is read as key bytes, its end meaning no more keys.
// Escape sequences become extended keys, reported as a 0 byte followed by
// the PC scan code, as the BIOS does.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// PC scan codes of the extended keys the decoder knows.
enum ScanCode : uint8_t {
    ScanF1 = 59, ScanF2 = 60, ScanF3 = 61, ScanF4 = 62, ScanF5 = 63,
    ScanF6 = 64, ScanF7 = 65, ScanF8 = 66, ScanF9 = 67, ScanF10 = 68,
    ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77,
    ScanEnd = 79, ScanDown = 80, ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
};

#include "platform/hw/pc.h"

void KeyboardInit();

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

// Turns host key bytes into BIOS key bytes. Exposed for tests; the keyboard
// feeds it and times out a lone ESC.
class KeyDecoder {
public:
    // Feeds one host byte; returns the number of BIOS bytes it completed
    // (written to out, at most 2).
    int Feed(uint8_t byte, uint8_t out[2]);
    // Nothing followed a pending ESC in time (or the input ended): flushes
    // what is pending; returns the BIOS bytes it gives.
    int Timeout(uint8_t out[2]);
    bool Pending() const { return len_ > 0; }
    // Feed's answer for the bytes that are each their own key (no sequence
    // open, not ESC, NUL or LF), without a call per byte: how many of the n
    // bytes, from the first, are such keys; those are fed.
    int FeedPlainRun(const uint8_t* bytes, int n);

private:
    int Plain(uint8_t byte, uint8_t* out);  // gives at most 2, 1 unless byte is 0
    int Finish(uint8_t final, uint8_t out[2]);
    int InString(uint8_t byte, uint8_t out[2]);
    // The sequence so far: ESC, its introducer, then parameter bytes (those
    // past the buffer's end are not kept; only the first number matters).
    // In a control string only ESC and the introducer are kept, and len_ 3
    // says that text has followed them.
    uint8_t seq_[16] = {};
    int len_ = 0;
    // A control string (OSC, DCS, APC, PM, SOS) is open; AfterEsc: an ESC in
    // it may begin its terminator.
    enum class StringPart : uint8_t { None, Body, AfterEsc };
    StringPart string_ = StringPart::None;
    bool lastCr_ = false;
};

// Test seams: the keyboard reads scripted bytes instead of descriptor 0, and
// the hook runs at every poll (to advance a test clock or add keys).
void KeyboardScript(std::string_view hostBytes);
void KeyboardSetPollHook(std::function<void()> hook);
// The keyboard's part of the machine's reset: gives up the keyboard
// (restoring a terminal it set raw) and clears every queued and scripted byte.
void KeyboardReset();
// The start-up of KeyboardInit on another descriptor (a test's pty).
void KeyboardInitOnFdForTest(int fd);
