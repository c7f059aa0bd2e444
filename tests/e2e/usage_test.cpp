// The words a sysop or a packager asks the door with: --help, --version,
// --check and --scans, as the first word only, spelt exactly so; any other
// first word that begins with -- is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

const std::string kVersionLine = std::string("Tavrix V 1.2 (") + TAVRIX_VERSION + ")\n";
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
        EXPECT_EQ(help.Out.find('\r'), std::string::npos) << "Linux text ends its lines in LF alone";
        for (const char* line : {
                 "\nUsage: tavrix [FPATHdir] [name.CFG] [FOSSIL | FOSSILU] [NODE | nNODE]\n",
                 "\n       tavrix --check [switches]\n",
                 "\n       tavrix --scans [NAME MM/DD/YYYY]\n",
                 "\n--check: 0 when a run would get through its scan, 1 when it would stop.\n",
                 "\n--scans lists each caller's last scan in the current directory's\n",
                 "\n  FPATHdir     the drop file's directory, e.g. FPATHC:\\BBS\\NODE1\n",
                 "\n  tavrix.dat   each caller's last scan, in the current directory (written)\n",
                 "\n  TAVRIX_LOG=FILE        each door run appends one line to FILE as it ends:\n",
                 "\n  TAVRIX_FOSSIL=0        INT 14h is a plain BIOS (unset: a FOSSIL driver)\n",
                 "\n  TAVRIX_CONSOLE=none    no local screen or keyboard (with TAVRIX_COM1=stdio)\n",
                 "\nExit status: 0 for every orderly end, the configuration messages included;\n",
                 "\n--scans: 0 when done, 1 when tavrix.dat is refused or cannot be read or\n",
             })
            EXPECT_NE(help.Out.find(line), std::string::npos) << line << Visible(help.Out);
        EXPECT_EQ(help.Out.find(kQuestion), std::string::npos);
        EXPECT_EQ(help.Out.find(".CFG File not found!"), std::string::npos);
        EXPECT_FALSE(bbs->Exists("tavrix.dat"));
    }
}

// Anywhere but first, or with one "-" (as no DOS switch begins either),
// each is a word that holds no switch: the door runs as without it.
TEST(EndToEndUsage, OtherwiseAnIgnoredWord)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"NODE", "--help"}, {"DOORSYS.CFG", "--version"}, {"-help"}, {"NODE", "--check"}, {"NODE", "--scans"},
             {"NODE", "--bogus"}, {"-x"}, {"-"}}) {
        SCOPED_TRACE(args.front());
        BbsDir bbs;
        bbs.CopyTree(kExampleBbs);
        DoorResult r = RunWith(bbs, args, "n");
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(true)));
    }
}

// A first word that begins with -- and is none of the door's own, in any
// spelling, is refused: the word and the usage on standard error, exit code
// 2, nothing read and nothing shown on the console.
TEST(EndToEndUsage, UnknownOptionsRefused)
{
    BbsDir empty;
    BbsDir tree;
    tree.CopyTree(kExampleBbs);
    for (const BbsDir* bbs : {&empty, &tree}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--chek"}, {"--bogus", "NODE"}, {"--"}, {"--HELP"}, {"--Version"}, {"--help=1"}, {"--CHECK"},
                 {"--check=1"}, {"--scan"}, {"--scans=1"}, {"---help"}, {"--\x9b" "2J\x7f"}}) {
            SCOPED_TRACE(std::string(bbs == &empty ? "no tavrix.cfg: " : "the example BBS: ") + Visible(args.front()));
            DoorResult r = RunWith(*bbs, args, "y");
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 2);
            EXPECT_EQ(r.Out, "");
            // A byte from 127 on is no word separator, as the bytes up to 32 are.
            std::string word = args.front() == "--\x9b" "2J\x7f" ? "--\\x9b2J\\x7f" : args.front();
            const std::string said = "tavrix: \"" + word +
                                     "\" is no option of the door's (--help, --version, --check, --scans); DOS "
                                     "switches never begin with --\n";
            EXPECT_EQ(Visible(r.Err.substr(0, said.size())), Visible(said));
            std::string usage = r.Err.substr(said.size());
            EXPECT_EQ(usage.rfind(kVersionLine, 0), 0u) << Visible(usage);
            EXPECT_NE(usage.find("\nUsage: tavrix [FPATHdir] [name.CFG] [FOSSIL | FOSSILU] [NODE | nNODE]\n"),
                      std::string::npos)
                << Visible(usage);
            EXPECT_EQ(usage.find('\r'), std::string::npos);
            EXPECT_FALSE(bbs->Exists("tavrix.dat"));
        }
    }
}
