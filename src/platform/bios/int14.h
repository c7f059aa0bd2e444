// INT 14h, the BIOS's serial services: the host FOSSIL driver on the vector,
// or the plain BIOS when TAVRIX_FOSSIL is 0.
#pragma once

#include <cstdint>

#include "platform/hw/cpu.h"

// INT 14h. With the host FOSSIL driver on the vector, the common case of
// its function 1 is done at once, as the driver would do it; every other
// call goes through Intr.
void Int14(Registers& regs);

// The BIOS's part of the power-on: the FOSSIL driver reset and INT 14h's
// vector set, and the driver's output flushed at the door's end.
void BiosPowerOn();
