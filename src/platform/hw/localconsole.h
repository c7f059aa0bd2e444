// Whether the PC has its local screen and keyboard, which are the host's
// descriptors 1 and 0. TAVRIX_CONSOLE=none gives it neither, for a door
// whose descriptors 0 and 1 carry the caller (a stdio door on the BBS's
// pseudo-terminal): then nothing of the console touches them.
#pragma once

// False once power-on has read TAVRIX_CONSOLE=none.
bool LocalConsolePresent();

// The machine's power-on: TAVRIX_CONSOLE read. Any other value than none is
// named on standard error, and the console stays.
void LocalConsolePowerOn();
