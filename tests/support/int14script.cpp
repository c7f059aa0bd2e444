// The scripted INT 14h: one handler on the vector calls the test's script.
#include "support/int14script.h"

#include <utility>

#include "platform/bios/int14.h"

namespace testsupport {

namespace {

std::function<void(Registers&)> Script;

void Scripted(Registers& regs)
{
    if (Script) Script(regs);
}

}  // namespace

void ScriptInt14(std::function<void(Registers&)> handler)
{
    Script = std::move(handler);
    SetIntVec(0x14, Script ? Scripted : MachineInt14());
}

}  // namespace testsupport
