// A caller who answers and then reads nothing, on the real door through
// either driver: while the door waits for room on his line the sysop's F1
// and F2 act and his other keys wait for the prompts, the wait gives the
// line up as a lost carrier after a prompt's time limit, and a UART whose
// IRQ the 8259 masks is named on standard error.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

// The end of what the local screen showed, for a failure's message.
std::string Tail(const std::string& out)
{
    return Visible(out.substr(out.size() > 600 ? out.size() - 600 : 0));
}

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

const std::string kF1 = "\x1bOP";
const std::string kF2 = "\x1bOQ";

// 2,000 entries of 230 bytes: the line is full long before the first page
// ends, through either driver.
std::vector<std::string> LongRows()
{
    std::vector<std::string> rows;
    for (int n = 1; n <= 2000; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "LONG%04d.ZIP 12/%02d/26  ", n, 1 + n % 22);
        rows.push_back(text + std::string(208, 'w'));
    }
    return rows;
}

// The remote caller on an inherited socket whose way to him is full before
// the door starts. He answers y blind and reads nothing. The BBS keeps its
// copy of the socket, as a BBS that hands a caller over does, so the line
// ends only when the door hangs up.
struct BlockedCall {
    BbsDir Bbs;
    std::string Before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;
    int BbsCopy = -1;

    ~BlockedCall() { close(BbsCopy); }

    BlockedCall(const PathCase& path, Console console, const char* clock, const std::string& options = "")
    {
        WriteRemoteBbs(Bbs);
        Bbs.Write("areas.lst", DosLines({"1,10,Long,long"}));
        Bbs.Write("long/files.BBS", DosLines(LongRows()));
        Bbs.Write("tavrix.dat", Before);
        SocketPair pair = MakeSocketPair();
        FillSendBuffer(pair.Door);
        DoorSetup setup;
        setup.Cwd = Bbs.Path();
        setup.Args = path.Args;
        setup.Input = console;
        setup.FakeTime = clock;
        setup.Env = {{"TAVRIX_COM1", "fd:" + std::to_string(pair.Door) + options}};
        setup.Inherit = {pair.Door};
        setup.TimeoutSeconds = 40;
        TheDoor = std::make_unique<Door>(setup);
        BbsCopy = pair.Door;
        Caller = std::move(pair.Caller);
        Caller.Send("y");
    }

    // The listing has begun and the door sleeps with its local screen
    // standing still and every prompt shown answered: it waits for room on
    // the line. The caller answers each prompt blind, with a c once the
    // local screen shows it.
    bool Blocked()
    {
        Door& door = *TheDoor;
        if (!door.WaitForOutput(TitleBytes(true, "Long")))
            return false;
        int answered = 0;
        for (;;) {
            if (!door.WaitUntilAsleep())
                return false;
            size_t shown = door.Output().size();
            door.Poll(300);
            if (door.Output().size() != shown)
                continue;
            if (CountOf(door.Output(), kPrompt) > answered) {
                Caller.Send("c");
                ++answered;
                continue;
            }
            return true;
        }
    }
};

struct KeyCase {
    PathCase Path;
    Console Input;
};
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.Path.Name << (c.Input == Console::Pty ? "_Pty" : "_Pipe");
}

class EndToEndSendWaitF1 : public ::testing::TestWithParam<KeyCase> {};
class EndToEndSendWait : public ::testing::TestWithParam<PathCase> {};

} // namespace

// F1 while the door waits for room ends it at once with exit code 0, as at
// a prompt: no "Carrier Dropped!", nothing stored, the caller still on the
// line for the BBS, a terminal left as found, and no word about the 8259
// for a UART that is wired right.
TEST_P(EndToEndSendWaitF1, ClosesTheDoor)
{
    const KeyCase& c = GetParam();
    BlockedCall call(c.Path, c.Input, kToday);
    Door& door = *call.TheDoor;
    ASSERT_TRUE(call.Blocked()) << Visible(door.Output()) << door.ErrorOutput();
    door.Send(kF1);
    auto pressed = Clock::now();
    DoorResult r = door.Finish();
    double took = SecondsSince(pressed);

    ASSERT_FALSE(r.TimedOut) << "F1 did nothing\n" << Tail(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Signal, 0);
    // The exit gives a line that takes nothing a moment for its last bytes.
    EXPECT_LT(took, 8.0);
    EXPECT_EQ(r.Out.find("Carrier Dropped!"), std::string::npos);
    EXPECT_EQ(r.Out.find(kSystem), std::string::npos) << "the listing ran to its end";
    EXPECT_EQ(r.Err.find("8259"), std::string::npos) << r.Err;
    EXPECT_EQ(call.Bbs.Read("tavrix.dat"), call.Before);
    EXPECT_FALSE(call.Caller.WaitForEnd(nullptr, 1.0)) << "F1 hung the caller up";
    if (c.Input == Console::Pty) {
        EXPECT_TRUE(SameSettings(door.PtySettingsAtStart(), door.PtySettings())) << "terminal not restored";
    }
    std::printf("[ send wait] %s: F1 to the door's end %.2f s\n", c.Path.Name, took);
}

INSTANTIATE_TEST_SUITE_P(PathsAndConsoles, EndToEndSendWaitF1,
                         ::testing::Values(KeyCase{kUart, Console::Pipe}, KeyCase{kUart, Console::Pty},
                                           KeyCase{kFossil, Console::Pipe}, KeyCase{kFossil, Console::Pty}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return std::string(info.param.Path.Name) +
                                    (info.param.Input == Console::Pty ? "_Pty" : "_Pipe");
                         });

// F2 while the door waits for room hangs the caller up at once, and the
// door ends as for any lost carrier. The caller reads nothing until the
// door has ended; then his line is found hung up, though the BBS holds it.
TEST_P(EndToEndSendWait, F2HangsUp)
{
    BlockedCall call(GetParam(), Console::Pipe, kToday);
    Door& door = *call.TheDoor;
    ASSERT_TRUE(call.Blocked()) << Visible(door.Output()) << door.ErrorOutput();
    door.Send(kF2);
    auto pressed = Clock::now();
    DoorResult r = door.Finish();
    double ended = SecondsSince(pressed);

    ASSERT_FALSE(r.TimedOut) << "F2 did nothing\n" << Tail(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(ended, 8.0);
    ASSERT_GE(r.Out.size(), kCarrierDropped.size());
    EXPECT_EQ(Visible(r.Out.substr(r.Out.size() - kCarrierDropped.size())), Visible(kCarrierDropped));
    EXPECT_EQ(r.Out.find(kSystem), std::string::npos);
    EXPECT_EQ(call.Bbs.Read("tavrix.dat"), call.Before);
    EXPECT_TRUE(call.Caller.WaitForEnd()) << "the line was not hung up";
    std::printf("[ send wait] %s: F2 to the door's end %.2f s\n", GetParam().Name, ended);
}

// A wait for room that sees a prompt's five changes of the clock minute
// with no byte gone gives the line up: "Carrier Dropped!" on the local
// screen only, exit code 0, nothing stored. The status line follows the
// clock meanwhile, once a minute, as at a prompt.
TEST_P(EndToEndSendWait, GivesUpAfterThePromptsTimeLimit)
{
    BlockedCall call(GetParam(), Console::DevNull, kFastClock);
    Door& door = *call.TheDoor;
    ASSERT_TRUE(call.Blocked()) << Visible(door.Output()) << door.ErrorOutput();
    auto blocked = Clock::now();
    DoorResult r = door.Finish();
    double took = SecondsSince(blocked);

    ASSERT_FALSE(r.TimedOut) << "no time limit\n" << Tail(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Signal, 0);
    ASSERT_GE(r.Out.size(), kCarrierDropped.size());
    const std::string shown = r.Out.substr(0, r.Out.size() - kCarrierDropped.size());
    EXPECT_EQ(Visible(r.Out.substr(shown.size())), Visible(kCarrierDropped));
    // After the last listing line only the status line's redraws.
    size_t lastLine = shown.rfind("\r\n");
    ASSERT_NE(lastLine, std::string::npos);
    std::string redraws;
    for (int i = 0; i < 5; ++i)
        redraws += kStatusCodes;
    EXPECT_EQ(Visible(shown.substr(lastLine + 2)), Visible(redraws));
    EXPECT_NE(shown.find("LONG0001.ZIP"), std::string::npos);
    EXPECT_EQ(r.Out.find(kSystem), std::string::npos);
    EXPECT_EQ(call.Bbs.Read("tavrix.dat"), call.Before);
    // Five minutes are 2.5 s on this clock.
    EXPECT_LT(took, 20.0);
    std::printf("[ send wait] %s: blocked to the door's end %.2f s\n", GetParam().Name, took);
}

// Keys the sysop types while the door waits for room are not lost: an S
// typed then stops the listing once the caller reads again, and the run
// ends as usual with the banner and the date stored.
TEST_P(EndToEndSendWait, OtherKeysWaitForThePrompts)
{
    BlockedCall call(GetParam(), Console::Pipe, kToday);
    Door& door = *call.TheDoor;
    ASSERT_TRUE(call.Blocked()) << Visible(door.Output()) << door.ErrorOutput();
    door.Send("s");
    ASSERT_TRUE(door.WaitUntilAsleep());
    // The caller reads at last, up to the last prompt, and answers it.
    ASSERT_TRUE(call.Caller.WaitFor(kSystem, &door)) << Tail(call.Caller.Received());
    const std::string& line = call.Caller.Received();
    int prompts = CountOf(line.substr(0, line.find(kSystem)), kPrompt);
    ASSERT_TRUE(call.Caller.WaitFor(kPrompt, &door, prompts + 1)) << Tail(call.Caller.Received());
    call.Caller.Send("c");
    DoorResult r = door.Finish();

    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(kSystem + " \r\n"), std::string::npos) << Tail(r.Out);
    EXPECT_EQ(r.Out.find("LONG0100.ZIP"), std::string::npos) << "the S was lost";
    EXPECT_EQ(r.Out.find("Carrier Dropped!"), std::string::npos);
    ExpectRecord(call.Bbs.Read("tavrix.dat"), 2026, 12, 22);
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndSendWait, ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.Name; });

// COM1's UART wired to IRQ 5, which port.dat does not say: the door hooks
// and unmasks IRQ 4, the question's bytes wait for an interrupt that never
// comes, and within seconds standard error says so, once, naming the IRQ
// and the 8259's mask. F1 still ends the door.
TEST(EndToEndSendWaitIrq, MaskedIrqIsNamedOnce)
{
    BlockedCall call(kUart, Console::Pipe, kToday, ",irq=5");
    Door& door = *call.TheDoor;
    auto start = Clock::now();
    ASSERT_TRUE(door.WaitForError("IRQ 5")) << Visible(door.Output()) << door.ErrorOutput();
    double warned = SecondsSince(start);
    ASSERT_TRUE(door.WaitUntilAsleep());
    // The wait goes on, and nothing more is said.
    door.Poll(2500);
    door.Send(kF1);
    DoorResult r = door.Finish();

    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(warned, 5.0);
    EXPECT_EQ(r.Err, "tavrix: COM1's UART (0x3F8) raises IRQ 5, which the 8259 masks (mask 0xA8); "
                     "port.dat or TAVRIX_COM1 names another IRQ\n");
    EXPECT_EQ(r.Out.find(TitleBytes(true, "Long")), std::string::npos) << "the question was answered";
    std::printf("[ send wait] door's start to the line on standard error %.2f s\n", warned);
}
