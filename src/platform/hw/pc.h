// The host PC's core: the CPU's interrupt flag and vector table, the port
// bus, the safe points where interrupts are delivered, and the one host
// event loop (descriptors, timers, the monotonic clock, stop signals) that
// every wait of the door runs.
//
// Everything runs on the program's one thread. A device raises its IRQ from
// a host event or a port access; the interrupt is delivered at the next safe
// point while the interrupt flag is set: after every port access, when
// interrupts are switched on, in WaitForInterrupt, and at each keyboard poll,
// clock read and delay. SIGTERM and SIGHUP are seen only where the door
// waits or polls, never inside a hardware interrupt handler, so a stop never
// leaves an IRQ masked, an in-service bit set or DTR dropped.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>

// The register block of a software interrupt.
struct Registers {
    uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
};

// ---- the CPU -----------------------------------------------------------------

// An interrupt service routine. A hardware interrupt hands it a block of
// zeros; a software interrupt the caller's registers.
using InterruptHandler = void (*)(Registers& regs);

// CLI and STI. Switching interrupts on is a safe point.
inline void DisableInterrupts();
inline void EnableInterrupts();
bool InterruptsEnabled();

// The vector table. Every entry starts with a default handler: the hardware
// vectors of the first 8259 (8 to 15) send it a non-specific end of
// interrupt, the others return at once. Setting no handler (nullptr) puts
// the entry's default back.
namespace PcVectors {
// Every entry holds a handler; only SetIntVec and the reset write it.
extern std::array<InterruptHandler, 256> Table;
}  // namespace PcVectors
inline InterruptHandler GetIntVec(uint8_t vector) { return PcVectors::Table[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler);

// INT n: the handler on the vector runs with interrupts off and the flag is
// restored after it, as IRET does.
void Intr(uint8_t number, Registers& regs);

// HLT with interrupts on: a stop check, then the host waits until an event
// (a descriptor, a wire, a timer) or at most a moment, then a safe point.
void WaitForInterrupt();
// A look the board takes at every WaitForInterrupt before the host waits: a
// halted CPU is where a device whose interrupt can never come shows. None
// (nullptr) takes no look.
using HaltWatch = void (*)();
void PcSetHaltWatch(HaltWatch watch);

// ---- the port bus ------------------------------------------------------------

// A device answering a range of ports. An address with nothing behind it
// reads 0xFF and ignores writes.
using PortReader = uint8_t (*)(void* device, uint16_t port);
using PortWriter = void (*)(void* device, uint16_t port, uint8_t value);
void PcMapPorts(uint16_t first, uint16_t count, void* device, PortReader reader, PortWriter writer);
void PcUnmapPorts(uint16_t first, uint16_t count);

// Delivers pending interrupts while the flag is set.
void PcSafePointDelivering();

// The decode, kept by PcMapPorts. The accesses below are inline so that
// every place in a driver that touches a port calls the device from a call
// of its own: a driver touches the same register from the same place for
// every byte, and the host CPU then predicts each such call on its own.
// A slot's device and handlers sit in three tables of 8-byte entries, so
// that an access takes each straight by the slot number, which the
// addressing scales by itself; the tables are one object, so that a driver
// holds one address for all of them.
namespace PcBus {
struct Decode {
    void* devices[256];              // slot 0: nothing there
    PortReader readers[256];
    PortWriter writers[256];
    uint8_t slotOf[65536];
};
extern Decode Ports;
// Something happened since PcActivity last looked: one store an access.
extern bool Active;
extern uint64_t Activity;            // PcActivity
// A port access's safe point can deliver: interrupts are on and the
// controller may have one to give.
extern bool Delivers;
}  // namespace PcBus

// The CPU's interrupt flag and what a safe point asks of the controller,
// kept beside the bus's flag so that CLI, STI and the controller's INTR set
// it inline.
namespace PcCpu {
extern bool InterruptFlag;
// A safe point asks the controller: there is one, and its INTR is high or
// it does not report INTR.
extern bool Asking;
// The controller reports INTR, so INTR alone decides Asking.
extern bool Reports;
}  // namespace PcCpu

// Mostly nothing can be delivered, which the bus's flag tells without a call.
inline void PcSafePoint()
{
    if (PcBus::Delivers) PcSafePointDelivering();
}

inline void DisableInterrupts()
{
    PcCpu::InterruptFlag = false;
    PcBus::Delivers = false;
}

inline void EnableInterrupts()
{
    PcCpu::InterruptFlag = true;
    PcBus::Delivers = PcCpu::Asking;
    PcSafePoint();
}

inline uint8_t inportb(uint16_t port)
{
    PcBus::Active = true;
    uint8_t slot = PcBus::Ports.slotOf[port];
    uint8_t value = PcBus::Ports.readers[slot](PcBus::Ports.devices[slot], port);
    if (PcBus::Delivers) PcSafePoint();
    return value;
}

inline void outportb(uint16_t port, uint8_t value)
{
    PcBus::Active = true;
    uint8_t slot = PcBus::Ports.slotOf[port];
    PcBus::Ports.writers[slot](PcBus::Ports.devices[slot], port, value);
    if (PcBus::Delivers) PcSafePoint();
}

// A 16-bit write: the low byte to port, the high byte to port + 1.
void outport(uint16_t port, uint16_t value);

// The interrupt controller: its acknowledge gives the vector of the
// interrupt to deliver now, or -1; pending says one would be given.
using InterruptAcknowledge = int (*)();
using InterruptPending = bool (*)();
void PcSetInterruptController(InterruptAcknowledge acknowledge, InterruptPending pending = nullptr);
// The controller's INTR output. A controller with a pending function reports
// every change of it here, and a safe point acknowledges only while it is
// high; one without is asked at every safe point.
inline void PcInterruptRequest(bool high)
{
    if (!PcCpu::Reports) return;
    PcCpu::Asking = high;
    PcBus::Delivers = high && PcCpu::InterruptFlag;
}

// ---- safe points and stops ---------------------------------------------------

// A point where the door waits or polls: a SIGTERM or SIGHUP received ends
// the program here, through the stop handler.
namespace PcStop {
extern volatile std::sig_atomic_t Pending;  // a stop signal has come
extern volatile std::sig_atomic_t HungUp;   // one of them was SIGHUP
}  // namespace PcStop
void PcStopPointTaking();
inline void PcStopPoint()
{
    if (PcStop::Pending) PcStopPointTaking();
}
using StopHandler = void (*)();
StopHandler PcSetStopHandler(StopHandler handler);  // returns the one it replaces
// A SIGHUP has come since the reset: the terminal the door was started on,
// or the BBS, has hung up. Set by the signal itself, before any stop point.
inline bool PcHungUp() { return PcStop::HungUp != 0; }

// Something happened that a prompt's key poll should not sleep through:
// output, a port access, a key, a file operation.
// PcActivity's count grows between two calls exactly when something
// happened between them.
inline void PcNoteActivity() { PcBus::Active = true; }
inline uint64_t PcActivity()
{
    if (PcBus::Active) {
        PcBus::Active = false;
        ++PcBus::Activity;
    }
    return PcBus::Activity;
}

// ---- the host loop -----------------------------------------------------------

// The monotonic clock (the test clock when set), in milliseconds and in
// microseconds: a character on a fast line takes a fraction of a millisecond.
int64_t PcClockMs();
int64_t PcClockUs();

// A host descriptor with its readiness callback (poll events). A watch
// whose events are only POLLERR and POLLHUP looks for the descriptor's end
// alone (a pipe's reader gone, a hung-up terminal), which poll reports
// whatever is asked; one whose events are 0 is not polled at all.
using HostReady = void (*)(void* context, short revents);
int HostWatch(int fd, short events, HostReady ready, void* context);
void HostWatchEvents(int watch, short events);
void HostUnwatch(int watch);

// A one-shot timer on the monotonic clock, its deadline in milliseconds or
// in microseconds. Ids run on through the machine's reset and come round
// again only after 2^31 timers, so cancelling a timer that has run, or one
// from before the reset, cancels nothing.
using HostTimerFn = void (*)(void* context);
int HostTimerAt(int64_t deadlineMs, HostTimerFn fn, void* context);
int HostTimerAtUs(int64_t deadlineUs, HostTimerFn fn, void* context);
void HostTimerCancel(int timer);

// Output that waits in a buffer goes to the host before every wait with a
// time-out.
using HostFlushFn = void (*)();
void HostAddFlush(HostFlushFn fn);
void HostFlushAll();

// The door's end: every buffer flushed, then what was registered (the
// wires' closing) run once, most recent first.
using HostShutdownFn = void (*)();
void HostAddShutdown(HostShutdownFn fn);
void HostShutdown();
// What still waits for a caller at the door's end (the FOSSIL driver's
// buffers, then the wires') has one second in all, shared: the deadline
// HostShutdown sets as it begins. Outside an end it is a second from now.
// Bytes a caller has not taken by then are dropped.
int64_t HostEndDeadlineMs();

// One round of the loop: flushes (unless the time-out is 0), waits up to
// timeoutMs (-1 without limit) for a descriptor or a timer, runs what is
// ready. Returns whether anything ran.
bool HostRun(int timeoutMs);

// Waits for interrupts and host events until the deadline: the door's delay.
void PcWaitUntil(int64_t deadlineMs);

// Host restore actions (the terminal's mode) run once at the program's end,
// after the exit chain, and from the crash handlers: async-signal-safe.
using HostRestoreFn = void (*)();
void HostAddRestore(HostRestoreFn fn);
void HostRunRestores();
// After a trapped halt in a test: the restores run again at the next end.
void PcRearmRestores();

// ---- test seams --------------------------------------------------------------

// A clock that moves only when told to, or when a wait would sleep until a
// deadline (the wait then jumps to it): no test sleeps for real.
void PcSetTestClock(bool on);
void PcAdvanceTestClock(int64_t milliseconds);
void PcAdvanceTestClockUs(int64_t microseconds);
bool PcTestClock();

// The core's part of the machine's reset: the flag on, every vector back to
// its default, the bus and the controller cleared, timers, watches and
// restores gone.
void PcCoreReset();
