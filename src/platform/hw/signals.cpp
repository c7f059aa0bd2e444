// The stop signals with their self-pipe, and the restore list.
//
// Divisions:
//   - the stop signals and the self-pipe
//   - the write that a stop cuts short
//   - the restore list
//   - reset
#include "platform/hw/signals.h"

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

void DrainWakePipe()
{
    char buf[64];
    while (read(WakeRead, buf, sizeof buf) > 0) {
    }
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
    if (WakeRead >= 0) DrainWakePipe();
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
volatile sig_atomic_t RestoresDone = 0;

}  // namespace

void HostAddRestore(HostRestoreFn fn)
{
    for (int i = 0; i < RestoreCount; ++i) {
        if (Restores[i] == fn) return;
    }
    if (RestoreCount < MaxRestores) {
        Restores[RestoreCount] = fn;
        RestoreCount = RestoreCount + 1;
    }
}

void HostRunRestores()
{
    if (RestoresDone) return;
    RestoresDone = 1;
    for (int i = RestoreCount - 1; i >= 0; --i) Restores[i]();
}

void PcRearmRestores() { RestoresDone = 0; }

// ---- reset ---------------------------------------------------------------------

void HostSignalsReset()
{
    StopPending = 0;
    HungUp = 0;
    Stopping = false;
    if (WakeRead >= 0) DrainWakePipe();
    RestoreCount = 0;
    RestoresDone = 0;
}
