// The words a sysop or a packager asks the door with: --help, --version
// and --check, as the first word only, spelt exactly so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

const std::string kVersionLine = std::string("Tavrix V 1.2 (") + TAVRIX_VERSION + ")\r\n";
const std::string kExampleBbs = std::string(TAVRIX_EXAMPLES) + "/bbs";

DoorResult RunWith(const BbsDir& bbs, const std::vector<std::string>& args, const std::string& keys = "")
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = args;
    setup.FakeTime = "@2026-11-15 12:00:05";
    return RunDoor(setup, keys);
}

} // namespace

// Nothing is read: in a directory without tavrix.cfg there is no
// configuration message, and in a whole BBS tree no question and no
// tavrix.dat.
TEST(EndToEndUsage, HelpAndVersionReadNothing)
{
    BbsDir empty;
    BbsDir tree;
    tree.CopyTree(kExampleBbs);
    for (const BbsDir* bbs : {&empty, &tree}) {
        SCOPED_TRACE(bbs == &empty ? "no tavrix.cfg" : "the example BBS");
        DoorResult version = RunWith(*bbs, {"--version"});
        ASSERT_FALSE(version.TimedOut);
        EXPECT_EQ(version.ExitCode, 0) << version.Err;
        EXPECT_EQ(Visible(version.Out), Visible(kVersionLine));
        EXPECT_EQ(version.Err, "");

        DoorResult help = RunWith(*bbs, {"--help", "NODE"});
        ASSERT_FALSE(help.TimedOut);
        EXPECT_EQ(help.ExitCode, 0) << help.Err;
        EXPECT_EQ(help.Err, "");
        EXPECT_EQ(help.Out.rfind(kVersionLine, 0), 0u) << Visible(help.Out);
        for (const char* line : {
                 "Usage: tavrix [FPATHdir] [name.CFG] [FOSSIL | FOSSILU] [NODE | nNODE]\r\n",
                 "       tavrix --check [switches]\r\n",
                 "--check: 0 when a run would get through its scan, 1 when it would stop.\r\n",
                 "  FPATHdir     the drop file's directory, e.g. FPATHC:\\BBS\\NODE1\r\n",
                 "  tavrix.dat   each caller's last scan, in the current directory (written)\r\n",
                 "  TAVRIX_FOSSIL=0        INT 14h is a plain BIOS (unset: a FOSSIL driver)\r\n",
                 "  TAVRIX_CONSOLE=none    no local screen or keyboard (with TAVRIX_COM1=stdio)\r\n",
                 "Exit status: 0 for every orderly end, the configuration messages included;\r\n",
             })
            EXPECT_NE(help.Out.find(line), std::string::npos) << line << Visible(help.Out);
        EXPECT_EQ(help.Out.find(kQuestion), std::string::npos);
        EXPECT_EQ(help.Out.find(".CFG File not found!"), std::string::npos);
        EXPECT_FALSE(bbs->Exists("tavrix.dat"));
    }
}

// Anywhere but first, or spelt otherwise, each is a word that holds no
// switch: the door runs as without it.
TEST(EndToEndUsage, OtherwiseAnIgnoredWord)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"NODE", "--help"}, {"DOORSYS.CFG", "--version"}, {"--HELP"}, {"--Version"}, {"-help"}, {"--help=1"},
             {"NODE", "--check"}, {"--CHECK"}, {"--check=1"}}) {
        SCOPED_TRACE(args.front());
        BbsDir bbs;
        bbs.CopyTree(kExampleBbs);
        DoorResult r = RunWith(bbs, args, "n");
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(true)));
    }
}
