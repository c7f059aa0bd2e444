// The host PC's core: CPU flag and vectors, port bus, safe points, the host
// event loop and its clock, and the host system-call wrappers.
//
// Divisions:
//   - system-call wrappers
//   - descriptors found at start
//   - stop signals and the self-pipe
//   - the CPU: interrupt flag, vectors, delivery
//   - the port bus
//   - the host loop: descriptors, timers, clock, waits
//   - reset
#include "platform/hw/pc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform/hostcall.h"

// ---- system-call wrappers ------------------------------------------------------

int HostOpen(const char* path, int flags, mode_t mode)
{
    int fd;
    do fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int HostClose(int fd)
{
    int r = close(fd);
    if (r < 0 && errno == EINTR) return 0;
    return r;
}

ssize_t HostRead(int fd, void* buf, size_t n)
{
    ssize_t r;
    do r = read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    if (r < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
    return r;
}

ssize_t HostWriteSome(int fd, const void* buf, size_t n)
{
    ssize_t w;
    do w = write(fd, buf, n);
    while (w < 0 && errno == EINTR);
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return w;
}

short HostWaitFd(int fd, short events, int timeoutMs)
{
    struct pollfd p = {fd, events, 0};
    int r;
    do r = poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0 ? p.revents : 0;
}

namespace {

// ---- descriptors found at start -----------------------------------------------
//
// A BBS that closed descriptors 3 and 4 before starting the door would find
// the PC's own wake-up pipe under a handle it names; so the descriptors open
// at start are taken down before the PC opens anything, and a hand-over takes
// only one of those.

// Sorted; the numbers open at start less the PC's own.
std::vector<int> Inherited;
int WakeRead = -1;
int WakeWrite = -1;
// Where /proc cannot be read, the descriptors up to this are probed.
constexpr int ProbedDescriptors = 4096;

bool PcOwn(int fd) { return fd == WakeRead || fd == WakeWrite; }

void RecordInherited()
{
    Inherited.clear();
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (struct dirent* e = readdir(dir)) {
            char* end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end || fd == own || PcOwn(static_cast<int>(fd))) continue;
            Inherited.push_back(static_cast<int>(fd));
        }
        closedir(dir);
    } else {
        struct rlimit limit;
        long last = ProbedDescriptors;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(last))
            last = static_cast<long>(limit.rlim_cur);
        for (int fd = 0; fd < last; ++fd) {
            if (!PcOwn(fd) && fcntl(fd, F_GETFD) >= 0) Inherited.push_back(fd);
        }
    }
    std::sort(Inherited.begin(), Inherited.end());
}

}  // namespace

bool HostInherited(int fd)
{
    return std::binary_search(Inherited.begin(), Inherited.end(), fd);
}

namespace PcStop {
volatile std::sig_atomic_t Pending = 0;
volatile std::sig_atomic_t HungUp = 0;
}  // namespace PcStop

namespace {

// ---- stop signals and the self-pipe -------------------------------------------
//
// A signal that lands between a check of the flag and the poll that follows
// would be seen only at the poll's time-out; the handler also writes a byte
// to a pipe the loop always watches, so the poll returns at once.

volatile std::sig_atomic_t& PendingStop = PcStop::Pending;
StopHandler OnStop = nullptr;
// A stop has been taken: the door is on its way out.
bool Stopping = false;
// How long the end after a stop waits for a console that takes nothing.
constexpr int StopDrainMs = 2000;

void OnStopSignal(int sig)
{
    int saved = errno;
    if (sig == SIGHUP) PcStop::HungUp = 1;
    PendingStop = 1;
    if (WakeWrite >= 0) {
        char byte = 1;
        ssize_t ignored = write(WakeWrite, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void DrainWakePipe()
{
    char buf[64];
    while (read(WakeRead, buf, sizeof buf) > 0) {
    }
}

void StartCore()
{
    static bool started = false;
    if (started) return;
    started = true;
    RecordInherited();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        WakeRead = fds[0];
        WakeWrite = fds[1];
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace

namespace {

// Every byte goes out, resumed after signals and short counts; a descriptor
// that would block is waited for. A stoppable write gives up at a pending
// stop, and waits with the stop signals' pipe in the same poll.
int WriteAllWorker(int fd, const void* buf, size_t n, size_t& written, bool stoppable)
{
    const char* p = static_cast<const char*>(buf);
    written = 0;
    while (written < n) {
        if (stoppable && PendingStop) return EINTR;
        ssize_t w = write(fd, p + written, n - written);
        if (w > 0) {
            written += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            bool withWake = stoppable && WakeRead >= 0;
            struct pollfd fds[2] = {{fd, POLLOUT, 0}, {WakeRead, POLLIN, 0}};
            int r;
            do r = poll(fds, withWake ? 2 : 1, stoppable ? (Stopping ? StopDrainMs : -1) : 1000);
            while (r < 0 && errno == EINTR && !(stoppable && PendingStop));
            if (r == 0 && stoppable) return ETIMEDOUT;
            if (r > 0 && (fds[0].revents & (POLLERR | POLLNVAL))) return EPIPE;
            // A wake byte whose flag the stop point has already taken would
            // keep the poll from waiting.
            if (withWake && r > 0 && (fds[1].revents & POLLIN) && !PendingStop) DrainWakePipe();
            continue;
        }
        // A write that takes nothing is a full device.
        return w == 0 ? ENOSPC : errno;
    }
    return 0;
}

}  // namespace

int HostWriteAll(int fd, const void* buf, size_t n, size_t& written)
{
    return WriteAllWorker(fd, buf, n, written, false);
}

int HostWriteAllOrStop(int fd, const void* buf, size_t n, size_t& written)
{
    return WriteAllWorker(fd, buf, n, written, true);
}

namespace {

// Run before main: a stop signal that comes during start-up is kept too.
struct CoreStarter {
    CoreStarter() { StartCore(); }
} Starter;

// ---- the CPU -------------------------------------------------------------------

constexpr uint8_t PicCommandPort = 0x20;
constexpr uint8_t PicEoi = 0x20;            // non-specific end of interrupt
constexpr uint8_t FirstPicVector = 8;
constexpr uint8_t LastPicVector = 15;

using PcCpu::InterruptFlag;
int HardwareDepth = 0;                      // hardware handlers running
InterruptAcknowledge Acknowledge = nullptr;
InterruptPending Pending = nullptr;
HaltWatch OnHalt = nullptr;
using PcCpu::Asking;

void SetInterruptFlag(bool on)
{
    InterruptFlag = on;
    PcBus::Delivers = InterruptFlag && Asking;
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

void ResetVectors() { PcVectors::Table = DefaultVectors(); }

// ---- the port bus -------------------------------------------------------------

struct PortRange {
    uint16_t first, count;
    void* device;
    PortReader reader;
    PortWriter writer;
};
std::vector<PortRange> Bus;

uint8_t NothingToRead(void*, uint16_t) { return 0xFF; }
void NothingToWrite(void*, uint16_t, uint8_t) {}

}  // namespace

// What answers each of the 64K port addresses: its range's handlers, copied
// from Bus into the slots the address names.
namespace PcBus {
Decode Ports = {{}, {NothingToRead}, {NothingToWrite}, {}};
bool Active = false;
uint64_t Activity = 0;
bool Delivers = false;
}  // namespace PcBus

namespace PcCpu {
bool InterruptFlag = true;
bool Asking = false;
bool Reports = false;
}  // namespace PcCpu

namespace {

void RebuildPortIndex()
{
    PcBus::Decode& ports = PcBus::Ports;
    for (uint8_t& i : ports.slotOf) i = 0;
    for (size_t r = 0; r < std::size(ports.devices); ++r) {
        ports.devices[r] = nullptr;
        ports.readers[r] = NothingToRead;
        ports.writers[r] = NothingToWrite;
    }
    for (size_t r = 0; r < Bus.size() && r + 1 < std::size(ports.devices); ++r) {
        ports.devices[r + 1] = Bus[r].device;
        ports.readers[r + 1] = Bus[r].reader;
        ports.writers[r + 1] = Bus[r].writer;
        for (uint32_t p = Bus[r].first; p < static_cast<uint32_t>(Bus[r].first) + Bus[r].count && p < 65536; ++p)
            ports.slotOf[p] = static_cast<uint8_t>(r + 1);
    }
}

void WritePort(uint16_t port, uint8_t value)
{
    uint8_t slot = PcBus::Ports.slotOf[port];
    PcBus::Ports.writers[slot](PcBus::Ports.devices[slot], port, value);
}

// ---- the host loop ----------------------------------------------------------

struct Watch {
    bool used = false;
    int fd = -1;
    short events = 0;
    HostReady ready = nullptr;
    void* context = nullptr;
};
std::vector<Watch> Watches;

struct Timer {
    bool used = false;
    int id = 0;
    int64_t deadline = 0;           // microseconds
    HostTimerFn fn = nullptr;
    void* context = nullptr;
};
std::vector<Timer> Timers;
// The id the next timer gets; ids outlive the reset, so that one kept from
// before it never names a timer set after it.
int NextTimerId = 0;

std::vector<HostFlushFn> Flushes;
std::vector<HostShutdownFn> Shutdowns;
// The door's end lets a caller who reads take the last screen, and one who
// takes nothing hold it no longer than this.
constexpr int64_t EndDrainMs = 1000;
// The deadline of the end under way; none (-1) outside it.
int64_t EndDeadline = -1;

bool TestClock = false;
int64_t TestNowUs = 0;

int64_t HostClockUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The earliest timer in microseconds, or -1.
int64_t NextDeadline()
{
    int64_t next = -1;
    for (const Timer& t : Timers) {
        if (t.used && (next < 0 || t.deadline < next)) next = t.deadline;
    }
    return next;
}

// Runs every timer that is due; returns whether one ran.
bool RunTimers()
{
    bool ran = false;
    int64_t now = PcClockUs();
    for (size_t i = 0; i < Timers.size(); ++i) {
        if (Timers[i].used && Timers[i].deadline <= now) {
            Timer t = Timers[i];
            Timers[i] = Timer{};
            t.fn(t.context);
            ran = true;
        }
    }
    return ran;
}

std::vector<struct pollfd> PollSet;
std::vector<int> PollWatch;

}  // namespace

// ---- the CPU -------------------------------------------------------------------

// Filled at compile time, so a device's start-up may set a vector before
// this file's.
constinit std::array<InterruptHandler, 256> PcVectors::Table = DefaultVectors();

bool InterruptsEnabled() { return InterruptFlag; }

// No handler puts the default back.
void SetIntVec(uint8_t vector, InterruptHandler handler)
{
    PcVectors::Table[vector] = handler ? handler : DefaultFor(vector);
}

void Intr(uint8_t number, Registers& regs)
{
    bool flag = InterruptFlag;
    SetInterruptFlag(false);
    PcVectors::Table[number](regs);
    SetInterruptFlag(flag);
}

namespace {

// The controller's INTR as it stands now.
void UpdateAsking(bool requestLine)
{
    PcCpu::Reports = Acknowledge && Pending;
    Asking = Acknowledge && (!Pending || requestLine);
    PcBus::Delivers = InterruptFlag && Asking;
}

}  // namespace

void PcSetInterruptController(InterruptAcknowledge acknowledge, InterruptPending pending)
{
    Acknowledge = acknowledge;
    Pending = pending;
    UpdateAsking(pending && pending());
}

// The bus's flag is the interrupt flag and Asking together.
void PcSafePointDelivering()
{
    if (HardwareDepth > 0) return;
    int vector;
    while (PcBus::Delivers && (vector = Acknowledge()) >= 0) {
        SetInterruptFlag(false);
        ++HardwareDepth;
        Registers regs{};
        PcVectors::Table[static_cast<uint8_t>(vector)](regs);
        --HardwareDepth;
        SetInterruptFlag(true);
        PcBus::Active = true;
    }
}

StopHandler PcSetStopHandler(StopHandler handler)
{
    StopHandler previous = OnStop;
    OnStop = handler;
    return previous;
}

void PcStopPointTaking()
{
    if (!PendingStop || HardwareDepth > 0) return;
    PendingStop = 0;
    if (WakeRead >= 0) DrainWakePipe();
    Stopping = true;
    if (OnStop) OnStop();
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

// ---- the port bus -------------------------------------------------------------

void outport(uint16_t port, uint16_t value)
{
    PcBus::Active = true;
    // One bus cycle for the CPU: no interrupt between the two bytes.
    WritePort(port, static_cast<uint8_t>(value & 0xFF));
    WritePort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    PcSafePoint();
}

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

// ---- the host loop ----------------------------------------------------------

int64_t PcClockUs() { return TestClock ? TestNowUs : HostClockUs(); }

int64_t PcClockMs() { return PcClockUs() / 1000; }

int HostWatch(int fd, short events, HostReady ready, void* context)
{
    size_t i = 0;
    while (i < Watches.size() && Watches[i].used) ++i;
    if (i == Watches.size()) Watches.emplace_back();
    Watches[i] = Watch{true, fd, events, ready, context};
    return static_cast<int>(i);
}

void HostWatchEvents(int watch, short events)
{
    if (watch >= 0 && static_cast<size_t>(watch) < Watches.size()) Watches[static_cast<size_t>(watch)].events = events;
}

void HostUnwatch(int watch)
{
    if (watch >= 0 && static_cast<size_t>(watch) < Watches.size()) Watches[static_cast<size_t>(watch)] = Watch{};
}

int HostTimerAtUs(int64_t deadlineUs, HostTimerFn fn, void* context)
{
    size_t i = 0;
    while (i < Timers.size() && Timers[i].used) ++i;
    if (i == Timers.size()) Timers.emplace_back();
    int id = NextTimerId;
    NextTimerId = NextTimerId == INT32_MAX ? 0 : NextTimerId + 1;
    Timers[i] = Timer{true, id, deadlineUs, fn, context};
    return id;
}

int HostTimerAt(int64_t deadlineMs, HostTimerFn fn, void* context)
{
    return HostTimerAtUs(deadlineMs * 1000, fn, context);
}

void HostTimerCancel(int timer)
{
    if (timer < 0) return;
    for (Timer& t : Timers) {
        if (t.used && t.id == timer) {
            t = Timer{};
            return;
        }
    }
}

void HostAddFlush(HostFlushFn fn)
{
    for (HostFlushFn f : Flushes) {
        if (f == fn) return;
    }
    Flushes.push_back(fn);
}

void HostFlushAll()
{
    for (HostFlushFn f : Flushes) f();
}

void HostAddShutdown(HostShutdownFn fn)
{
    for (HostShutdownFn f : Shutdowns) {
        if (f == fn) return;
    }
    Shutdowns.push_back(fn);
}

void HostShutdown()
{
    EndDeadline = PcClockMs() + EndDrainMs;
    HostFlushAll();
    while (!Shutdowns.empty()) {
        HostShutdownFn fn = Shutdowns.back();
        Shutdowns.pop_back();
        fn();
    }
    EndDeadline = -1;
}

int64_t HostEndDeadlineMs()
{
    return EndDeadline >= 0 ? EndDeadline : PcClockMs() + EndDrainMs;
}

namespace {

// One poll of every watched descriptor and the wake pipe, at most waitUs
// (-1 without limit); runs the callbacks of those that are ready. The wait
// is in microseconds, since the next character of a fast line may be due
// sooner than a millisecond: a time-out rounded down to 0 would spin.
bool PollOnce(int64_t waitUs)
{
    PollSet.clear();
    PollWatch.clear();
    if (WakeRead >= 0) {
        PollSet.push_back({WakeRead, POLLIN, 0});
        PollWatch.push_back(-1);
    }
    for (size_t i = 0; i < Watches.size(); ++i) {
        if (Watches[i].used && Watches[i].events) {
            PollSet.push_back({Watches[i].fd, Watches[i].events, 0});
            PollWatch.push_back(static_cast<int>(i));
        }
    }
    // A stop already pending must not wait for the time-out.
    if (PendingStop) waitUs = 0;
    struct timespec wait = {static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
    int n;
    do n = ppoll(PollSet.data(), PollSet.size(), waitUs < 0 ? nullptr : &wait, nullptr);
    while (n < 0 && errno == EINTR && !PendingStop);
    bool ran = false;
    if (n <= 0) return false;
    for (size_t k = 0; k < PollSet.size(); ++k) {
        if (!PollSet[k].revents) continue;
        int w = PollWatch[k];
        if (w < 0) continue;  // the wake pipe: the stop point drains it
        Watch watch = Watches[static_cast<size_t>(w)];
        // A callback may have unwatched or replaced it meanwhile.
        if (!Watches[static_cast<size_t>(w)].used || watch.fd != PollSet[k].fd) continue;
        watch.ready(watch.context, PollSet[k].revents);
        ran = true;
    }
    return ran;
}

}  // namespace

bool HostRun(int timeoutMs)
{
    if (timeoutMs != 0) HostFlushAll();
    if (RunTimers()) return true;
    // A flush that gave a wire room back may have raised an interrupt,
    // which is not to wait behind a time-out.
    if (InterruptFlag && HardwareDepth == 0 && Asking && Pending && Pending()) timeoutMs = 0;
    int64_t next = NextDeadline();
    if (TestClock) {
        // The test clock never passes by itself: a wait that would sleep
        // until a timer jumps to it once no descriptor is ready, and any
        // other wait does not sleep.
        if (PollOnce(0)) return true;
        if (timeoutMs != 0 && next >= 0 && (timeoutMs < 0 || next - TestNowUs <= int64_t{timeoutMs} * 1000)) {
            if (next > TestNowUs) TestNowUs = next;
            return RunTimers();
        }
        return PendingStop;
    }
    int64_t waitUs = timeoutMs < 0 ? -1 : int64_t{timeoutMs} * 1000;
    if (next >= 0) {
        int64_t left = next - PcClockUs();
        if (left < 0) left = 0;
        if (waitUs < 0 || left < waitUs) waitUs = left;
    }
    bool ran = PollOnce(waitUs);
    if (RunTimers()) ran = true;
    return ran || PendingStop;
}

void PcWaitUntil(int64_t deadlineMs)
{
    HostFlushAll();
    for (;;) {
        PcStopPoint();
        PcSafePoint();
        int64_t left = deadlineMs - PcClockMs();
        if (left <= 0) break;
        if (TestClock) {
            // Timers due before the deadline run in their order; then the
            // clock jumps to the deadline.
            int64_t next = NextDeadline();
            if (next >= 0 && next < deadlineMs * 1000) {
                TestNowUs = next > TestNowUs ? next : TestNowUs;
                HostRun(0);
                continue;
            }
            HostRun(0);
            TestNowUs = deadlineMs * 1000;
            continue;
        }
        HostRun(left > 1000 ? 1000 : static_cast<int>(left));
    }
    PcStopPoint();
    PcSafePoint();
}

// ---- restores ----------------------------------------------------------------

namespace {

constexpr int MaxRestores = 8;
HostRestoreFn Restores[MaxRestores];
volatile sig_atomic_t RestoreCount = 0;
volatile sig_atomic_t RestoresDone = 0;

}  // namespace

void HostAddRestore(HostRestoreFn fn)
{
    for (int i = 0; i < RestoreCount; ++i) {
        if (Restores[i] == fn) return;
    }
    if (RestoreCount < MaxRestores) {
        Restores[RestoreCount] = fn;
        RestoreCount = RestoreCount + 1;
    }
}

void HostRunRestores()
{
    if (RestoresDone) return;
    RestoresDone = 1;
    for (int i = RestoreCount - 1; i >= 0; --i) Restores[i]();
}

void PcRearmRestores() { RestoresDone = 0; }

// ---- test seams --------------------------------------------------------------

void PcSetTestClock(bool on)
{
    // On a whole millisecond, as the clock in milliseconds shows it.
    if (on && !TestClock) TestNowUs = HostClockUs() / 1000 * 1000;
    TestClock = on;
}

bool PcTestClock() { return TestClock; }

void PcAdvanceTestClock(int64_t milliseconds)
{
    PcAdvanceTestClockUs(milliseconds * 1000);
}

void PcAdvanceTestClockUs(int64_t microseconds)
{
    if (TestClock) TestNowUs += microseconds;
}

void PcCoreReset()
{
    HardwareDepth = 0;
    ResetVectors();
    Bus.clear();
    RebuildPortIndex();
    Acknowledge = nullptr;
    Pending = nullptr;
    OnHalt = nullptr;
    SetInterruptFlag(true);
    UpdateAsking(false);
    Watches.clear();
    Timers.clear();
    Flushes.clear();
    Shutdowns.clear();
    EndDeadline = -1;
    RestoreCount = 0;
    RestoresDone = 0;
    TestClock = false;
    PendingStop = 0;
    PcStop::HungUp = 0;
    Stopping = false;
    if (WakeRead >= 0) DrainWakePipe();
    // The descriptors open at the reset are those the next test hands over.
    RecordInherited();
}
