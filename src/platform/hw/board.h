// The board: which device sits on which port and IRQ line as the PC comes
// out of its power-on, and the watches that tell the sysop what the
// hardware sees.
#pragma once

// The first 8259 at 0x20 and 0x21 as the CPU's interrupt controller, the
// local console there or not as TAVRIX_CONSOLE says, the COM ports' UARTs at
// their bases as TAVRIX_COMn describes them (no wire opened), and at the
// door's end every opened wire flushed and closed. False when the wiring
// cannot be served as a whole (a line on standard error says why).
bool BoardPowerOn();
