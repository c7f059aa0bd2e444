// The host FOSSIL driver on INT 14h: functions 0 to 6 of the FOSSIL
// interface over every COM port's wire, FOSSIL port k being COM k+1.
#pragma once

#include "platform/pc.h"

void FossilDriverInt14(Registers& regs);

// The door's end: what the driver holds goes onto the wires (a moment at
// most for a slow peer), whether or not a port was deactivated.
void FossilDriverShutdown();

// The machine's part of the reset: every port inactive, buffers empty.
void FossilDriverReset();
