// The scripted INT 14h: one handler on the vector calls the test's script.
#include "support/int14script.h"

#include <utility>

#include "platform/hw/cpu.h"

namespace testsupport {

namespace {

std::function<void(Registers&)> Script;
// What the vector held when the script was hooked on: the machine's own.
InterruptHandler Machine = nullptr;

void Scripted(Registers& regs)
{
    if (Script) Script(regs);
}

}  // namespace

void ScriptInt14(std::function<void(Registers&)> handler)
{
    Script = std::move(handler);
    // A reset since the script was hooked on has put the machine's own
    // handler back already.
    InterruptHandler now = GetIntVec(0x14);
    if (Script) {
        if (now != Scripted) Machine = now;
        SetIntVec(0x14, Scripted);
    } else if (now == Scripted) {
        SetIntVec(0x14, Machine);
    }
}

}  // namespace testsupport
