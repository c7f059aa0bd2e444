// Tests of the machine core: vectors, the interrupt flag, delivery at safe
// points, the port bus, stop signals and the host loop's clock and timers.
#include "platform/hw/hostloop.h"
#include "platform/hw/pc.h"

#include <csignal>
#include <string>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos/boot.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/signals.h"

namespace {

// A controller with a queue of vectors to deliver.
std::string Pending;
// Gives the next waiting vector and removes it, or -1 when the queue is empty. The queue's order
// is the order of delivery. The cast through uint8_t keeps a vector of 0x80 or more from turning
// negative and looking like an empty queue.
int TakePending()
{
    if (Pending.empty()) return -1;
    int v = static_cast<uint8_t>(Pending[0]);
    Pending.erase(0, 1);
    return v;
}

// The interrupt flag as a driver finds it: a vector the controller has
// waiting (IRQ 5's, with a handler that only counts) is delivered at a safe
// point only while the flag is set. The controller and the vector are put
// back after the look, TakePending left as the controller.
int Probes = 0;
void ProbeHandler(Registers&) { ++Probes; }
bool InterruptFlagSet()
{
    InterruptHandler vector = GetIntVec(0x0D);
    SetIntVec(0x0D, ProbeHandler);
    std::string waiting = Pending;
    Pending = "\x0D";
    PcSetInterruptController(TakePending);
    int before = Probes;
    PcSafePoint();
    bool delivered = Probes > before;
    Pending = waiting;
    SetIntVec(0x0D, vector);
    return delivered;
}

std::string Log;
void LogHandler(Registers&) { Log += 'h'; }
// The same, noting the interrupt flag as the handler finds it.
bool FlagInHandler = true;
void FlagLogHandler(Registers& regs)
{
    LogHandler(regs);
    FlagInHandler = InterruptFlagSet();
}

// A handler that switches interrupts on and touches a port before it
// returns, as a driver that lets other interrupts in would.
void StiHandler(Registers& regs)
{
    LogHandler(regs);
    EnableInterrupts();
    inportb(0x1234);
    Log += 'r';
}

class PcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcResetForTest();
        Pending.clear();
        Log.clear();
    }
    // Tests map ports with their own local strings as context; the reset keeps those mappings from
    // reaching the next test.
    void TearDown() override { PcResetForTest(); }
};

TEST_F(PcTest, VectorsStartWithDefaultsAndIntrRestoresTheFlag)
{
    // Hardware vectors end their interrupt at the 8259; others just return.
    std::string eoi;
    PcMapPorts(0x20, 2, &eoi, nullptr, [](void* d, uint16_t port, uint8_t v) {
        *static_cast<std::string*>(d) += std::to_string(port) + ":" + std::to_string(v) + " ";
    });
    Registers regs{};
    for (int v : {8, 12, 15}) Intr(static_cast<uint8_t>(v), regs);
    EXPECT_EQ(eoi, "32:32 32:32 32:32 ");
    eoi.clear();
    for (int v : {0, 7, 16, 0x21, 0x70}) Intr(static_cast<uint8_t>(v), regs);
    EXPECT_EQ(eoi, "");

    SetIntVec(0x60, FlagLogHandler);
    EXPECT_EQ(GetIntVec(0x60), FlagLogHandler);
    Intr(0x60, regs);
    EXPECT_EQ(Log, "h");
    EXPECT_FALSE(FlagInHandler) << "INT clears the flag for the handler";
    EXPECT_TRUE(InterruptFlagSet()) << "and IRET restores it";
    DisableInterrupts();
    Intr(0x60, regs);
    EXPECT_FALSE(InterruptFlagSet());
}

TEST_F(PcTest, SettingNoHandlerPutsTheDefaultBack)
{
    std::string eoi;
    PcMapPorts(0x20, 2, &eoi, nullptr, [](void* d, uint16_t port, uint8_t v) {
        *static_cast<std::string*>(d) += std::to_string(port) + ":" + std::to_string(v) + " ";
    });
    // The two defaults behave differently, one ending its interrupt and one only returning, so
    // both are kept to see that each vector gets its own back.
    InterruptHandler hardware = GetIntVec(0x0C);
    InterruptHandler software = GetIntVec(0x60);
    SetIntVec(0x0C, LogHandler);
    SetIntVec(0x60, LogHandler);
    SetIntVec(0x0C, nullptr);
    SetIntVec(0x60, nullptr);
    EXPECT_EQ(GetIntVec(0x0C), hardware);
    EXPECT_EQ(GetIntVec(0x60), software);
    Registers regs{};
    Intr(0x0C, regs);
    Intr(0x60, regs);
    EXPECT_EQ(Log, "");
    // The single end of interrupt comes from 0x0C; 0x60 adds nothing.
    EXPECT_EQ(eoi, "32:32 ");
}

TEST_F(PcTest, DeliveryOnlyAtSafePointsWithTheFlagSet)
{
    PcSetInterruptController(TakePending);
    SetIntVec(0x0C, FlagLogHandler);
    DisableInterrupts();
    Pending = "\x0C";
    PcSafePoint();
    inportb(0x3F8);
    EXPECT_EQ(Log, "") << "nothing is delivered with interrupts off";
    EnableInterrupts();
    EXPECT_EQ(Log, "h") << "switching interrupts on is a safe point";
    EXPECT_TRUE(InterruptFlagSet());

    Pending = "\x0C\x0C";
    EXPECT_EQ(inportb(0x1234), 0xFF) << "an address with nothing behind it";
    EXPECT_EQ(Log, "hhh") << "a port access is a safe point; every pending one goes";

    // A handler that switches interrupts on and touches a port is not
    // interrupted: the next one waits until it returns.
    SetIntVec(0x0C, StiHandler);
    Log.clear();
    Pending = "\x0C\x0C";
    PcSafePoint();
    EXPECT_EQ(Log, "hrhr");
}

// A controller that reports its INTR: vectors wait in Pending while it is
// high; every acknowledge is counted.
int Acks = 0;
// Counts calls, including those that find nothing and return -1, so Acks shows whether the machine
// asked at all.
int TakeWhileRequested()
{
    ++Acks;
    return TakePending();
}
bool PendingNotEmpty() { return !Pending.empty(); }

TEST_F(PcTest, AControllerThatReportsIntrIsAskedOnlyWhileItIsHigh)
{
    Acks = 0;
    SetIntVec(0x0C, LogHandler);
    Pending = "\x0C";
    // The queue is filled before this call and no request is signalled, so the machine has to
    // learn the present level from the second function.
    PcSetInterruptController(TakeWhileRequested, PendingNotEmpty);
    inportb(0x1234);
    EXPECT_EQ(Log, "h") << "INTR already high when the controller is set";

    // Taking the last vector does not lower INTR by itself, so the test lowers it. Acks is cleared
    // afterwards because the first delivery was counted too.
    PcInterruptRequest(false);
    Acks = 0;
    Pending = "\x0C";
    inportb(0x1234);
    EnableInterrupts();
    EXPECT_EQ(Acks, 0);
    EXPECT_EQ(Log, "h");
    PcInterruptRequest(true);
    PcSafePoint();
    EXPECT_EQ(Log, "hh");
}

TEST_F(PcTest, The8259sIntrBringsEachRequestAtTheFirstSafePoint)
{
    SetIntVec(0x0C, LogHandler);
    outportb(0x21, 0xEF);
    PicDrive(PicConnect(4, 0), true);
    EXPECT_EQ(Log, "") << "a line's change is no safe point";
    PcSafePoint();
    EXPECT_EQ(Log, "h");

    // A new edge while IRQ 4 is in service waits for the end of interrupt.
    PicDrive(PicConnect(4, 0), false);
    PicDrive(PicConnect(4, 0), true);
    PcSafePoint();
    EXPECT_EQ(Log, "h");
    outportb(0x20, 0x20);
    EXPECT_EQ(Log, "hh");

    // A masked request comes with the write that unmasks it.
    outportb(0x20, 0x20);
    outportb(0x21, 0xFF);
    PicDrive(PicConnect(4, 0), false);
    PicDrive(PicConnect(4, 0), true);
    PcSafePoint();
    EXPECT_EQ(Log, "hh");
    outportb(0x21, 0xEF);
    EXPECT_EQ(Log, "hhh");
}

TEST_F(PcTest, PortBusDecodesRangesAndTheWordWrite)
{
    std::string writes;
    // The reader answers with the low four bits of the port, which shows that the callback gets
    // the full address and not an offset: 0x3F8 gives 8.
    PcMapPorts(0x3F8, 8, &writes, [](void*, uint16_t port) { return static_cast<uint8_t>(port & 0x0F); },
               [](void* d, uint16_t port, uint8_t v) {
                   *static_cast<std::string*>(d) += std::to_string(port - 0x3F8) + "=" + std::to_string(v) + " ";
               });
    EXPECT_EQ(inportb(0x3F8), 0x08);
    EXPECT_EQ(inportb(0x3FF), 0x0F);
    EXPECT_EQ(inportb(0x400), 0xFF);
    EXPECT_EQ(inportb(0x3F7), 0xFF);
    // A word write becomes two byte writes, low byte first: 0x80 to 0x3F8, then 0x01 to 0x3F9.
    outport(0x3F8, 0x0180);
    EXPECT_EQ(writes, "0=128 1=1 ");
    PcUnmapPorts(0x3F8, 8);
    EXPECT_EQ(inportb(0x3F8), 0xFF);
}

int Stops = 0;
void CountStop() { ++Stops; }

TEST_F(PcTest, StopSignalWakesTheWaitAndIsSeenOnlyOutsideHandlers)
{
    Stops = 0;
    StopHandler runtimeStop = PcSetStopHandler(CountStop);
    raise(SIGTERM);
    // The test clock is not on yet, so real time is measured. The signal came before the wait and
    // must still end it.
    int64_t before = PcClockMs();
    HostRun(5000);
    EXPECT_LT(PcClockMs() - before, 1000) << "the self-pipe ends the wait at once";
    EXPECT_EQ(Stops, 0) << "a wait only wakes; the stop point acts";

    // Inside a hardware handler the stop waits for the handler's end.
    PcSetInterruptController(TakePending);
    SetIntVec(0x0B, [](Registers&) {
        // The signal is still pending here, so this call would count a stop if handlers were not
        // exempt.
        PcStopPoint();
        Log += Stops == 0 ? "held" : "stopped";
    });
    Pending = "\x0B";
    PcSafePoint();
    EXPECT_EQ(Log, "held");
    PcStopPoint();
    EXPECT_EQ(Stops, 1);
    PcStopPoint();
    EXPECT_EQ(Stops, 1) << "one signal, one stop";

    raise(SIGHUP);
    PcSetTestClock(true);
    PcWaitUntil(PcClockMs() + 50);
    EXPECT_EQ(Stops, 2) << "a delay is a stop point";
    PcSetStopHandler(runtimeStop);
}

TEST_F(PcTest, TestClockJumpsToTimersAndDeadlinesWithoutSleeping)
{
    PcSetTestClock(true);
    int64_t start = PcClockMs();
    // Static because a lambda without captures cannot reach a local; cleared in case the test runs
    // more than once in a process.
    static std::string fired;
    fired.clear();
    // Set before the earlier timer, so "ab" proves that timers run by due time and not by the
    // order they were set.
    HostTimerAt(start + 300, [](void*) { fired += "b"; }, nullptr);
    HostTimerAt(start + 100, [](void*) { fired += "a"; }, nullptr);
    int cancelled = HostTimerAt(start + 200, [](void*) { fired += "x"; }, nullptr);
    HostTimerCancel(cancelled);
    EXPECT_FALSE(HostRun(0)) << "a look does not move the clock";
    EXPECT_EQ(PcClockMs(), start);
    // The limit of 150 ms covers the timer at 100 but not the one at 300. The clock stops at the
    // timer that ran, not at the limit.
    EXPECT_TRUE(HostRun(50 + 100));
    EXPECT_EQ(fired, "a");
    EXPECT_EQ(PcClockMs(), start + 100);
    PcWaitUntil(start + 1000);
    EXPECT_EQ(fired, "ab");
    EXPECT_EQ(PcClockMs(), start + 1000);
    PcAdvanceTestClock(5);
    EXPECT_EQ(PcClockMs(), start + 1005);
}

// A character on a fast line is a fraction of a millisecond: timers and the
// test clock count microseconds, and the clock in milliseconds follows.
TEST_F(PcTest, MicrosecondTimersOnTheTestClock)
{
    PcSetTestClock(true);
    int64_t start = PcClockUs();
    int64_t startMs = PcClockMs();
    static std::string fired;
    fired.clear();
    HostTimerAtUs(start + 520, [](void*) { fired += "b"; }, nullptr);
    HostTimerAtUs(start + 260, [](void*) { fired += "a"; }, nullptr);
    // The limit is 1000 microseconds and both timers fall within it, yet one call runs only the
    // first; the second needs another call.
    EXPECT_TRUE(HostRun(1));
    EXPECT_EQ(fired, "a");
    EXPECT_EQ(PcClockUs() - start, 260);
    EXPECT_EQ(PcClockMs(), startMs);
    EXPECT_TRUE(HostRun(1));
    EXPECT_EQ(fired, "ab");
    EXPECT_EQ(PcClockUs() - start, 520);
    // 520 + 480 makes 1000 microseconds, so the millisecond clock moves by exactly one.
    PcAdvanceTestClockUs(480);
    EXPECT_EQ(PcClockMs(), startMs + 1);
    // Due at start + 2001, one microsecond beyond what a wait of 1 ms from start + 1000 can reach.
    // The clock then stays at 1000.
    HostTimerAtUs(PcClockUs() + 1001, [](void*) { fired += "c"; }, nullptr);
    EXPECT_FALSE(HostRun(1)) << "a timer past the wait's time is not jumped to";
    EXPECT_EQ(PcClockUs() - start, 1000);
    PcWaitUntil(startMs + 3);
    EXPECT_EQ(fired, "abc");
}

// A device may keep a timer's id past the timer's run or the machine's
// reset; cancelling it then cancels nothing of anyone else's.
TEST_F(PcTest, AnOldTimerIdCancelsNothing)
{
    static int fired;
    fired = 0;
    // Adds 100 where the others add 1, so a run of this timer would stand out in the count.
    int beforeReset = HostTimerAt(PcClockMs() + 10, [](void*) { fired += 100; }, nullptr);
    PcResetForTest();
    PcSetTestClock(true);
    // Set right after the reset, so an id numbered afresh could equal the old one, and cancelling
    // beforeReset would then remove this timer.
    HostTimerAt(PcClockMs() + 10, [](void*) { ++fired; }, nullptr);
    HostTimerCancel(beforeReset);
    PcWaitUntil(PcClockMs() + 20);
    EXPECT_EQ(fired, 1);

    // The same for a timer that has run: it brings the count to 2, and the next must still bring
    // it to 3.
    int ran = HostTimerAt(PcClockMs() + 1, [](void*) { ++fired; }, nullptr);
    PcWaitUntil(PcClockMs() + 2);
    HostTimerAt(PcClockMs() + 1, [](void*) { ++fired; }, nullptr);
    HostTimerCancel(ran);
    PcWaitUntil(PcClockMs() + 2);
    EXPECT_EQ(fired, 3);
}

TEST_F(PcTest, DescriptorCallbacksAndFlushBeforeWaiting)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    static std::string seen;
    static int flushes;
    seen.clear();
    flushes = 0;
    int w = HostWatch(fds[0], POLLIN, [](void* ctx, short) {
        char buf[16];
        ssize_t n = read(*static_cast<int*>(ctx), buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }, &fds[0]);
    HostAddFlush([] { ++flushes; });
    EXPECT_FALSE(HostRun(0));
    EXPECT_EQ(flushes, 0) << "a look without waiting flushes nothing";
    // The bytes are there before the wait begins, so it ends at once, but the flush still runs
    // because the call was allowed to wait.
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    EXPECT_TRUE(HostRun(1000));
    EXPECT_EQ(seen, "ab");
    EXPECT_EQ(flushes, 1);
    HostUnwatch(w);
    // With the watch gone this byte stays unread in the pipe, and seen keeps its old value.
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    HostRun(0);
    EXPECT_EQ(seen, "ab");
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

namespace {

std::string Restored;
void RestoreA() { Restored += 'a'; }
void RestoreC() { Restored += 'c'; }
// A restore that crashes: its crash handler runs the list again, and the
// restore itself never returns.
struct Crashed {};
void RestoreCrashing()
{
    Restored += 'b';
    HostRunRestores();
    throw Crashed{};
}

}  // namespace

// The restore list runs last added first, each once however often it is
// run; one cut short by a crash inside it leaves the rest to the crash
// handler's run, which runs none twice. Rearmed, the list runs again.
TEST_F(PcTest, RestoresRunOnceEachEvenWhenOneCrashes)
{
    Restored.clear();
    HostAddRestore(RestoreA);
    HostAddRestore(RestoreC);
    HostAddRestore(RestoreA);  // added once only
    HostRunRestores();
    HostRunRestores();
    EXPECT_EQ(Restored, "ca");

    PcResetForTest();
    Restored.clear();
    HostAddRestore(RestoreA);
    HostAddRestore(RestoreCrashing);
    HostAddRestore(RestoreC);
    EXPECT_THROW(HostRunRestores(), Crashed);
    EXPECT_EQ(Restored, "cba");
    HostRunRestores();
    EXPECT_EQ(Restored, "cba");

    PcRearmRestores();
    Restored.clear();
    EXPECT_THROW(HostRunRestores(), Crashed);
    EXPECT_EQ(Restored, "cba");
    PcResetForTest();
}
