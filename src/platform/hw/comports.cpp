// The PC's COM ports: each one's wiring as power-on read it, its line
// opened at first use (and the UART it is plugged into), and their words.
//
// COM1 to COM4 have their UARTs at the PC's usual addresses; COM5 to COM8
// only where the wiring gives a base. The UART at an address belongs to the
// port whose base it is, so a door that reaches COM5 through 0x3F8 talks to
// COM1's line, as on a PC.
#include "platform/hw/comports.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/hw/hostloop.h"
#include "platform/hw/uart8250.h"

namespace {

const char* const UnnamedTable = "the port table";
std::string Table = UnnamedTable;

struct ComPort {
    LineWiring wiring;
    bool tried = false;           // the line was opened (or failed) once
    bool refused = false;         // its wiring cannot be served: no wire
    std::unique_ptr<Wire> owned;
    Wire* wire = nullptr;
    Uart8250* uart = nullptr;     // the UART that has the line, once plugged
};

ComPort Com[ComPorts + 1];

const int UsualBase[ComPorts + 1] = {-1, 0x3F8, 0x2F8, 0x3E8, 0x2E8, -1, -1, -1, -1};
const int UsualIrq[ComPorts + 1] = {-1, 4, 3, 4, 3, 4, 4, 4, 4};

bool IsPort(int n) { return n >= 1 && n <= ComPorts; }

std::string Hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

ComPortVerdict Unusable(const std::string& found, const std::string& change) { return {false, found, change}; }

// COM n's record in the table, as its wiring has the UART.
std::string GiveRecord(int n)
{
    const LineWiring& w = Com[n].wiring;
    char record[96];
    std::snprintf(record, sizeof record, "base $%X and IRQ %d", static_cast<unsigned>(w.base), w.irq);
    return "give " + w.port + "'s record in " + ComPortsTable() + " the " + record;
}

// The door's UART driver looks for COM n at base, where no UART answers.
ComPortVerdict NoUartAt(int n, int base)
{
    const LineWiring& w = Com[n].wiring;
    const std::string& table = ComPortsTable();
    const std::string& name = w.port;
    const std::string var = "TAVRIX_" + name;
    const std::string found = "no UART answers at " + Hex(base) + ", where the door's UART driver looks for " + name;
    if (w.base < 0)
        return Unusable(found, name + " has no UART unless " + var + " gives it one: add ,base=" + Hex(base) +
                                   " and its ,irq= for the card " + table + " describes");
    if (w.base != UsualBase[n])
        return Unusable(found + "; " + var + " puts its UART at " + Hex(w.base), ComPortMovedUart(n));
    return Unusable(found + "; its UART is at the usual " + Hex(w.base),
                    GiveRecord(n) + ", or add ,base=" + Hex(base) + " to " + var + " for the card " + table +
                        " describes");
}

void Open(int n)
{
    ComPort& p = Com[n];
    if (p.tried) return;
    p.tried = true;
    if (p.refused) return;
    p.owned = OpenLine(p.wiring);
    p.wire = p.owned.get();
}

// The UART lets go of the line before the line closes and goes.
void LetGo(ComPort& p)
{
    if (p.uart) p.uart->Attach(nullptr);
    if (p.owned) p.owned->Close();
    p.owned.reset();
    p.wire = nullptr;
}

void FlushWires()
{
    for (int n = 1; n <= ComPorts; ++n) {
        if (Com[n].wire) Com[n].wire->Flush();
    }
}

}  // namespace

Wire* ComPortWire(int n)
{
    if (!IsPort(n)) return nullptr;
    Open(n);
    return Com[n].wire;
}

void ComPortHandOver(int n, int32_t handle, bool telnet)
{
    if (!IsPort(n)) return;
    ComPort& p = Com[n];
    if (p.tried || p.wiring.origin == LineOrigin::Variable) return;
    HandOverLine(p.wiring, handle, telnet);
}

std::vector<std::string> ComPortWiring(int n)
{
    if (!IsPort(n)) return {};
    const LineWiring& w = Com[n].wiring;
    const std::string var = "TAVRIX_" + w.port;
    std::vector<std::string> lines;
    switch (w.origin) {
    case LineOrigin::Default: lines.push_back(var + " unset: " + w.endpoint); break;
    case LineOrigin::Variable: lines.push_back(var + "=" + w.value); break;
    case LineOrigin::HandOver: lines.push_back(LineWritten(w) + ", the drop file's handle (" + var + " unset)"); break;
    }
    lines.push_back(LineInWords(w));
    char uart[64];
    if (w.base < 0)
        std::snprintf(uart, sizeof uart, "no UART of its own (a FOSSIL driver serves it)");
    else
        std::snprintf(uart, sizeof uart, "UART at 0x%X, IRQ %d", static_cast<unsigned>(w.base), w.irq);
    lines.push_back(uart);
    return lines;
}

ComPortVerdict ComPortLook(int n, int base)
{
    if (!IsPort(n))
        return Unusable("COM" + std::to_string(n) + " is no port of this PC, which has COM1 to COM8",
                        "a caller's port from 1 to 8");
    int line = n;
    std::string via;
    if (base >= 0) {
        line = ComPortAt(base);
        if (line == 0) return NoUartAt(n, base);
        if (line != n) via = "the UART at " + Hex(base) + " is " + Com[line].wiring.port + "'s: ";
    }
    ComPortVerdict verdict = LookAtLine(Com[line].wiring, Com[line].refused);
    verdict.Found = via + verdict.Found;
    return verdict;
}

bool ComPortRefused(int n) { return IsPort(n) && Com[n].refused; }

void ComPortAttachForTest(int n, Wire* wire)
{
    if (!IsPort(n)) return;
    ComPort& p = Com[n];
    p.tried = true;
    p.wire = wire;
    // The UART lets go of the line it has before that line is destroyed.
    if (p.uart) p.uart->Attach(wire);
    p.owned.reset();
}

bool ComPortsInUse()
{
    for (int n = 1; n <= ComPorts; ++n) {
        if (Com[n].tried) return true;
    }
    return false;
}

void ComPortsNameTable(const std::string& name) { Table = name; }

const std::string& ComPortsTable() { return Table; }

bool ComPortsPowerOn()
{
    Table = UnnamedTable;
    bool servable = true;
    for (int n = 1; n <= ComPorts; ++n) {
        ComPort& p = Com[n];
        LetGo(p);
        p = ComPort{};
        p.wiring = ReadLineWiring(n);
        // Without base= or irq= the UART is where a PC has it.
        if (p.wiring.base < 0) p.wiring.base = UsualBase[n];
        if (p.wiring.irq < 0) p.wiring.irq = UsualIrq[n];
        // The console's keys and screen are descriptors 0 and 1 too.
        const std::string conflict = LineConflict(p.wiring);
        if (!conflict.empty()) {
            std::fprintf(stderr, "tavrix: %s: %s\n", p.wiring.port.c_str(), conflict.c_str());
            p.refused = true;
            servable = false;
        }
    }
    HostAddFlush(FlushWires);
    return servable;
}

void ComPortsShutdown()
{
    for (int n = 1; n <= ComPorts; ++n) LetGo(Com[n]);
}

ComPortUart ComPortUartOf(int n)
{
    if (!IsPort(n)) return {-1, -1, -1};
    return {Com[n].wiring.base, Com[n].wiring.irq, UsualBase[n]};
}

int ComPortAt(int base)
{
    int found = 0;
    for (int n = 1; n <= ComPorts; ++n) {
        const LineWiring& w = Com[n].wiring;
        if (w.base < 0 || w.base != base) continue;
        if (found == 0 || w.base != UsualBase[n]) found = n;
    }
    return found;
}

std::string ComPortMovedUart(int n)
{
    if (!IsPort(n)) return "";
    return GiveRecord(n) + ", or take base= off TAVRIX_" + Com[n].wiring.port;
}

void ComPortPlug(int n, Uart8250& uart)
{
    if (!IsPort(n)) return;
    ComPort& p = Com[n];
    p.uart = &uart;
    Open(n);
    uart.Attach(p.wire);
}
