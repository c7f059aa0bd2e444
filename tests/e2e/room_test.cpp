// A TCP caller who answers blind and then reads nothing, on the real door
// through either driver: the bytes the kernel holds for him count against
// the line's room, so past 16 KiB not yet taken the door waits for room, and
// that wait's time limit gives the line up.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

// What the kernel holds, sent and not yet acknowledged, on the established
// TCP connection whose local port is port (/proc/net/tcp's tx_queue); -1
// when there is none.
long SendQueueOf(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        size_t colon = local.find(':');
        if (colon == std::string::npos || state != "01")
            continue;
        if (std::stol(local.substr(colon + 1), nullptr, 16) != port)
            continue;
        return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return -1;
}

// A caller whose own end takes little before his window closes.
LineEnd ConnectSmall(int port)
{
    int fd = Kept(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int small = 16384;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return LineEnd();
    }
    return LineEnd(fd);
}

class EndToEndRoom : public ::testing::TestWithParam<PathCase> {};

} // namespace

// The caller of a 200,000-entry listing sends y and 20,000 C at once and
// reads nothing. The door stops sending once the kernel holds more than
// 16 KiB for him (at most one more output's worth, 4 KiB, and what was
// left of one before it), its local screen stands still, and the wait's five
// minute changes with no byte gone end the door: the status line redrawn
// five times, "Carrier Dropped!", exit code 0, nothing stored. That is
// within ten minutes of the door's clock from the listing's start.
TEST_P(EndToEndRoom, CallerWhoReadsNothingIsDroppedAfterTheWaitsLimit)
{
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    bbs.Write("areas.lst", DosLines({"1,10,Many,many"}));
    std::string listing;
    listing.reserve(200000 * 34);
    for (int n = 1; n <= 200000; ++n) {
        char row[64];
        std::snprintf(row, sizeof row, "F%07d.ZIP  12/01/26  Entry %d\r\n", n, n);
        listing += row;
    }
    bbs.Write("many/files.BBS", listing);
    const std::string before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
    bbs.Write("tavrix.dat", before);

    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = GetParam().Args;
    setup.Input = Console::DevNull;
    setup.FakeTime = kFastClock;
    setup.TimeoutSeconds = 60;
    setup.Env = {{"TAVRIX_COM1", "listen:0"}};
    Door door(setup);
    int port = ListenPort(door);
    ASSERT_GT(port, 0) << door.ErrorOutput();
    LineEnd caller = ConnectSmall(port);
    ASSERT_TRUE(caller.IsOpen());
    caller.Send("y" + std::string(20000, 'C'));

    ASSERT_TRUE(door.WaitForOutput(TitleBytes(true, "Many"))) << Visible(door.Output()) << door.ErrorOutput();
    auto listed = Clock::now();
    // Blocked: asleep, with the local screen standing still.
    for (;;) {
        ASSERT_TRUE(door.WaitUntilAsleep()) << door.ErrorOutput();
        size_t shown = door.Output().size();
        door.Poll(300);
        if (door.Output().size() == shown)
            break;
    }
    long queued = SendQueueOf(port);
    EXPECT_GT(queued, 16384);
    EXPECT_LE(queued, 16384 + 2 * 4096 + 2) << "the door went on filling the kernel";

    DoorResult r = door.Finish();
    double took = SecondsSince(listed);
    ASSERT_FALSE(r.TimedOut) << "no time limit";
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Signal, 0);
    std::string redraws;
    for (int i = 0; i < 5; ++i)
        redraws += kStatusCodes;
    const std::string end = redraws + kCarrierDropped;
    ASSERT_GE(r.Out.size(), end.size());
    EXPECT_EQ(Visible(r.Out.substr(r.Out.size() - end.size())), Visible(end));
    EXPECT_EQ(r.Out.find(kSystem), std::string::npos) << "the listing ran to its end";
    EXPECT_EQ(r.Out.find("F0200000.ZIP"), std::string::npos);
    EXPECT_EQ(bbs.Read("tavrix.dat"), before);
    // Ten minutes of this clock are 5 s.
    EXPECT_LT(took, 5.0);
    std::printf("[ room     ] %s: %ld bytes held by the kernel, listing to the door's end %.2f s\n",
                GetParam().Name, queued, took);
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndRoom, ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.Name; });
