// The pace of the caller's keys end to end, over a TCP wire: keys typed ahead
// are taken as fast as they come on both paths; the emulated UART brings keys
// typed together at once, so each is taken at the pager's look that follows
// it, and a longer burst at the line's speed after its first 16, so the
// door's 128-byte ring never gets a whole paste at once and the answer after
// it is not lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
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
// the door's UART driver: the UART brings the first 16 at once and the rest a
// character time apart, the prompt takes each as it comes, and the y starts
// the listing.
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

// A paste of 1,000 bytes and y at 38,400 bps takes the line 985 character
// times after its first 16, 256 ms, to bring: the listing cannot start sooner
// than that.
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

namespace {

// One area of 45 new entries for the caller at 2400 bps: its heading and the
// entries are the counted lines 1 to 46, so the forced prompts come after
// lines 20 and 40 (the 19th and the 39th entry).
constexpr int kEntries = 45;

std::string EntryRow(int n)
{
    char text[64];
    std::snprintf(text, sizeof text, "FILE%02d.ZIP   06/01/26  File number %d", n, n);
    return text;
}

void WriteTypedAheadBbs(const BbsDir& bbs)
{
    Caller c;
    c.Port = "COM1";
    c.Speed = "2400 BAUD,N,8,1";
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst", "", kSystem));
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
    bbs.Write("areas.lst", DosLines({"1,10,Files,files"}));
    std::vector<std::string> rows;
    for (int n = 1; n <= kEntries; ++n)
        rows.push_back(EntryRow(n));
    bbs.Write("files/files.BBS", DosLines(rows));
}

// The local screen of a run that shows the counted lines 1 to `last`, a
// prompt after each line in `promptsAfter`, the banner, and the final prompt
// when `finalPrompt`.
std::string TypedAheadRun(int last, const std::vector<int>& promptsAfter, bool finalPrompt)
{
    std::string out = QuestionBytes(true);
    for (int line = 1; line <= last; ++line) {
        out += line == 1 ? TitleBytes(true, "Files") : EntryBytes(true, EntryRow(line - 1));
        for (int at : promptsAfter)
            if (at == line)
                out += PromptBytes(true);
    }
    out += BannerBytes(true, kSystem);
    return finalPrompt ? out + PromptBytes(true) : out;
}

// The caller waits for the Nth prompt on the line and then sends its keys in
// one write; `rested` first leaves the line quiet long enough for its whole
// credit to come back (16 characters at 2400 bps are 67 ms).
struct Answer {
    int Prompt;
    std::string Keys;
    bool Rested = false;
};

struct TypedAheadCase {
    const char* Name;
    std::vector<Answer> Answers;
    int LastLine;
    std::vector<int> PromptsAfter;
    bool FinalPrompt;
};

// At the prompts after lines 20 and 29 the caller types c, the fillers the
// looks of the lines between take, and p, which the look of line 29 (then 39)
// takes: the door then waits at a prompt just before the 40th line.
const std::vector<Answer> kToTheLineBeforeThe40th = {
    {1, std::string(9, 'c') + "p"},
    {2, std::string(10, 'c') + "p", true},
};

std::vector<Answer> Then(std::vector<Answer> first, const std::vector<Answer>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

const std::vector<TypedAheadCase> kTypedAhead = {
    // c answers the prompt; the look after the next line takes s.
    {"cs at a prompt", {{1, "cs"}, {2, "c"}}, 21, {20}, true},
    // c answers; the look after the next line takes p and prompts at once.
    {"cp at a prompt", {{1, "cp"}, {2, "c"}, {3, "c"}, {4, "c"}}, 46, {20, 21, 40}, true},
    // c answers the prompt after line 39; the 40th line's look takes the
    // second key: a c is lost and the forced prompt waits for another.
    {"cc before the 40th line", Then(kToTheLineBeforeThe40th, {{3, "cc"}, {4, "c"}, {5, "c"}}), 46,
     {20, 29, 39, 40}, true},
    // ... and an s stops the walk there with no prompt.
    {"cs before the 40th line", Then(kToTheLineBeforeThe40th, {{3, "cs"}, {4, "c"}}), 40, {20, 29, 39}, true},
    // The first s stops the walk at its prompt; the final prompt's look
    // takes the second, so the door ends after the banner.
    {"ss before the final prompt", {{1, "c"}, {2, "ss"}}, 40, {20, 40}, false},
};

class EndToEndTypedAhead : public ::testing::TestWithParam<PathCase> {};

} // namespace

// Keys a caller at 2400 bps types together at a prompt arrive together on
// either path, so the pager takes the second at its next look, ahead of the
// output it was typed ahead of: each case shows exactly the lines and
// prompts the pager gives for those keys, ends with exit code 0 and stores
// today's date for the caller.
TEST_P(EndToEndTypedAhead, KeysTypedTogetherAreTakenAtThePagersNextLook)
{
    for (const TypedAheadCase& c : kTypedAhead) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteTypedAheadBbs(bbs);
        auto call = DialAtTheQuestion(bbs, GetParam().Args);
        Door& door = *call->TheDoor;
        ASSERT_TRUE(call->Caller.Received().find(kQuestion) != std::string::npos)
            << Visible(call->Caller.Received()) << door.ErrorOutput();
        call->Caller.Send("y");
        for (const Answer& a : c.Answers) {
            ASSERT_TRUE(call->Caller.WaitFor(kPrompt, &door, a.Prompt, 20))
                << "prompt " << a.Prompt << ": " << Visible(call->Caller.Received());
            if (a.Rested)
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            call->Caller.Send(a.Keys);
        }
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(call->Caller.WaitForEnd()) << Visible(call->Caller.Received());

        std::string local = WithTitleOf(TypedAheadRun(c.LastLine, c.PromptsAfter, c.FinalPrompt), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));
        EXPECT_EQ(Visible(call->Caller.Received()), Visible(OnTheLine(local, GetParam().LineEnd)));
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndTypedAhead,
                         ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.Name); });
