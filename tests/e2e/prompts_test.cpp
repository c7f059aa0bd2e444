// The opening question end to end: answers through a pipe, the time limit
// with a fast clock, and the sysop's F1 and a host SIGTERM on a terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

void WriteBbs(const BbsDir& bbs, bool ansi)
{
    Caller c;
    c.Ansi = ansi;
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils"}));
    bbs.Write("utils/files.BBS", DosLines({"A.ZIP  12/22/26  Today"}));
}

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace

// No: nothing more is shown, nothing is scanned, tavrix.dat is not created.
// Keys other than y and n are taken and ignored without a word.
TEST(EndToEndQuestion, AnsweredNoThroughPipe)
{
    struct Case {
        const char* Name;
        bool Ansi;
        std::string Keys;
    };
    for (const Case& c : std::vector<Case>{
             {"ANSI caller, n", true, "n"},
             {"plain caller, N", false, "N"},
             {"other keys first", true, "q \r\x1b[Ax-n"},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteBbs(bbs, c.Ansi);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.FakeTime = "@2026-12-22 10:00:05";
        DoorResult r = RunDoor(setup, c.Keys);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(c.Ansi)));
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }
}

// No key at all: the question gives up on the fifth change of the clock
// minute. Each change redraws the status line, which on a console that is
// not a terminal leaves only its cursor save and restore codes in the output.
TEST(EndToEndQuestion, NoAnswerEndsAfterFifthMinuteChange)
{
    BbsDir bbs;
    WriteBbs(bbs, true);
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Input = Console::DevNull;
    setup.FakeTime = "@2026-12-22 10:00:30 x60"; // 10:05:00 comes 4.5 s later
    setup.TimeoutSeconds = 20;
    DoorResult r = RunDoor(setup);
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    std::string expected = QuestionBytes(true);
    for (int i = 0; i < 5; ++i)
        expected += "\x1b[s\x1b[u";
    EXPECT_EQ(Visible(r.Out), Visible(expected));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_GT(r.Seconds, 3.0);
    EXPECT_LT(r.Seconds, 12.0);
    EXPECT_FALSE(bbs.Exists("tavrix.dat"));
}

// On a terminal the door runs in raw mode; F1 (ESC O P) closes it at once
// and however it ends (F1, or the host's SIGTERM or SIGHUP) the terminal is
// left exactly as it was found.
TEST(EndToEndQuestion, SysopKeyAndSignalOnTerminal)
{
    struct Case {
        const char* Name;
        int Signal; // sent instead of F1 when not 0
    };
    for (const Case& c : std::vector<Case>{{"F1", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteBbs(bbs, true);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Input = Console::Pty;
        Door door(setup);
        const termios& before = door.PtySettingsAtStart();
        ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
        termios during = door.PtySettings();
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "not in raw mode while asking";
        auto sent = std::chrono::steady_clock::now();
        if (c.Signal)
            door.Kill(c.Signal);
        else
            door.Send("\x1bOP");
        DoorResult r = door.Finish();
        double afterKey = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Signal, 0);
        EXPECT_LT(afterKey, 3.0);
        EXPECT_TRUE(SameSettings(before, door.PtySettings()));
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }
}

// A signal whose default ends the door gives the terminal back first, then
// ends it as the signal would, so the BBS sees the signal; tavrix.dat is
// never touched.
TEST(EndToEndQuestion, OtherEndingSignalsRestoreTheTerminalAndEndAsTheSignal)
{
    for (int sig : {SIGINT, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        BbsDir bbs;
        WriteBbs(bbs, true);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Input = Console::Pty;
        Door door(setup);
        const termios& before = door.PtySettingsAtStart();
        ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
        door.Kill(sig);
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.Signal, sig) << r.Err;
        EXPECT_TRUE(SameSettings(before, door.PtySettings()));
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }
}

// The sysop's view on a terminal: at the first change of the clock minute the
// status line is drawn on row 24 by direct video, between the console's own
// cursor save and restore codes. Taking the drawing's glyphs in order gives
// the 80 columns of the line; nothing of it moves the console's cursor.
TEST(EndToEndQuestion, StatusLineDrawnOnRow24OfTheTerminal)
{
    BbsDir bbs;
    WriteBbs(bbs, false);
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Input = Console::Pty;
    setup.Env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    setup.FakeTime = "@2026-12-22 10:00:58 x10";
    Door door(setup);
    ASSERT_TRUE(door.WaitForOutput("\x1b[u")) << Visible(door.Output());
    door.Send("n");
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;

    size_t save = r.Out.find("\x1b[s");
    size_t restore = r.Out.find("\x1b[u");
    ASSERT_NE(save, std::string::npos);
    ASSERT_NE(restore, std::string::npos);
    EXPECT_EQ(r.Out.substr(0, save), QuestionBytes(false));
    std::string drawing = r.Out.substr(save + 3, restore - save - 3);

    // Each piece of the drawing is wrapped in ESC 7 ... ESC 8, so the
    // console's cursor and colours come back after it.
    EXPECT_EQ(drawing.rfind("\x1b" "7\x1b[24;1H", 0), 0u) << Visible(drawing);
    EXPECT_EQ(CountOf(drawing, "\x1b" "7"), CountOf(drawing, "\x1b" "8"));
    EXPECT_NE(drawing.find("42"), std::string::npos) << "green background";
    std::string glyphs;
    for (size_t i = 0; i < drawing.size(); ++i) {
        if (drawing[i] != '\x1b') {
            glyphs += drawing[i];
            continue;
        }
        if (i + 1 < drawing.size() && drawing[i + 1] == '[') {
            i += 2;
            while (i < drawing.size() && !(drawing[i] >= 0x40 && drawing[i] <= 0x7E)) ++i;
        } else {
            ++i;  // ESC 7, ESC 8
        }
    }
    EXPECT_EQ(glyphs, "JOHN SMITH           |Time left=59     |F1=Close door|F2=Drop carrier|LOCAL     ");
    EXPECT_EQ(glyphs.size(), 80u);
}

// A PC screen shows every byte of a listing as its code page 437 glyph; on a
// UTF-8 terminal the console does the same, while a pipe gets the bytes as
// they are.
TEST(EndToEndQuestion, ConsoleShowsPcGlyphsOnAUtf8Terminal)
{
    for (Console console : {Console::Pty, Console::Pipe}) {
        SCOPED_TRACE(console == Console::Pty ? "pty" : "pipe");
        BbsDir bbs;
        WriteBbs(bbs, false);
        bbs.Write("utils/files.BBS", DosLines({"A.ZIP  12/22/26  \xB3 box \x01 face"}));
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Input = console;
        setup.Env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        setup.FakeTime = "@2026-12-22 10:00:05";
        Door door(setup);
        ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
        door.Send("y");
        ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
        door.Send("c");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::string line = console == Console::Pty ? "  A.ZIP  12/22/26  \xE2\x94\x82 box \xE2\x98\xBA face\r\n"
                                                   : "  A.ZIP  12/22/26  \xB3 box \x01 face\r\n";
        EXPECT_NE(r.Out.find(line), std::string::npos) << Visible(r.Out);
    }
}

// The two other ways out leave the terminal as found too: the normal end
// after an answer, and a run-time error (a listing that is not there).
TEST(EndToEndQuestion, NormalEndAndRunTimeErrorRestoreTheTerminal)
{
    struct Case {
        const char* Name;
        bool RemoveListing;
        int ExitCode;
    };
    for (const Case& c : std::vector<Case>{{"answer n", false, 0}, {"runtime error 2", true, 2}}) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteBbs(bbs, true);
        if (c.RemoveListing) {
            ASSERT_EQ(std::remove(bbs.Path("utils/files.BBS").c_str()), 0);
        }
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Input = Console::Pty;
        Door door(setup);
        const termios& before = door.PtySettingsAtStart();
        ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
        door.Send(c.RemoveListing ? "y" : "n");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        if (c.RemoveListing) {
            EXPECT_NE(r.Out.find("\r\nRuntime error 2\r\n"), std::string::npos) << Visible(r.Out);
        }
        EXPECT_TRUE(SameSettings(before, door.PtySettings()));
    }
}
