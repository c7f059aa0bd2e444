// The door's files are files, end to end: a FIFO or a device where the BBS
// tree names a file ends the run at once as a missing file would, --check
// names it, and a file that takes long to read holds the door only until a
// stop signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kToday = "@2026-12-22 12:00:05";

// A local caller with one area, "files", whose listing is files.BBS.
void WriteBbs(const BbsDir& bbs)
{
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
    bbs.Write("DORINFO1.DEF", Dorinfo(Caller{}));
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,files"}));
    bbs.Write("files/files.BBS", DosLines({"ZIP.ZIP   1234  01/02/26  Old"}));
}

void MakeFifo(const BbsDir& bbs, const std::string& name)
{
    fs::remove(bbs.Path(name));
    ASSERT_EQ(mkfifo(bbs.Path(name).c_str(), 0644), 0);
}

void LinkToZero(const BbsDir& bbs, const std::string& name)
{
    fs::remove(bbs.Path(name));
    fs::create_symlink("/dev/zero", bbs.Path(name));
}

DoorSetup SetupIn(const BbsDir& bbs, std::vector<std::string> args = {})
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = std::move(args);
    setup.FakeTime = kToday;
    setup.TimeoutSeconds = 10;
    return setup;
}

// --check's report is Linux text: its lines end in LF.
void ExpectLines(const std::string& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\nin\n" << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << Visible(out);
}

struct NoFileCase {
    const char* Name;
    std::function<void(const BbsDir&)> Make;
    // The run: its exit code, how its output ends, and at most how long it takes.
    int RunExit;
    std::string RunEnds;
    double RunSeconds;
    // What --check says of it.
    std::vector<std::string> CheckLines;
};

const std::vector<NoFileCase>& NoFileCases()
{
    static const std::vector<NoFileCase> cases = {
        {"a listing that is a FIFO", [](const BbsDir& b) { MakeFifo(b, "files/files.BBS"); }, 2,
         TitleBytes(true, "Utilities") + "Runtime error 2\r\n", 1.0,
         {"    files.BBS       files/files.BBS: a FIFO, not a regular file",
          "    Stop            Runtime error 2 (file not found) at area 1 of areas.lst; the scan ends there",
          "    Change          replace the FIFO at files/files.BBS with the area's listing as a regular file (an empty "
          "one lists nothing)",
          "Result              a door run here gets to the question, and on a yes stops in the scan"}},
        {"a listing that is a link to /dev/zero", [](const BbsDir& b) { LinkToZero(b, "files/files.BBS"); }, 2,
         TitleBytes(true, "Utilities") + "Runtime error 2\r\n", 1.0,
         {"    files.BBS       files/files.BBS: a device, not a regular file",
          "    Stop            Runtime error 2 (file not found) at area 1 of areas.lst; the scan ends there",
          "    Change          replace the device at files/files.BBS with the area's listing as a regular file (an "
          "empty one lists nothing)"}},
        // The search passes over what is no file; the message comes with
        // its pause of a second.
        {"a tavrix.cfg that is a FIFO", [](const BbsDir& b) { MakeFifo(b, "tavrix.cfg"); }, 0,
         ".CFG File not found!\r\n", 1.9,
         {"Configuration       none found",
          "  passed over       tavrix.cfg (host tavrix.cfg): a FIFO, not a regular file",
          "Stop                \".CFG File not found!\"; the door ends with exit code 0",
          "Change              replace the FIFO at tavrix.cfg with the configuration as a regular file, or put "
          "tavrix.cfg in the current directory or in a directory of PATH, or name an existing file with a NAME.CFG "
          "switch",
          "Result              a door run here stops before the question"}},
        {"a drop file that is a FIFO", [](const BbsDir& b) { MakeFifo(b, "DORINFO1.DEF"); }, 0,
         "Door file not found. Check your .CFG file\r\n", 1.0,
         {"Drop file           DORINFO1.DEF: a FIFO, not a regular file",
          "Change              replace the FIFO at DORINFO1.DEF with the drop file as a regular file (the BBS writes "
          "it there for each caller), or correct line 1 of tavrix.cfg or the FPATH switch"}},
        {"an area list that is a link to /dev/zero", [](const BbsDir& b) { LinkToZero(b, "areas.lst"); }, 0,
         "Check line 2 of .CFG file. Incorrect format!\r\n", 1.0,
         {"Change              line 2 of tavrix.cfg names the area list file; \"areas.lst\" is a device, not a "
          "regular file: replace the device at areas.lst with the area list as a regular file"}},
        {"a tavrix.dat that is a FIFO", [](const BbsDir& b) { MakeFifo(b, "tavrix.dat"); }, 5,
         QuestionBytes(true) + "Runtime error 5\r\n", 1.0,
         {"tavrix.dat          tavrix.dat: a FIFO, not a regular file",
          "  Stop              Runtime error 5 (access denied) at the scan, which creates tavrix.dat",
          "  Change            remove or rename the FIFO at tavrix.dat; the scan then creates tavrix.dat"}},
    };
    return cases;
}

} // namespace

// Each run is refused the file at once, with the message or run-time error
// a missing file gives there, and never waits on it.
TEST(EndToEndFiles, ARunEndsAtOnceWhereAFileIsNoFile)
{
    for (const NoFileCase& c : NoFileCases()) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteBbs(bbs);
        c.Make(bbs);
        DoorResult r = RunDoor(SetupIn(bbs), "y");
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitCode, c.RunExit) << r.Err;
        ASSERT_GE(r.Out.size(), c.RunEnds.size()) << Visible(r.Out);
        EXPECT_EQ(Visible(r.Out.substr(r.Out.size() - c.RunEnds.size())), Visible(c.RunEnds));
        EXPECT_LT(r.Seconds, c.RunSeconds);
        EXPECT_EQ(r.Err, "");
    }
}

// --check names the file that is none, with its host path and what to
// change, and ends with 1 where the run stops; it waits on nothing.
TEST(EndToEndFiles, CheckNamesTheFileThatIsNoFile)
{
    for (const NoFileCase& c : NoFileCases()) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteBbs(bbs);
        c.Make(bbs);
        DoorSetup setup = SetupIn(bbs, {"--check"});
        setup.Input = Console::DevNull;
        DoorResult r = RunDoor(setup);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        ExpectLines(r.Out, c.CheckLines);
        EXPECT_LT(r.Seconds, c.RunSeconds);
    }
}

// A port.dat that is a FIFO is passed over by a run, which keeps the
// built-in port table: --check says so, with what to change, and no stop.
TEST(EndToEndFiles, CheckNamesAPortDatThatIsNoFile)
{
    BbsDir bbs;
    WriteBbs(bbs);
    Caller remote;
    remote.Port = "COM1";
    remote.Speed = "2400 BAUD,N,8,1";
    bbs.Write("DORINFO1.DEF", Dorinfo(remote));
    MakeFifo(bbs, "port.dat");
    DoorSetup setup = SetupIn(bbs, {"--check"});
    setup.Input = Console::DevNull;
    setup.Env = {{"TAVRIX_COM1", "listen:0"}};
    DoorResult r = RunDoor(setup);
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    ExpectLines(r.Out, {"  port table        0x3F8, IRQ 4, vector 0x0C (built in: port.dat is a FIFO, not a regular "
                        "file, which a run passes over)",
                        "  Change            replace the FIFO at port.dat with eight records of six bytes as a "
                        "regular file, or remove it",
                        "Result              a door run here gets to the question and through the scan"});
}

// A listing that takes minutes to read (a sparse terabyte with no line end,
// which the filter skips through buffer after buffer, showing nothing)
// holds the door only until SIGTERM or SIGHUP: it ends at once, in order,
// with exit code 0, and tavrix.dat, created empty at the scan's start, stays
// empty.
TEST(EndToEndFiles, AStopEndsARunReadingAHugeListing)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        BbsDir bbs;
        WriteBbs(bbs);
        ASSERT_EQ(truncate(bbs.Path("files/files.BBS").c_str(), 1LL << 40), 0) << "no sparse terabyte here";
        Door door(SetupIn(bbs));
        ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
        door.Send("y");
        // The scan has begun once tavrix.dat is there; the area's title
        // waits in the console's buffer, as the reading never waits.
        Clock::time_point asked = Clock::now();
        while (!bbs.Exists("tavrix.dat") && !door.Ended() && Clock::now() - asked < std::chrono::seconds(5))
            door.Poll(10);
        door.Poll(300);
        ASSERT_FALSE(door.Ended()) << Visible(door.Output());
        Clock::time_point sent = Clock::now();
        door.Kill(sig);
        DoorResult r = door.Finish();
        double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_LT(seconds, 1.0);
        EXPECT_EQ(r.Out.find("Runtime error"), std::string::npos) << Visible(r.Out);
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(bbs.Size("tavrix.dat"), 0);
    }
}
