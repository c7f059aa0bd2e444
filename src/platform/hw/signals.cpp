// The stop signals with their self-pipe, and the restore list.
//
// Divisions:
//   - the stop signals and the self-pipe
//   - the write that a stop cuts short
//   - the restore list
//   - the crash and ending signals
//   - reset
#include "platform/hw/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/hostcall.h"

// ---- the stop signals and the self-pipe ----------------------------------------
//
// A signal that lands between a check of the flag and the poll that follows
// would be seen only at the poll's time-out; the handler also writes a byte
// to a pipe that every wait watches, so the poll returns at once.

namespace PcPoints {
volatile std::sig_atomic_t StopPending = 0;
}  // namespace PcPoints

namespace {

using PcPoints::StopPending;
volatile std::sig_atomic_t HungUp = 0;   // one of the stop signals was SIGHUP
int WakeRead = -1;
int WakeWrite = -1;
StopHandler OnStop = nullptr;
// A stop has been taken: the door is on its way out.
bool Stopping = false;
// How long the end after a stop waits for a console that takes nothing.
constexpr int StopDrainMs = 2000;

void OnStopSignal(int sig)
{
    int saved = errno;
    if (sig == SIGHUP) HungUp = 1;
    StopPending = 1;
    if (WakeWrite >= 0) {
        char byte = 1;
        ssize_t ignored = write(WakeWrite, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// A BBS may start the door with a standard descriptor closed, and the pipe
// is made before anything opens those again: an end that takes 0, 1 or 2
// goes above them, or the console would read and write the pipe.
int AboveStandard(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Run before main: a stop signal that comes during start-up is kept too.
const bool Started = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        fds[0] = AboveStandard(fds[0]);
        fds[1] = AboveStandard(fds[1]);
        if (fds[0] < 0 || fds[1] < 0) {
            if (fds[0] >= 0) close(fds[0]);
            if (fds[1] >= 0) close(fds[1]);
            fds[0] = fds[1] = -1;
        }
        WakeRead = fds[0];
        WakeWrite = fds[1];
        HostKeepOwn(WakeRead);
        HostKeepOwn(WakeWrite);
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    return true;
}();

}  // namespace

bool PcHungUp() { return HungUp != 0; }

int HostStopPipe() { return WakeRead; }

StopHandler PcSetStopHandler(StopHandler handler)
{
    StopHandler previous = OnStop;
    OnStop = handler;
    return previous;
}

void HostTakeStop()
{
    if (!StopPending) return;
    StopPending = 0;
    if (WakeRead >= 0) HostDrain(WakeRead);
    Stopping = true;
    if (OnStop) OnStop();
}

// ---- the write that a stop cuts short ------------------------------------------

int HostWriteAllOrStop(int fd, const void* buf, size_t n, size_t& written)
{
    const HostWriteWait wait = {&StopPending, WakeRead, Stopping ? StopDrainMs : -1};
    return HostWriteAllUnless(fd, buf, n, written, wait);
}

// ---- the restore list ----------------------------------------------------------

namespace {

constexpr int MaxRestores = 8;
HostRestoreFn Restores[MaxRestores];
volatile sig_atomic_t RestoreCount = 0;
// The list's run has begun; RestoreNext restores of it are still to run,
// the last added first. Each is taken before it runs, so that a crash
// inside one, whose handler runs the list again, goes on with the rest and
// never runs that one twice.
volatile sig_atomic_t RestoresStarted = 0;
volatile sig_atomic_t RestoreNext = 0;

}  // namespace

void HostAddRestore(HostRestoreFn fn)
{
    for (int i = 0; i < RestoreCount; ++i) {
        if (Restores[i] == fn) return;
    }
    if (RestoreCount < MaxRestores) {
        Restores[RestoreCount] = fn;
        // A handler that sees the new count sees the entry.
        std::atomic_signal_fence(std::memory_order_release);
        RestoreCount = RestoreCount + 1;
    }
}

void HostRunRestores()
{
    // The start is marked last: a signal before it starts the same run
    // again, never one with nothing left.
    if (!RestoresStarted) {
        RestoreNext = RestoreCount;
        std::atomic_signal_fence(std::memory_order_acquire);
        RestoresStarted = 1;
    }
    while (RestoreNext > 0) {
        int i = RestoreNext - 1;
        RestoreNext = i;
        Restores[i]();
    }
}

void PcRearmRestores()
{
    RestoresStarted = 0;
    RestoreNext = 0;
}

// ---- the crash and ending signals ----------------------------------------------

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction PreviousCrashAction[sizeof CrashSignals / sizeof CrashSignals[0]];

void OnCrashSignal(int sig, siginfo_t* info, void*)
{
    // Give the terminal and the lines back before anything else reports the
    // crash, then let the previous handler (a sanitizer's, or the default)
    // act on it.
    HostRunRestores();
    for (size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; ++i) {
        if (CrashSignals[i] == sig) sigaction(sig, &PreviousCrashAction[i], nullptr);
    }
    // A fault re-executes on return and reaches the previous handler with
    // its full context; an abort, or a crash signal another process sent
    // (a code of 0 or less), has to be raised again, or the door would go
    // on with its terminal and lines already given back.
    if (sig == SIGABRT || info->si_code <= 0) raise(sig);
}

// Signals whose default ends the process, other than the crashes and the
// two orderly stops: the terminal is given back, then the signal does what
// it would have done, so the BBS sees how the door ended.
constexpr int EndingSignals[] = {SIGINT,  SIGQUIT,  SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                 SIGXCPU, SIGSYS,   SIGTRAP,   SIGIO,   SIGPWR,  SIGSTKFLT};

void OnEndingSignal(int sig)
{
    HostRunRestores();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void HostInstallSignalHandlers()
{
    // Once a process: a second install would make a crash handler chain to
    // itself.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // A write to a closed pipe or socket, or past a file-size limit, is an
    // error the door sees, never a silent death.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);

    sa.sa_sigaction = OnCrashSignal;
    sa.sa_flags = SA_NODEFER | SA_SIGINFO;
    for (size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; ++i) {
        sigaction(CrashSignals[i], &sa, &PreviousCrashAction[i]);
    }

    sa.sa_handler = OnEndingSignal;
    sa.sa_flags = SA_NODEFER;
    for (int sig : EndingSignals) {
        // A signal the BBS started the door with ignored stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) sigaction(sig, &sa, nullptr);
    }
}

// ---- reset ---------------------------------------------------------------------

void HostSignalsReset()
{
    StopPending = 0;
    HungUp = 0;
    Stopping = false;
    if (WakeRead >= 0) HostDrain(WakeRead);
    RestoreCount = 0;
    RestoresStarted = 0;
    RestoreNext = 0;
}
