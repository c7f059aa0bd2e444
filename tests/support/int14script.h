// A scripted INT 14h for tests: a handler of the test's hooked on the vector,
// as a program hooks an interrupt, in place of the machine's FOSSIL driver
// or plain BIOS. The machine's reset puts the machine's own handler back.
#pragma once

#include <functional>

#include "platform/hw/pc.h"

namespace testsupport {

// handler answers every INT 14h from now on; nullptr puts the machine's own
// handler back on the vector.
void ScriptInt14(std::function<void(Registers&)> handler);

}  // namespace testsupport
