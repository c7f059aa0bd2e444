// Multi-node sharing end to end: another process holds tavrix.cfg locked,
// as a second node reading it would, while the door starts with NODE.
#include <gtest/gtest.h>

#include <string>

#include "bbs_files.h"
#include "harness.h"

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
