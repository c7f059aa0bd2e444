// The CPU's points, part of pc: the safe point, where interrupts are
// delivered, the stop point and the note of activity. They are inline: a
// line the door shows passes several of them (a DOS call, a keyboard poll),
// and each asks one flag: the safe point and the activity note flags that
// pc.cpp writes, the stop point the stop flag that signals.cpp raises.
#pragma once

#include <csignal>
#include <cstdint>

// The safe point: while the interrupt flag is set and the controller has one
// to give, each pending interrupt's handler runs, with interrupts off. It is
// the one place where an interrupt reaches its handler, and it comes
//   - after every port access (inportb, outportb, outport),
//   - when interrupts are switched on (EnableInterrupts),
//   - in WaitForInterrupt, before and after the host's wait,
//   - in the door's delay (PcWaitUntil: DosDelay, a lock's retries, a DOS
//     open's retries while a lease is let go),
//   - at each poll of the BIOS keyboard (KeyPressed, and ReadKey's wait),
//   - at each DOS clock read (DosGetTime),
// so a driver's handler also runs when the door reads the clock or polls
// the keyboard without touching a port: bytes that came meanwhile are in
// its ring by then.
inline void PcSafePoint();

// A point where the door waits or polls: a SIGTERM or SIGHUP received ends
// the program here, through the stop handler, unless a hardware interrupt
// handler is running.
inline void PcStopPoint();
// A stop has come that no stop point has taken yet.
inline bool PcStopPending();

// Something happened that a prompt's key poll should not sleep through:
// output, a port access, a key, a file operation. PcActivity's count grows
// between two calls exactly when something happened between them.
inline void PcNoteActivity();
uint64_t PcActivity();

// ---- inline -----------------------------------------------------------------

namespace PcPoints {
// A safe point can deliver: interrupts are on and the controller may have
// one to give.
extern bool Delivers;
// Something happened since PcActivity last looked.
extern bool Active;
// A SIGTERM or SIGHUP has come that no stop point has taken: raised by the
// signal's handler in signals.cpp, lowered only by HostTakeStop and the
// reset.
extern volatile std::sig_atomic_t StopPending;
// What the points do when their flag is up.
void Deliver();
void TakeStop();
}  // namespace PcPoints

inline void PcSafePoint()
{
    if (PcPoints::Delivers) PcPoints::Deliver();
}

inline bool PcStopPending() { return PcPoints::StopPending != 0; }

inline void PcStopPoint()
{
    if (PcStopPending()) PcPoints::TakeStop();
}

inline void PcNoteActivity() { PcPoints::Active = true; }
