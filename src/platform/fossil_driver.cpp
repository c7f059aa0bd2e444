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

void Wait()
{
    PcStopPoint();
    HostRun(WaitSliceMs);
}

// Moves what the wire takes from the driver's buffer onto the wire.
void Drain(FossilPort& p, Wire* w)
{
    if (p.tx.empty()) return;
    if (!w || !w->Carrier()) {
        p.tx.clear();
        return;
    }
    p.tx.erase(0, w->SendSome(reinterpret_cast<const uint8_t*>(p.tx.data()), p.tx.size()));
}

// The status word of what the driver holds and the wire says now.
uint16_t StatusNow(const FossilPort& p, Wire* w)
{
    uint16_t s = StatusAlwaysSet;
    if (p.tx.size() < TxBufferSize) s |= StatusRoom;
    if (!w) return p.tx.empty() ? s | StatusAllSent : s;
    Wire::Lines l = w->State();
    if (l.input) s |= StatusDataReady;
    if (p.tx.empty() && l.allSent) s |= StatusAllSent;
    if (l.carrier) s |= StatusCarrier;
    return s;
}

uint16_t Status(FossilPort& p, Wire* w)
{
    Drain(p, w);
    return StatusNow(p, w);
}

// Function 1. With nothing held the byte goes straight to the wire, and
// is held only when the wire refuses it; a refused byte's status needs no
// second try, since nothing ran in between.
uint16_t SendWithWait(FossilPort& p, Wire* w, uint8_t byte)
{
    if (!w) return Status(p, w);
    if (p.tx.empty()) {
        if (w->SendSome(&byte, 1) == 0) p.tx += static_cast<char>(byte);
        return StatusNow(p, w);
    }
    Drain(p, w);
    while (p.tx.size() >= TxBufferSize && w->Carrier()) {
        Wait();
        Drain(p, w);
    }
    // A dead wire takes the byte and loses it.
    if (w->Carrier()) p.tx += static_cast<char>(byte);
    return Status(p, w);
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
    case 1:
        regs.ax = SendWithWait(p, w, regs.al());
        break;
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
