// The board: which device sits on which vector and port, as the PC comes
// out of its power-on, and the one reset that puts the whole machine back
// for the next test.
#pragma once

#include "platform/hw/pc.h"

// The PC comes out of its power-on: the devices on their ports and
// vectors, TAVRIX_COMn and TAVRIX_FOSSIL read, no wire opened. Once.
void MachinePowerOn();

// The handler the machine has on INT 14h.
InterruptHandler MachineInt14();

// Test seam: every device, the core and the keyboard as at power-on; the
// door modules keep their own seams.
void PcResetForTest();
