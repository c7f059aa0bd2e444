// The door's end on the settable clock: one deadline, a second after the end
// begins, for everything that drains what still waits for the caller, the
// host FOSSIL driver's buffers and then a wire's own; a caller who reads
// keeps getting the last bytes until then, and what he has not taken by
// then is dropped.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include "line_bench.h"
#include "platform/bios/fossil_driver.h"
#include "platform/hw/ansifilter.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/telnet.h"
#include "platform/hw/wire_socket.h"

namespace {

// What the stand-ins for other parts of the end saw and did.
std::vector<int64_t> DeadlinesSeen;
int64_t StandInMs = 0;
Wire* Closing = nullptr;

// A part of the end that runs before the ones under test and takes its
// time: the end's deadline it sees, and the clock moved on.
void SlowPartOfTheEnd()
{
    DeadlinesSeen.push_back(HostEndDeadlineMs());
    PcAdvanceTestClock(StandInMs);
}

void AnotherPartOfTheEnd() { DeadlinesSeen.push_back(HostEndDeadlineMs()); }

void CloseTheWire()
{
    if (Closing) Closing->Close();
}

class DoorEndTest : public LineBench {
protected:
    void SetUp() override
    {
        LineBench::SetUp();
        DeadlinesSeen.clear();
        StandInMs = 0;
        Closing = nullptr;
    }

    // FOSSIL port 1 (COM2) active, with count bytes held in the driver,
    // none of them on the wire yet.
    static std::string HoldInTheDriver(size_t count)
    {
        Registers r{};
        r.ax = 0x0400;
        r.dx = 1;
        Intr(0x14, r);
        std::string bytes;
        for (size_t i = 0; i < count; ++i) {
            char c = static_cast<char>('A' + i % 26);
            bytes += c;
            r = Registers{};
            r.ax = static_cast<uint16_t>(0x0100 | static_cast<uint8_t>(c));
            r.dx = 1;
            Intr(0x14, r);
        }
        return bytes;
    }
};

// Every part of the end sees the one deadline set as the end began, 1000 ms
// on, however long the parts before it took; outside an end the deadline is
// a second from now.
TEST_F(DoorEndTest, OneDeadlineForTheWholeEndSetWhenItBegins)
{
    int64_t begun = PcClockMs();
    StandInMs = 700;
    HostAddShutdown(AnotherPartOfTheEnd);
    HostAddShutdown(SlowPartOfTheEnd);
    HostShutdown();
    EXPECT_EQ(DeadlinesSeen, (std::vector<int64_t>{begun + 1000, begun + 1000}));
    PcAdvanceTestClock(5000);
    EXPECT_EQ(HostEndDeadlineMs(), PcClockMs() + 1000);
}

// The FOSSIL driver holds 1,000 bytes for a caller whose host takes 256 of
// them at a time, at a pace of his own. One who takes them all within the
// end's second gets every byte, in order; one too slow, or one whose end
// has lost time to a part before the driver's drain, gets what he took by
// the deadline, and the driver holds nothing after it.
TEST_F(DoorEndTest, FossilDriverDrainsUntilTheEndsDeadline)
{
    struct Case {
        const char* name;
        int64_t before;      // ms the end spent before the driver's drain
        int64_t everyMs;     // the caller takes what waits this often
        size_t got;          // bytes on the wire at the end
    };
    const std::vector<Case> cases = {
        {"a caller who keeps up", 0, 100, 1000},
        {"a caller too slow for the second", 0, 400, 768},
        {"a second mostly spent before", 850, 100, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcResetForTest();
        PcSetTestClock(true);
        TestWire w(256);
        ComPortAttachForTest(2, &w);
        w.HoldOutput(true);
        Tick(50);
        const std::string held = HoldInTheDriver(1000);
        ASSERT_EQ(w.Queued(), "") << "the driver holds the bytes";
        std::function<void()> reads = [&] {
            w.HoldOutput(false);
            w.HoldOutput(true);
            After(c.everyMs, reads);
        };
        After(c.everyMs, reads);
        StandInMs = c.before;
        HostAddShutdown(SlowPartOfTheEnd);
        int64_t begun = PcClockMs();
        HostShutdown();
        int64_t took = PcClockMs() - begun;
        const std::string onTheWire = w.Sent() + w.Queued();
        EXPECT_EQ(onTheWire.size(), c.got);
        EXPECT_EQ(onTheWire, held.substr(0, onTheWire.size()));
        EXPECT_LE(took, 1000);
        if (c.got < held.size()) {
            EXPECT_GE(took, 950) << "the drain gave up before the deadline";
        }
        EXPECT_EQ(FossilDriver::PortOf[1].Held(), 0u) << "what was not taken is dropped";
        ComPortAttachForTest(2, &wire);
        timers.clear();
        ticker = nullptr;
    }
}

// A wire's own drain at the end shares the deadline: after a part of the end
// that spent the whole second, a caller who takes nothing holds the door no
// longer and the bytes waiting in the wire are dropped; with the second
// before it and room on the line, every byte reaches the caller.
TEST_F(DoorEndTest, WireDrainSharesTheEndsDeadline)
{
    for (bool spent : {false, true}) {
        SCOPED_TRACE(spent ? "the second spent, a caller who takes nothing" : "room on the line");
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        size_t filled = 0;
        if (spent) {
            int smallest = 1;
            setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
            fcntl(fds[0], F_SETFL, O_NONBLOCK);
            const std::string fill(512, 'f');
            ssize_t n;
            while ((n = write(fds[0], fill.data(), fill.size())) > 0) filled += static_cast<size_t>(n);
        }
        std::unique_ptr<Wire> line = AdoptSocketWire(fds[0], "COM2");
        ASSERT_NE(line, nullptr);
        const std::string last(300, 'L');
        line->SendSome(reinterpret_cast<const uint8_t*>(last.data()), last.size());
        line->Flush();
        ASSERT_EQ(line->AllSent(), !spent);
        Closing = line.get();
        StandInMs = spent ? 1000 : 0;
        HostAddShutdown(CloseTheWire);
        HostAddShutdown(SlowPartOfTheEnd);
        auto start = std::chrono::steady_clock::now();
        HostShutdown();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        close(fds[1]);
        line.reset();
        PcResetForTest();
        PcSetTestClock(true);
        ComPortAttachForTest(2, &wire);

        EXPECT_LT(seconds, 0.5) << "the drain waited on the host's clock";
        EXPECT_EQ(got, std::string(filled, 'f') + (spent ? "" : last));
    }
}

// A caller on a slow link: the socket full, the last screen still in the
// wire as the end begins, and the caller taking a kilobyte every 100 ms of
// the machine's clock, all of it within the end's second. The drain waits
// for him: he gets every byte, in order, and the end keeps to its second.
TEST_F(DoorEndTest, ASlowReaderGetsTheWiresLastScreenWhole)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    int smallest = 1;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string filled;
    const std::string fill(512, 'f');
    ssize_t n;
    while ((n = write(fds[0], fill.data(), fill.size())) > 0) filled.append(fill, 0, static_cast<size_t>(n));
    ASSERT_LE(filled.size(), 4096u) << "the socket holds more than the caller can take within the second";
    std::unique_ptr<Wire> line = AdoptSocketWire(fds[0], "COM2");
    ASSERT_NE(line, nullptr);
    std::string last;
    for (int i = 0; i < 3000; ++i) last += static_cast<char>('A' + i % 26);
    ASSERT_EQ(line->SendSome(reinterpret_cast<const uint8_t*>(last.data()), last.size()), last.size());
    line->Flush();
    ASSERT_FALSE(line->AllSent()) << "the socket took the last screen before the end";

    std::string got;
    auto take = [&](size_t most) {
        char buf[4096];
        ssize_t r;
        while (most > 0 && (r = read(fds[1], buf, std::min(most, sizeof buf))) > 0) {
            got.append(buf, static_cast<size_t>(r));
            most -= static_cast<size_t>(r);
        }
    };
    std::function<void()> reads = [&] {
        take(1024);
        After(100, reads);
    };
    After(100, reads);
    Closing = line.get();
    HostAddShutdown(CloseTheWire);
    int64_t begun = PcClockMs();
    HostShutdown();
    int64_t took = PcClockMs() - begun;
    take(SIZE_MAX);
    close(fds[1]);
    line.reset();
    timers.clear();
    PcResetForTest();
    PcSetTestClock(true);
    ComPortAttachForTest(2, &wire);

    EXPECT_TRUE(got == filled + last) << "the caller got " << got.size() << " bytes of " << filled.size() + last.size();
    EXPECT_GE(took, 100) << "the drain did not wait for the caller";
    EXPECT_LE(took, 1000);
}

// A telnet caller on a code page 437 terminal, the socket full: the door's
// last screen (a colour reset and 4,000 0xFF bytes, each doubled on the
// line) fills the wire's output and waits behind it in the stack, and the
// caller asks about 100 options, whose refusals are owed. He then takes
// everything every 100 ms of the machine's clock. Whether the door ends then
// or only waits for a key, he gets all of it, the refusals ahead of the
// screen's rest, without another byte from the door.
TEST_F(DoorEndTest, WhatTheFiltersKeepReachesTheCallerWithoutTheDoor)
{
    for (bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the door ends" : "the door waits for a key");
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        std::string filled;
        const std::string fill(4096, 'f');
        ssize_t n;
        while ((n = write(fds[0], fill.data(), fill.size())) > 0) filled.append(fill, 0, static_cast<size_t>(n));
        std::unique_ptr<FdWire> line = AdoptSocketWire(fds[0], "COM2");
        ASSERT_NE(line, nullptr);
        line->Stack(std::make_unique<TelnetFilter>());
        line->Stack(std::make_unique<AnsiLineFilter>(AnsiFilter::Terminal::Cp437, AnsiFilter::Sequences::AnsiSys));
        const std::string screen = "\x1b[m" + std::string(4000, '\xff');
        ASSERT_EQ(line->SendSome(reinterpret_cast<const uint8_t*>(screen.data()), screen.size()), 4003u);
        ASSERT_FALSE(line->CanSend()) << "the socket took the screen";
        std::string asks, refusals;
        for (int option = 100; option < 200; ++option) {
            asks += std::string("\xff\xfd") + static_cast<char>(option);       // IAC DO option
            refusals += std::string("\xff\xfc") + static_cast<char>(option);   // IAC WONT option
        }
        ASSERT_EQ(write(fds[1], asks.data(), asks.size()), 300);
        HostRun(0);

        std::string got;
        auto take = [&] {
            char buf[65536];
            ssize_t r;
            while ((r = read(fds[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(r));
        };
        std::function<void()> reads = [&] {
            take();
            After(100, reads);
        };
        After(100, reads);
        if (ends) {
            Closing = line.get();
            HostAddShutdown(CloseTheWire);
            HostShutdown();
        } else {
            const int64_t until = PcClockMs() + 500;
            while (PcClockMs() < until && HostRun(static_cast<int>(until - PcClockMs()))) {
            }
        }
        take();
        close(fds[1]);
        line.reset();
        timers.clear();
        PcResetForTest();
        PcSetTestClock(true);
        ComPortAttachForTest(2, &wire);

        const std::string expected = filled + "\xff\xfb\x01\xff\xfb\x03" + "\x1b[m" + std::string(4088, '\xff') +
                                     refusals + std::string(3912, '\xff');
        EXPECT_TRUE(got == expected) << "the caller got " << got.size() << " bytes of " << expected.size();
    }
}

}  // namespace
