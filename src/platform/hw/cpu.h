// The PC's CPU and port bus as a program's own device driver programs them:
// the register block, the interrupt flag, the vector table and INT n, the
// halt, and IN and OUT. The devices' side of the same CPU and bus (mapping
// ports, the interrupt controller, the safe points) is pc.h's.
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
// ---- the port bus ------------------------------------------------------------

// IN and OUT, each followed by a safe point.
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// A 16-bit write: the low byte to port, the high byte to port + 1, in one
// bus cycle (no interrupt between the two).
void outport(uint16_t port, uint16_t value);
