// The first 8259A: request, mask and in-service registers, OCW and ICW
// decoding, edge-sensed IRQ lines with several sources each.
//
// Priority is fixed, IRQ 0 highest; the rotation commands do their end of
// interrupt without rotating, and the poll command and special mask mode are
// accepted and have no effect. An initialisation sequence is taken word by
// word and honours level triggering and automatic EOI; the vector base it
// carries is not used, so IRQ k stays vector 8+k as on every PC.
#include "platform/hw/pic8259.h"

#include <bit>

#include "platform/hw/pc.h"

namespace Pic8259 {

State Pic;

// INTR to the CPU follows every change of request, mask or in-service bits,
// so a safe point with nothing deliverable costs the core one test.
void UpdateIntr()
{
    // The lowest requested bit is the highest priority; an in-service bit at
    // it or below holds it back.
    uint8_t requests = (Pic.levelTriggered ? Pic.lines : Pic.irr) & static_cast<uint8_t>(~Pic.imr);
    uint8_t first = requests & static_cast<uint8_t>(-requests);
    bool intr = requests && !(Pic.isr & static_cast<uint8_t>(first | (first - 1)));
    if (intr == Pic.intr)
        return;
    Pic.intr = intr;
    PcInterruptRequest(intr);
}

}  // namespace Pic8259

using Pic8259::UpdateIntr;

namespace {

// Port 0x20 command words, told apart by bits 4 and 3.
constexpr uint8_t Icw1Select = 0x10;   // ICW1: starts initialisation
constexpr uint8_t Ocw3Select = 0x08;   // OCW3 (with bit 4 clear); else OCW2

// ICW1 bits.
constexpr uint8_t Icw1Ic4 = 0x01;      // an ICW4 follows
constexpr uint8_t Icw1Sngl = 0x02;     // single controller: no ICW3
constexpr uint8_t Icw1Ltim = 0x08;     // level-triggered inputs

// ICW4 bits.
constexpr uint8_t Icw4Aeoi = 0x02;     // automatic end of interrupt

// OCW2: the command in bits 7-5, the level in bits 2-0.
constexpr uint8_t Ocw2Command = 0xE0;
constexpr uint8_t Ocw2Level = 0x07;
constexpr uint8_t Ocw2Eoi = 0x20;              // non-specific EOI
constexpr uint8_t Ocw2SpecificEoi = 0x60;      // specific EOI of the level
constexpr uint8_t Ocw2RotateEoi = 0xA0;        // rotate on non-specific EOI
constexpr uint8_t Ocw2RotateSpecificEoi = 0xE0; // rotate on specific EOI

// OCW3 bits.
constexpr uint8_t Ocw3Rr = 0x02;       // read register command
constexpr uint8_t Ocw3Ris = 0x01;      // with RR: read ISR rather than IRR

constexpr int VectorBase = 8;

using Pic8259::InitStep;
using Pic8259::Pic;

// The number of the lowest set bit, the highest priority; -1 for none.
int Highest(uint8_t bits)
{
    return bits ? std::countr_zero(bits) : -1;
}

// In edge mode a request is the latched rising edge, withdrawn if the line
// fell again before the acknowledge (the 8259A wants IR high until INTA); in
// level mode it is the line itself.
uint8_t Requests()
{
    return Pic.levelTriggered ? Pic.lines : Pic.irr;
}

// The data sheet lists what ICW1 resets: the edge sense (a line already high
// must fall and rise again), the mask, special mask mode and the read
// select. A controller being set up has no handler running, so what it had
// in service is dropped as well.
void StartInit(uint8_t icw1)
{
    Pic.irr = 0;
    Pic.isr = 0;
    Pic.imr = 0;
    Pic.readIsr = false;
    Pic.levelTriggered = (icw1 & Icw1Ltim) != 0;
    Pic.wantIcw3 = (icw1 & Icw1Sngl) == 0;
    Pic.wantIcw4 = (icw1 & Icw1Ic4) != 0;
    if (!Pic.wantIcw4)
        Pic.autoEoi = false;  // without ICW4 its functions are all zero
    Pic.step = InitStep::Icw2;
}

// ICW2 and ICW3 are taken and have no effect here: the vector base stays 8
// and the PC's first controller has no slaves in this machine.
void InitWord(uint8_t value)
{
    switch (Pic.step) {
    case InitStep::Icw2:
        Pic.step = Pic.wantIcw3 ? InitStep::Icw3
                   : Pic.wantIcw4 ? InitStep::Icw4
                                  : InitStep::None;
        break;
    case InitStep::Icw3:
        Pic.step = Pic.wantIcw4 ? InitStep::Icw4 : InitStep::None;
        break;
    case InitStep::Icw4:
        Pic.autoEoi = (value & Icw4Aeoi) != 0;
        Pic.step = InitStep::None;
        break;
    case InitStep::None:
        break;
    }
}

void Ocw2(uint8_t value)
{
    switch (value & Ocw2Command) {
    case Ocw2Eoi:
    case Ocw2RotateEoi: {
        int level = Highest(Pic.isr);
        if (level >= 0)
            Pic.isr &= static_cast<uint8_t>(~(1u << level));
        break;
    }
    case Ocw2SpecificEoi:
    case Ocw2RotateSpecificEoi:
        Pic.isr &= static_cast<uint8_t>(~(1u << (value & Ocw2Level)));
        break;
    default:
        // No operation, set priority, rotate in automatic EOI mode.
        break;
    }
}

void Ocw3(uint8_t value)
{
    if (value & Ocw3Rr)
        Pic.readIsr = (value & Ocw3Ris) != 0;
}

}  // namespace

void PicReset()
{
    Pic = Pic8259::State{};
    PcInterruptRequest(false);
}

uint8_t PicRead(uint16_t port)
{
    switch (port) {
    case 0x20:
        return Pic.readIsr ? Pic.isr : Requests();
    case 0x21:
        return Pic.imr;
    default:
        return 0xFF;
    }
}

void PicWrite(uint16_t port, uint8_t value)
{
    // The end of interrupt that closes every handler.
    if (port == 0x20 && value == Ocw2Eoi) {
        if (Pic.isr) {
            Pic.isr &= static_cast<uint8_t>(Pic.isr - 1);
            // Less in service can only raise INTR, and only for a request.
            if (!Pic.intr && (Requests() & static_cast<uint8_t>(~Pic.imr)))
                UpdateIntr();
        }
        return;
    }
    switch (port) {
    case 0x20:
        if (value & Icw1Select)
            StartInit(value);
        else if (value & Ocw3Select)
            Ocw3(value);
        else
            Ocw2(value);
        break;
    case 0x21:
        if (Pic.step != InitStep::None)
            InitWord(value);
        else
            Pic.imr = value;
        break;
    default:
        return;
    }
    UpdateIntr();
}

PicInput PicConnect(uint8_t irq, uint8_t source)
{
    if (irq > 7 || source > 31)
        return PicInput{};
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    return PicInput{irq, bit, static_cast<uint8_t>(bit | (bit - 1)), 1u << source};
}

bool PicPending()
{
    return Pic.intr;
}

int PicAcknowledge()
{
    if (!Pic.intr)
        return -1;
    // INTR high: the highest-priority unmasked request is not held back.
    uint8_t requests = Requests() & static_cast<uint8_t>(~Pic.imr);
    int irq = std::countr_zero(requests);
    uint8_t bit = static_cast<uint8_t>(requests & -requests);
    Pic.irr &= static_cast<uint8_t>(~bit);
    if (Pic.autoEoi) {
        UpdateIntr();
    } else {
        // Every request left is of lower priority than the one now in service.
        Pic.isr |= bit;
        Pic.intr = false;
        PcInterruptRequest(false);
    }
    return VectorBase + irq;
}
