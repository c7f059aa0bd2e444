// The host FOSSIL driver: a transmit and a receive buffer of fixed size per
// port in front of the port's wire, and the status word a FOSSIL driver
// reports.
#include "platform/bios/fossil_driver.h"

#include <cstddef>
#include <cstdint>

#include "platform/hw/comports.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/pc_points.h"

namespace {

using FossilDriver::Port;
using FossilDriver::PortOf;
using FossilDriver::Ports;
using FossilDriver::RxBufferSize;
using FossilDriver::TxBufferSize;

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

// The end gives up on a port whose wire has taken nothing for a second.
constexpr int StalledSlices = 1000 / WaitSliceMs;

void Wait()
{
    PcStopPoint();
    HostRun(WaitSliceMs);
}

// Moves what the wire takes from the driver's buffer onto the wire.
void Drain(Port& p, Wire* w)
{
    if (p.head == p.tail) return;
    if (!w || !w->Carrier()) {
        p.Lose();
        return;
    }
    p.head += w->SendSome(p.tx + p.head, p.Held());
    if (p.head == p.tail) p.Lose();
}

// What the wire brings, while the receive buffer has room; a full buffer
// leaves the rest on the wire, which then holds the caller back.
void Fill(Port& p, Wire* w)
{
    while (p.rxCount < RxBufferSize && w->HasInput()) {
        p.rx[(p.rxHead + p.rxCount) % RxBufferSize] = w->Take();
        ++p.rxCount;
    }
}

uint16_t DataReady(const Port& p) { return p.rxCount ? StatusDataReady : 0; }

// The status function 1 gives at once follows the receive buffer.
void KeepHeldStatus(Port& p)
{
    p.heldStatus = static_cast<uint16_t>((p.heldStatus & ~StatusDataReady) | DataReady(p));
}

uint8_t TakeReceived(Port& p)
{
    uint8_t byte = p.rx[p.rxHead];
    p.rxHead = (p.rxHead + 1) % RxBufferSize;
    --p.rxCount;
    return byte;
}

uint16_t AskWire(Port& p, Wire* w)
{
    p.seen = w->Changes();
    Wire::Lines l = w->State();
    p.lines = static_cast<uint16_t>((l.allSent ? StatusAllSent : 0) | (l.carrier ? StatusCarrier : 0));
    p.heldStatus = static_cast<uint16_t>(StatusAlwaysSet | StatusRoom | (p.lines & StatusCarrier) | DataReady(p));
    p.holdEnd = l.carrier ? TxBufferSize - 1 : 0;
    p.known = true;
    return p.lines;
}

// The wire's part of the status word; no wire is an empty, dead one.
uint16_t Lines(Port& p, Wire* w)
{
    if (!w) return StatusAllSent;
    if (p.known && w->Changes() == p.seen) return p.lines;
    return AskWire(p, w);
}

uint16_t StatusOf(const Port& p, uint16_t lines)
{
    uint16_t s = StatusAlwaysSet | (lines & StatusCarrier) | DataReady(p);
    if (p.Held() < TxBufferSize) s |= StatusRoom;
    if (p.head == p.tail) s |= lines & StatusAllSent;
    return s;
}

uint16_t Status(Port& p, Wire* w)
{
    Drain(p, w);
    return StatusOf(p, Lines(p, w));
}

// Function 1 with the buffer full (or no wire): it waits for room, and the
// byte that waited goes to the wire at once, as the wait was the wire's.
uint16_t SendAfterWait(Port& p, Wire* w, uint8_t byte)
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
// the wires. Holding a byte changes nothing on the wire, so the wire's part
// of the status is asked again only once the wire counts a change.
uint16_t SendWithWait(Port& p, Wire* w, uint8_t byte)
{
    if (!w || p.Held() >= TxBufferSize) return SendAfterWait(p, w, byte);
    uint16_t lines = Lines(p, w);
    if (!(lines & StatusCarrier)) {
        // A dead wire takes the byte and loses it.
        p.Lose();
        return StatusOf(p, lines);
    }
    p.Hold(byte);
    if (p.Held() < TxBufferSize) return StatusOf(p, lines);
    return Status(p, w);
}

// Before the machine flushes its wires: what every port holds goes onto its
// wire, and out with it.
void FlushHeld()
{
    for (int k = 0; k < Ports; ++k) {
        Port& p = PortOf[k];
        if (p.head == p.tail) continue;
        Wire* w = ComPortWire(k + 1);
        Drain(p, w);
        if (w) w->Flush();
    }
}

// Every function but 1: what the driver held is on the wire first.
void OtherFunction(Registers& regs, Port& p, Wire* w)
{
    Drain(p, w);
    switch (regs.ah()) {
    case 0:
        if (w) w->SetSpeed(SpeedOfCode[regs.al() >> 5]);
        regs.ax = Status(p, w);
        break;
    case 2:
        while (w && p.rxCount == 0 && w->Carrier()) {
            Wait();
            Fill(p, w);
        }
        if (p.rxCount) {
            regs.ax = TakeReceived(p);
            PcNoteActivity();
        } else {
            regs.ax = 0;
        }
        break;
    case 3:
        regs.ax = Status(p, w);
        if (p.rxCount) PcNoteActivity();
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
    KeepHeldStatus(p);
}

// A call of any function on a port, the whole way; kept out of line, so
// that the per-byte path saves no registers.
[[gnu::noinline]] void Call(Registers& regs, Port& p)
{
    if (!p.wired) {
        p.wire = ComPortWire(regs.dx + 1);
        p.wired = true;
        p.Forget();
    }
    // What the wire brought since is in the receive buffer, as a driver's
    // interrupt would have put it there; a send held where INT 14h is
    // issued comes here only once the wire counts a change, an arrival
    // among them.
    if (p.wire) Fill(p, p.wire);
    if (regs.ah() == 1)
        regs.ax = SendWithWait(p, p.wire, regs.al());
    else
        OtherFunction(regs, p, p.wire);
}

}  // namespace

FossilDriver::Port FossilDriver::PortOf[FossilDriver::Ports];

void FossilDriverInt14(Registers& regs)
{
    if (FossilDriverHold(regs) || regs.dx >= Ports) return;
    Call(regs, PortOf[regs.dx]);
}

// The end's one deadline covers every port and the wires' own drains after
// them; what a port still holds then is lost with the call.
void FossilDriverShutdown()
{
    int64_t deadline = HostEndDeadlineMs();
    for (int k = 0; k < Ports; ++k) {
        Port& p = PortOf[k];
        if (p.head == p.tail) continue;
        Wire* w = ComPortWire(k + 1);
        Drain(p, w);
        // A peer that takes nothing for a second's slices is given up as
        // well: a clock that only moves when told to never reaches the
        // deadline.
        int stalled = 0;
        while (p.head != p.tail && stalled < StalledSlices) {
            int64_t left = deadline - PcClockMs();
            if (left <= 0) break;
            size_t before = p.Held();
            if (w) w->Flush();
            HostRun(static_cast<int>(left < WaitSliceMs ? left : WaitSliceMs));
            Drain(p, w);
            stalled = p.Held() < before ? 0 : stalled + 1;
        }
        p.Lose();
    }
    // The wires go with the machine.
    for (Port& p : PortOf) {
        p.wired = false;
        p.wire = nullptr;
        p.Forget();
    }
}

void FossilDriverReset()
{
    for (Port& p : PortOf) p = Port{};
    HostAddFlush(FlushHeld);
}
