// The host's signals as the PC takes them: SIGTERM and SIGHUP end the door
// in order at its next stop point, a byte on a self-pipe cutting short any
// wait that watches it; the restore list that every way out runs; and the
// handlers of the crashes and the other ending signals, which run it.
//
// Divisions:
//   - the stop signals
//   - the write that a stop cuts short
//   - the restore list
//   - the crash and ending signals
#pragma once

#include <csignal>
#include <cstddef>

#include "platform/hw/pc_points.h"

// ---- the stop signals --------------------------------------------------------

// The flag a stop raises is the stop point's, PcPoints::StopPending, which
// only this module writes; PcStopPending asks it.
// A SIGHUP has come since the reset: the terminal the door was started on,
// or the BBS, has hung up. Set by the signal itself, before any stop point.
bool PcHungUp();
// The self-pipe's end to read: readable while a stop is pending, so that a
// poll that watches it returns at once, whenever the signal came. -1 when
// none could be made.
int HostStopPipe();

// What a stop point runs for a stop taken: the run-time's end in order.
using StopHandler = void (*)();
StopHandler PcSetStopHandler(StopHandler handler);  // returns the one it replaces
// Takes the pending stop: the flag down and the pipe emptied, the door on its
// way out, the stop handler run. Only the CPU's stop point calls it, never
// inside a hardware interrupt handler, so that a stop never leaves an IRQ
// masked, an in-service bit set or DTR dropped.
void HostTakeStop();

// ---- the write that a stop cuts short ----------------------------------------

// Writes all n bytes to a descriptor that may hold the door up for long (the
// console), waiting for room only in poll(2) beside the stop signals' pipe: a
// pending stop gives up at once with EINTR, and once the door is ending
// after a stop, a wait for room longer than two seconds gives up with
// ETIMEDOUT. On a blocking descriptor a write may still wait in the kernel.
int HostWriteAllOrStop(int fd, const void* buf, size_t n, size_t& written);

// ---- the restore list --------------------------------------------------------

// Host restore actions (the terminal's mode) run once at the program's end,
// after the exit chain, and from the crash handlers: async-signal-safe. A
// run that one of them cut short (a crash inside it) goes on with the rest
// when the list is run again, and runs none of them twice.
using HostRestoreFn = void (*)();
void HostAddRestore(HostRestoreFn fn);
void HostRunRestores();
// After a trapped halt in a test: the restores run again at the next end.
void PcRearmRestores();

// ---- the crash and ending signals --------------------------------------------

// Installs, once a process, the handlers of every signal that would end the
// door without its restores: a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) runs the restore list, then the handler it replaced (a
// sanitizer's, or the default); any other signal whose default ends the
// process (SIGINT, SIGQUIT, SIGUSR1, the real-time signals, ...) runs the
// restore list, then its default, unless it was ignored at start. SIGPIPE
// and SIGXFSZ are ignored, so that such a write fails with an error the
// door sees.
void HostInstallSignalHandlers();

// The signals' part of the machine's reset: no stop pending or taken, no
// SIGHUP seen, the pipe emptied, the restore list empty.
void HostSignalsReset();
