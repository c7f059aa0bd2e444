// The board: the devices on their ports and IRQ lines, and what it tells
// of them on standard error.
//
//   the 8259 and the UARTs placed on the bus, a UART's line plugged in at
//   its first access
//   the stuck-IRQ watch at the CPU's halts
//   the usual COM addresses left empty
//
// The first 8259 answers at 0x20 and 0x21 and drives the CPU's INTR; the
// UARTs of the COM ports sit at their bases and drive its IRQ lines.
#include "platform/hw/board.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/hw/comports.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/pc.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/uart8250.h"

namespace {

constexpr uint16_t PicBase = 0x20;
constexpr uint16_t PicMaskPort = 0x21;
constexpr uint16_t UartSpan = 8;

uint8_t ReadPic(void*, uint16_t port) { return PicRead(port); }
void WritePic(void*, uint16_t port, uint8_t value) { PicWrite(port, value); }

// ---- the UARTs --------------------------------------------------------------

// COM n's UART, where its wiring gives it one and it answers at its base.
struct Slot {
    int n = 0;
    int base = -1;
    int irq = -1;
    std::unique_ptr<Uart8250> uart;
    bool plugged = false;
    // Since when, at the CPU's halts, the IRQ line has stood high without an
    // edge (edges its count of edges then).
    bool stuck = false;
    int64_t stuckSince = 0;
    uint32_t stuckEdges = 0;
};

Slot Slots[ComPorts + 1];

// The UART at a base: its line is opened and plugged in at the first
// access, and from then on the bus reaches the UART itself. The FOSSIL
// driver takes the port's line without the UART, which stays unplugged until
// something reads or writes its ports; nothing stops a door from doing both,
// and then the driver and the UART move bytes on the one line.
Uart8250& PluggedUart(void* device)
{
    Slot& s = *static_cast<Slot*>(device);
    if (!s.plugged) {
        s.plugged = true;
        ComPortPlug(s.n, *s.uart);
        s.uart->MapPorts(static_cast<uint16_t>(s.base));
    }
    return *s.uart;
}

uint8_t ReadUart(void* device, uint16_t port)
{
    const Slot& s = *static_cast<Slot*>(device);
    return PluggedUart(device).Read(static_cast<uint8_t>(port - s.base));
}

void WriteUart(void* device, uint16_t port, uint8_t value)
{
    const Slot& s = *static_cast<Slot*>(device);
    PluggedUart(device).Write(static_cast<uint8_t>(port - s.base), value);
}

// Where two ports' UARTs share an address, the one the bus reaches there.
void PlaceUarts()
{
    for (int n = 1; n <= ComPorts; ++n) {
        Slot& s = Slots[n];
        if (s.uart) PcUnmapPorts(static_cast<uint16_t>(s.base), UartSpan);
        s = Slot{};
        const ComPortUart at = ComPortUartOf(n);
        if (at.base < 0 || ComPortAt(at.base) != n) continue;
        s.n = n;
        s.base = at.base;
        s.irq = at.irq;
        s.uart = std::make_unique<Uart8250>(static_cast<uint8_t>(at.irq), static_cast<uint8_t>(n));
        PcMapPorts(static_cast<uint16_t>(at.base), UartSpan, &s, ReadUart, WriteUart);
    }
}

// ---- the stuck-IRQ watch ----------------------------------------------------

// A UART whose IRQ line stands high through a second of the CPU's halts,
// with no edge between, asks for an interrupt its driver waits for in vain:
// the 8259 masks it, no 8259 of this PC serves it, or the handler on its
// vector is not the UART's. The driver hooked and unmasked another IRQ than
// the card's. The sysop is told once a run. A driver that masks its IRQ
// while it sets the port up does not halt meanwhile, and its handler lowers
// the line it serves.
constexpr int64_t StuckMs = 1000;

void TellStuckIrq(const Slot& s)
{
    const std::string name = "COM" + std::to_string(s.n);
    const char* com = name.c_str();
    const char* table = ComPortsTable().c_str();
    uint8_t mask = PicRead(PicMaskPort);
    if (s.irq > 7)
        std::fprintf(stderr, "tavrix: %s's UART (0x%X) raises IRQ %d, which this PC's one 8259 cannot deliver; "
                     "TAVRIX_%s names an IRQ past 7\n", com, s.base, s.irq, com);
    else if (mask >> s.irq & 1)
        std::fprintf(stderr, "tavrix: %s's UART (0x%X) raises IRQ %d, which the 8259 masks (mask 0x%02X); "
                     "%s or TAVRIX_%s names another IRQ\n", com, s.base, s.irq, mask, table, com);
    else
        std::fprintf(stderr, "tavrix: %s's UART (0x%X) raises IRQ %d, whose handler does not serve it "
                     "(mask 0x%02X); %s or TAVRIX_%s names another IRQ\n", com, s.base, s.irq, mask, table, com);
}

// Halts come often: the clock is read only once a line stands high, and
// the watch ends with the run's one message.
void WatchStuckIrqs()
{
    int64_t now = 0;
    bool timed = false;
    for (Slot& s : Slots) {
        if (!s.uart || !s.plugged || !s.uart->IrqLine()) {
            s.stuck = false;
            continue;
        }
        if (!timed) {
            now = PcClockMs();
            timed = true;
        }
        uint32_t edges = s.uart->IrqEdges();
        if (!s.stuck || edges != s.stuckEdges) {
            s.stuck = true;
            s.stuckSince = now;
            s.stuckEdges = edges;
            continue;
        }
        if (now - s.stuckSince < StuckMs) continue;
        PcSetHaltWatch(nullptr);
        TellStuckIrq(s);
        return;
    }
}

// ---- the usual addresses left empty -----------------------------------------

// The PC's usual UART addresses of COM1 to COM4 where no UART sits, since
// TAVRIX_COMn put that port's card at another base: the door's port table
// still names the usual one unless it describes the card. Such an
// address reads 0xFF as any empty one does; its first access in a run tells
// the sysop where the card is.
bool EmptyMapped[ComPorts + 1];
int EmptyPort[ComPorts + 1];    // each one's device: its port's number
bool ToldEmpty = false;

void TellEmpty(void* device)
{
    if (ToldEmpty) return;
    ToldEmpty = true;
    const int n = *static_cast<const int*>(device);
    const ComPortUart at = ComPortUartOf(n);
    const std::string name = "COM" + std::to_string(n);
    const char* com = name.c_str();
    std::fprintf(stderr,
                 "tavrix: no UART answers at 0x%X, where %s's UART would be: TAVRIX_%s puts it at 0x%X, IRQ %d; %s\n",
                 static_cast<unsigned>(at.usualBase), com, com, static_cast<unsigned>(at.base), at.irq,
                 ComPortMovedUart(n).c_str());
}

uint8_t ReadEmpty(void* device, uint16_t)
{
    TellEmpty(device);
    return 0xFF;
}

void WriteEmpty(void* device, uint16_t, uint8_t) { TellEmpty(device); }

// Before the UARTs are placed.
void UnmapEmptyAddresses()
{
    for (int n = 1; n <= ComPorts; ++n) {
        if (EmptyMapped[n]) PcUnmapPorts(static_cast<uint16_t>(ComPortUartOf(n).usualBase), UartSpan);
        EmptyMapped[n] = false;
    }
}

// After the UARTs are on the bus.
void MapEmptyAddresses()
{
    ToldEmpty = false;
    for (int n = 1; n <= ComPorts; ++n) {
        const ComPortUart at = ComPortUartOf(n);
        if (at.usualBase < 0 || at.base == at.usualBase || ComPortAt(at.usualBase) != 0) continue;
        EmptyMapped[n] = true;
        EmptyPort[n] = n;
        PcMapPorts(static_cast<uint16_t>(at.usualBase), UartSpan, &EmptyPort[n], ReadEmpty, WriteEmpty);
    }
}

}  // namespace

bool BoardPowerOn()
{
    PicReset();
    PcMapPorts(PicBase, 2, nullptr, ReadPic, WritePic);
    PcSetInterruptController(PicAcknowledge, PicPending);
    LocalConsolePowerOn();
    UnmapEmptyAddresses();
    bool servable = ComPortsPowerOn();
    PlaceUarts();
    MapEmptyAddresses();
    PcSetHaltWatch(WatchStuckIrqs);
    HostAddShutdown(ComPortsShutdown);
    return servable;
}
