// tavrix --scans end to end: the last-scan dates of tavrix.dat listed and
// set from the command line, as a scan reads and writes them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Three callers: one with a name that holds an escape sequence, a C1 byte
// and a blank at its end.
const std::string kAlice = LastScanBytes(2026, 1, 2, "ALICE");
const std::string kJohn = LastScanBytes(2026, 12, 22, "JOHN SMITH");
const std::string kEve = LastScanBytes(1995, 7, 4, "EVE\x1b[2J\x9b ");
const std::string kThree = kAlice + kJohn + kEve;

DoorResult Scans(const BbsDir& bbs, const std::vector<std::string>& words,
                 const std::vector<std::string>& wrapper = {})
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = {"--scans"};
    setup.Args.insert(setup.Args.end(), words.begin(), words.end());
    setup.Wrapper = wrapper;
    return RunDoor(setup);
}

const std::string kUsage = "tavrix: usage: tavrix --scans [NAME MM/DD/YYYY]\n";

} // namespace

// Every record in file order, date and name, the name quoted with its
// control bytes and blanks visible; then the count. Nothing is written.
TEST(EndToEndScans, ListsEveryRecord)
{
    BbsDir bbs;
    bbs.Write("tavrix.dat", kThree);
    DoorResult r = Scans(bbs, {});
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Visible(r.Out), Visible("01/02/2026  \"ALICE\"\n"
                                      "12/22/2026  \"JOHN SMITH\"\n"
                                      "07/04/1995  \"EVE\\e[2J\\x9b \"\n"
                                      "3 records in tavrix.dat\n"));
    EXPECT_TRUE(bbs.Read("tavrix.dat") == kThree);

    BbsDir one;
    one.Write("tavrix.dat", kJohn);
    r = Scans(one, {});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "12/22/2026  \"JOHN SMITH\"\n1 record in tavrix.dat\n");
}

// A caller in the file gets the date in his record, in place; a caller not
// in it is appended as a scan appends one. The name is upper-cased a to z
// only and cut to 40 characters, as the door stores it; the words between
// --scans and the date are one name.
TEST(EndToEndScans, SetsOrAddsACallersDate)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Words;
        std::string After;
        std::string Said;
    };
    const std::string longName = "Bartholomew Maximilian Fitzwilliam-Vanderbilt";
    for (const Case& c : std::vector<Case>{
             {"first record", {"alice", "03/15/2027"}, LastScanBytes(2027, 3, 15, "ALICE") + kJohn + kEve,
              "\"ALICE\": last scan 01/02/2026, set to 03/15/2027\n"},
             {"last record, quoted name with its blank", {"eve\x1b[2j\x9b ", "1/1/2000"},
              kAlice + kJohn + LastScanBytes(2000, 1, 1, "EVE\x1b[2J\x9b "),
              "\"EVE\\e[2J\\x9b \": last scan 07/04/1995, set to 01/01/2000\n"},
             {"two words", {"John", "Smith", "12/31/2026"}, kAlice + LastScanBytes(2026, 12, 31, "JOHN SMITH") + kEve,
              "\"JOHN SMITH\": last scan 12/22/2026, set to 12/31/2026\n"},
             {"a new caller, 29 February of a leap year", {"New Caller", "2/29/2028"},
              kThree + LastScanBytes(2028, 2, 29, "NEW CALLER"),
              "\"NEW CALLER\": not in tavrix.dat, added at its end with last scan 02/29/2028\n"},
             {"a name cut to 40", {longName, "06/01/2026"},
              kThree + LastScanBytes(2026, 6, 1, "BARTHOLOMEW MAXIMILIAN FITZWILLIAM-VANDE"),
              "\"BARTHOLOMEW MAXIMILIAN FITZWILLIAM-VANDE\": not in tavrix.dat, added at its end with last scan "
              "06/01/2026\n"},
             {"the highest year", {"alice", "12/31/65535"}, LastScanBytes(65535, 12, 31, "ALICE") + kJohn + kEve,
              "\"ALICE\": last scan 01/02/2026, set to 12/31/65535\n"},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        bbs.Write("tavrix.dat", kThree);
        DoorResult r = Scans(bbs, c.Words);
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(Visible(r.Out), Visible(c.Said));
        EXPECT_EQ(Visible(bbs.Read("tavrix.dat")), Visible(c.After));
    }
}

// The date a tool sets is the one a door run then lists from.
TEST(EndToEndScans, ADoorRunListsFromTheDateSet)
{
    BbsDir bbs;
    Caller c;
    c.Ansi = false;
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils"}));
    bbs.Write("utils/files.BBS", DosLines({"A.ZIP  03/09/26  Before", "B.ZIP  03/10/26  On the day",
                                           "C.ZIP  04/01/26  After"}));
    DoorResult set = Scans(bbs, {"john smith", "03/10/2026"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;

    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.FakeTime = "@2026-12-22 10:00:05";
    Door door(setup);
    ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
    door.Send("y");
    ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
    door.Send("c");
    DoorResult r = door.Finish();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::string shown = r.Out.substr(0, r.Out.find("Test BBS"));
    EXPECT_EQ(Visible(shown), Visible(QuestionBytes(false) + "Utilities\r\n" + "  B.ZIP  03/10/26  On the day\r\n" +
                                      "  C.ZIP  04/01/26  After\r\n"));
    EXPECT_EQ(Visible(bbs.Read("tavrix.dat")), Visible(LastScanBytes(2026, 12, 22, "JOHN SMITH")));
}

// Words that do not fit: exit code 2, what is wrong and the usage on
// standard error, the file untouched.
TEST(EndToEndScans, WordsThatDoNotFit)
{
    struct Case {
        std::vector<std::string> Words;
        std::string Why;
    };
    for (const Case& c : std::vector<Case>{
             {{"alice", "13/01/2027"}, "\"13/01/2027\": a month is 1 to 12"},
             {{"alice", "0/01/2027"}, "\"0/01/2027\": a month is 1 to 12"},
             {{"alice", "02/30/2028"}, "\"02/30/2028\": February 2028 has the days 1 to 29"},
             {{"alice", "02/29/2027"}, "\"02/29/2027\": February 2027 has the days 1 to 28"},
             {{"alice", "02/29/2100"}, "\"02/29/2100\": February 2100 has the days 1 to 28"},
             {{"alice", "04/31/2027"}, "\"04/31/2027\": April 2027 has the days 1 to 30"},
             {{"alice", "04/00/2027"}, "\"04/00/2027\": April 2027 has the days 1 to 30"},
             {{"alice", "1/2/27"}, "\"1/2/27\": the year in full, four digits, as in 2027"},
             {{"alice", "01/02/65536"}, "\"01/02/65536\": the record holds the years 0 to 65535"},
             {{"alice", "01/02/123456"}, "\"01/02/123456\": no date of the form MM/DD/YYYY"},
             {{"alice", "01-02-2027"}, "\"01-02-2027\": no date of the form MM/DD/YYYY"},
             {{"alice", "+1/02/2027"}, "\"+1/02/2027\": no date of the form MM/DD/YYYY"},
             {{"alice", "001/02/2027"}, "\"001/02/2027\": no date of the form MM/DD/YYYY"},
             {{"alice", "01/02/2027/"}, "\"01/02/2027/\": no date of the form MM/DD/YYYY"},
             {{"alice", "today"}, "\"today\": no date of the form MM/DD/YYYY"},
             {{"alice"}, "a caller's name needs a date after it, MM/DD/YYYY"},
         }) {
        SCOPED_TRACE(c.Words.back());
        BbsDir bbs;
        bbs.Write("tavrix.dat", kThree);
        DoorResult r = Scans(bbs, c.Words);
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(Visible(r.Err), Visible("tavrix: --scans: " + c.Why + "\n" + kUsage));
        EXPECT_TRUE(bbs.Read("tavrix.dat") == kThree);
    }
}

// A file whose length is no whole number of records is refused, listed or
// set, with the fix; the file stays as it is.
TEST(EndToEndScans, FileOfNoWholeRecordsRefused)
{
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{}, {"alice", "01/01/2027"}}) {
        SCOPED_TRACE(words.empty() ? "list" : "set");
        BbsDir bbs;
        const std::string seventy = kJohn + "abc";
        bbs.Write("tavrix.dat", seventy);
        DoorResult r = Scans(bbs, words);
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "tavrix: tavrix.dat is 70 bytes: 1 whole record of 67 bytes and 3 bytes more, on which a "
                         "scan stops with run-time error 100. Restore it from a backup, or keep the whole records with: "
                         "truncate -s 67 tavrix.dat\n");
        EXPECT_TRUE(bbs.Read("tavrix.dat") == seventy);
    }
}

// No tavrix.dat: the list says so and creates none, exit code 0 (no caller
// has scanned here yet); setting a date creates it, as a first scan does.
// Something other than a file in its place is refused.
TEST(EndToEndScans, NoFileOrNoneThatIsAFile)
{
    BbsDir bbs;
    DoorResult r = Scans(bbs, {});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, "0 records: there is no tavrix.dat in the current directory; a door run's first scan creates it\n");
    EXPECT_FALSE(bbs.Exists("tavrix.dat"));

    r = Scans(bbs, {"Sysop", "12/01/2026"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, "\"SYSOP\": tavrix.dat created, with this caller's last scan 12/01/2026\n");
    EXPECT_EQ(Visible(bbs.Read("tavrix.dat")), Visible(LastScanBytes(2026, 12, 1, "SYSOP")));

    BbsDir dir;
    fs::create_directory(dir.Path("tavrix.dat"));
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{}, {"alice", "01/01/2027"}}) {
        SCOPED_TRACE(words.empty() ? "list" : "set");
        r = Scans(dir, words);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "tavrix: tavrix.dat in the current directory is no file (DOS error 5): remove or rename "
                         "what stands there\n");
        EXPECT_TRUE(fs::is_directory(dir.Path("tavrix.dat")));
    }
}

// As nobody, with root's tavrix.dat that nobody may only read: the list
// works, a date is refused with the file as it was; in a directory nobody
// may not write, no file is created.
TEST(EndToEndScans, FileTheUserMayNotWrite)
{
    if (std::string why = Missing(kSetpriv); !why.empty())
        GTEST_SKIP() << why;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the door as nobody";
    const std::vector<std::string> nobody = {kSetpriv.Path, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    BbsDir bbs;
    ASSERT_EQ(chmod(bbs.Path().c_str(), 0755), 0);
    bbs.Write("tavrix.dat", kJohn);
    ASSERT_EQ(chmod(bbs.Path("tavrix.dat").c_str(), 0644), 0);

    DoorResult r = Scans(bbs, {}, nobody);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "12/22/2026  \"JOHN SMITH\"\n1 record in tavrix.dat\n");

    r = Scans(bbs, {"john smith", "01/01/2027"}, nobody);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tavrix: tavrix.dat cannot be written (DOS error 5): run --scans as a user who may write it; the "
                     "file is as it was\n");
    EXPECT_TRUE(bbs.Read("tavrix.dat") == kJohn);

    BbsDir empty;
    ASSERT_EQ(chmod(empty.Path().c_str(), 0755), 0);
    r = Scans(empty, {"john smith", "01/01/2027"}, nobody);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tavrix: creating tavrix.dat: access denied (run-time error 5)\n");
    EXPECT_FALSE(empty.Exists("tavrix.dat"));
}
