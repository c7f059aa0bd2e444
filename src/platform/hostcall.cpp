// The host's system calls behind one table, and the wrappers over it.
//
// Divisions:
//   - the table of host calls
//   - the wrappers
//   - descriptors found at start
#include "platform/hostcall.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// ---- the table of host calls -----------------------------------------------------

namespace {

int SystemOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

// The local time of a second, kept for the next read in the same second: a
// prompt's loop reads the clock once a line, and the conversion is the
// dearest part of a read.
time_t KeptSecond = -1;
struct tm KeptLocalTime;

// The coarse clock is read without a look at the hardware counter and is
// still finer than the PC's 55 ms tick.
void SystemLocalTime(struct tm& now, long& nanoseconds)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    nanoseconds = ts.tv_nsec;
    if (ts.tv_sec != KeptSecond) {
        localtime_r(&ts.tv_sec, &KeptLocalTime);
        KeptSecond = ts.tv_sec;
    }
    now = KeptLocalTime;
}

constexpr HostCallTable OwnCalls = {SystemOpen, close, read, write, poll, SystemLocalTime};

}  // namespace

// Both filled at compile time, so that a start-up of any module may call
// the wrappers.
constinit const HostCallTable HostOwnCalls = OwnCalls;
constinit HostCallTable HostCalls = OwnCalls;

// ---- the wrappers ----------------------------------------------------------------

int HostOpen(const char* path, int flags, mode_t mode)
{
    int fd;
    do fd = HostCalls.open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int HostClose(int fd)
{
    int r = HostCalls.close(fd);
    if (r < 0 && errno == EINTR) return 0;
    return r;
}

ssize_t HostRead(int fd, void* buf, size_t n)
{
    ssize_t r;
    do r = HostCalls.read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    if (r < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
    return r;
}

ssize_t HostWriteSome(int fd, const void* buf, size_t n)
{
    ssize_t w;
    do w = HostCalls.write(fd, buf, n);
    while (w < 0 && errno == EINTR);
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return w;
}

short HostWaitFd(int fd, short events, int timeoutMs)
{
    struct pollfd p = {fd, events, 0};
    int r;
    do r = HostCalls.poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0 ? p.revents : 0;
}

void HostDrain(int fd)
{
    char buf[64];
    while (HostCalls.read(fd, buf, sizeof buf) > 0) {
    }
}

namespace {

// Every byte goes out, resumed after signals and short counts; a descriptor
// that would block is waited for, as wait says when it is given, else with
// a look again every second.
int WriteAllWorker(int fd, const void* buf, size_t n, size_t& written, const HostWriteWait* wait)
{
    const char* p = static_cast<const char*>(buf);
    written = 0;
    while (written < n) {
        if (wait && *wait->giveUp) return EINTR;
        ssize_t w = HostCalls.write(fd, p + written, n - written);
        if (w > 0) {
            written += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            bool withWake = wait && wait->wakeFd >= 0;
            struct pollfd fds[2] = {{fd, POLLOUT, 0}, {withWake ? wait->wakeFd : -1, POLLIN, 0}};
            int r;
            do r = HostCalls.poll(fds, withWake ? 2 : 1, wait ? wait->limitMs : 1000);
            while (r < 0 && errno == EINTR && !(wait && *wait->giveUp));
            if (r == 0 && wait) return ETIMEDOUT;
            if (r > 0 && (fds[0].revents & (POLLERR | POLLNVAL))) return EPIPE;
            if (withWake && r > 0 && (fds[1].revents & POLLIN) && !*wait->giveUp) HostDrain(wait->wakeFd);
            continue;
        }
        // A write that takes nothing is a full device.
        return w == 0 ? ENOSPC : errno;
    }
    return 0;
}

}  // namespace

int HostWriteAll(int fd, const void* buf, size_t n, size_t& written)
{
    return WriteAllWorker(fd, buf, n, written, nullptr);
}

int HostWriteAllUnless(int fd, const void* buf, size_t n, size_t& written, const HostWriteWait& wait)
{
    return WriteAllWorker(fd, buf, n, written, &wait);
}

// ---- descriptors found at start ----------------------------------------------------
//
// A BBS that closed descriptors 3 and 4 before starting the door would find
// the PC's own wake-up pipe under a handle it names; so the descriptors open
// at start are taken down before the PC opens anything, and a hand-over takes
// only one of those. The PC's own are left out of the record made again at
// each reset.

namespace {

// Sorted; the numbers open at start less the PC's own.
std::vector<int> Inherited;
constexpr int MaxOwn = 4;
constinit int Own[MaxOwn] = {-1, -1, -1, -1};
// Where /proc cannot be read, the descriptors up to this are probed.
constexpr int ProbedDescriptors = 4096;

bool PcOwn(int fd) { return std::find(std::begin(Own), std::end(Own), fd) != std::end(Own); }

void RecordInherited()
{
    Inherited.clear();
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (struct dirent* e = readdir(dir)) {
            char* end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end || fd == own || PcOwn(static_cast<int>(fd))) continue;
            Inherited.push_back(static_cast<int>(fd));
        }
        closedir(dir);
    } else {
        struct rlimit limit;
        long last = ProbedDescriptors;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(last))
            last = static_cast<long>(limit.rlim_cur);
        for (int fd = 0; fd < last; ++fd) {
            if (!PcOwn(fd) && fcntl(fd, F_GETFD) >= 0) Inherited.push_back(fd);
        }
    }
    std::sort(Inherited.begin(), Inherited.end());
}

// Run before main, before the door opens anything.
const bool Recorded = [] {
    RecordInherited();
    return true;
}();

}  // namespace

bool HostInherited(int fd)
{
    return std::binary_search(Inherited.begin(), Inherited.end(), fd);
}

void HostKeepOwn(int fd)
{
    if (fd < 0 || PcOwn(fd)) return;
    for (int& slot : Own) {
        if (slot < 0) {
            slot = fd;
            break;
        }
    }
    Inherited.erase(std::remove(Inherited.begin(), Inherited.end(), fd), Inherited.end());
}

void HostCallsReset()
{
    HostCalls = HostOwnCalls;
    // The descriptors open at the reset are those the next test hands over.
    RecordInherited();
}
