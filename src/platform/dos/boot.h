// The PC's start as a DOS program finds it: the board powered on, the
// BIOS's vectors set, DOS's devices ready; and the one reset that puts the
// whole machine back for the next test.
#pragma once

#include <span>

// The PC comes out of its power-on: the devices on their ports and
// vectors, TAVRIX_CONSOLE, TAVRIX_COMn and TAVRIX_FOSSIL read, no wire
// opened. Once. False when the wiring cannot run (a line on standard error
// says why): the program is to end before it touches anything.
bool MachinePowerOn();

// How this PC is wired, for a program's usage text: a heading, then each
// setting the machine reads at power-on with its values, one line each (the
// COM ports' line values in the lines after theirs).
std::span<const char* const> MachineWiring();

// Test seam: every device, the core and the keyboard as at power-on; the
// door modules keep their own seams.
void PcResetForTest();
