// The pace of the caller's keys end to end, over a TCP wire: keys typed ahead
// are taken as fast as they come on both paths, and the emulated UART brings
// a burst at the line's speed, so the door's 128-byte ring never gets a
// whole paste at once and the answer after it is not lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

// Bytes a caller may paste at the question: neither y nor n among them.
std::string Paste(size_t n)
{
    const std::string text = "0123456789 .,-+*/()[]:;abcdefghijklm\r";
    std::string bytes;
    while (bytes.size() < n)
        bytes += text[bytes.size() % text.size()];
    return bytes;
}

// The remote BBS of the caller's-line tests with the caller at this speed.
void WriteBbsAt(const BbsDir& bbs, const std::string& speed)
{
    WriteRemoteBbs(bbs);
    Caller c;
    c.Port = "COM1";
    c.Speed = speed + " BAUD,N,8,1";
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
}

// A door waiting on listen:0 and the caller connected to it, at the question.
struct Call {
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;
};

std::unique_ptr<Call> DialAtTheQuestion(const BbsDir& bbs, const std::vector<std::string>& args)
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = args;
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    setup.TimeoutSeconds = 60;
    setup.Env.emplace_back("TAVRIX_COM1", "listen:0");
    auto call = std::make_unique<Call>();
    call->TheDoor = std::make_unique<Door>(setup);
    int port = ListenPort(*call->TheDoor);
    if (port > 0)
        call->Caller = ConnectTo(port);
    if (call->Caller.IsOpen())
        call->Caller.WaitFor(kQuestion, call->TheDoor.get(), 1, 20);
    return call;
}

// Sends the bytes and then y, and gives the seconds until the listing's first
// heading reaches the caller; -1 when it never came.
double SecondsToTheListing(Call& call, const std::string& ahead)
{
    Clock::time_point sent = Clock::now();
    call.Caller.Send(ahead + "y");
    if (!call.Caller.WaitFor("Utilities", call.TheDoor.get(), 1, 20))
        return -1;
    return std::chrono::duration<double>(Clock::now() - sent).count();
}

// The caller stops the listing at its prompt and answers the last one; a
// door whose listing never started is stopped.
DoorResult StopAndEnd(Call& call, double secondsToTheListing)
{
    Door& door = *call.TheDoor;
    if (secondsToTheListing < 0)
        door.Kill(SIGTERM);
    else if (call.Caller.WaitFor(kPrompt, &door, 1, 20)) {
        call.Caller.Send("s");
        if (call.Caller.WaitFor(kPrompt, &door, 2, 20))
            call.Caller.Send("c");
    }
    return door.Finish();
}

class EndToEndPace : public ::testing::TestWithParam<PathCase> {};

} // namespace

// 300 keys typed ahead at the question, then y, at 38,400 bps: the listing
// starts well within a second on either path (a FOSSIL key that did not
// count as activity cost a whole idle poll, 100 ms, so 30 s for these; the
// UART brings 301 characters in about 80 ms).
TEST_P(EndToEndPace, KeysTypedAheadAreTakenAtOnce)
{
    BbsDir bbs;
    WriteBbsAt(bbs, "38400");
    auto call = DialAtTheQuestion(bbs, GetParam().Args);
    ASSERT_TRUE(call->Caller.Received().find(kQuestion) != std::string::npos)
        << Visible(call->Caller.Received()) << call->TheDoor->ErrorOutput();
    double seconds = SecondsToTheListing(*call, Paste(300));
    RecordProperty("seconds_for_300_keys", std::to_string(seconds));
    EXPECT_GE(seconds, 0) << "the listing never started: " << Visible(call->Caller.Received());
    EXPECT_LT(seconds, 5);
    DoorResult r = StopAndEnd(*call, seconds);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndPace,
                         ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.Name); });

// A burst of 128 or 200 bytes and y at the question, the caller at 2400 bps on
// the door's UART driver: the UART brings them a character time apart, the
// prompt takes each as it comes, and the y starts the listing.
TEST(EndToEndPaceUart, BurstBeforeTheAnswerStartsTheListing)
{
    for (size_t burst : {128u, 200u}) {
        SCOPED_TRACE(burst);
        BbsDir bbs;
        WriteBbsAt(bbs, "2400");
        auto call = DialAtTheQuestion(bbs, {});
        ASSERT_TRUE(call->Caller.Received().find(kQuestion) != std::string::npos)
            << Visible(call->Caller.Received()) << call->TheDoor->ErrorOutput();
        double seconds = SecondsToTheListing(*call, Paste(burst));
        EXPECT_GE(seconds, 0) << "the y was lost: " << Visible(call->Caller.Received());
        DoorResult r = StopAndEnd(*call, seconds);
        EXPECT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
}

// A paste of 1,000 bytes and y at 38,400 bps takes the line 1,001 character
// times, 260 ms, to bring: the listing cannot start sooner than that.
TEST(EndToEndPaceUart, PasteArrivesAtTheLinesSpeed)
{
    BbsDir bbs;
    WriteBbsAt(bbs, "38400");
    auto call = DialAtTheQuestion(bbs, {});
    ASSERT_TRUE(call->Caller.Received().find(kQuestion) != std::string::npos)
        << Visible(call->Caller.Received()) << call->TheDoor->ErrorOutput();
    double seconds = SecondsToTheListing(*call, Paste(1000));
    RecordProperty("seconds_for_1000_bytes", std::to_string(seconds));
    EXPECT_GE(seconds, 0) << "the y was lost: " << Visible(call->Caller.Received());
    EXPECT_GE(seconds, 0.2);
    EXPECT_LT(seconds, 10);
    DoorResult r = StopAndEnd(*call, seconds);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}
