// The PC's first 8259A interrupt controller: IRQ 0-7 at ports 0x20 and 0x21.
//
// Fully nested mode with fixed priority (IRQ 0 highest), as the BIOS sets it
// up: IRQ k is vector 8+k. Devices drive its lines through a connection
// (PicConnect, PicDrive); its INTR output goes to the CPU core (PcInterruptRequest) at every change, and
// the core takes a vector with PicAcknowledge.
#pragma once

#include <cstdint>

#include "platform/hw/pc.h"

// Power-on as the BIOS leaves it: IRQ 3, 4, 5 and 7 masked (IMR 0xB8), edge
// triggered, nothing requested or in service, every line low.
void PicReset();

// 0x20: IRR, or ISR after OCW3 0x0B (0x0A selects IRR again). 0x21: IMR.
// Any other port reads 0xFF.
uint8_t PicRead(uint16_t port);

// 0x21: IMR (OCW1), or the next word of an initialisation sequence.
// 0x20: OCW2 (0x20 non-specific EOI, 0x60+n specific EOI), OCW3 (read
// select), or ICW1, which starts a new initialisation sequence.
void PicWrite(uint16_t port, uint8_t value);

// One device's hold on IRQ line irq (0-7) as one of its sources (0-31),
// worked out once for a device that drives its line several times a byte;
// a line or source out of range holds nothing.
struct PicInput {
    uint8_t irq = 0;
    uint8_t line = 0;      // the line's bit in the request and mask registers
    uint8_t atOrAbove = 0; // the line's bit and every bit of higher priority
    uint32_t source = 0;   // the source's bit among the line's holders
};
PicInput PicConnect(uint8_t irq, uint8_t source);

// The controller's registers, kept here so that PicDrive, called at every
// edge of a device's line, is inline in the device.
namespace Pic8259 {
// Which initialisation word the controller waits for at port 0x21.
enum class InitStep { None, Icw2, Icw3, Icw4 };

struct State {
    uint8_t imr = 0xB8;          // interrupt mask register; BIOS: IRQ 3, 4, 5 and 7 masked
    uint8_t irr = 0;             // interrupt request register (edge mode)
    uint8_t isr = 0;             // in-service register
    uint32_t sources[8] = {};    // per line: the sources holding it high
    uint8_t lines = 0;           // per line: the OR of its sources
    bool readIsr = false;        // OCW3 read select: port 0x20 gives ISR
    bool levelTriggered = false; // ICW1 LTIM
    bool autoEoi = false;        // ICW4 AEOI
    InitStep step = InitStep::None;
    bool wantIcw3 = false;       // the ICW1 in progress said cascade
    bool wantIcw4 = false;       // the ICW1 in progress said IC4
    bool intr = false;           // INTR to the CPU: a request nothing holds back
};
extern State Pic;

// INTR set from the registers, the core told of a change.
void UpdateIntr();
// INTR goes high.
inline void RaiseIntr()
{
    Pic.intr = true;
    PcInterruptRequest(true);
}
}  // namespace Pic8259

// Drives a connection's line for its source: the line is high while any
// source holds it high, so two UARTs can share IRQ 4. Only changes the
// controller's state; nothing is delivered from here. Each way is one path
// of its own: a source that already holds the line as asked, or one beside
// another holding it high, changes nothing but its own bit.
inline void PicDrive(PicInput input, bool level)
{
    Pic8259::State& pic = Pic8259::Pic;
    uint32_t& holders = pic.sources[input.irq];
    uint32_t was = holders;
    uint8_t bit = input.line;
    if (level) {
        uint32_t now = was | input.source;
        if (now == was)
            return;
        holders = now;
        if (was)
            return;
        pic.lines |= bit;
        pic.irr |= bit;
        // A request added to INTR already high, masked, or held back by what
        // is in service at its level or above changes nothing; any other
        // raises it.
        if (pic.intr || ((pic.imr & bit) | (pic.isr & input.atOrAbove)))
            return;
        Pic8259::RaiseIntr();
        return;
    }
    uint32_t now = was & ~input.source;
    if (now == was)
        return;
    holders = now;
    if (now)
        return;
    pic.lines &= static_cast<uint8_t>(~bit);
    pic.irr &= static_cast<uint8_t>(~bit);
    // One withdrawn with INTR low leaves it low.
    if (pic.intr)
        Pic8259::UpdateIntr();
}

// An unmasked request waits that no in-service level of equal or higher
// priority holds back.
bool PicPending();

// The CPU's interrupt acknowledge: takes the highest-priority such request
// into service and returns its vector (8+irq), or -1 when none waits.
int PicAcknowledge();
