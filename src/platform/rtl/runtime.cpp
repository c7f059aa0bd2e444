// The run-time library's core: start, the exit chain, run-time errors, the
// command line, host signals, the whole-number rule and random numbers.
//
// Divisions:
//   - start-up and host signals
//   - the end of the program (exit chain, restores, report)
//   - the DOS command line
//   - Val
//   - random numbers
#include "platform/rtl/runtime.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/signals.h"

ExitHook ExitProc = nullptr;
int ExitCode = 0;
int ErrorCode = 0;
const char* HostStopSignal = "";

namespace {

// ---- start-up and host signals -------------------------------------------

// The program's end is under way: the exit chain or the report runs.
bool Ending = false;

// SIGTERM and SIGHUP end the door in order, so the exit chain can close the
// caller's port. One that comes while the end is under way (at a DOS call
// of a hook closing its files) lets that end finish with its own exit code.
void StopNow()
{
    if (Ending) return;
    HostStopSignal = PcHungUp() ? "SIGHUP" : "SIGTERM";
    Halt(0);
}

void EnsureStandardDescriptors()
{
    // A BBS may start the door with a standard descriptor closed; a file
    // opened later must never take its place.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (n >= 0 && n != fd) {
                dup2(n, fd);
                close(n);
            }
        }
    }
}

void InstallSignals()
{
    PcSetStopHandler(StopNow);
    HostInstallSignalHandlers();
}

// ---- the DOS command line ------------------------------------------------

std::string ProgramName;
std::vector<Str255> Params;
std::vector<std::string> HostArgs;

// DOS keeps the command tail in 127 bytes, the last one the closing CR.
constexpr size_t CommandTailMax = 126;

void SplitCommandLine(int argc, char** argv)
{
    ProgramName = argc > 0 && argv[0] ? argv[0] : "tavrix";
    HostArgs.clear();
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        HostArgs.emplace_back(argv[i]);
        tail += ' ';
        tail += argv[i];
    }
    if (tail.size() > CommandTailMax) tail.resize(CommandTailMax);
    Params.clear();
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && static_cast<unsigned char>(tail[i]) <= 32) ++i;
        size_t start = i;
        while (i < tail.size() && static_cast<unsigned char>(tail[i]) > 32) ++i;
        if (i > start) Params.emplace_back(std::string_view(tail).substr(start, i - start));
    }
}

// ---- the end of the program ----------------------------------------------

bool TrapHalt = false;

void Report()
{
    if (ErrorCode == 0) return;
    std::string line = "Runtime error " + std::to_string(ErrorCode) + "\r\n";
    uint32_t written = 0;
    // Standard output may be what failed; nothing is left to tell then.
    // Without a local console it is the NUL device, and the sysop reads
    // standard error.
    DosWrite(LocalConsolePresent() ? DosStdOut : DosStdErr, line.data(), static_cast<uint32_t>(line.size()),
             written);
}

}  // namespace

void RuntimeStart(int argc, char** argv)
{
    // The run-time may be started again with another command line; the
    // handlers are installed once, or a crash handler would chain to itself.
    static bool started = false;
    if (!started) {
        EnsureStandardDescriptors();
        InstallSignals();
        started = true;
        MachinePowerOn();
    }
    SplitCommandLine(argc, argv);
}

void Halt(int code)
{
    Ending = true;
    ExitCode = code;
    // A hook that ends the program itself carries on with the rest of the
    // chain from here; the outer call never resumes.
    while (ExitProc) {
        ExitHook hook = ExitProc;
        ExitProc = nullptr;
        hook();
    }
    // The report goes out while the terminal is still raw, so that it reaches
    // a terminal byte for byte as it reaches a pipe; then what waits for the
    // screen or a wire goes out, the wires close, and the terminal is given
    // back.
    Report();
    HostShutdown();
    HostRunRestores();
    int end = ErrorCode ? ErrorCode : ExitCode;
    ErrorCode = 0;
    ExitCode = 0;
    Ending = false;
    HostStopSignal = "";
    if (TrapHalt) {
        PcRearmRestores();
        throw ProgramHalted{end};
    }
    std::exit(end);
}

void RunError(int code)
{
    ErrorCode = code;
    Halt(code);
}

void RuntimeTrapHalt(bool on) { TrapHalt = on; }

int ParamCount() { return static_cast<int>(Params.size()); }

Str255 ParamStr(int index)
{
    if (index == 0) return Str255(std::string_view(ProgramName));
    if (index < 1 || index > ParamCount()) return Str255();
    return Params[static_cast<size_t>(index - 1)];
}

int HostArgCount() { return static_cast<int>(HostArgs.size()); }

std::string HostArg(int index)
{
    if (index == 0) return ProgramName;
    if (index < 1 || index > HostArgCount()) return {};
    return HostArgs[static_cast<size_t>(index - 1)];
}

// ---- Val -----------------------------------------------------------------

int Val(std::string_view s, int32_t& value)
{
    value = 0;
    size_t n = s.size();
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    uint64_t v = 0;
    size_t digits = 0;
    if (i < n && s[i] == '$') {
        ++i;
        for (; i < n; ++i, ++digits) {
            char c = s[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFull) return static_cast<int>(i) + 1;
        }
        if (digits == 0 || i < n) return static_cast<int>(i) + 1;
        // Hexadecimal gives the 32-bit pattern, as the DOS run-time does.
        uint32_t bits = static_cast<uint32_t>(v);
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return 0;
    }
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        if (v > limit) return static_cast<int>(i) + 1;
    }
    if (digits == 0 || i < n) return static_cast<int>(i) + 1;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return 0;
}

// ---- random numbers --------------------------------------------------------

uint32_t RandSeed = 0;

void Randomize()
{
    // The time of day alone would give nodes that a BBS starts together the
    // same numbers; the process id and the kernel's entropy tell them apart.
    uint64_t entropy = 0;
    if (getrandom(&entropy, sizeof entropy, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof entropy)) entropy = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    mix ^= static_cast<uint64_t>(getpid()) << 32;
    mix ^= entropy;
    // A finaliser of a 64-bit hash, so that every input bit reaches the seed's
    // 32 bits.
    mix ^= mix >> 33;
    mix *= 0xFF51AFD7ED558CCDull;
    mix ^= mix >> 33;
    mix *= 0xC4CEB9FE1A85EC53ull;
    mix ^= mix >> 33;
    RandSeed = static_cast<uint32_t>(mix);
}

uint16_t Random(uint16_t range)
{
    RandSeed = RandSeed * 134775813u + 1u;
    // The generator's high bits are its good ones: the number is the seed's
    // share of the range.
    return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * range) >> 32);
}
