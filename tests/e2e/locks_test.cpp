// Multi-node sharing end to end: another process holds tavrix.cfg or a
// node's drop file locked, as a second node or the BBS would, while the door
// starts with NODE.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

void WriteBbs(const BbsDir& bbs)
{
    Caller c;
    c.Ansi = false;
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils"}));
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

// A lock released after about three seconds: a waiting line about every
// second, then the door carries on to its question.
TEST(EndToEndLocks, WaitsWhileAnotherNodeHoldsTheConfiguration)
{
    BbsDir bbs;
    WriteBbs(bbs);
    LockHolder other(bbs.Path("tavrix.cfg"), 3.0);
    ASSERT_TRUE(other.Locked());
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = {"NODE"};
    setup.TimeoutSeconds = 20;
    DoorResult r = RunDoor(setup, "n");
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    int waits = CountOf(r.Out, kWaiting);
    EXPECT_GE(waits, 2);
    EXPECT_LE(waits, 5);
    EXPECT_EQ(Visible(r.Out), Visible(Repeat(kWaiting, waits) + QuestionBytes(false)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

// A lock that is never released: ten tries, nine lines, nine seconds, then an
// orderly end before anything is asked.
TEST(EndToEndLocks, GivesUpAfterTenTries)
{
    BbsDir bbs;
    WriteBbs(bbs);
    LockHolder other(bbs.Path("tavrix.cfg"), 60.0);
    ASSERT_TRUE(other.Locked());
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = {"NODE"};
    setup.TimeoutSeconds = 25;
    DoorResult r = RunDoor(setup, "n");
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(Repeat(kWaiting, 9)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_GT(r.Seconds, 8.5);
    EXPECT_LT(r.Seconds, 12.0);
}

// Without NODE no lock is taken, so another node's lock does not matter.
TEST(EndToEndLocks, SingleNodeTakesNoLock)
{
    BbsDir bbs;
    WriteBbs(bbs);
    LockHolder other(bbs.Path("tavrix.cfg"), 60.0);
    ASSERT_TRUE(other.Locked());
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    DoorResult r = RunDoor(setup, "n");
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(false)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(r.Seconds, 3.0);
}

// A lock let go at 8.6 s: the tenth try comes at 9 s, not before the last
// second of the wait, so it gets the lock and the door goes on to its
// question after the nine lines.
TEST(EndToEndLocks, TheTenthTryComesAtNineSeconds)
{
    BbsDir bbs;
    WriteBbs(bbs);
    LockHolder other(bbs.Path("tavrix.cfg"), 8.6);
    ASSERT_TRUE(other.Locked());
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = {"NODE"};
    setup.TimeoutSeconds = 25;
    DoorResult r = RunDoor(setup, "n");
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(Repeat(kWaiting, 9) + QuestionBytes(false)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_GT(r.Seconds, 8.9);
    EXPECT_LT(r.Seconds, 10.5);
}

// Two nodes on one tree, node 0's drop file held by its BBS for 12 s. Node
// 0 waits for it without holding tavrix.cfg, so node 1, started while node 0
// waits, serves its remote caller at once: no waiting line, the whole run,
// the record stored. Node 0 ends after its nine lines, at 9 s.
TEST(EndToEndLocks, ANodeWaitingForItsDropFileKeepsNoOtherNodeOut)
{
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    Caller local;
    local.Ansi = false;
    bbs.Write("node0/DORINFO1.DEF", Dorinfo(local));
    Caller remote;
    remote.Port = "COM1";
    remote.Speed = "2400 BAUD,N,8,1";
    bbs.Write("node1/DORINFO1.DEF", Dorinfo(remote));
    LockHolder bbs0(bbs.Path("node0/DORINFO1.DEF"), 12.0);
    ASSERT_TRUE(bbs0.Locked());

    DoorSetup first;
    first.Cwd = bbs.Path();
    first.Args = {"FPATHnode0", "NODE"};
    first.Input = Console::DevNull;
    first.TimeoutSeconds = 25;
    Door node0(first);
    ASSERT_TRUE(node0.WaitForOutput(kWaiting)) << Visible(node0.Output());

    Listener line;
    DoorSetup second;
    second.Cwd = bbs.Path();
    second.Args = {"FPATHnode1", "NODE"};
    second.Env = {{"TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(line.Port())}};
    second.Input = Console::DevNull;
    second.FakeTime = kToday;
    second.TimeoutSeconds = 20;
    Door node1(second);
    LineEnd caller = line.Accept(&node1);
    ASSERT_TRUE(caller.IsOpen()) << node1.ErrorOutput();
    DoorResult r1 = AnswerEverything(node1, caller);
    ASSERT_FALSE(r1.TimedOut) << Visible(r1.Out);
    EXPECT_EQ(r1.ExitCode, 0) << r1.Err;
    EXPECT_LT(r1.Seconds, 3.0);
    std::string whole = WithTitleOf(WholeRun(), r1.Out);
    EXPECT_EQ(Visible(r1.Out), Visible(whole));
    EXPECT_EQ(Visible(caller.Received()), Visible(OnTheLine(whole, kUartLineEnd)));
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    EXPECT_FALSE(node0.Ended()) << "node 0 ended before node 1's caller was served";

    DoorResult r0 = node0.Finish();
    ASSERT_FALSE(r0.TimedOut) << Visible(r0.Out);
    EXPECT_EQ(Visible(r0.Out), Visible(Repeat(kWaiting, 9)));
    EXPECT_EQ(r0.ExitCode, 0) << r0.Err;
    EXPECT_GT(r0.Seconds, 8.9);
    EXPECT_LT(r0.Seconds, 10.5);
}
