// Start-up ends: the configuration messages and the run-time error reports,
// as a BBS sees them on the door's standard output and in its exit code.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

struct EndCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;
    std::vector<std::string> Args;
    std::vector<std::string> PathDirs; // inside the BBS directory, ahead of /usr/bin:/bin
    std::string Keys;
    std::string Out;
    int ExitCode;
    std::vector<std::string> Absent; // files the run must not create
};

void RunCases(const std::vector<EndCase>& cases,
              const std::vector<std::pair<std::string, std::string>>& env = {})
{
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        for (const auto& [path, bytes] : c.Files)
            bbs.Write(path, bytes);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        std::string path;
        for (const auto& d : c.PathDirs)
            path += bbs.Path(d) + ":";
        setup.Env = {{"PATH", path + "/usr/bin:/bin"}};
        setup.Env.insert(setup.Env.end(), env.begin(), env.end());
        // A fixed start well inside a clock minute keeps the status line
        // (and its cursor codes) out of the output.
        setup.FakeTime = "@2026-12-22 10:00:05";
        DoorResult r = RunDoor(setup, c.Keys);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(c.Out));
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        for (const auto& f : c.Absent)
            EXPECT_FALSE(bbs.Exists(f)) << f;
    }
}

const std::string kCfgMissing = ".CFG File not found!\r\n";
const std::string kDropMissing = "Door file not found. Check your .CFG file\r\n";
const std::string kAreasMissing = "Check line 2 of .CFG file. Incorrect format!\r\n";
const std::string kAreas = DosLines({"1,10,Utilities,utils"});

Caller Plain()
{
    Caller c;
    c.Ansi = false;
    return c;
}

} // namespace

TEST(EndToEndConfiguration, MessagesAndExitCodes)
{
    RunCases({
        {"no tavrix.cfg here or along PATH", {{"bin/readme.txt", "x"}}, {}, {"bin"}, "n",
         kCfgMissing, 0, {"tavrix.dat"}},
        {".CFG switch naming a missing file, tavrix.cfg present",
         {{"tavrix.cfg", Config("DORINFO1.DEF", "areas.lst")},
          {"DORINFO1.DEF", Dorinfo(Plain())},
          {"areas.lst", kAreas}},
         {"NODE7.CFG"}, {}, "n", kCfgMissing, 0, {"tavrix.dat"}},
        {"drop file missing",
         {{"tavrix.cfg", Config("DORINFO1.DEF", "areas.lst")}, {"areas.lst", kAreas}},
         {}, {}, "n", kDropMissing, 0, {"tavrix.dat"}},
        {"CURRUSER named with its extension gets a second one",
         {{"tavrix.cfg", Config("CURRUSER.BBS", "areas.lst")},
          {"CURRUSER.BBS", DosLines({"Pat Miller", "50"})},
          {"areas.lst", kAreas}},
         {}, {}, "n", kDropMissing, 0, {}},
        {"area list missing",
         {{"tavrix.cfg", Config("DORINFO1.DEF", "nosuch.lst")}, {"DORINFO1.DEF", Dorinfo(Plain())}},
         {}, {}, "n", kAreasMissing, 0, {"tavrix.dat"}},
        {"area list line empty",
         {{"tavrix.cfg", Config("DORINFO1.DEF", "")}, {"DORINFO1.DEF", Dorinfo(Plain())}},
         {}, {}, "n", kAreasMissing, 0, {}},
    });
}

// Found along PATH, the configuration is read and the door goes on to its
// question (the drop file and area list are looked up from the current
// directory, not from where the configuration was found).
TEST(EndToEndConfiguration, ConfigurationFoundAlongPath)
{
    RunCases({
        {"tavrix.cfg in the second PATH directory",
         {{"etc/tavrix.cfg", Config("dorinfo1.def", "areas.lst")},
          {"bin/tool", "x"},
          {"DORINFO1.DEF", Dorinfo(Plain())},
          {"areas.lst", kAreas}},
         {}, {"bin", "etc"}, "n", QuestionBytes(false), 0, {"tavrix.dat"}},
        {".CFG switch in lower case, file found along PATH",
         {{"etc/node2.cfg", Config("DOOR.SYS", "areas.lst")},
          {"DOOR.SYS", DoorSys("Mary Jones", "GR")},
          {"areas.lst", kAreas}},
         {"node2.cfg"}, {"etc"}, "n", QuestionBytes(true), 0, {"tavrix.dat"}},
        {"the current directory wins over PATH",
         {{"etc/tavrix.cfg", Config("NOSUCH.DEF", "areas.lst")},
          {"tavrix.cfg", Config("DORINFO1.DEF", "areas.lst")},
          {"DORINFO1.DEF", Dorinfo(Plain())},
          {"areas.lst", kAreas}},
         {}, {"etc"}, "n", QuestionBytes(false), 0, {}},
    });
}

// The switches that steer where the drop file is looked for: FPATH with a
// drive mapped by the host, and a node digit for a CURRUSER file.
TEST(EndToEndConfiguration, SwitchesChooseTheDropFile)
{
    const std::string currUser =
        DosLines({"Pat Miller", "50", "7", "555-0199", "Capital City", "0", "0", "N", "8", "1",
                  "CONNECT", "MAIN", "60", "ANSI"});
    BbsDir drive;
    drive.Write("NODE1/DORINFO1.DEF", Dorinfo(Plain()));
    std::vector<EndCase> cases = {
        {"FPATH on a mapped drive",
         {{"tavrix.cfg", Config("dorinfo1.def", "areas.lst")}, {"areas.lst", kAreas}},
         {"fpathd:\\node1"}, {}, "n", QuestionBytes(false), 0, {}},
        {"node digit names CURRUSER.3",
         {{"tavrix.cfg", Config("CURRUSER", "areas.lst")},
          {"CURRUSER.3", currUser},
          {"areas.lst", kAreas}},
         {"3node"}, {}, "n", QuestionBytes(true), 0, {}},
        {"NODE without a digit names CURRUSER.BBS",
         {{"tavrix.cfg", Config("CURRUSER", "areas.lst")},
          {"CURRUSER.3", currUser},
          {"areas.lst", kAreas}},
         {"NODE3"}, {}, "n", kDropMissing, 0, {}},
    };
    RunCases(cases, {{"TAVRIX_DRIVE_D", drive.Path()}});
}

TEST(EndToEndConfiguration, RunTimeErrors)
{
    std::string dorinfo = DosLines({"Test BBS", "SYSOP", "ONE", "COM0", "0 BAUD,N,8,1", "0", "John",
                                    "Smith", "Springfield", "0", "high", "60"});
    RunCases({
        {"drop file of no known kind: closing it fails",
         {{"tavrix.cfg", Config("USERINFO", "areas.lst")},
          {"USERINFO.BBS", DosLines({"Pat Miller"})},
          {"areas.lst", kAreas}},
         {}, {}, "n", "Runtime error 103\r\n", 103, {"tavrix.dat"}},
        {"DORINFO1.DEF security line not a number",
         {{"tavrix.cfg", Config("DORINFO1.DEF", "areas.lst")},
          {"DORINFO1.DEF", dorinfo},
          {"areas.lst", kAreas}},
         {}, {}, "n", "Runtime error 106\r\n", 106, {"tavrix.dat"}},
        {"DOOR.SYS speed line not a number",
         {{"tavrix.cfg", Config("DOOR.SYS", "areas.lst")},
          {"DOOR.SYS", DosLines({"COM0:", "fast", "8"})},
          {"areas.lst", kAreas}},
         {}, {}, "n", "Runtime error 106\r\n", 106, {}},
    });
}

// The listing of a shown area is missing: the title has gone out, the door
// ends with the DOS error (2 for the file, 3 when its directory is missing
// too), and the last-scan file it created stays empty.
TEST(EndToEndConfiguration, MissingListingAfterYes)
{
    struct Case {
        const char* Name;
        bool DirExists;
        int Error;
    };
    for (const Case& c : std::vector<Case>{{"file missing", true, 2}, {"directory missing", false, 3}}) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
        bbs.Write("DORINFO1.DEF", Dorinfo(Plain()));
        bbs.Write("areas.lst", kAreas);
        if (c.DirExists)
            bbs.Write("utils/files.bak", "");
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.FakeTime = "@2026-12-22 10:00:05";
        DoorResult r = RunDoor(setup, "y");
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        std::string report = "Runtime error " + std::to_string(c.Error) + "\r\n";
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(false) + "Utilities\r\n" + report));
        EXPECT_EQ(r.ExitCode, c.Error) << r.Err;
        EXPECT_EQ(bbs.Size("tavrix.dat"), 0);
    }
}

// The pause after the missing-configuration message is part of what the
// sysop sees: the message stays on screen for a second.
TEST(EndToEndConfiguration, MissingConfigurationPausesOneSecond)
{
    BbsDir bbs;
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    DoorResult r = RunDoor(setup);
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(Visible(r.Out), Visible(kCfgMissing));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_GE(r.Seconds, 0.95);
    EXPECT_LT(r.Seconds, 5.0);
}
