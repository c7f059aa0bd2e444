// INT 14h on its vector: the host FOSSIL driver or the plain BIOS.
#include "platform/bios/int14.h"

#include <cstdlib>
#include <cstring>

#include "platform/bios/fossil_driver.h"
#include "platform/hw/hostloop.h"

namespace {

// The plain BIOS serial services: the door never uses its port functions,
// and activation (AH 4) does not answer as a FOSSIL driver would.
void BiosInt14(Registers&) {}

bool FossilInstalled()
{
    const char* v = std::getenv("TAVRIX_FOSSIL");
    return !v || std::strcmp(v, "0") != 0;
}

}  // namespace

void Int14(Registers& regs)
{
    if (GetIntVec(0x14) == FossilDriverInt14 && FossilDriverHold(regs)) return;
    Intr(0x14, regs);
}

void BiosPowerOn()
{
    FossilDriverReset();
    SetIntVec(0x14, FossilInstalled() ? FossilDriverInt14 : BiosInt14);
    HostAddShutdown(FossilDriverShutdown);
}
