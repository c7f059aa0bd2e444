// The PC's start as a DOS program finds it: the board powered on, the
// BIOS's vectors set, DOS's devices ready; the caller's line as a BBS hands
// it over and a dry run looks at it; and the one reset that puts the whole
// machine back for the next test.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The PC comes out of its power-on: the devices on their ports and
// vectors, TAVRIX_CONSOLE, TAVRIX_COMn and TAVRIX_FOSSIL read, no wire
// opened. Once. False when the wiring cannot run (a line on standard error
// says why): the program is to end before it touches anything.
bool MachinePowerOn();

// How this PC is wired, for a program's usage text: a heading, then each
// setting the machine reads at power-on with its values, one line each (the
// COM ports' line values in the lines after theirs).
std::span<const char* const> MachineWiring();

// The line a BBS keeps open for its caller, handed over as COM n's (n from
// 1 to 8): the descriptor Handle, with telnet when asked. The sysop's
// TAVRIX_COMn wins, and a line already opened stays.
void MachineHandOver(int Port, int32_t Handle, bool Telnet);

// The file where the program sets each port's UART (base and IRQ): the
// machine's notices of a UART at an empty address or an IRQ that cannot
// reach its handler tell the sysop to mend it there.
void MachineNamePortTable(const std::string& Name);

// For a sysop's dry run, with nothing opened. COM n's wiring in words: the
// value and where it comes from, the line it stands for with its options,
// the port's UART; empty when n is no port.
std::vector<std::string> MachinePortWiring(int Port);
// What stands behind COM n's line, and whether a run could use it; with a
// base (the address the door's UART driver programs for COM n) the line is
// the one behind the UART that answers there. Found says in words what
// stands there; where Usable is false a run would have no line, and Change
// says what to change.
struct MachineLineVerdict {
    bool Usable = false;
    std::string Found;
    std::string Change;
};
MachineLineVerdict MachineLookAtLine(int Port, int Base = -1);
// COM n's wiring cannot be served beside the rest of the machine (stdio
// beside a local console): the power-on refused it.
bool MachinePortRefused(int Port);

// Test seam: every device, the core and the keyboard as at power-on; the
// door modules keep their own seams.
void PcResetForTest();
