// The keyboard's host side over descriptor 0: raw terminal mode and key decoding.
//
//   KeyDecoder      host bytes (escape sequences, CR LF) to BIOS key bytes
//   Terminal mode   raw for the door's run, restored on every way out
//   Key source      descriptor 0 or a test script, read in chunks
#include "platform/hw/keyboard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/hostcall.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/pc.h"
#include "platform/hw/signals.h"

// ---------------------------------------------------------------------------
// KeyDecoder
//
// Terminals send a function or cursor key as ESC, an introducer ('[' or 'O'),
// parameter bytes and a final byte. xterm, VT220 and the Linux console differ
// in the forms, so all of the usual ones are taken; modifier parameters (the
// ";5" of Ctrl-Up) are ignored, since the PC keys the door knows have none.
//
// A terminal also answers on the keyboard line: reports as CSI sequences
// (cursor position, device attributes) and control strings (OSC colour or
// title replies, DCS status strings) ended by BEL or ESC \. None of that was
// typed, so none of it becomes a key.

namespace {

constexpr uint8_t Esc = 27;
constexpr uint8_t Cr = 13;
constexpr uint8_t Lf = 10;

// The number a VT220-style "ESC [ n ~" key carries.
uint8_t TildeKey(int number)
{
    switch (number) {
    case 1: case 7: return ScanHome;
    case 2: return ScanIns;
    case 3: return ScanDel;
    case 4: case 8: return ScanEnd;
    case 5: return ScanPgUp;
    case 6: return ScanPgDn;
    case 11: return ScanF1;
    case 12: return ScanF2;
    case 13: return ScanF3;
    case 14: return ScanF4;
    case 15: return ScanF5;
    case 17: return ScanF6;
    case 18: return ScanF7;
    case 19: return ScanF8;
    case 20: return ScanF9;
    case 21: return ScanF10;
    default: return 0;
    }
}

// ESC and these open a control string: OSC ']', DCS 'P', SOS 'X', PM '^',
// APC '_'.
bool StringIntroducer(uint8_t byte)
{
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// Cursor keys share their final byte between the "ESC [" and "ESC O" forms.
uint8_t CursorKey(uint8_t final)
{
    switch (final) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    default: return 0;
    }
}

}  // namespace

int KeyDecoder::Plain(uint8_t byte, uint8_t* out)
{
    if (byte == Esc) {
        seq_[0] = Esc;
        len_ = 1;
        lastCr_ = false;
        return 0;
    }
    if (byte == 0) {
        // Ctrl-@: the BIOS gives it as an extended key, 0 and 3, so that a
        // lone 0 always means a scan code follows.
        lastCr_ = false;
        out[0] = 0;
        out[1] = 3;
        return 2;
    }
    if (byte == Lf) {
        // Enter from a pipe may come as CR LF or as a lone LF; both are one CR.
        bool afterCr = lastCr_;
        lastCr_ = false;
        if (afterCr) return 0;
        out[0] = Cr;
        return 1;
    }
    lastCr_ = byte == Cr;
    out[0] = byte;
    return 1;
}

int KeyDecoder::FeedPlainRun(const uint8_t* bytes, int n)
{
    if (len_ != 0) return 0;
    int k = 0;
#if defined(__SSE2__)
    // 16 bytes at a time while they are all plain.
    const __m128i esc = _mm_set1_epi8(27), nul = _mm_setzero_si128(), lf = _mm_set1_epi8(10);
    for (; k + 16 <= n; k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(v, nul)), _mm_cmpeq_epi8(v, lf));
        if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) {
            k += __builtin_ctz(mask);
            n = k;
            break;
        }
    }
#endif
    while (k < n && bytes[k] != Esc && bytes[k] != 0 && bytes[k] != Lf) ++k;
    if (k > 0) lastCr_ = bytes[k - 1] == Cr;
    return k;
}

int KeyDecoder::Feed(uint8_t byte, uint8_t out[2])
{
    if (len_ == 0) return Plain(byte, out);
    if (string_ != StringPart::None) return InString(byte, out);
    if (len_ == 1) {
        if (byte == '[' || byte == 'O') {
            seq_[len_++] = byte;
            return 0;
        }
        if (StringIntroducer(byte)) {
            seq_[len_++] = byte;
            string_ = StringPart::Body;
            return 0;
        }
        // Not a sequence: the ESC key, then this byte as it is. ESC and
        // Ctrl-@ (Alt-Ctrl-@) have no PC key of their own; they read as Ctrl-@.
        len_ = 0;
        if (byte == 0) return Plain(byte, out);
        out[0] = Esc;
        return 1 + Plain(byte, out + 1);
    }
    if (len_ == 2 && seq_[1] == '[' && byte == '[') {
        // The Linux console's F1 to F5: ESC [ [ A .. E.
        seq_[len_++] = byte;
        return 0;
    }
    if (byte >= 0x20 && byte <= 0x3F) {
        if (len_ < static_cast<int>(sizeof seq_)) seq_[len_++] = byte;
        return 0;
    }
    if (byte >= 0x40 && byte <= 0x7E) return Finish(byte, out);
    // A byte that cannot be part of a sequence cuts it off; what came before
    // it names no key.
    len_ = 0;
    return Plain(byte, out);
}

int KeyDecoder::Finish(uint8_t final, uint8_t out[2])
{
    uint8_t scan = 0;
    uint8_t first = len_ > 2 ? seq_[2] : 0;
    if (seq_[1] == 'O') {
        if (final >= 'P' && final <= 'S')
            scan = static_cast<uint8_t>(ScanF1 + (final - 'P'));
        else
            scan = CursorKey(final);
    } else if (first == '[') {
        if (len_ == 3 && final >= 'A' && final <= 'E')
            scan = static_cast<uint8_t>(ScanF1 + (final - 'A'));
    } else if (first == '<' || first == '=' || first == '>' || first == '?') {
        // Private parameters: terminal reports (mouse, device attributes), no key.
    } else if (final == '~') {
        int number = 0;
        for (int i = 2; i < len_ && seq_[i] >= '0' && seq_[i] <= '9' && number < 1000; ++i)
            number = number * 10 + (seq_[i] - '0');
        scan = TildeKey(number);
    } else {
        scan = CursorKey(final);
    }
    len_ = 0;
    if (scan == 0) return 0;
    out[0] = 0;
    out[1] = scan;
    return 2;
}

// The string's text is dropped as it comes; it ends at BEL or ESC \. Any
// other control byte cuts it off and is a key again, so that a stray ESC ]
// from a pipe cannot swallow the keys after it.
int KeyDecoder::InString(uint8_t byte, uint8_t out[2])
{
    if (string_ == StringPart::AfterEsc) {
        string_ = StringPart::None;
        len_ = 0;
        if (byte == '\\') return 0;
        // An ESC that ends the string by starting the next sequence.
        seq_[0] = Esc;
        len_ = 1;
        return Feed(byte, out);
    }
    if (byte == Esc) {
        string_ = StringPart::AfterEsc;
        return 0;
    }
    if (byte == 7) {
        string_ = StringPart::None;
        len_ = 0;
        return 0;
    }
    if (byte < 0x20) {
        string_ = StringPart::None;
        len_ = 0;
        return Plain(byte, out);
    }
    len_ = 3;
    return 0;
}

int KeyDecoder::Timeout(uint8_t out[2])
{
    int n = 0;
    if (string_ != StringPart::None) {
        // ESC and a string introducer with nothing after are the two keys
        // typed (Alt-] or Alt-P); a string cut off names no key.
        if (string_ == StringPart::Body && len_ == 2) {
            out[n++] = Esc;
            out[n++] = seq_[1];
        }
        string_ = StringPart::None;
        len_ = 0;
        return n;
    }
    if (len_ >= 1 && len_ <= 2) {
        // ESC alone is the ESC key; ESC and an introducer with nothing after
        // are the two keys typed (Alt-[ or Alt-O on most terminals).
        out[n++] = Esc;
        if (len_ == 2) out[n++] = seq_[1];
    }
    // A longer sequence cut off by the end of input names no key.
    len_ = 0;
    return n;
}

// ---------------------------------------------------------------------------
// Terminal mode

namespace {

// Read by the restore action, which also runs from the crash-signal handlers.
volatile sig_atomic_t RawSet = 0;
int RawFd = -1;
struct termios SavedMode;
bool RestoreRegistered = false;

// Async-signal-safe: nothing but tcsetattr on what was saved.
void RestoreTerminal()
{
    if (!RawSet) return;
    RawSet = 0;
    int savedErrno = errno;
    while (tcsetattr(RawFd, TCSANOW, &SavedMode) != 0 && errno == EINTR) {
    }
    errno = savedErrno;
}

// No echo, no line editing, no signals or flow control from keys (Ctrl-C is
// the key 3, Ctrl-S the key 19), CR not turned into LF, and output passed as
// it is so that the door's own CR LF and escape codes reach the screen.
void SetRaw(int fd)
{
    if (RawSet || !isatty(fd)) return;
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return;
    SavedMode = mode;
    cfmakeraw(&mode);
    mode.c_iflag &= ~IXOFF;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (!RestoreRegistered) {
        HostAddRestore(RestoreTerminal);
        RestoreRegistered = true;
    }
    RawFd = fd;
    int rc;
    do {
        rc = tcsetattr(fd, TCSANOW, &mode);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) RawSet = 1;
}

// ---------------------------------------------------------------------------
// Key source
//
// Descriptor 0 is a client of the machine's loop: its readiness callback
// reads what the host has into HostBuf, and decoding takes bytes from there
// as the BIOS has room. While undecoded bytes wait, the descriptor is not
// watched, so type-ahead stays with the host. A lone ESC's wait for the
// rest of a sequence is a timer; what its end gives waits in Timed for the
// BIOS's next read.

enum class Source { None, Fd, Script };

constexpr int EscWaitMs = 50;      // how long a lone ESC waits for the rest of a sequence

Source KeySource = Source::None;
int KeyFd = -1;
int KeyWatch = -1;
bool InputEnded = false;           // the descriptor gave end of file or an error
std::string Script;
size_t ScriptPos = 0;

uint8_t HostBuf[4096];             // host bytes read but not yet decoded
int HostPos = 0;
int HostEnd = 0;
// The last read filled HostBuf or came with the end of input: the host may
// have more to give at once. A shorter read took all it had then.
bool HostMayHoldMore = false;
KeyDecoder Decoder;
int EscTimer = -1;
uint8_t Timed[2];                  // the keys of a lone ESC's ended wait
int TimedCount = 0;

void OnKeyFdReady(void*, short revents)
{
    if (HostPos < HostEnd) {
        HostWatchEvents(KeyWatch, 0);
        return;
    }
    HostPos = HostEnd = 0;
    ssize_t got = (revents & POLLNVAL) ? -1 : HostRead(KeyFd, HostBuf, sizeof HostBuf);
    HostMayHoldMore = got == static_cast<ssize_t>(sizeof HostBuf) || (revents & (POLLHUP | POLLERR)) != 0;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
        // End of the pipe or file, a hung-up terminal: no more keys.
        InputEnded = true;
        HostUnwatch(KeyWatch);
        KeyWatch = -1;
        return;
    }
    HostEnd = static_cast<int>(got);
    PcNoteActivity();
}

// The script has nothing more, or the descriptor can give nothing more.
bool NoMoreInput()
{
    if (KeySource == Source::Script) return ScriptPos >= Script.size();
    return KeySource != Source::Fd || InputEnded;
}

void TimeOut()
{
    TimedCount = Decoder.Timeout(Timed);
    if (TimedCount > 0) PcNoteActivity();
}

void OnEscTimeout(void*)
{
    EscTimer = -1;
    TimeOut();
}

// Decodes what waits while keys has room for a whole key. Keys typed ahead
// are mostly plain bytes, each its own key: those are copied as they are.
int Decode(uint8_t* keys, int room)
{
    int n = 0;
    for (;;) {
        while (HostPos < HostEnd && n + 2 <= room) {
            // A run of plain bytes, while keys keeps room for a whole
            // extended key after each.
            int most = room - 1 - n;
            int run = Decoder.FeedPlainRun(HostBuf + HostPos, HostEnd - HostPos < most ? HostEnd - HostPos : most);
            std::memcpy(keys + n, HostBuf + HostPos, static_cast<size_t>(run));
            HostPos += run;
            n += run;
            if (HostPos < HostEnd && n + 2 <= room) {
                uint8_t byte = HostBuf[HostPos++];
                n += Decoder.Feed(byte, keys + n);
            }
        }
        if (HostPos < HostEnd) break;
        if (KeySource == Source::Script && ScriptPos < Script.size()) {
            size_t more = Script.size() - ScriptPos;
            if (more > sizeof HostBuf) more = sizeof HostBuf;
            Script.copy(reinterpret_cast<char*>(HostBuf), more, ScriptPos);
            ScriptPos += more;
            HostPos = 0;
            HostEnd = static_cast<int>(more);
            continue;
        }
        break;
    }
    if (HostPos >= HostEnd && KeyWatch >= 0) HostWatchEvents(KeyWatch, POLLIN);
    if (!Decoder.Pending()) {
        if (EscTimer >= 0) HostTimerCancel(EscTimer);
        EscTimer = -1;
    } else if (HostPos >= HostEnd && NoMoreInput()) {
        if (EscTimer >= 0) HostTimerCancel(EscTimer);
        EscTimer = -1;
        TimeOut();
    } else if (EscTimer < 0) {
        EscTimer = HostTimerAt(PcClockMs() + EscWaitMs, OnEscTimeout, nullptr);
    }
    return n;
}

int TakeTimed(uint8_t* keys, int room)
{
    if (TimedCount == 0 || room < TimedCount) return 0;
    int n = TimedCount;
    std::memcpy(keys, Timed, static_cast<size_t>(n));
    TimedCount = 0;
    return n;
}

void StartOn(int fd)
{
    KeyFd = fd;
    InputEnded = false;
    if (KeyWatch >= 0) HostUnwatch(KeyWatch);
    KeyWatch = -1;
    if (fcntl(fd, F_GETFD) < 0) {
        // A closed descriptor: a keyboard nobody types on.
        KeySource = Source::None;
        return;
    }
    KeySource = Source::Fd;
    SetRaw(fd);
    KeyWatch = HostWatch(fd, POLLIN, OnKeyFdReady, nullptr);
}

}  // namespace

void KeyboardInit()
{
    // Scripted keys stay in place through the start-up of a door under test.
    if (KeySource == Source::Script) return;
    // No keyboard is plugged in: descriptor 0 is left to whoever has it.
    if (!LocalConsolePresent()) {
        KeySource = Source::None;
        return;
    }
    StartOn(STDIN_FILENO);
}

int KeyboardRead(uint8_t* keys, int room)
{
    // A lone ESC's keys go before the bytes that came after them.
    int n = TakeTimed(keys, room);
    n += Decode(keys + n, room - n);
    return n + TakeTimed(keys + n, room - n);
}

bool KeyboardMayHoldMore()
{
    return HostMayHoldMore || KeySource == Source::Script;
}

bool KeyboardScripted()
{
    return KeySource == Source::Script;
}

// ---------------------------------------------------------------------------
// Test seams

void KeyboardScript(std::string_view hostBytes)
{
    if (KeySource != Source::Script) {
        Script.clear();
        ScriptPos = 0;
        KeySource = Source::Script;
    }
    Script.append(hostBytes);
}

void KeyboardReset()
{
    RestoreTerminal();
    RestoreRegistered = false;
    if (KeyWatch >= 0) HostUnwatch(KeyWatch);
    if (EscTimer >= 0) HostTimerCancel(EscTimer);
    KeyWatch = EscTimer = -1;
    KeySource = Source::None;
    KeyFd = -1;
    InputEnded = false;
    Script.clear();
    ScriptPos = 0;
    HostPos = HostEnd = 0;
    HostMayHoldMore = false;
    Decoder = KeyDecoder();
    TimedCount = 0;
}
