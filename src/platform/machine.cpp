// The board: the devices on their vectors and ports, and the machine reset.
#include "platform/machine.h"

#include "platform/keyboard.h"

namespace {

// The plain BIOS serial services: the door never uses its port functions,
// and activation (AH 4) does not answer as a FOSSIL driver would.
void BiosInt14(Registers&) {}

void PowerOn()
{
    SetIntVec(0x14, BiosInt14);
}

struct Board {
    Board() { PowerOn(); }
} TheBoard;

}  // namespace

InterruptHandler MachineInt14() { return BiosInt14; }

void PcResetForTest()
{
    KeyboardReset();
    PcCoreReset();
    PowerOn();
}
