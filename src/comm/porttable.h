// The COM port table: base address, interrupt vector and IRQ of COM1 to
// COM8, with the overrides a sysop keeps in port.dat for other serial cards.
#pragma once

#include <cstdint>

// The sysop's overrides, in the current directory.
constexpr const char* PortFileName = "port.dat";

// Indexed by COM port number, 1 to 8; entry 0 is not used. Hold the built-in
// values from program load until LoadPortTable applies port.dat.
extern int16_t PortBase[9];
extern uint8_t PortVector[9];
extern uint8_t PortIrq[9];

// Applies port.dat from the current directory when it can be opened: eight
// records of six bytes, one per port. A record whose address or IRQ does
// not convert leaves that part of the port's entry as it was. True when
// port.dat was read, false when it could not be opened.
bool LoadPortTable();
