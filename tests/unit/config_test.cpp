// The command line, the search for tavrix.cfg, the drop-file name and the
// configuration step with its three messages and exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "caller/dropfile.h"
#include "caller_fixture.h"
#include "door/config.h"
#include "dosfile/share.h"
#include "platform/hw/hostloop.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/reset.h"
#include "records/settings.h"

namespace {

using cfgtest::DosLines;

class ConfigTest : public cfgtest::DoorFilesTest {
protected:
    void SetUp() override
    {
        cfgtest::DoorFilesTest::SetUp();
        std::filesystem::create_directory(Dir / "empty");
        Path.Set((Dir / "empty").string());
        FossilSwitch = "";
        AreaListName = AreaSelection = "stale";
        SystemName = "stale";
    }

    void TearDown() override
    {
        if (Drop.mode != TextMode::Closed) Close(Drop);
        DoorResetForTest();
        SetCommandLine({});
        cfgtest::DoorFilesTest::TearDown();
    }

    static void SetCommandLine(const std::vector<std::string>& Words)
    {
        std::vector<char*> Argv = {const_cast<char*>("TAVRIX.EXE")};
        for (const std::string& W : Words) Argv.push_back(const_cast<char*>(W.c_str()));
        RuntimeStart(static_cast<int>(Argv.size()), Argv.data());
    }

    // The configuration step with these command-line words: the exit code
    // it ended the program with, or -1 when it returned.
    int Configure(const std::vector<std::string>& Words = {})
    {
        SetCommandLine(Words);
        return ExitCodeOf([&] { ReadConfiguration(Drop, CallerInfo); });
    }

    cfgtest::EnvSetting Path{"PATH"};
    cfgtest::EnvSetting DriveC{"TAVRIX_DRIVE_C"};
    TextFile Drop;
};

const std::vector<std::string> Dorinfo = {
    "FILE HEAVEN BBS", "JANE", "SYSOP", "COM2", "2400 BAUD,N,8,1", "0",
    "John", "Smith", "Springfield, IL", "1", "50", "45",
};

const std::vector<std::string> CurrUser = {
    "john smith", "50", "17", "217 555-1234", "Springfield, IL", "2", "2400",
    "N", "8", "1", "CONNECT 2400", "Main files menu", "45", "ANSI",
};

TEST_F(ConfigTest, CommandLineSwitches)
{
    WriteFile("node2.cfg", "DOOR.SYS\r\n");
    const std::string Dir78(78, 'D');
    struct Row {
        std::vector<std::string> Words;
        const char* DropFileDir;
        const char* NodeExtension;
        std::string Fossil;
        bool Multi;
        const char* ConfigPath;
    };
    const std::vector<Row> Rows = {
        {{"FPATHC:\\BBS\\NODE1"}, "C:\\BBS\\NODE1\\", "", "", false, "tavrix.cfg"},
        {{"FPATHC:\\BBS\\"}, "C:\\BBS\\", "", "", false, "tavrix.cfg"},
        {{"FPATH"}, "\\", "", "", false, "tavrix.cfg"},
        {{"fpathc:\\bbs"}, "C:\\BBS\\", "", "", false, "tavrix.cfg"},
        {{"FPATH" + Dir78}, "", "", "", false, "tavrix.cfg"},          // DropFileDir checked below
        {{"FOSSIL"}, "", "", "FOSSIL", false, "tavrix.cfg"},
        {{"fossil-u"}, "", "", "FOSSIL-U", false, "tavrix.cfg"},
        {{std::string(60, 'X') + "FOSSIL"}, "", "", std::string(60, 'X'), false, "tavrix.cfg"},
        {{"FOSSIL", "FOSSILU"}, "", "", "FOSSILU", false, "tavrix.cfg"},
        {{"NODE"}, "", "", "", true, "tavrix.cfg"},
        {{"2NODE"}, "", ".2", "", true, "tavrix.cfg"},
        {{"2node"}, "", ".2", "", true, "tavrix.cfg"},
        {{"NODE2"}, "", "", "", true, "tavrix.cfg"},
        {{"3NODE", "NODE"}, "", ".3", "", true, "tavrix.cfg"},
        {{"FOSSILNODE"}, "", "", "FOSSILNODE", false, "tavrix.cfg"},
        {{"node2.cfg"}, "", "", "", false, "NODE2.CFG"},
        {{"missing.cfg"}, "", "", "", false, ""},
        {{"/B", "PORT2", "-X"}, "", "", "", false, "tavrix.cfg"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Words[0]);
        CommandLine Line;
        Line.ConfigPath = "tavrix.cfg";
        FossilSwitch = "";
        MultiNode = false;
        for (const std::string& W : R.Words) EvaluateParameter(W, Line);
        if (R.Words[0] == "FPATH" + Dir78) {
            EXPECT_EQ(Line.DropFileDir.Std(), Dir78 + "\\");
        } else {
            EXPECT_EQ(Line.DropFileDir.Std(), R.DropFileDir);
        }
        EXPECT_EQ(Line.NodeExtension.Std(), R.NodeExtension);
        EXPECT_EQ(FossilSwitch.Std(), R.Fossil);
        EXPECT_EQ(MultiNode, R.Multi);
        EXPECT_EQ(Line.ConfigPath.Std(), R.ConfigPath);
    }

    // A directory of 79 characters or more has no room for the backslash.
    for (int Length : {79, 90}) {
        CommandLine Line;
        EvaluateParameter(Str255("FPATH" + std::string(static_cast<size_t>(Length), 'D')), Line);
        EXPECT_EQ(Line.DropFileDir.Std(), std::string(79, 'D'));
    }
}

TEST_F(ConfigTest, ConfigFileSearch)
{
    const std::string Bin1 = (Dir / "bin1").string();
    const std::string Bin2 = (Dir / "bin2").string();
    std::filesystem::create_directory(Bin1);
    WriteFile("bin2/tavrix.cfg", "x");
    Path.Set(Dir.string() + "/nowhere::" + Bin1 + ":" + Bin2);

    WriteFile("tavrix.cfg", "x");
    EXPECT_EQ(SearchConfigFile("tavrix.cfg").Std(), "tavrix.cfg");
    std::filesystem::remove(Dir / "tavrix.cfg");
    EXPECT_EQ(SearchConfigFile("tavrix.cfg").Std(), Bin2 + "\\tavrix.cfg");
    // A directory of that name is not the file.
    std::filesystem::create_directory(Dir / "tavrix.cfg");
    std::filesystem::create_directory(Dir / "bin1" / "tavrix.cfg");
    EXPECT_EQ(SearchConfigFile("tavrix.cfg").Std(), Bin2 + "\\tavrix.cfg");
    // The first PATH directory that has it wins.
    std::filesystem::remove(Dir / "bin1" / "tavrix.cfg");
    WriteFile("bin1/tavrix.cfg", "x");
    EXPECT_EQ(SearchConfigFile("tavrix.cfg").Std(), Bin1 + "\\tavrix.cfg");
    EXPECT_EQ(SearchConfigFile("NODE2.CFG").Std(), "");
}

TEST_F(ConfigTest, DropFileNames)
{
    for (const char* Name : {"DORINFO1.DEF", "DOOR.SYS", "CURRUSER.BBS", "CURRUSER.3", "PCB/CURRUSER.BBS", "DOOR32.SYS",
                             "NODE3/DOOR32.SYS", "CURRUSER/DOOR.SYS", "USERINFO.BBS", "USERINFO.3"})
        WriteFile(Name, "x");
    struct Row {
        const char* Line1;
        const char* NodeExtension;
        const char* Want;
    };
    const Row Rows[] = {
        {"DORINFO1.DEF", "", "DORINFO1.DEF"},
        {"DORINFO1.DEF", ".3", "DORINFO1.DEF"},
        {"DOOR.SYS", "", "DOOR.SYS"},
        {"DOOR.SYS", ".3", "DOOR.SYS"},
        {"CURRUSER", "", "CURRUSER.BBS"},
        {"CURRUSER", ".3", "CURRUSER.3"},
        {"PCB\\CURRUSER", "", "PCB\\CURRUSER.BBS"},
        {"CURRUSER.BBS", "", ""},
        {"CURRUSER", ".4", ""},
        {"NODE1\\DOOR.SYS", "", ""},
        {"DOOR32.SYS", "", "DOOR32.SYS"},
        {"DOOR32.SYS", ".3", "DOOR32.SYS"},
        {"NODE3\\DOOR32.SYS", ".3", "NODE3\\DOOR32.SYS"},
        {"DOOR32", "", ""},
        // The word of a kind with its own extension anywhere in the name
        // keeps the name as written, even where a CURRUSER directory chooses
        // the CURRUSER reader; a name of no known kind is completed as a
        // CURRUSER file's.
        {"CURRUSER\\DOOR.SYS", "", "CURRUSER\\DOOR.SYS"},
        {"CURRUSER\\DOOR.SYS", ".3", "CURRUSER\\DOOR.SYS"},
        {"USERINFO", "", "USERINFO.BBS"},
        {"USERINFO", ".3", "USERINFO.3"},
        {"", "", ""},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(std::string(R.Line1) + " with \"" + R.NodeExtension + "\"");
        EXPECT_EQ(DropFileNameFor(R.Line1, R.NodeExtension).Std(), R.Want);
    }
}

TEST_F(ConfigTest, ReadsBothFilesAndClosesThem)
{
    DriveC.Set(Dir.string());
    WriteFile("NODE1/DORINFO1.DEF", DosLines(Dorinfo));
    WriteFile("AREAS.LST", "1,Uploads,C:\\FILES\\UP,10\r\n");
    WriteFile("tavrix.cfg", DosLines({"dorinfo1.def", "AREAS.LST", "1,3,5", "File Heaven BBS", "line 5"}));
    EXPECT_EQ(Configure({"FPATHC:\\NODE1"}), -1);
    EXPECT_EQ(Screen, "");
    EXPECT_EQ(CallerInfo.Name.Std(), "JOHN SMITH");
    EXPECT_EQ(CallerInfo.PortSpeed, 2400);
    EXPECT_FALSE(CallerInfo.LocalMode);
    EXPECT_EQ(AreaListName.Std(), "AREAS.LST");
    EXPECT_EQ(AreaSelection.Std(), "1,3,5");
    EXPECT_EQ(SystemName.Std(), "File Heaven BBS");
    EXPECT_EQ(Drop.mode, TextMode::Closed);
    EXPECT_FALSE(MultiNode);
}

TEST_F(ConfigTest, ShortConfigAndLongSystemName)
{
    WriteFile("DOOR.SYS", "COM0:\r\n");
    WriteFile("AREAS.LST", "");
    WriteFile("tavrix.cfg", "DOOR.SYS\r\nAREAS.LST");
    EXPECT_EQ(Configure(), -1);
    EXPECT_EQ(AreaSelection.Std(), "");
    EXPECT_EQ(SystemName.Std(), "");
    EXPECT_TRUE(CallerInfo.LocalMode);

    WriteFile("tavrix.cfg", DosLines({"DOOR.SYS", "AREAS.LST", "", std::string(70, 'N')}));
    EXPECT_EQ(Configure(), -1);
    EXPECT_EQ(SystemName.Std(), std::string(60, 'N'));
}

TEST_F(ConfigTest, ConfigurationErrors)
{
    WriteFile("DOOR.SYS", "COM0:\r\n");
    WriteFile("USERINFO.BBS", "COM0:\r\n");
    WriteFile("AREAS.LST", "");
    struct Row {
        const char* What;
        std::vector<std::string> Words;
        std::string Config;     // empty: no tavrix.cfg at all
        int Code;
        std::string Text;
    };
    const std::vector<Row> Rows = {
        {"no tavrix.cfg", {}, "", 0, ".CFG File not found!\r\n"},
        {".CFG switch names no file", {"NODE2.CFG"}, DosLines({"DOOR.SYS", "AREAS.LST"}), 0, ".CFG File not found!\r\n"},
        {"no drop file", {}, DosLines({"DORINFO1.DEF", "AREAS.LST"}), 0, "Door file not found. Check your .CFG file\r\n"},
        {"extension written out", {}, DosLines({"USERINFO.BBS", "AREAS.LST"}), 0,
         "Door file not found. Check your .CFG file\r\n"},
        {"no area list", {}, DosLines({"DOOR.SYS", "AREAS.BBS"}), 0, "Check line 2 of .CFG file. Incorrect format!\r\n"},
        {"empty line 2", {}, DosLines({"DOOR.SYS", ""}), 0, "Check line 2 of .CFG file. Incorrect format!\r\n"},
        {"one line only", {}, DosLines({"DOOR.SYS"}), 0, "Check line 2 of .CFG file. Incorrect format!\r\n"},
        // Exists, but is of no known kind: never opened, so closing it fails.
        {"unknown kind", {}, DosLines({"USERINFO", "AREAS.LST", "7", "Other BBS"}), 103, "Runtime error 103\r\n"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.What);
        std::filesystem::remove(Dir / "tavrix.cfg");
        if (!R.Config.empty()) WriteFile("tavrix.cfg", R.Config);
        Screen.clear();
        auto Start = std::chrono::steady_clock::now();
        EXPECT_EQ(Configure(R.Words), R.Code);
        EXPECT_EQ(Screen, R.Text);
        if (R.Text == ".CFG File not found!\r\n") {
            EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(950));
        }
        if (R.Code == 103) {
            EXPECT_EQ(AreaListName.Std(), "AREAS.LST");
            EXPECT_EQ(AreaSelection.Std(), "7");
            EXPECT_EQ(SystemName.Std(), "Other BBS");
        }
        if (Drop.mode != TextMode::Closed) Close(Drop);
        DoorResetForTest();
    }
}

// How far the step came and what it had found when it ended the program,
// or when it returned.
TEST_F(ConfigTest, WhereEachStepEnds)
{
    WriteFile("DOOR.SYS", "COM0:\r\n50\r\n");
    WriteFile("BAD/DOOR.SYS", "COM0:\r\nfifty\r\n");
    WriteFile("USERINFO.BBS", "COM0:\r\n");
    WriteFile("AREAS.LST", "");
    struct Row {
        const char* What;
        std::vector<std::string> Words;
        std::string Config;  // empty: no tavrix.cfg at all
        int Code;
        ConfigStep Reached;
        const char* DropLine;
        const char* Tried;
        const char* Name;
        const char* AreaLine;
    };
    const std::vector<Row> Rows = {
        {"no tavrix.cfg", {}, "", 0, ConfigStep::Search, "", "", "", ""},
        {"no drop file", {"3NODE"}, DosLines({"curruser", "AREAS.LST"}), 0, ConfigStep::DropFile, "curruser",
         "CURRUSER.3", "", ""},
        {"a bad number", {"FPATHBAD"}, DosLines({"door.sys", "AREAS.LST"}), 106, ConfigStep::DropFile, "door.sys",
         "BAD\\DOOR.SYS", "BAD\\DOOR.SYS", ""},
        {"no area list", {}, DosLines({"DOOR.SYS", "AREAS.BBS"}), 0, ConfigStep::AreaList, "DOOR.SYS", "DOOR.SYS",
         "DOOR.SYS", "AREAS.BBS"},
        {"unknown kind", {}, DosLines({"USERINFO", "AREAS.LST"}), 103, ConfigStep::Release, "USERINFO",
         "USERINFO.BBS", "USERINFO.BBS", "AREAS.LST"},
        {"all read", {}, DosLines({"DOOR.SYS", "AREAS.LST"}), -1, ConfigStep::Done, "DOOR.SYS", "DOOR.SYS",
         "DOOR.SYS", "AREAS.LST"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.What);
        std::filesystem::remove(Dir / "tavrix.cfg");
        if (!R.Config.empty()) WriteFile("tavrix.cfg", R.Config);
        EXPECT_EQ(Configure(R.Words), R.Code);
        EXPECT_EQ(ConfigReached, R.Reached);
        EXPECT_EQ(CommandSettings.ConfigPath.Std(), R.Config.empty() ? "" : "tavrix.cfg");
        EXPECT_EQ(DropFileLine.Std(), R.DropLine);
        EXPECT_EQ(DropFileTried.Std(), R.Tried);
        EXPECT_EQ(DropFileName.Std(), R.Name);
        EXPECT_EQ(AreaListLine.Std(), R.AreaLine);
        if (Drop.mode != TextMode::Closed) Close(Drop);
        DoorResetForTest();
    }
}

TEST_F(ConfigTest, MultiNodeLocksAndReleasesBothFiles)
{
    WriteFile("CURRUSER.2", DosLines(CurrUser));
    WriteFile("AREAS.LST", "");
    WriteFile("tavrix.cfg", DosLines({"CURRUSER", "AREAS.LST", "", "File Heaven"}));
    // Another node holds the drop file for a while.
    pid_t Child = HoldLockElsewhere("CURRUSER.2", 1200);
    EXPECT_EQ(Configure({"2NODE"}), -1);
    AwaitChild(Child);
    EXPECT_TRUE(MultiNode);
    EXPECT_EQ(CallerInfo.Name.Std(), "JOHN SMITH");
    int Messages = CountOf(Screen, "Waiting to access file 33\r\n");
    EXPECT_GE(Messages, 1);
    EXPECT_LE(Messages, 3);
    EXPECT_EQ(OtherNodeLocks("tavrix.cfg"), DosOk);
    EXPECT_EQ(OtherNodeLocks("CURRUSER.2"), DosOk);
}

// While a node waits for its drop file, the configuration is free to the
// other nodes: its four lines were read under its lock, let go before the
// drop file's was tried. A drop file held past the tenth try ends the door
// after the nine lines, the configuration read whole.
TEST_F(ConfigTest, MultiNodeWaitForTheDropFileHoldsNoConfigurationLock)
{
    WriteFile("CURRUSER.2", DosLines(CurrUser));
    WriteFile("AREAS.LST", "");
    WriteFile("tavrix.cfg", DosLines({"CURRUSER", "AREAS.LST", "4", "File Heaven"}));
    struct Look {
        uint16_t Config;
        uint16_t Drop;
    };
    static std::vector<Look> Looks;
    Looks.clear();
    pid_t Child = HoldLockElsewhere("CURRUSER.2", 12000);
    for (int64_t At : {1, 100, 3000, 8999}) {
        HostTimerAt(PcClockMs() + At,
                    [](void*) { Looks.push_back({OtherNodeLocks("tavrix.cfg"), OtherNodeLocks("CURRUSER.2")}); },
                    nullptr);
    }
    int64_t Start = PcClockMs();
    EXPECT_EQ(Configure({"2NODE"}), 0);
    EXPECT_EQ(PcClockMs() - Start, 9000);
    AwaitChild(Child);
    std::string Nine;
    for (int I = 0; I < 9; ++I) Nine += "Waiting to access file 33\r\n";
    EXPECT_EQ(Screen, Nine);
    ASSERT_EQ(Looks.size(), 4u);
    for (const Look& L : Looks) {
        EXPECT_EQ(L.Config, DosOk);
        EXPECT_EQ(L.Drop, DosLockViolation);
    }
    EXPECT_EQ(ConfigReached, ConfigStep::DropFile);
    EXPECT_EQ(DropFileLine.Std(), "CURRUSER");
}

TEST_F(ConfigTest, MultiNodeEndAtLine2LeavesTheDropFileLocked)
{
    WriteFile("DOOR.SYS", "COM0:\r\n");
    WriteFile("tavrix.cfg", DosLines({"DOOR.SYS", "AREAS.LST"}));
    EXPECT_EQ(Configure({"NODE"}), 0);
    EXPECT_EQ(Screen, "Check line 2 of .CFG file. Incorrect format!\r\n");
    // The configuration's lock went once its lines were read; the program's
    // end, not the door, would release the drop file's.
    EXPECT_EQ(OtherNodeLocks("tavrix.cfg"), DosOk);
    EXPECT_EQ(OtherNodeLocks("DOOR.SYS"), DosLockViolation);
}

TEST_F(ConfigTest, MultiNodeLeavesAnEmptyConfigFileUnlocked)
{
    WriteFile("tavrix.cfg", "");
    // A lock on the empty file's first bytes would stop any lock of ours.
    pid_t Child = HoldLockElsewhere("tavrix.cfg", 1500);
    EXPECT_EQ(Configure({"NODE"}), 0);
    AwaitChild(Child);
    EXPECT_EQ(Screen, "Door file not found. Check your .CFG file\r\n");
}

}  // namespace
