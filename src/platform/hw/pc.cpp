// The PC's CPU and bus: the interrupt flag, vectors, the port bus, and the
// delivery of interrupts at safe points.
//
// Divisions:
//   - the CPU: interrupt flag, vectors, INT n
//   - the port bus
//   - interrupt delivery
//   - stops, the halt and the delay
//   - activity
//   - reset
#include "platform/hw/pc.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/hw/hostloop.h"
#include "platform/hw/signals.h"

// ---- the CPU: interrupt flag, vectors, INT n -------------------------------------

// Delivers is kept whole, so that a port access's safe point asks one flag;
// Active takes one store an access.
namespace PcPoints {
bool Delivers = false;
bool Active = false;
}  // namespace PcPoints

namespace {

constexpr uint8_t PicCommandPort = 0x20;
constexpr uint8_t PicEoi = 0x20;            // non-specific end of interrupt
constexpr uint8_t FirstPicVector = 8;
constexpr uint8_t LastPicVector = 15;

using PcPoints::Delivers;

bool InterruptFlag = true;
int HardwareDepth = 0;                      // hardware handlers running

// The controller's side of Delivers: there is a controller, and its INTR
// is high or it does not report INTR.
bool Asking = false;
// The controller reports INTR, so INTR alone decides Asking.
bool Reports = false;

void SetInterruptFlag(bool on)
{
    InterruptFlag = on;
    Delivers = InterruptFlag && Asking;
}

void DefaultHardwareHandler(Registers&) { outportb(PicCommandPort, PicEoi); }
void DefaultHandler(Registers&) {}

constexpr InterruptHandler DefaultFor(int vector)
{
    return vector >= FirstPicVector && vector <= LastPicVector ? DefaultHardwareHandler : DefaultHandler;
}

constexpr std::array<InterruptHandler, 256> DefaultVectors()
{
    std::array<InterruptHandler, 256> table{};
    for (int v = 0; v < 256; ++v) table[v] = DefaultFor(v);
    return table;
}

// Filled at compile time, so a device's start-up may set a vector before
// this file's. Every entry holds a handler; only SetIntVec and the reset
// write it.
constinit std::array<InterruptHandler, 256> Vectors = DefaultVectors();

}  // namespace

void DisableInterrupts() { SetInterruptFlag(false); }

void EnableInterrupts()
{
    SetInterruptFlag(true);
    PcSafePoint();
}

InterruptHandler GetIntVec(uint8_t vector) { return Vectors[vector]; }

// No handler puts the default back.
void SetIntVec(uint8_t vector, InterruptHandler handler)
{
    Vectors[vector] = handler ? handler : DefaultFor(vector);
}

void Intr(uint8_t number, Registers& regs)
{
    bool flag = InterruptFlag;
    SetInterruptFlag(false);
    Vectors[number](regs);
    SetInterruptFlag(flag);
}

// ---- the port bus ----------------------------------------------------------------

namespace {

struct PortRange {
    uint16_t first, count;
    void* device;
    PortReader reader;
    PortWriter writer;
};
std::vector<PortRange> Bus;

uint8_t NothingToRead(void*, uint16_t) { return 0xFF; }
void NothingToWrite(void*, uint16_t, uint8_t) {}

// What answers each of the 64K port addresses: its range's handlers, copied
// from Bus into the slot the address names; slot 0 is nothing there.
struct Decode {
    void* devices[256];
    PortReader readers[256];
    PortWriter writers[256];
    uint8_t slotOf[65536];
};
Decode Ports = {{}, {NothingToRead}, {NothingToWrite}, {}};

using PcPoints::Active;
uint64_t Activity = 0;

void RebuildPortIndex()
{
    for (uint8_t& i : Ports.slotOf) i = 0;
    for (size_t r = 0; r < std::size(Ports.devices); ++r) {
        Ports.devices[r] = nullptr;
        Ports.readers[r] = NothingToRead;
        Ports.writers[r] = NothingToWrite;
    }
    for (size_t r = 0; r < Bus.size() && r + 1 < std::size(Ports.devices); ++r) {
        Ports.devices[r + 1] = Bus[r].device;
        Ports.readers[r + 1] = Bus[r].reader;
        Ports.writers[r + 1] = Bus[r].writer;
        for (uint32_t p = Bus[r].first; p < static_cast<uint32_t>(Bus[r].first) + Bus[r].count && p < 65536; ++p)
            Ports.slotOf[p] = static_cast<uint8_t>(r + 1);
    }
}

void WritePort(uint16_t port, uint8_t value)
{
    uint8_t slot = Ports.slotOf[port];
    Ports.writers[slot](Ports.devices[slot], port, value);
}

}  // namespace

void PcMapPorts(uint16_t first, uint16_t count, void* device, PortReader reader, PortWriter writer)
{
    PcUnmapPorts(first, count);
    Bus.push_back(PortRange{first, count, device, reader ? reader : NothingToRead, writer ? writer : NothingToWrite});
    RebuildPortIndex();
}

void PcUnmapPorts(uint16_t first, uint16_t count)
{
    for (size_t i = 0; i < Bus.size();) {
        const PortRange& r = Bus[i];
        bool overlaps = first < r.first + r.count && r.first < first + count;
        if (overlaps) Bus.erase(Bus.begin() + static_cast<long>(i));
        else ++i;
    }
    RebuildPortIndex();
}

uint8_t inportb(uint16_t port)
{
    Active = true;
    uint8_t slot = Ports.slotOf[port];
    uint8_t value = Ports.readers[slot](Ports.devices[slot], port);
    PcSafePoint();
    return value;
}

void outportb(uint16_t port, uint8_t value)
{
    Active = true;
    WritePort(port, value);
    PcSafePoint();
}

void outport(uint16_t port, uint16_t value)
{
    Active = true;
    WritePort(port, static_cast<uint8_t>(value & 0xFF));
    WritePort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    PcSafePoint();
}

// ---- interrupt delivery ----------------------------------------------------------

namespace {

InterruptAcknowledge Acknowledge = nullptr;
InterruptPending Pending = nullptr;

// The controller's INTR as it stands now.
void UpdateAsking(bool requestLine)
{
    Reports = Acknowledge && Pending;
    Asking = Acknowledge && (!Pending || requestLine);
    Delivers = InterruptFlag && Asking;
}

// An interrupt can be taken now: no wait of the host's loop sleeps.
bool InterruptDue()
{
    return InterruptFlag && HardwareDepth == 0 && Asking && Pending && Pending();
}

const bool LoopAsks = [] {
    HostSetDue(InterruptDue);
    return true;
}();

}  // namespace

void PcSetInterruptController(InterruptAcknowledge acknowledge, InterruptPending pending)
{
    Acknowledge = acknowledge;
    Pending = pending;
    UpdateAsking(pending && pending());
}

void PcInterruptRequest(bool high)
{
    if (!Reports) return;
    Asking = high;
    Delivers = high && InterruptFlag;
}

void PcPoints::Deliver()
{
    if (!Delivers || HardwareDepth > 0) return;
    int vector;
    while (Delivers && (vector = Acknowledge()) >= 0) {
        SetInterruptFlag(false);
        ++HardwareDepth;
        Registers regs{};
        Vectors[static_cast<uint8_t>(vector)](regs);
        --HardwareDepth;
        SetInterruptFlag(true);
        Active = true;
    }
}

// ---- stops, the halt and the delay -----------------------------------------------

namespace {

HaltWatch OnHalt = nullptr;

}  // namespace

void PcPoints::TakeStop()
{
    if (HardwareDepth == 0) HostTakeStop();
}

void PcSetHaltWatch(HaltWatch watch) { OnHalt = watch; }

void WaitForInterrupt()
{
    PcStopPoint();
    PcSafePoint();
    if (OnHalt) OnHalt();
    // A moment at most: the driver's loop looks at its condition again.
    HostRun(100);
    PcStopPoint();
    PcSafePoint();
}

void PcWaitUntil(int64_t deadlineMs)
{
    HostFlushAll();
    for (;;) {
        PcStopPoint();
        PcSafePoint();
        if (deadlineMs - PcClockMs() <= 0) break;
        HostRunToward(deadlineMs);
    }
    PcStopPoint();
    PcSafePoint();
}

// ---- activity --------------------------------------------------------------------

uint64_t PcActivity()
{
    if (Active) {
        Active = false;
        ++Activity;
    }
    return Activity;
}

// ---- reset -----------------------------------------------------------------------

void PcCoreReset()
{
    HardwareDepth = 0;
    Vectors = DefaultVectors();
    Bus.clear();
    RebuildPortIndex();
    Acknowledge = nullptr;
    Pending = nullptr;
    OnHalt = nullptr;
    SetInterruptFlag(true);
    UpdateAsking(false);
}
