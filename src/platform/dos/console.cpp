// The local console: buffered standard output and the ANSI.SYS filter.
#include "platform/dos/console.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "platform/hostcall.h"
#include "platform/hw/ansifilter.h"
#include "platform/hw/comports.h"
#include "platform/hw/display.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/signals.h"
#include "platform/hw/video.h"

namespace {

constexpr size_t BufferSize = 65536;

std::string* Captured = nullptr;
int IsTerminal = -1;                 // unknown until the first write
AnsiFilter Filter;
std::string Filtered;                // one write as the terminal gets it; kept to spare an allocation a write
char Buffer[BufferSize];
size_t Held = 0;                     // bytes waiting at the start of Buffer
// Bytes go in unchanged and nothing else is to be done first.
bool Plain = false;
int LateError = 0;                   // a flush at a wait failed; the next write reports it
bool Registered = false;

// Plain bytes are copied straight in: no capture, no terminal, registered
// and no error waiting.
void NotePlain()
{
    Plain = !Captured && IsTerminal == 0 && Registered && !LateError;
}

// Hands what waits to descriptor 1. Returns 0, or the errno that stopped it.
int Flush()
{
    if (Held == 0) return 0;
    size_t done = 0;
    int err = DisplayWrite(Buffer, Held, done);
    // What the host did not take is lost with the error, as a DOS write's.
    Held = 0;
    // A console that holds up a door being stopped loses the rest; the door
    // ends in order all the same.
    if (err == EINTR || err == ETIMEDOUT) return 0;
    return err;
}

bool Terminal()
{
    if (IsTerminal < 0) {
        IsTerminal = isatty(STDOUT_FILENO) == 1;
        if (IsTerminal) Filter = AnsiFilter(HostLocaleIsUtf8());
        NotePlain();
    }
    return IsTerminal == 1;
}

void FlushAtWait()
{
    int err = Flush();
    if (err && !LateError) LateError = err;
    NotePlain();
}

// From the crash handlers too: nothing but write(2) on what is held, and
// only what the console takes at once. Bytes are held only once the
// console has registered, which opened the display's descriptor.
void FlushAtCrash()
{
    size_t done = 0;
    int fd = DisplayDescriptor();
    while (done < Held) {
        ssize_t w = write(fd, Buffer + done, Held - done);
        if (w <= 0 && errno != EINTR) break;
        if (w > 0) done += static_cast<size_t>(w);
    }
    Held = 0;
}

void Register()
{
    if (Registered) return;
    Registered = true;
    NotePlain();
    DisplayDescriptor();
    HostAddFlush(FlushAtWait);
    HostAddRestore(FlushAtCrash);
}

// Where the door's screen bytes stand in a sequence for the terminal: ESC
// [, parameters and a final byte, or ESC and one byte. A sequence cut
// between two writes goes on in the next.
enum class LogState : uint8_t { Text, Escape, Csi };
LogState InLog = LogState::Text;
std::string LogText;                 // one write as the log gets it

bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The text of the screen bytes without the codes that only a screen acts
// on: escape sequences and the bell.
void WithoutScreenCodes(std::string_view bytes, std::string& out)
{
    constexpr unsigned char Esc = 0x1B, Bell = 0x07;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (InLog) {
        case LogState::Escape:
            if (c == Esc) continue;
            InLog = c == '[' ? LogState::Csi : LogState::Text;
            if (Printable(c)) continue;
            break;
        case LogState::Csi:
            // Parameter and intermediate bytes, then the final one.
            if (c >= 0x20 && c <= 0x3F) continue;
            InLog = LogState::Text;
            if (Printable(c)) continue;
            break;
        case LogState::Text: break;
        }
        if (c == Esc) InLog = LogState::Escape;
        else if (c != Bell) out += ch;
    }
}

// A PC without a local console: the NUL device, except that what the door
// says before it first serves a caller's line (configuration and lock
// messages) can be meant for the sysop alone, who reads standard error,
// the BBS's log: its text goes there, without the screen's codes. A
// failure there is none of the door's.
int NoConsole(const char* bytes, uint32_t count)
{
    if (ComPortsInUse()) return 0;
    LogText.clear();
    WithoutScreenCodes(std::string_view(bytes, count), LogText);
    size_t done = 0;
    HostWriteAll(STDERR_FILENO, LogText.data(), LogText.size(), done);
    return 0;
}

int Append(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (Held == BufferSize) {
            if (int err = Flush()) return err;
        }
        size_t n = bytes.size() < BufferSize - Held ? bytes.size() : BufferSize - Held;
        bytes.copy(Buffer + Held, n);
        Held += n;
        bytes.remove_prefix(n);
    }
    return 0;
}

}  // namespace

int ConsoleWrite(const char* bytes, uint32_t count)
{
    if (Captured) {
        Captured->append(bytes, count);
        return 0;
    }
    // Plain output with room for it: one copy, nothing else to decide.
    if (Plain && count <= BufferSize - Held) {
        std::memcpy(Buffer + Held, bytes, count);
        Held += count;
        return 0;
    }
    if (!LocalConsolePresent()) return NoConsole(bytes, count);
    Register();
    if (LateError) {
        int err = LateError;
        LateError = 0;
        NotePlain();
        return err;
    }
    if (Terminal()) {
        Filtered.clear();
        Filter.Filter(std::string_view(bytes, count), Filtered);
        return Append(Filtered);
    }
    return Append(std::string_view(bytes, count));
}

void ConsoleCapture(std::string* sink)
{
    Flush();
    Captured = sink;
    NotePlain();
}

void ConsoleReset()
{
    Captured = nullptr;
    Held = 0;
    LateError = 0;
    IsTerminal = -1;
    Filter = AnsiFilter();
    Registered = false;
    InLog = LogState::Text;
    NotePlain();
}
