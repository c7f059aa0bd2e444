// The host FOSSIL driver: a transmit buffer of fixed size per port in front
// of the port's wire, and the status word a FOSSIL driver reports.
#include "platform/fossil_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // The port's wire, looked up at the first call after a reset: a COM
    // port's wire stays the same until the machine shuts down.
    bool wired = false;
    Wire* wire = nullptr;
    // Bytes the driver holds for the wire: tx[head, tail).
    uint8_t tx[TxBufferSize];
    size_t head = 0;
    size_t tail = 0;

    size_t Held() const { return tail - head; }
    void Lose() { head = tail = 0; }
    void Hold(uint8_t byte)
    {
        if (tail == TxBufferSize) {
            std::memmove(tx, tx + head, Held());
            tail -= head;
            head = 0;
        }
        tx[tail++] = byte;
    }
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
    if (p.head == p.tail) return;
    if (!w || !w->Carrier()) {
        p.Lose();
        return;
    }
    p.head += w->SendSome(p.tx + p.head, p.Held());
    if (p.head == p.tail) p.Lose();
}

uint16_t StatusOf(const FossilPort& p, Wire::Lines l)
{
    uint16_t s = StatusAlwaysSet;
    if (l.input) s |= StatusDataReady;
    if (p.Held() < TxBufferSize) s |= StatusRoom;
    if (p.head == p.tail && l.allSent) s |= StatusAllSent;
    if (l.carrier) s |= StatusCarrier;
    return s;
}

// What the driver holds and the wire says now; no wire is an empty, dead one.
uint16_t StatusNow(const FossilPort& p, Wire* w)
{
    return StatusOf(p, w ? w->State() : Wire::Lines{false, false, true});
}

uint16_t Status(FossilPort& p, Wire* w)
{
    Drain(p, w);
    return StatusNow(p, w);
}

// Function 1 with the buffer full (or no wire): it waits for room, and the
// byte that waited goes to the wire at once, as the wait was the wire's.
uint16_t SendAfterWait(FossilPort& p, Wire* w, uint8_t byte)
{
    if (!w) return Status(p, w);
    Drain(p, w);
    while (p.Held() >= TxBufferSize && w->Carrier()) {
        Wait();
        Drain(p, w);
    }
    // A dead wire takes the byte and loses it.
    if (w->Carrier()) p.Hold(byte);
    return Status(p, w);
}

// Function 1. The byte is held, and the buffer goes to the wire as a block
// when it fills, at every other function and wherever the machine flushes
// the wires.
uint16_t SendWithWait(FossilPort& p, Wire* w, uint8_t byte)
{
    if (!w || p.Held() >= TxBufferSize) return SendAfterWait(p, w, byte);
    Wire::Lines l = w->State();
    if (!l.carrier) {
        p.Lose();
        return StatusOf(p, l);
    }
    p.Hold(byte);
    if (p.Held() < TxBufferSize) return StatusOf(p, l);
    Drain(p, w);
    return StatusNow(p, w);
}

// Before the machine flushes its wires: what every port holds goes onto its
// wire, and out with it.
void FlushHeld()
{
    for (int k = 0; k < Ports; ++k) {
        FossilPort& p = Port[k];
        if (p.head == p.tail) continue;
        Wire* w = ComPortWire(k + 1);
        Drain(p, w);
        if (w) w->Flush();
    }
}

}  // namespace

void FossilDriverInt14(Registers& regs)
{
    if (regs.dx >= Ports) return;
    FossilPort& p = Port[regs.dx];
    if (!p.wired) {
        p.wire = ComPortWire(regs.dx + 1);
        p.wired = true;
    }
    Wire* w = p.wire;
    if (regs.ah() == 1) {
        regs.ax = SendWithWait(p, w, regs.al());
        return;
    }
    // Every other function finds what the driver held already on the wire.
    Drain(p, w);
    switch (regs.ah()) {
    case 0:
        if (w) w->SetSpeed(SpeedOfCode[regs.al() >> 5]);
        regs.ax = Status(p, w);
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
        if (p.head == p.tail) continue;
        Wire* w = ComPortWire(k + 1);
        Drain(p, w);
        // A peer that takes nothing for as many slices is given up as well:
        // a clock that only moves when told to never reaches the deadline.
        int stalled = 0;
        while (p.head != p.tail && PcClockMs() < deadline && stalled < DrainMs / WaitSliceMs) {
            size_t before = p.Held();
            if (w) w->Flush();
            HostRun(WaitSliceMs);
            Drain(p, w);
            stalled = p.Held() < before ? 0 : stalled + 1;
        }
    }
    // The wires go with the machine.
    for (FossilPort& p : Port) p.wired = false;
}

void FossilDriverReset()
{
    for (FossilPort& p : Port) p = FossilPort{};
    HostAddFlush(FlushHeld);
}
