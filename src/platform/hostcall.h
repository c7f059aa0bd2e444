// The host's system calls as the PC's stand-ins use them: calls a signal
// interrupted and short counts resumed in one place, and a full descriptor
// waited for, so that no device or DOS service sees a signal's EINTR. What
// a wrapper still gives back is said at it: HostRead's EAGAIN on a
// descriptor with nothing to read, HostWriteAllUnless's EINTR or ETIMEDOUT
// when its wait is cut short. Only the platform includes this, and a test
// that replaces a row of the table.
//
// Divisions:
//   - the table of host calls, which a test may change row by row
//   - the wrappers, each over its row
//   - descriptors found at start
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>
#include <poll.h>
#include <sys/types.h>

// ---- the table of host calls -------------------------------------------------

// What the wrappers below and DOS's clock ask of the host, one row a call. A
// test replaces a row to make the host answer as it cannot be made to on
// demand (a disk that fills up in the middle of a write, a local time of
// the test's choosing); the machine's reset puts the host's own rows back.
struct HostCallTable {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
    // The local date and time now, and the nanoseconds past its second: the
    // time of day DOS reports.
    void (*localTime)(struct tm& now, long& nanoseconds);
};
// The rows in use.
extern HostCallTable HostCalls;
// The host's own rows: the system calls themselves, and the local time of
// the coarse real-time clock.
extern const HostCallTable HostOwnCalls;

// ---- the wrappers ------------------------------------------------------------

// open(2) with O_CLOEXEC, resumed after a signal.
int HostOpen(const char* path, int flags, mode_t mode = 0);
// close(2); an interrupted close has closed the descriptor on Linux.
int HostClose(int fd);
// One read(2), resumed after a signal: what the descriptor has now, up to n.
// A descriptor that would block gives -1 with errno EAGAIN.
ssize_t HostRead(int fd, void* buf, size_t n);
// Writes all n bytes, resuming signals and short counts and waiting for room
// on a descriptor that would block. Returns 0, or the errno that stopped it;
// written holds what went out.
int HostWriteAll(int fd, const void* buf, size_t n, size_t& written);
// What cuts a wait for room short: a flag that, once raised, gives the write
// up with EINTR (looked at before every write and after every wait), a
// descriptor (a wake-up pipe) that the wait watches beside the one written
// to, so that the raising of the flag ends it at once, and the longest wait
// (-1 without limit), after which the write gives up with ETIMEDOUT.
struct HostWriteWait {
    const volatile std::sig_atomic_t* giveUp;
    int wakeFd;
    int limitMs;
};
// HostWriteAll whose waits for room end as wait says. A byte on the wake
// descriptor while the flag is down is read away, so that it cannot keep
// the next wait from waiting.
int HostWriteAllUnless(int fd, const void* buf, size_t n, size_t& written, const HostWriteWait& wait);
// One write(2) that does not wait for room: what went out, 0 when the
// descriptor is full, -1 with errno on an error.
ssize_t HostWriteSome(int fd, const void* buf, size_t n);
// Waits for the events on one descriptor, at most timeoutMs (-1 without
// limit); returns the revents, 0 on the time-out.
short HostWaitFd(int fd, short events, int timeoutMs);
// Reads a descriptor that never blocks (a wake-up pipe) until it has nothing
// more, throwing what it held away.
void HostDrain(int fd);

// ---- descriptors found at start ----------------------------------------------

// The descriptor was open when the process started, before the PC opened
// any of its own: only such a one can be a line the BBS handed over.
bool HostInherited(int fd);
// A descriptor the PC opened for itself at start, which no reset closes (the
// stop signals' pipe): never counted as inherited.
void HostKeepOwn(int fd);

// The host calls' part of the machine's reset: the host's own rows back, and
// the descriptors open now taken as those the next test hands over.
void HostCallsReset();
