// A stdio door: the BBS starts the door with the caller on its standard input
// and output (TAVRIX_COM1=stdio) and no local console (TAVRIX_CONSOLE=none).
// The caller gets the whole run once, through the UART driver and through
// FOSSIL; a hang-up mid-listing ends the door at once; the terminal is given
// back; the sysop's lines go to standard error; and stdio beside a console is
// refused at start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::pair<std::string, std::string>> kStdioDoor = {{"TAVRIX_CONSOLE", "none"},
                                                                     {"TAVRIX_COM1", "stdio"}};

DoorSetup StdioSetup(const BbsDir& bbs, const PathCase& path, Console console)
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = path.Args;
    setup.Input = console;
    setup.FakeTime = kToday;
    setup.Env = kStdioDoor;
    return setup;
}

// John Smith on COM1 at 2400 bps with ANSI, as a DOOR.SYS says it.
void WriteRemoteDoorSys(const BbsDir& bbs)
{
    WriteRemoteBbs(bbs);
    bbs.Write("tavrix.cfg", Config("DOOR.SYS", "areas.lst", "", kSystem));
    bbs.Write("DOOR.SYS", DosLines({"COM1:", "2400", "8", "1", "Y", "Y", "N", "Y", "Y", "John Smith", "Springfield",
                                    "555-0142", "555-0143", "SECRET", "100", "17", "12/21/26", "3600", "60", "GR",
                                    "24", "N", "1", "1", "12/31/27", "42"}));
}

class EndToEndStdio : public ::testing::TestWithParam<PathCase> {};

} // namespace

// The door on a pty as its standard input and output, or on two pipes:
// question, listing, pager prompts and banner reach the caller once each,
// byte for byte as a local run shows them but with the path's line end,
// from a DORINFO1.DEF or a DOOR.SYS with a COM1 port. Nothing goes to
// standard error; the date is stored; the pty's settings are as they were.
TEST_P(EndToEndStdio, ServesTheCallerOnceOnItsStandardInputAndOutput)
{
    const PathCase& path = GetParam();
    struct Case {
        const char* Name;
        Console Line;
        bool DoorSys;
    };
    for (const Case& c : std::vector<Case>{{"DORINFO1.DEF on a pty", Console::Pty, false},
                                           {"DOOR.SYS on a pty", Console::Pty, true},
                                           {"DORINFO1.DEF on two pipes", Console::Pipe, false}}) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        if (c.DoorSys)
            WriteRemoteDoorSys(bbs);
        else
            WriteRemoteBbs(bbs);
        Door door(StdioSetup(bbs, path, c.Line));
        ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output()) << door.ErrorOutput();
        door.Send("y");
        for (int prompt = 1; prompt <= 2; ++prompt) {
            ASSERT_TRUE(door.WaitForOutput(kPrompt, prompt)) << Visible(door.Output());
            door.Send("c");
        }
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(OnTheLine(WithTitleOf(WholeRun(), r.Out), path.LineEnd)));
        EXPECT_EQ(r.Err, "");
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
        if (c.Line == Console::Pty) {
            EXPECT_TRUE(SameFlagsAndSpeeds(door.PtySettings(), door.PtySettingsAtStart()));
        }
    }
}

// The BBS hangs up while the door waits for room on the caller's terminal in
// the middle of the second page (the caller has read nothing since the
// question, and the terminal holds no more): it closes the pty's master, or
// it sends SIGHUP. The door ends at once with exit code 0 and stores no date.
// After SIGHUP alone nothing more reaches the terminal, though its caller
// reads again, and its settings are as they were.
TEST_P(EndToEndStdio, HangingUpMidListingEndsTheDoorAtOnce)
{
    const PathCase& path = GetParam();
    // The first page fits into what the door holds for a line that takes
    // nothing; the second does not.
    std::vector<std::string> shortRows, longRows;
    for (int n = 1; n <= 19; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "UTIL%02d.ZIP   03/%02d/26  Utility", n, n);
        shortRows.push_back(text);
    }
    for (int n = 1; n <= 25; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "BIG%02d.ZIP    04/%02d/26  ", n, n);
        longRows.push_back(text + std::string(210, 'b'));
    }
    for (bool signalOnly : {false, true}) {
        SCOPED_TRACE(signalOnly ? "SIGHUP" : "master closed");
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils", "2,10,Archive,archive"}));
        bbs.Write("utils/files.BBS", DosLines(shortRows));
        bbs.Write("archive/files.BBS", DosLines(longRows));
        const std::string before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
        bbs.Write("tavrix.dat", before);
        Door door(StdioSetup(bbs, path, Console::Pty));
        const std::string question = OnTheLine(QuestionBytes(true), path.LineEnd);
        ASSERT_TRUE(door.WaitForOutput(question)) << Visible(door.Output()) << door.ErrorOutput();

        int tty = open(door.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(tty, 0);
        size_t filler = FillTerminal(tty);
        ASSERT_GT(filler, 0u);
        // The first page waits in the door, which waits at the prompt after it.
        door.Send("y");
        ASSERT_TRUE(KeysTaken(tty));
        ASSERT_TRUE(door.WaitUntilConsoleHoldsItUp()) << door.ErrorOutput();
        door.Send("c");
        ASSERT_TRUE(KeysTaken(tty));
        ASSERT_TRUE(door.WaitUntilConsoleHoldsItUp()) << door.ErrorOutput();

        auto hungUp = Clock::now();
        if (signalOnly)
            door.Kill(SIGHUP);
        else
            door.HangUpTerminal();
        DoorResult r = door.Finish();
        double seconds = std::chrono::duration<double>(Clock::now() - hungUp).count();
        close(tty);

        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_LT(seconds, 3.0);
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(bbs.Read("tavrix.dat"), before);
        if (signalOnly) {
            EXPECT_EQ(Visible(r.Out), Visible(question + std::string(filler, 'f')));
            EXPECT_TRUE(SameFlagsAndSpeeds(door.PtySettings(), door.PtySettingsAtStart()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndStdio, ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.Name; });

// With no console, standard error is where the sysop reads: a configuration
// message and a run-time error's report, before the caller's line is used
// and after, go there, and the caller gets nothing of them. The terminal is
// given back when the door ends with a run-time error too.
TEST(EndToEndStdioLog, TheSysopsLinesGoToStandardError)
{
    struct Case {
        const char* Name;
        std::function<void(const BbsDir&)> Spoil;
        std::string Keys;
        std::string Line;  // what the caller gets
        std::string Error; // standard error
        int ExitCode;
    };
    const std::string question = OnTheLine(QuestionBytes(true), kUartLineEnd);
    for (const Case& c : std::vector<Case>{
             {"no tavrix.cfg", [](const BbsDir& bbs) { std::remove(bbs.Path("tavrix.cfg").c_str()); }, "", "",
              ".CFG File not found!\r\n", 0},
             {"DORINFO1.DEF security not a number",
              [](const BbsDir& bbs) {
                  std::string dorinfo = bbs.Read("DORINFO1.DEF");
                  dorinfo.replace(dorinfo.find("\r\n100\r\n"), 7, "\r\nhigh\r\n");
                  bbs.Write("DORINFO1.DEF", dorinfo);
              },
              "", "", "Runtime error 106\r\n", 106},
             {"tavrix.dat a directory", [](const BbsDir& bbs) { bbs.Write("tavrix.dat/.keep", ""); }, "y", question,
              "Runtime error 5\r\n", 5},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        c.Spoil(bbs);
        Door door(StdioSetup(bbs, kUart, Console::Pty));
        if (!c.Keys.empty()) {
            ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output()) << door.ErrorOutput();
            door.Send(c.Keys);
        }
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(c.Line));
        EXPECT_EQ(r.Err, c.Error);
        EXPECT_TRUE(SameFlagsAndSpeeds(door.PtySettings(), door.PtySettingsAtStart()));
    }
}

// stdio on any COM port without TAVRIX_CONSOLE=none is refused at start:
// one line on standard error, exit code 0, nothing written to the terminal,
// its settings untouched, no scan.
TEST(EndToEndStdioLog, StdioBesideAConsoleIsRefusedAtStart)
{
    for (int com : {1, 3}) {
        SCOPED_TRACE("COM" + std::to_string(com));
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        DoorSetup setup = StdioSetup(bbs, kUart, Console::Pty);
        setup.Env = {{"TAVRIX_COM" + std::to_string(com), "stdio"}};
        Door door(setup);
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(Visible(r.Out), "");
        EXPECT_EQ(r.Err, "tavrix: COM" + std::to_string(com) +
                             ": stdio needs TAVRIX_CONSOLE=none: the console and the caller cannot share "
                             "descriptors 0 and 1\n");
        EXPECT_TRUE(SameFlagsAndSpeeds(door.PtySettings(), door.PtySettingsAtStart()));
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }
}
