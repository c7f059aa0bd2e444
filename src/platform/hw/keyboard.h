// The keyboard's host side: keys from host descriptor 0, as the keyboard
// controller hands them to the BIOS.
//
// A terminal is put in raw mode for the door's run and restored on every way
// out; a pipe or file is read as key bytes, its end meaning no more keys.
// Escape sequences become extended keys, given as a 0 byte followed by the
// PC scan code, as the BIOS reports them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/hw/scancode.h"

// The keyboard's host side: starts reading descriptor 0 (a scripted
// keyboard stays as it is). A PC without a local console has no keys, and
// descriptor 0 is never touched.
void KeyboardInit();

// Decoded key bytes for the BIOS, whole keys only (an extended key is its 0
// and its scan code together), at most room of them: what waits from the
// host, a lone ESC whose wait ran out, a script's next bytes. Returns how
// many were written to keys. Host bytes beyond them wait, and descriptor 0
// is watched again only once they are all taken, so that type-ahead stays
// with the host.
int KeyboardRead(uint8_t* keys, int room);
// The last read from the host filled its buffer or came with the end of
// input, so the host may have more at once; a script always may.
bool KeyboardMayHoldMore();
// The keys come from a test's script, which waits for no one.
bool KeyboardScripted();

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

// Test seam: the keyboard reads scripted bytes instead of descriptor 0.
void KeyboardScript(std::string_view hostBytes);
// The keyboard's part of the machine's reset: gives up descriptor 0
// (restoring a terminal it set raw) and clears every waiting and scripted
// byte. Until KeyboardInit or a script, no key comes.
void KeyboardReset();
