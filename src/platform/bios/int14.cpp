// INT 14h on its vector: the host FOSSIL driver, the plain BIOS, or the
// test bench's script.
#include "platform/bios/int14.h"
#include "platform/hw/hostloop.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The plain BIOS serial services: the door never uses its port functions,
// and activation (AH 4) does not answer as a FOSSIL driver would.
void BiosInt14(Registers&) {}

bool FossilInstalled()
{
    const char* v = std::getenv("TAVRIX_FOSSIL");
    return !v || std::strcmp(v, "0") != 0;
}

std::function<void(Registers&)> Int14ForTest;

void ScriptedInt14(Registers& regs)
{
    if (Int14ForTest) Int14ForTest(regs);
}

}  // namespace

void BiosPowerOn()
{
    FossilDriverReset();
    SetIntVec(0x14, MachineInt14());
    HostAddShutdown(FossilDriverShutdown);
}

InterruptHandler MachineInt14() { return FossilInstalled() ? FossilDriverInt14 : BiosInt14; }

void BiosSetInt14ForTest(std::function<void(Registers&)> handler)
{
    Int14ForTest = std::move(handler);
    SetIntVec(0x14, Int14ForTest ? ScriptedInt14 : MachineInt14());
}
