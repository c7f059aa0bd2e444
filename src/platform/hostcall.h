// The host's system calls as the PC's stand-ins use them: interrupted calls
// and partial counts resumed in one place, so no device or DOS service ever
// sees EINTR or EAGAIN. Only the platform includes this.
#pragma once

#include <cstddef>
#include <sys/types.h>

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
// Writes all n bytes to a descriptor that may hold the door up for long (the
// console), waiting for room only in poll(2) beside the stop signals' wake
// pipe: a pending stop gives up at once with EINTR, and once the door is
// ending after a stop, a wait for room longer than two seconds gives up with
// ETIMEDOUT. On a blocking descriptor a write may still wait in the kernel.
int HostWriteAllOrStop(int fd, const void* buf, size_t n, size_t& written);
// One write(2) that does not wait for room: what went out, 0 when the
// descriptor is full, -1 with errno on an error.
ssize_t HostWriteSome(int fd, const void* buf, size_t n);
// Waits for the events on one descriptor, at most timeoutMs (-1 without
// limit); returns the revents, 0 on the time-out.
short HostWaitFd(int fd, short events, int timeoutMs);
// The descriptor was open when the process started, before the PC opened
// any of its own: only such a one can be a line the BBS handed over.
bool HostInherited(int fd);
