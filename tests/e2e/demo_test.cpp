// The telnet demo: the example BBS's remote caller (remote.cfg) on a
// listen:PORT,telnet line, Debian's telnet client on a terminal as the
// caller, and a terminal as the sysop's console; and run-demo's --check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

const std::string kExampleBbs = std::string(TAVRIX_EXAMPLES) + "/bbs";
const std::string kRunDemo = std::string(TAVRIX_EXAMPLES) + "/../run-demo";

} // namespace

// The caller sees the colour question, the year's new entries of the areas
// a level 50 caller may see, the pager and the banner; the sysop sees all of
// it and, once the clock minute changes at the question, the status line.
// The port is the system's choice rather than the demo's 2323, which a
// sysop trying the demo on the same machine may hold.
TEST(EndToEndDemo, TelnetCallerOnTheExampleBbs)
{
    if (std::string why = Missing(kTelnet); !why.empty())
        GTEST_SKIP() << why;
    BbsDir bbs;
    bbs.CopyTree(kExampleBbs);
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = {"REMOTE.CFG"};
    setup.Input = Console::Pty;
    // Ten clock seconds a second, two before a minute's end: the status line
    // comes at once, a prompt gives up only after half a minute.
    setup.FakeTime = "@2026-12-22 10:00:58 x10";
    setup.Env = {{"TAVRIX_COM1", "listen:0,telnet"}};
    Door door(setup);
    int port = ListenPort(door);
    ASSERT_GT(port, 0) << door.ErrorOutput();
    EXPECT_NE(door.ErrorOutput().find("tavrix: COM1 waiting for a caller on 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << door.ErrorOutput();

    Program telnet({kTelnet.Path, "127.0.0.1", std::to_string(port)}, true);
    LineEnd screen = telnet.TakeTerminal();
    ASSERT_TRUE(screen.WaitFor(kQuestion, &door)) << Visible(screen.Received()) << telnet.ErrorOutput();
    ASSERT_TRUE(door.WaitForOutput("38400 Baud")) << Visible(door.Output());
    screen.Send("y");
    ASSERT_TRUE(screen.WaitFor(kPrompt, &door)) << Visible(screen.Received());
    screen.Send("c");
    ASSERT_TRUE(screen.WaitFor(kPrompt, &door, 2)) << Visible(screen.Received());
    screen.Send("c");
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(screen.WaitForEnd()) << Visible(screen.Received());
    EXPECT_EQ(telnet.Finish(), 0) << telnet.ErrorOutput();

    const std::string& shown = screen.Received();
    const std::string connected = "Escape character is '^]'.\r\n";
    size_t from = shown.find(connected);
    ASSERT_NE(from, std::string::npos) << Visible(shown);
    const std::string caller = shown.substr(from + connected.size());
    EXPECT_EQ(caller.rfind(OnTheLine(QuestionBytes(true), kUartLineEnd), 0), 0u) << Visible(caller);
    for (const std::string& part : {
             OnTheLine(TitleBytes(true, "General Utilities"), kUartLineEnd),
             OnTheLine(EntryBytes(true, "TAVRIX12.ZIP  54220  01/30/26  New-files scan door for your BBS"), kUartLineEnd),
             OnTheLine(EntryBytes(true, "                               Removes temporary files"), kUartLineEnd),
             OnTheLine(PromptBytes(true), kUartLineEnd) + "\x1b[1m\x1b[32mGames and Amusements",
             OnTheLine(EntryBytes(true, "SNOWBALL.ZIP   24002  12/15/2026  Winter arcade game"), kUartLineEnd),
             std::string("\x1b[1m\x1b[31mThe Tavrix Demo BBS ") + kUartLineEnd,
         })
        EXPECT_NE(caller.find(part), std::string::npos) << Visible(part) << "\nin\n" << Visible(caller);
    // Older than a year, or above the caller's level, or the sysop's own.
    for (const char* absent : {"QEDIT30.ZIP", "Sysop Tools", "Time left="})
        EXPECT_EQ(caller.find(absent), std::string::npos) << absent;

    const std::string& sysop = r.Out;
    for (const char* part : {"Do you want to scan for new files since last scan?", "General Utilities",
                             "TAVRIX12.ZIP", "SNOWBALL.ZIP", "Press (C)ontinue or (S)top?-", "DANA KIM",
                             "Time left=", "F1=Close door", "F2=Drop carrier", "38400 Baud"})
        EXPECT_NE(sysop.find(part), std::string::npos) << part << "\nin\n" << Visible(sysop);

    std::string dat = bbs.Read("tavrix.dat");
    ASSERT_EQ(dat.size(), 67u);
    StoredScan s = DecodeLastScan(dat);
    EXPECT_EQ(s.Name, "DANA KIM");
    EXPECT_EQ(s.Year, 2026);
    EXPECT_EQ(s.Month, 12);
    EXPECT_EQ(s.Day, 22);
}

// run-demo's --check goes to the door as its first word wherever it stands,
// --telnet is the demo's wherever it stands: the dry run of that set-up,
// and no door that waits for a caller. The script runs in a copy of the
// tree whose build-demo holds this build's door and whose cmake does
// nothing, so that the test builds nothing.
TEST(EndToEndDemo, CheckGoesFirstWhereverItStands)
{
    if (std::system("dpkg -s cmake ninja-build g++ >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cmake, ninja-build and g++ are run-demo's to install";
    namespace fs = std::filesystem;
    BbsDir tree;
    fs::copy_file(kRunDemo, tree.Path("run-demo"));
    fs::create_directories(tree.Path("examples"));
    fs::copy(kExampleBbs, tree.Path("examples/bbs"), fs::copy_options::recursive);
    fs::create_directories(tree.Path("build-demo"));
    fs::create_symlink(TAVRIX_BINARY, tree.Path("build-demo/tavrix"));
    tree.Write("bin/cmake", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(tree.Path("bin/cmake").c_str(), 0755), 0);
    fs::create_directories(tree.Path("tmp"));

    struct Case {
        std::vector<std::string> Args;
        const char* Shown; // a line of the dry run for this set-up
    };
    for (const Case& c : std::vector<Case>{
             {{"--telnet", "--check"}, "TAVRIX_COM1=listen:2323,telnet"},
             {{"--check", "--telnet"}, "TAVRIX_COM1=listen:2323,telnet"},
             {{"DOORSYS.CFG", "--check"}, "Configuration       DOORSYS.CFG"},
         }) {
        SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
        DoorSetup setup;
        setup.Program = tree.Path("run-demo");
        setup.Args = c.Args;
        setup.Cwd = tree.Path();
        setup.Input = Console::DevNull;
        setup.Env = {{"PATH", tree.Path("bin") + ":/usr/bin:/bin"}, {"TMPDIR", tree.Path("tmp")}};
        DoorResult r = RunDoor(setup);
        ASSERT_FALSE(r.TimedOut) << "a door run, not its dry run\n" << Visible(r.Out) << r.Err;
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        for (const char* part : {"the door's dry run", "Tavrix --check: what a door run here would read", c.Shown,
                                 "Result              a door run here gets to the question and through the scan",
                                 "== door ended with exit code 0"})
            EXPECT_NE(r.Out.find(part), std::string::npos) << part << "\nin\n" << Visible(r.Out);
        EXPECT_EQ(r.Err.find("waiting for a caller"), std::string::npos) << r.Err;
        EXPECT_TRUE(fs::is_empty(tree.Path("tmp"))) << "the scratch BBS is removed";
    }
}
