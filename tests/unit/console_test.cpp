// Tests of the local console: output waits in the buffer only until a flush
// point, and reaches descriptor 1 in order.
#include "platform/dos/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/pc.h"
#include "platform/hw/signals.h"
#include "platform/rtl/crt.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"

namespace {

// Descriptor 1 is a pipe the test reads without waiting.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcResetForTest();
        ASSERT_EQ(pipe(fds_), 0);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(1);
        dup2(fds_[1], 1);
    }

    void TearDown() override
    {
        HostFlushAll();
        dup2(saved_, 1);
        close(saved_);
        if (fds_[0] >= 0) close(fds_[0]);
        close(fds_[1]);
        PcResetForTest();
    }

    std::string Screen()
    {
        char buf[65536];
        ssize_t n = read(fds_[0], buf, sizeof buf);
        if (n > 0) seen_.append(buf, static_cast<size_t>(n));
        return seen_;
    }

    static void Say(const char* text)
    {
        uint32_t written = 0;
        ASSERT_EQ(DosWrite(DosStdOut, text, static_cast<uint32_t>(std::string(text).size()), written), 0);
    }

    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::string seen_;
};

TEST_F(ConsoleTest, OutputWaitsOnlyUntilTheNextWaitOrPause)
{
    Say("one\r\n");
    HostRun(0);
    EXPECT_EQ(Screen(), "") << "a look that does not wait flushes nothing";
    HostRun(1);
    EXPECT_EQ(Screen(), "one\r\n") << "a wait with a time-out comes after the output";

    Say("two\r\n");
    PcSetTestClock(true);
    Delay(1000);
    EXPECT_EQ(Screen(), "one\r\ntwo\r\n") << "a pause, as the lock retries make";

    Say("three\r\n");
    HostRun(100);
    EXPECT_EQ(Screen(), "one\r\ntwo\r\nthree\r\n");
}

// A flush at a wait has nobody to report to; the next write of the door
// gets its error, so the door ends rather than writing on into nothing.
TEST_F(ConsoleTest, AFlushThatFailedAtAWaitFailsTheNextWrite)
{
    // As the run-time has it: a write to a closed pipe is an error.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    Say("one\r\n");
    close(fds_[0]);
    fds_[0] = -1;
    HostRun(1);
    uint32_t written = 0;
    EXPECT_NE(DosWrite(DosStdOut, "two\r\n", 5, written), 0);
    EXPECT_EQ(written, 0u);
    HostFlushAll();
    std::signal(SIGPIPE, previous);
}

TEST_F(ConsoleTest, AFullBufferGoesOutInOneWrite)
{
    std::string line(100, 'x');
    line += "\r\n";
    for (int i = 0; i < 700; ++i) Say(line.c_str());
    std::string shown = Screen();
    EXPECT_GE(shown.size(), 65536u) << "the buffer filled and went out";
    EXPECT_LT(shown.size(), 700u * 102u);
    HostRun(1);
    EXPECT_EQ(Screen().size(), 700u * 102u);
}

TEST_F(ConsoleTest, RunTimeErrorReportFollowsWhatWasWritten)
{
    RuntimeTrapHalt(true);
    Say("listing line\r\n");
    try {
        RunError(106);
    } catch (const ProgramHalted& h) {
        EXPECT_EQ(h.code, 106);
    }
    RuntimeTrapHalt(false);
    EXPECT_EQ(Screen(), "listing line\r\nRuntime error 106\r\n");
}

// A write that fills the buffer to its last byte still waits in it, in its
// place among the writes, until the next flush point.
TEST_F(ConsoleTest, AWriteThatJustFitsTheBufferWaitsForTheFlush)
{
    Say("one\r\n");
    Say("two\r\n");
    Say("three\r\n");
    HostRun(1);
    EXPECT_EQ(Screen(), "one\r\ntwo\r\nthree\r\n");

    // The pipe takes the whole buffer at once.
    ASSERT_GE(fcntl(1, F_SETPIPE_SZ, 256 * 1024), 256 * 1024);
    std::string most(65000, 'm');
    Say(most.c_str());
    std::string rest(536, 'r');
    Say(rest.c_str());
    EXPECT_EQ(Screen().size(), 17u) << "the buffer is full and still waits";
    HostRun(1);
    Screen();  // more than one read takes
    EXPECT_EQ(Screen(), "one\r\ntwo\r\nthree\r\n" + most + rest);
}

TEST_F(ConsoleTest, PipeGetsEveryByteUnchanged)
{
    const char bytes[] = "\x1b]0;title\a\x1b[2J\x9b\xff";
    Say(bytes);
    HostRun(1);
    EXPECT_EQ(Screen(), bytes);
}

int Stops = 0;
void CountStop() { ++Stops; }

// A console that takes nothing (the pipe is full and nobody reads) holds the
// door up only until a stop signal: the write that waits for room gives up,
// what it held is lost without an error, and the stop point ends the door.
TEST_F(ConsoleTest, AStopEndsTheWaitForAConsoleThatTakesNothing)
{
    int flags = fcntl(fds_[1], F_GETFL);
    fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'F');
    size_t filled = 0;
    for (ssize_t n; (n = write(fds_[1], filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);
    fcntl(fds_[1], F_SETFL, flags);

    Stops = 0;
    StopHandler runtimeStop = PcSetStopHandler(CountStop);
    raise(SIGTERM);
    // The console device itself: a DOS write would take the stop first.
    const std::string listing(20000, 'x');
    EXPECT_EQ(ConsoleWrite(listing.data(), static_cast<uint32_t>(listing.size())), 0);
    EXPECT_EQ(Stops, 0) << "the stop point acts, not the write";
    PcStopPoint();
    EXPECT_EQ(Stops, 1);
    PcSetStopHandler(runtimeStop);

    while (Screen().size() < filled) {
    }
    EXPECT_EQ(seen_, std::string(filled, 'F')) << "the buffer that met the full pipe was dropped";
}

}  // namespace
