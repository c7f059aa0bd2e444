// Software interrupts the door calls with a register block: INT 14h.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/bios/fossil_driver.h"
#include "platform/hw/pc.h"

// INT 14h. With the host FOSSIL driver on the vector, the common case of
// its function 1 is done here, as the driver would do it; every other call
// goes through Intr.
inline void Int14(Registers& regs)
{
    if (GetIntVec(0x14) == FossilDriverInt14 && FossilDriverHold(regs)) return;
    Intr(0x14, regs);
}

// Test seam: a scripted INT 14h, installed on the vector like any handler
// (nullptr puts the machine's own back).
void BiosSetInt14ForTest(std::function<void(Registers&)> handler);
