// The PC's COM ports: each one's wiring (TAVRIX_COMn, or a drop file's
// hand-over), the line opened at the port's first use, and where its UART
// sits; what the DOS layer, the BIOS's FOSSIL driver, a sysop's dry run and
// the board ask of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hw/wire.h"
#include "platform/hw/wiring.h"

class Uart8250;

// COM1 to COM8.
constexpr int ComPorts = 8;

// The wire behind COM n (1 to 8), opened when first asked for; nullptr when
// the port has none (its endpoint could not be opened, or n is no port).
Wire* ComPortWire(int n);

// The descriptor a BBS handed over for COM n: the port's endpoint becomes
// fd:handle (with telnet when asked), as if TAVRIX_COMn named it. Nothing
// changes when TAVRIX_COMn is set, since the sysop's wiring wins, or when
// the port's line has been opened already.
void ComPortHandOver(int n, int32_t handle, bool telnet);

// COM n's wiring in words, for a sysop's dry run; nothing is opened. Three
// lines: the value and where it comes from (TAVRIX_COMn, the default, the
// drop file's hand-over), the line it stands for with its options, and the
// port's UART. Empty when n is no port.
std::vector<std::string> ComPortWiring(int n);

// A sysop's dry run's look at the line a run would have on COM n, with
// nothing opened and no connection made: a device must be a character
// device the door's user may read and write, a descriptor one open in this
// process that is a connected stream socket or a terminal, a listen: address
// free to bind, a tcp: host one that resolves. With a base (the address the
// door's UART driver takes for COM n) the line is the one behind the UART
// that answers there, another port's maybe, and no UART there is a verdict of
// its own. Found says in words what stands there; where Usable is false a
// run would have no line, and Change says what to change.
using ComPortVerdict = LineVerdict;
ComPortVerdict ComPortLook(int n, int base = -1);
// COM n's wiring cannot be served beside the rest of the machine (stdio
// beside a local console): the power-on said so, and refused.
bool ComPortRefused(int n);

// Test seam: this wire behind COM n in place of what TAVRIX_COMn names, in
// the UART too where one has the line. The test keeps it; it is never closed
// by the machine.
void ComPortAttachForTest(int n, Wire* wire);

// The name of the table where the program sets each port's UART (its base
// and IRQ), which the notices about a UART's address or IRQ advise the
// sysop to mend; "the port table" until the program names its own. Power-on
// forgets it.
void ComPortsNameTable(const std::string& name);
const std::string& ComPortsTable();

// A port's line has been asked for since power-on (opened, or tried and
// failed): from then on the door serves a caller there.
bool ComPortsInUse();

// The machine's part: the ports as TAVRIX_COMn describes them, nothing
// opened; and at the door's end every opened wire flushed and closed.
// Power-on is false when a port's wiring cannot be served beside the rest of
// the machine (stdio beside a local console): a line on standard error names
// it, and the port has no wire.
bool ComPortsPowerOn();
void ComPortsShutdown();

// ---- for the board ----------------------------------------------------------

// Where COM n's UART sits as its wiring says (base -1: it has none of its
// own), and where a PC has COM n's as a rule (-1 for COM5 to COM8).
struct ComPortUart {
    int base;
    int irq;
    int usualBase;
};
ComPortUart ComPortUartOf(int n);
// The port whose UART answers at base, 0 when none does. A base the wiring
// gives wins over a usual one at the same address, as on the bus.
int ComPortAt(int base);
// What the sysop changes where TAVRIX_COMn puts COM n's UART away from where
// the table names it: "give COMn's record in <table> the base $X and IRQ n,
// or take base= off TAVRIX_COMn".
std::string ComPortMovedUart(int n);
// COM n's UART at its first access: the port's line opened and attached to
// it, and from then on to whatever line COM n has, until the door's end.
void ComPortPlug(int n, Uart8250& uart);
