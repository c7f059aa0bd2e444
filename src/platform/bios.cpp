// Software interrupts with a register block: INT 14h, the serial services.
#include "platform/bios.h"

#include <utility>

namespace {

std::function<void(Registers&)> Int14ForTest;

// INT 14h of this PC. The host FOSSIL driver over the serial wires takes
// this place once the wires exist; until then the PC has a plain BIOS and
// no FOSSIL driver, so activation (AH 4) does not answer 0x1954 and the door
// falls back to its own UART driver. The BIOS's own port functions are
// never used by the door and leave the registers as they are.
void HostInt14(Registers&)
{
}

}  // namespace

void Intr(uint8_t number, Registers& regs)
{
    if (number != 0x14) return;
    if (Int14ForTest)
        Int14ForTest(regs);
    else
        HostInt14(regs);
}

void BiosSetInt14ForTest(std::function<void(Registers&)> handler)
{
    Int14ForTest = std::move(handler);
}
