// The PC's CPU and bus as drivers and devices see them: the interrupt flag,
// the vector table and INT n, the port bus, and the delivery of interrupts
// at safe points; the halt and the delay, which wait in the host's loop.
//
// Everything runs on the program's one thread. A device raises its IRQ from
// a host event or a port access; the interrupt controller hands it to the
// CPU, which delivers it at the next safe point (PcSafePoint) while the
// interrupt flag is set. SIGTERM and SIGHUP are taken only at stop points,
// where the door waits or polls, never inside a hardware interrupt handler.
#pragma once

#include <cstdint>

// The register block of a software interrupt.
struct Registers {
    uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
};

// ---- the CPU -----------------------------------------------------------------

// An interrupt service routine. A hardware interrupt hands it a block of
// zeros; a software interrupt the caller's registers.
using InterruptHandler = void (*)(Registers& regs);

// CLI and STI. Switching interrupts on is a safe point.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// The vector table. Every entry starts with a default handler: the hardware
// vectors of the first 8259 (8 to 15) send it a non-specific end of
// interrupt, the others return at once. Setting no handler (nullptr) puts
// the entry's default back.
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// INT n: the handler on the vector runs with interrupts off and the flag is
// restored after it, as IRET does.
void Intr(uint8_t number, Registers& regs);

// HLT with interrupts on: a stop point, then the host waits until an event
// (a descriptor, a wire, a timer) or at most a moment, then a safe point.
void WaitForInterrupt();
// A look the board takes at every WaitForInterrupt before the host waits: a
// halted CPU is where a device whose interrupt can never come shows. None
// (nullptr) takes no look.
using HaltWatch = void (*)();
void PcSetHaltWatch(HaltWatch watch);

// Waits for interrupts and host events until the deadline: the door's delay.
void PcWaitUntil(int64_t deadlineMs);

// ---- the port bus ------------------------------------------------------------

// A device answering a range of ports. An address with nothing behind it
// reads 0xFF and ignores writes.
using PortReader = uint8_t (*)(void* device, uint16_t port);
using PortWriter = void (*)(void* device, uint16_t port, uint8_t value);
void PcMapPorts(uint16_t first, uint16_t count, void* device, PortReader reader, PortWriter writer);
void PcUnmapPorts(uint16_t first, uint16_t count);

// IN and OUT, each followed by a safe point.
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// A 16-bit write: the low byte to port, the high byte to port + 1, in one
// bus cycle (no interrupt between the two).
void outport(uint16_t port, uint16_t value);

// ---- interrupt delivery ------------------------------------------------------

// The interrupt controller: its acknowledge gives the vector of the
// interrupt to deliver now, or -1; pending says one would be given.
using InterruptAcknowledge = int (*)();
using InterruptPending = bool (*)();
void PcSetInterruptController(InterruptAcknowledge acknowledge, InterruptPending pending = nullptr);
// The controller's INTR output. A controller with a pending function reports
// every change of it here, and a safe point acknowledges only while it is
// high; one without is asked at every safe point.
void PcInterruptRequest(bool high);

// The safe point: while the interrupt flag is set and the controller has one
// to give, each pending interrupt's handler runs, with interrupts off. It is
// the one place where an interrupt reaches its handler, and it comes
//   - after every port access (inportb, outportb, outport),
//   - when interrupts are switched on (EnableInterrupts),
//   - in WaitForInterrupt, before and after the host's wait,
//   - in the door's delay (PcWaitUntil: DosDelay, a lock's retries),
//   - at each poll of the BIOS keyboard (KeyPressed, and ReadKey's wait),
//   - at each DOS clock read (DosGetTime),
// so a driver's handler also runs when the door reads the clock or polls
// the keyboard without touching a port: bytes that came meanwhile are in
// its ring by then.
inline void PcSafePoint();

// ---- stops and activity ------------------------------------------------------

// A point where the door waits or polls: a SIGTERM or SIGHUP received ends
// the program here, through the stop handler, unless a hardware interrupt
// handler is running.
inline void PcStopPoint();

// Something happened that a prompt's key poll should not sleep through:
// output, a port access, a key, a file operation. PcActivity's count grows
// between two calls exactly when something happened between them.
inline void PcNoteActivity();
uint64_t PcActivity();

// The CPU's part of the machine's reset: the flag on, every vector back to
// its default, the bus and the controller cleared, no halt watch.
void PcCoreReset();

// The three points above are inline: a line the door shows passes several
// of them (a DOS call, a keyboard poll), and each asks one flag.
#include "platform/hw/pc_points.h"
