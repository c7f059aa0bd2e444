// The scripted INT 14h of the test bench.
#include "platform/bios/int14.h"

#include <utility>

#include "platform/hw/board.h"

namespace {

std::function<void(Registers&)> Int14ForTest;

void ScriptedInt14(Registers& regs)
{
    if (Int14ForTest) Int14ForTest(regs);
}

}  // namespace

void BiosSetInt14ForTest(std::function<void(Registers&)> handler)
{
    Int14ForTest = std::move(handler);
    SetIntVec(0x14, Int14ForTest ? ScriptedInt14 : MachineInt14());
}
