// The host FOSSIL driver: a transmit buffer of fixed size per port in front
// of the port's wire, and the status word a FOSSIL driver reports.
#include "platform/fossil_driver.h"

#include <cstdint>
#include <string>

#include "platform/comports.h"

namespace {

constexpr int Ports = 8;
constexpr size_t TxBufferSize = 1024;

constexpr uint16_t Signature = 0x1954;   // AX after activation
constexpr uint8_t Revision = 5;          // BH: the interface revision served
constexpr uint8_t HighestFunction = 0x1B; // BL

// Status word: AH line status, AL modem status.
constexpr uint16_t StatusDataReady = 0x0100;   // a received byte waits
constexpr uint16_t StatusRoom = 0x2000;        // the transmit buffer has room
constexpr uint16_t StatusAllSent = 0x4000;     // buffer and wire are empty
constexpr uint16_t StatusCarrier = 0x0080;     // DCD
constexpr uint16_t StatusAlwaysSet = 0x0008;

// FOSSIL line byte bits 7-5: the speed code.
constexpr uint32_t SpeedOfCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// A stop may come during a wait for room or for a byte; a moment at most per
// pass so the loop looks at the wire again.
constexpr int WaitSliceMs = 100;

struct FossilPort {
    bool active = false;
    std::string tx;   // bytes the driver holds for the wire, at most TxBufferSize
};
FossilPort Port[Ports];

// Moves what the wire takes from the driver's buffer onto the wire.
void Drain(FossilPort& p, Wire* w)
{
    if (!w || !w->Carrier()) {
        p.tx.clear();
        return;
    }
    size_t n = 0;
    while (n < p.tx.size() && w->CanSend()) w->Send(static_cast<uint8_t>(p.tx[n++]));
    p.tx.erase(0, n);
}

uint16_t Status(FossilPort& p, Wire* w)
{
    Drain(p, w);
    uint16_t s = StatusAlwaysSet;
    if (w && w->HasInput()) s |= StatusDataReady;
    if (p.tx.size() < TxBufferSize) s |= StatusRoom;
    if (p.tx.empty() && (!w || w->AllSent())) s |= StatusAllSent;
    if (w && w->Carrier()) s |= StatusCarrier;
    return s;
}

void Wait()
{
    PcStopPoint();
    HostRun(WaitSliceMs);
}

}  // namespace

void FossilDriverInt14(Registers& regs)
{
    if (regs.dx >= Ports) return;
    FossilPort& p = Port[regs.dx];
    Wire* w = ComPortWire(regs.dx + 1);
    switch (regs.ah()) {
    case 0:
        if (w) w->SetSpeed(SpeedOfCode[regs.al() >> 5]);
        regs.ax = Status(p, w);
        break;
    case 1: {
        Drain(p, w);
        while (w && w->Carrier() && p.tx.size() >= TxBufferSize) {
            Wait();
            Drain(p, w);
        }
        // A dead wire takes the byte and loses it.
        if (w && w->Carrier()) p.tx += static_cast<char>(regs.al());
        regs.ax = Status(p, w);
        break;
    }
    case 2:
        while (w && w->Carrier() && !w->HasInput()) Wait();
        regs.ax = w && w->HasInput() ? w->Take() : 0;
        break;
    case 3:
        regs.ax = Status(p, w);
        break;
    case 4:
        p.active = true;
        regs.ax = Signature;
        regs.bx = static_cast<uint16_t>(Revision << 8 | HighestFunction);
        break;
    case 5:
        Drain(p, w);
        p.active = false;
        break;
    case 6:
        if (w) w->SetDtr(regs.al() != 0);
        break;
    default:
        break;
    }
}

void FossilDriverShutdown()
{
    constexpr int64_t DrainMs = 2000;
    int64_t deadline = PcClockMs() + DrainMs;
    for (int k = 0; k < Ports; ++k) {
        FossilPort& p = Port[k];
        if (p.tx.empty()) continue;
        Wire* w = ComPortWire(k + 1);
        Drain(p, w);
        // A peer that takes nothing for as many slices is given up as well:
        // a clock that only moves when told to never reaches the deadline.
        int stalled = 0;
        while (!p.tx.empty() && PcClockMs() < deadline && stalled < DrainMs / WaitSliceMs) {
            size_t before = p.tx.size();
            if (w) w->Flush();
            HostRun(WaitSliceMs);
            Drain(p, w);
            stalled = p.tx.size() < before ? 0 : stalled + 1;
        }
    }
}

void FossilDriverReset()
{
    for (FossilPort& p : Port) p = FossilPort{};
}
