// Software interrupts the door calls with a register block: INT 14h.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pc.h"

// Test seam: a scripted INT 14h, installed on the vector like any handler
// (nullptr puts the machine's own back).
void BiosSetInt14ForTest(std::function<void(Registers&)> handler);
