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
#include "platform/hw/localconsole.h"
#include "platform/hw/pc.h"
#include "platform/hw/video.h"

namespace {

constexpr size_t BufferSize = ConsoleBuffer::Size;

std::string* Captured = nullptr;
int IsTerminal = -1;                 // unknown until the first write
AnsiFilter Filter;
std::string Filtered;                // one write as the terminal gets it; kept to spare an allocation a write
char* const Buffer = ConsoleBuffer::Bytes;
size_t& Held = ConsoleBuffer::Held;
int LateError = 0;                   // a flush at a wait failed; the next write reports it
bool Registered = false;

// Plain bytes are copied straight in: no capture, no terminal, registered
// and no error waiting.
void NotePlain()
{
    ConsoleBuffer::Plain = !Captured && IsTerminal == 0 && Registered && !LateError;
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
    int err = ConsoleFlush();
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

// A PC without a local console: the NUL device, except that what the door
// says before it first serves a caller's line (configuration and lock
// messages) can be meant for the sysop alone, who reads standard error,
// the BBS's log. A failure there is none of the door's.
int NoConsole(const char* bytes, uint32_t count)
{
    if (ComPortsInUse()) return 0;
    size_t done = 0;
    HostWriteAll(STDERR_FILENO, bytes, count, done);
    return 0;
}

int Append(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (Held == BufferSize) {
            if (int err = ConsoleFlush()) return err;
        }
        size_t n = bytes.size() < BufferSize - Held ? bytes.size() : BufferSize - Held;
        bytes.copy(Buffer + Held, n);
        Held += n;
        bytes.remove_prefix(n);
    }
    return 0;
}

}  // namespace

namespace ConsoleBuffer {
char Bytes[Size];
size_t Held = 0;
bool Plain = false;
}  // namespace ConsoleBuffer

int ConsoleWrite(const char* bytes, uint32_t count)
{
    if (Captured) {
        Captured->append(bytes, count);
        return 0;
    }
    // Plain output with room for it: one copy, nothing else to decide.
    if (char* place = ConsoleRoom(count)) {
        std::memcpy(place, bytes, count);
        ConsoleFilled(count);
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

int ConsoleFlush()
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

void ConsoleCapture(std::string* sink)
{
    ConsoleFlush();
    Captured = sink;
    NotePlain();
}

void ConsoleReset()
{
    Held = 0;
    LateError = 0;
    IsTerminal = -1;
    Filter = AnsiFilter();
    Registered = false;
    NotePlain();
}
