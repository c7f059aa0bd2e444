// tavrix --check, the sysop's dry run: its report on the example BBS and on
// trees that a door run would stop on, beside what the run does there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

const std::string kExampleBbs = std::string(TAVRIX_EXAMPLES) + "/bbs";
const char* const kToday = "@2026-12-22 12:00:05";

// Every path of the tree with its size and modification time.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> Snapshot(const BbsDir& bbs)
{
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.Path())) {
        uintmax_t size = entry.is_regular_file() ? entry.file_size() : 0;
        seen[entry.path().string()] = {size, entry.last_write_time()};
    }
    seen[bbs.Path()] = {0, std::filesystem::last_write_time(bbs.Path())};
    return seen;
}

DoorResult Check(const BbsDir& bbs, std::vector<std::string> args,
                 const std::vector<std::pair<std::string, std::string>>& env = {})
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    args.insert(args.begin(), "--check");
    setup.Args = args;
    setup.Env = env;
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    return RunDoor(setup);
}

void ExpectLines(const std::string& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        EXPECT_NE(out.find(line + "\r\n"), std::string::npos) << line << "\nin\n" << out;
}

} // namespace

// The example BBS as three of its callers find it, one of them known from a
// scan on 12/01/2026: a run would get through, so the check ends with 0, and
// the tree is as it was, tavrix.dat neither created nor touched.
TEST(EndToEndCheck, TheExampleBbsWouldScan)
{
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::pair<std::string, std::string>> Env;
        std::string Dat;  // tavrix.dat; none when empty
        std::vector<std::string> Lines;
    };
    const std::string known = LastScanBytes(2026, 1, 5, "DANA KIM") + LastScanBytes(2026, 12, 1, "MARY JONES");
    const std::vector<Case> cases = {
        {{},
         {},
         "",
         {"Configuration       tavrix.cfg", "  host path         tavrix.cfg", "  switches          none",
          "  line 1 drop file  DORINFO1.DEF", "  line 2 area list  areas.lst", "  line 3 selection  (empty: every area)",
          "  line 4 BBS name   The Tavrix Demo BBS", "Drop file           DORINFO1.DEF, read as DORINFO1.DEF",
          "  host path         DORINFO1.DEF", "  caller            JOHN SMITH", "  security level    100",
          "  minutes left      60", "  connection        local: no port is opened", "  speed             0 bps",
          "  ANSI              yes", "Areas               areas.lst (host areas.lst)",
          "  area 1            General Utilities", "    level           10", "    directory       UTILS\\ (host Utils)",
          "    files.BBS       Utils/files.BBS: 19 entries, 15 new for this caller (19 lines shown)",
          "  area 2            Games and Amusements", "    level           20",
          "    directory       games\\ (host GAMES)",
          "    files.BBS       GAMES/FILES.BBS: 11 entries, 8 new for this caller (11 lines shown)",
          "  area 3            Sysop Tools", "    directory       SysOp\\ (host sysop)",
          "    files.BBS       sysop/files.bbs: 3 entries, 2 new for this caller (3 lines shown)",
          "COM port            none: a local caller's run opens no port",
          "tavrix.dat          tavrix.dat: not there yet; the scan creates it",
          "  caller's record   none yet: a year back, entries dated from 12/22/2025 on are new",
          "  the scan writes   12/22/2026 in a new record at the end",
          "Result              a door run here gets to the question and through the scan"}},
        {{"rdoor32.cfg", "2NODE", "FOSSIL"},
         {},
         "",
         {"Configuration       RDOOR32.CFG", "  switches          multi-node, share locks, node extension .2; FOSSIL: the FOSSIL driver",
          "Drop file           REMOTE\\DOOR32.SYS, read as DOOR32.SYS", "  host path         remote/DOOR32.SYS",
          "  caller            NIGHT OWL", "  security level    20", "  minutes left      30",
          "  connection        remote on COM1", "  speed             38400 bps", "  comm type         2 (telnet), handle 3",
          "  area 3            Sysop Tools", "    skipped: its level 100 is above the caller's 20",
          "COM port            COM1 at 38400 bps, through the FOSSIL driver, or the door's UART driver when none answers",
          "  wiring            fd:3,telnet, the drop file's handle (TAVRIX_COM1 unset)",
          "                    descriptor 3, a socket or terminal the BBS keeps open for the caller, speaking telnet",
          "                    UART at 0x3F8, IRQ 4",
          "Result              a door run here gets to the question and through the scan"}},
        {{"DOORSYS.CFG"},
         {{"TAVRIX_COM1", "listen:0,telnet"}},
         known,
         {"  caller            MARY JONES", "  area 3            Sysop Tools",
          "    skipped: not in the selection \"1,2\"",
          "    files.BBS       GAMES/FILES.BBS: 11 entries, 2 new for this caller (4 lines shown)",
          "tavrix.dat          tavrix.dat",
          "  caller's record   last scan 12/01/2026: entries dated from then on are new",
          "  the scan writes   12/22/2026 into this record",
          "Result              a door run here gets to the question and through the scan"}},
        {{"REMOTE.CFG"},
         {{"TAVRIX_COM1", "listen:0,telnet"}},
         known,
         {"  caller            DANA KIM", "COM port            COM1 at 38400 bps, through the door's UART driver",
          "  wiring            TAVRIX_COM1=listen:0,telnet",
          "                    waits for one caller on 127.0.0.1, at a port the system picks, speaking telnet",
          "  port table        0x3F8, IRQ 4, vector 0x0C (built in: no port.dat)",
          "Result              a door run here gets to the question and through the scan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.empty() ? "tavrix.cfg" : c.Args.front());
        BbsDir bbs;
        bbs.CopyTree(kExampleBbs);
        if (!c.Dat.empty())
            bbs.Write("tavrix.dat", c.Dat);
        auto before = Snapshot(bbs);
        DoorResult r = Check(bbs, c.Args, c.Env);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(r.Out.rfind("Tavrix --check: what a door run here would read; no port is opened, nothing is written\r\n", 0),
                  0u)
            << r.Out;
        ExpectLines(r.Out, c.Lines);
        EXPECT_EQ(r.Out.find(kQuestion), std::string::npos);
        EXPECT_TRUE(Snapshot(bbs) == before) << "the tree changed";
    }
}

// One tree for each stop of a run: the check names it, says what to change
// and ends with 1; the run itself stops there as the check says. An area
// that the caller does not get is never read: its missing directory
// matters to no one.
TEST(EndToEndCheck, EachStopOfARun)
{
    struct Case {
        const char* Name;
        std::function<void(const BbsDir&)> Break;
        std::vector<std::string> Args;
        std::vector<std::string> Lines;
        int CheckExit;
        std::string RunShows;
        int RunExit;
    };
    namespace fs = std::filesystem;
    const std::vector<Case> cases = {
        {"no configuration file", [](const BbsDir& b) { fs::remove(b.Path("tavrix.cfg")); }, {},
         {".CFG File not found!", "Configuration       none found",
          "Stop                \".CFG File not found!\"; the door ends with exit code 0",
          "Change              put tavrix.cfg in the current directory or in a directory of PATH, or name an "
          "existing file with a NAME.CFG switch",
          "Result              a door run here stops before the question"},
         1, ".CFG File not found!\r\n", 0},
        {"no drop file", [](const BbsDir& b) { fs::remove(b.Path("DORINFO1.DEF")); }, {},
         {"Door file not found. Check your .CFG file", "Drop file           DORINFO1.DEF: no such file",
          "Stop                \"Door file not found. Check your .CFG file\"; the door ends with exit code 0",
          "Result              a door run here stops before the question"},
         1, "Door file not found. Check your .CFG file\r\n", 0},
        {"line 2 names no file",
         [](const BbsDir& b) { b.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lsx")); }, {},
         {"Check line 2 of .CFG file. Incorrect format!", "  line 2 area list  areas.lsx",
          "Stop                \"Check line 2 of .CFG file. Incorrect format!\"; the door ends with exit code 0",
          "Change              line 2 of tavrix.cfg names the area list file; \"areas.lsx\" is none (host areas.lsx)",
          "Result              a door run here stops before the question"},
         1, "Check line 2 of .CFG file. Incorrect format!\r\n", 0},
        {"a security level that is no number",
         [](const BbsDir& b) {
             b.Write("DORINFO1.DEF", DosLines({"The Tavrix Demo BBS", "SYSOP", "ONE", "COM0", "0 BAUD,N,8,1", "0",
                                               "John", "Smith", "Springfield, IL", "1", "fifty", "60", "-1"}));
         },
         {},
         {"Drop file           DORINFO1.DEF, read as DORINFO1.DEF",
          "Stop                Runtime error 106 (invalid numeric format) at line 11 of DORINFO1.DEF: \"fifty\" where "
          "the reader takes a whole number",
          "Result              a door run here stops before the question"},
         1, "Runtime error 106\r\n", 106},
        {"a drop file of no known kind",
         [](const BbsDir& b) {
             b.Write("tavrix.cfg", Config("EXITINFO", "areas.lst"));
             b.Write("EXITINFO.BBS", b.Read("DORINFO1.DEF"));
         },
         {},
         {"Drop file           EXITINFO.BBS, no known kind",
          "Stop                Runtime error 103 (file not open): the door tells a drop file's kind by its name, and "
          "EXITINFO.BBS holds none of CURRUSER, DORINFO1.DEF, DOOR.SYS, DOOR32.SYS",
          "Result              a door run here stops before the question"},
         1, "Runtime error 103\r\n", 103},
        {"a shown area's listing missing", [](const BbsDir& b) { fs::remove(b.Path("GAMES/FILES.BBS")); }, {},
         {"    files.BBS       none: the directory holds no files.BBS",
          "    Stop            Runtime error 2 (file not found) at area 2 of areas.lst; the scan ends there",
          "    Change          put the area's files.BBS there (an empty one lists nothing), or correct the fourth "
          "field of area 2 of areas.lst",
          "    files.BBS       sysop/files.bbs: 3 entries, 2 new for this caller (3 lines shown)",
          "Result              a door run here gets to the question, and on a yes stops in the scan"},
         1, "Runtime error 2\r\n", 2},
        {"a shown area's directory missing", [](const BbsDir& b) { fs::remove_all(b.Path("GAMES")); }, {},
         {"    files.BBS       none: no such directory",
          "    Stop            Runtime error 3 (path not found) at area 2 of areas.lst; the scan ends there",
          "    Change          create the directory, or correct the fourth field of area 2 of areas.lst",
          "Result              a door run here gets to the question, and on a yes stops in the scan"},
         1, "Runtime error 3\r\n", 3},
        {"the directory of an area above the caller missing", [](const BbsDir& b) { fs::remove_all(b.Path("GAMES")); },
         {"door32.cfg"},
         {"  area 2            Games and Amusements", "    skipped: its level 20 is above the caller's 10",
          "Result              a door run here gets to the question and through the scan"},
         0, "The Tavrix Demo BBS \r\n", 0},
        {"tavrix.dat with a stray tail",
         [](const BbsDir& b) { b.Write("tavrix.dat", LastScanBytes(2026, 1, 5, "DANA KIM") + "abc"); }, {},
         {"Stop                Runtime error 100 (short read) reading tavrix.dat at the scan",
          "Change              a tavrix.dat of whole 67-byte records: restore it from a backup",
          "Result              a door run here gets to the question, and on a yes stops in the scan"},
         1, "Runtime error 100\r\n", 100},
        {"a short port.dat for a remote caller", [](const BbsDir& b) { b.Write("port.dat", std::string(47, '\0')); },
         {"REMOTE.CFG"},
         {"  connection        remote on COM1",
          "Stop                Runtime error 100 (short read) reading port.dat as the port is opened",
          "Result              a door run here stops before the question"},
         1, "Runtime error 100\r\n", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        bbs.CopyTree(kExampleBbs);
        c.Break(bbs);
        auto before = Snapshot(bbs);
        DoorResult r = Check(bbs, c.Args);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, c.CheckExit) << r.Out << r.Err;
        ExpectLines(r.Out, c.Lines);
        EXPECT_EQ(r.Out.find("Runtime error " + std::to_string(c.RunExit) + "\r\n"), std::string::npos)
            << "the run-time's own report";
        EXPECT_TRUE(Snapshot(bbs) == before) << "the tree changed";

        // The run, with a yes and a key at every page.
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.FakeTime = kToday;
        Door door(setup);
        door.Send("y");
        for (int prompt = 1; door.WaitForOutput(kPrompt, prompt); ++prompt)
            door.Send("c");
        DoorResult run = door.Finish();
        ASSERT_FALSE(run.TimedOut) << Visible(run.Out);
        EXPECT_EQ(run.ExitCode, c.RunExit) << run.Err;
        EXPECT_NE(run.Out.find(c.RunShows), std::string::npos) << Visible(run.Out);
    }
}

// A node's dry run that waits for another node's lock on tavrix.cfg, on a
// terminal: the terminal keeps its mode while the check waits, and no status
// line is drawn.
TEST(EndToEndCheck, WaitsForALockAndLeavesTheTerminalAlone)
{
    BbsDir bbs;
    bbs.CopyTree(kExampleBbs);
    LockHolder other(bbs.Path("tavrix.cfg"), 3.0);
    ASSERT_TRUE(other.Locked());
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = {"--check", "NODE"};
    setup.Input = Console::Pty;
    setup.FakeTime = kToday;
    setup.TimeoutSeconds = 20;
    Door door(setup);
    ASSERT_TRUE(door.WaitForOutput("Waiting to access file 33")) << Visible(door.Output());
    termios now = door.PtySettings();
    EXPECT_EQ(now.c_lflag, door.PtySettingsAtStart().c_lflag);
    EXPECT_EQ(now.c_iflag, door.PtySettingsAtStart().c_iflag);
    EXPECT_EQ(now.c_oflag, door.PtySettingsAtStart().c_oflag);
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("switches          multi-node, share locks"), std::string::npos) << Visible(r.Out);
    EXPECT_NE(r.Out.find("Result              a door run here gets to the question and through the scan"),
              std::string::npos)
        << Visible(r.Out);
    EXPECT_EQ(r.Out.find("\x1b"), std::string::npos) << Visible(r.Out);
    EXPECT_FALSE(bbs.Exists("tavrix.dat"));
}
