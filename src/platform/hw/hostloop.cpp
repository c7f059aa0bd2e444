// The host's event loop: descriptors, timers, the one wait, and the clock.
//
// Divisions:
//   - the clock
//   - descriptors and timers
//   - flushes and the door's end
//   - the wait
//   - reset
#include "platform/hw/hostloop.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <vector>

#include "platform/hw/signals.h"

// ---- the clock -----------------------------------------------------------------

namespace {

bool TestClock = false;
int64_t TestNowUs = 0;

int64_t HostClockUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int64_t PcClockUs() { return TestClock ? TestNowUs : HostClockUs(); }

int64_t PcClockMs() { return PcClockUs() / 1000; }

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

// ---- descriptors and timers ----------------------------------------------------

namespace {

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

}  // namespace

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

// ---- flushes and the door's end ------------------------------------------------

namespace {

std::vector<HostFlushFn> Flushes;
std::vector<HostShutdownFn> Shutdowns;
// The door's end lets a caller who reads take the last screen, and one who
// takes nothing hold it no longer than this.
constexpr int64_t EndDrainMs = 1000;
// The deadline of the end under way; none (-1) outside it.
int64_t EndDeadline = -1;

}  // namespace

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

// ---- the wait ------------------------------------------------------------------

namespace {

constinit HostDueFn Due = nullptr;

std::vector<struct pollfd> PollSet;
std::vector<int> PollWatch;

// One poll of every watched descriptor and the stop signals' pipe, at most
// waitUs (-1 without limit); runs the callbacks of those that are ready. The
// wait is in microseconds, since the next character of a fast line may be
// due sooner than a millisecond: a time-out rounded down to 0 would spin.
bool PollOnce(int64_t waitUs)
{
    PollSet.clear();
    PollWatch.clear();
    if (HostStopPipe() >= 0) {
        PollSet.push_back({HostStopPipe(), POLLIN, 0});
        PollWatch.push_back(-1);
    }
    for (size_t i = 0; i < Watches.size(); ++i) {
        if (Watches[i].used && Watches[i].events) {
            PollSet.push_back({Watches[i].fd, Watches[i].events, 0});
            PollWatch.push_back(static_cast<int>(i));
        }
    }
    // A stop already pending must not wait for the time-out.
    if (PcStopPending()) waitUs = 0;
    struct timespec wait = {static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
    int n;
    do n = ppoll(PollSet.data(), PollSet.size(), waitUs < 0 ? nullptr : &wait, nullptr);
    while (n < 0 && errno == EINTR && !PcStopPending());
    bool ran = false;
    if (n <= 0) return false;
    for (size_t k = 0; k < PollSet.size(); ++k) {
        if (!PollSet[k].revents) continue;
        int w = PollWatch[k];
        if (w < 0) continue;  // the stop signals' pipe: the stop point empties it
        Watch watch = Watches[static_cast<size_t>(w)];
        // A callback may have unwatched or replaced it meanwhile.
        if (!Watches[static_cast<size_t>(w)].used || watch.fd != PollSet[k].fd) continue;
        watch.ready(watch.context, PollSet[k].revents);
        ran = true;
    }
    return ran;
}

}  // namespace

void HostSetDue(HostDueFn due) { Due = due; }

bool HostRun(int timeoutMs)
{
    if (timeoutMs != 0) HostFlushAll();
    if (RunTimers()) return true;
    // A flush that gave a wire room back may have raised an interrupt,
    // which is not to wait behind a time-out.
    if (Due && Due()) timeoutMs = 0;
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
        return PcStopPending();
    }
    int64_t waitUs = timeoutMs < 0 ? -1 : int64_t{timeoutMs} * 1000;
    if (next >= 0) {
        int64_t left = next - PcClockUs();
        if (left < 0) left = 0;
        if (waitUs < 0 || left < waitUs) waitUs = left;
    }
    bool ran = PollOnce(waitUs);
    if (RunTimers()) ran = true;
    return ran || PcStopPending();
}

void HostRunToward(int64_t deadlineMs)
{
    int64_t left = deadlineMs - PcClockMs();
    if (left <= 0) return;
    if (TestClock) {
        // Timers due before the deadline run in their order; then the
        // clock jumps to the deadline.
        int64_t next = NextDeadline();
        if (next >= 0 && next < deadlineMs * 1000) {
            TestNowUs = next > TestNowUs ? next : TestNowUs;
            HostRun(0);
            return;
        }
        HostRun(0);
        TestNowUs = deadlineMs * 1000;
        return;
    }
    HostRun(left > 1000 ? 1000 : static_cast<int>(left));
}

// ---- reset ---------------------------------------------------------------------

void HostLoopReset()
{
    Watches.clear();
    Timers.clear();
    Flushes.clear();
    Shutdowns.clear();
    EndDeadline = -1;
    TestClock = false;
}
