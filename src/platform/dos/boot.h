// The PC's start as a DOS program finds it: the board powered on, the
// BIOS's vectors set, DOS's devices ready; and the one reset that puts the
// whole machine back for the next test.
#pragma once

// The PC comes out of its power-on: the devices on their ports and
// vectors, TAVRIX_CONSOLE, TAVRIX_COMn and TAVRIX_FOSSIL read, no wire
// opened. Once. False when the wiring cannot run (a line on standard error
// says why): the program is to end before it touches anything.
bool MachinePowerOn();

// Test seam: every device, the core and the keyboard as at power-on; the
// door modules keep their own seams.
void PcResetForTest();
