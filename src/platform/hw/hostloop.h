// The host's event loop: every host descriptor the PC uses with its
// readiness callback, one-shot timers on the machine's clock, and the one
// wait (a poll of all of them and the stop signals' pipe) that serves them;
// output flushed before every wait, the door's end run in order; and the
// clock, which a test can set.
//
// Divisions:
//   - the clock
//   - descriptors and timers
//   - flushes and the door's end
//   - the wait
#pragma once

#include <cstdint>

// ---- the clock ---------------------------------------------------------------

// The monotonic clock (the test clock when set), in milliseconds and in
// microseconds: a character on a fast line takes a fraction of a millisecond.
int64_t PcClockMs();
int64_t PcClockUs();

// The test clock: it moves only when told to, or when a wait would sleep
// until a deadline (the wait then jumps to it), so that no test sleeps for
// real. Set on, it starts at the host's time, on a whole millisecond.
void PcSetTestClock(bool on);
void PcAdvanceTestClock(int64_t milliseconds);
void PcAdvanceTestClockUs(int64_t microseconds);
bool PcTestClock();

// ---- descriptors and timers --------------------------------------------------

// A host descriptor with its readiness callback (poll events). A watch
// whose events are only POLLERR and POLLHUP looks for the descriptor's end
// alone (a pipe's reader gone, a hung-up terminal), which poll reports
// whatever is asked; one whose events are 0 is not polled at all.
using HostReady = void (*)(void* context, short revents);
int HostWatch(int fd, short events, HostReady ready, void* context);
void HostWatchEvents(int watch, short events);
void HostUnwatch(int watch);

// A one-shot timer on the monotonic clock, its deadline in milliseconds or
// in microseconds. Ids run on through the machine's reset and come round
// again only after 2^31 timers, so cancelling a timer that has run, or one
// from before the reset, cancels nothing.
using HostTimerFn = void (*)(void* context);
int HostTimerAt(int64_t deadlineMs, HostTimerFn fn, void* context);
int HostTimerAtUs(int64_t deadlineUs, HostTimerFn fn, void* context);
void HostTimerCancel(int timer);

// ---- flushes and the door's end ----------------------------------------------

// Output that waits in a buffer goes to the host before every wait with a
// time-out.
using HostFlushFn = void (*)();
void HostAddFlush(HostFlushFn fn);
void HostFlushAll();

// The door's end: every buffer flushed, then what was registered (the
// wires' closing) run once, most recent first.
using HostShutdownFn = void (*)();
void HostAddShutdown(HostShutdownFn fn);
void HostShutdown();
// What still waits for a caller at the door's end (the FOSSIL driver's
// buffers, then the wires') has one second in all, shared: the deadline
// HostShutdown sets as it begins. Outside an end it is a second from now.
// Bytes a caller has not taken by then are dropped.
int64_t HostEndDeadlineMs();

// ---- the wait ----------------------------------------------------------------

// One round of the loop: flushes (unless the time-out is 0), waits up to
// timeoutMs (-1 without limit) for a descriptor or a timer, runs what is
// ready. A pending stop ends the wait at once. Returns whether anything ran
// or a stop is pending.
bool HostRun(int timeoutMs);
// One round of the loop that sleeps no later than deadlineMs, for a delay
// that runs rounds to its deadline. On the test clock, a timer due before the
// deadline runs at its time, else the clock jumps to the deadline.
void HostRunToward(int64_t deadlineMs);

// What the PC has that no wait may sleep through (an interrupt it can take
// now), asked before each wait; none (nullptr) has nothing.
using HostDueFn = bool (*)();
void HostSetDue(HostDueFn due);

// The loop's part of the machine's reset: watches, timers, flushes and
// shutdowns gone, no end under way, the host's clock back.
void HostLoopReset();
