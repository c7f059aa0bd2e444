// What a sysop's dry run asks of the files, creating and changing nothing:
// a text file's line ends and byte-order mark, what a create would answer,
// a link that leads to nothing; and how its report comes out: LF-ended
// lines, text from the files with every byte visible.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door/textlook.h"
#include "door/visible.h"
#include "platform/dos/dos.h"
#include "platform/rtl/textfile.h"
#include "support/tempdir.h"

namespace {

class DryRunFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work_.Enter("tavrix-dryrun-"));
        dir_ = work_.Path();
        DosForgetHostNames();
    }
    void TearDown() override
    {
        ASSERT_TRUE(work_.Leave());
        DosForgetHostNames();
    }
    void Put(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

    testsupport::WorkDir work_;
    std::string dir_;
};

// Lines as a Linux editor counts them, those that end in LF with no CR
// before it and the first of them, and the UTF-8 mark at the start only.
TEST_F(DryRunFiles, LineEndsAndByteOrderMark)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Mark;
        int32_t Lines, LfOnly, FirstLfOnly;
    };
    const std::vector<Case> cases = {
        {"empty", "", false, 0, 0, 0},
        {"DOS lines", "ONE\r\nTWO\r\n", false, 2, 0, 0},
        {"Linux lines", "ONE\nTWO\nTHREE\n", false, 3, 3, 1},
        {"one Linux line among DOS ones", "ONE\r\nTWO\nTHREE\r\nFOUR\n", false, 4, 2, 2},
        {"a last line with no end", "ONE\r\nTWO", false, 2, 0, 0},
        {"a CR alone, then CR LF", "ONE\rTWO\r\r\n", false, 1, 0, 0},
        {"an LF after an empty DOS line", "ONE\r\n\n", false, 2, 1, 2},
        {"the mark", "\xef\xbb\xbfONE\r\n", true, 1, 0, 0},
        {"the mark alone", "\xef\xbb\xbf", true, 1, 0, 0},
        {"two bytes of the mark", "\xef\xbbONE\r\n", false, 1, 0, 0},
        {"the mark after the start", "ONE\r\n\xef\xbb\xbf\r\n", false, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Put("Files.BBS", c.Bytes);
        TextFileLook look = LookAtTextFile("FILES.BBS");
        EXPECT_TRUE(look.Read);
        EXPECT_EQ(look.ByteOrderMark, c.Mark);
        EXPECT_EQ(look.Lines, c.Lines);
        EXPECT_EQ(look.LfOnlyLines, c.LfOnly);
        EXPECT_EQ(look.FirstLfOnly, c.FirstLfOnly);
    }
    // Far past one read of the look's buffer, the count goes on.
    std::string many;
    for (int n = 0; n < 30000; ++n) many += n == 20000 ? "LINUX LINE\n" : "A DOS LINE OF A LISTING\r\n";
    Put("Files.BBS", many);
    TextFileLook look = LookAtTextFile("FILES.BBS");
    EXPECT_EQ(look.Lines, 30000);
    EXPECT_EQ(look.LfOnlyLines, 1);
    EXPECT_EQ(look.FirstLfOnly, 20001);

    EXPECT_FALSE(LookAtTextFile("NONE.BBS").Read);
    mkdir("Dir.BBS", 0755);
    EXPECT_FALSE(LookAtTextFile("DIR.BBS").Read);
}

// A create's answer, asked of the host: a missing directory on the way is
// path not found; a link to nothing leads where it points (file not found
// when that directory is missing), a loop of links is refused; a directory the user may not write is
// access denied (run as nobody only, since root writes anywhere); nothing
// is ever created.
TEST_F(DryRunFiles, WhatACreateWouldAnswer)
{
    mkdir("Sub", 0755);
    symlink("gone/tavrix.dat", "dangling.dat");
    symlink("made.dat", "ahead.dat");
    symlink("loop.dat", "loop.dat");
    unsetenv("TAVRIX_DRIVE_Q");
    struct Case {
        const char* Name;
        uint16_t Answer;
    };
    for (const Case& c : std::vector<Case>{
             {"tavrix.dat", DosOk},
             {"SUB\\TAVRIX.DAT", DosOk},
             {"NOSUCH\\TAVRIX.DAT", DosPathNotFound},
             {"Q:\\TAVRIX.DAT", DosPathNotFound},
             {"dangling.dat", DosFileNotFound},
             {"ahead.dat", DosOk},
             {"loop.dat", DosAccessDenied},
             {"", DosFileNotFound},
         }) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DosCreateAnswer(c.Name), c.Answer);
        uint16_t handle = 0;
        EXPECT_NE(DosOpen(c.Name, DosOpenRead, handle), DosOk) << "created";
    }
    EXPECT_EQ(DosEntryOf("dangling.dat"), DosEntry::BrokenLink);
    EXPECT_EQ(DosEntryOf("ahead.dat"), DosEntry::BrokenLink);
    EXPECT_EQ(DosEntryOf("loop.dat"), DosEntry::BrokenLink);
    EXPECT_EQ(DosEntryOf("none.dat"), DosEntry::None);
    EXPECT_EQ(DosEntryOf("SUB"), DosEntry::Directory);

    // What the run's own create says, beside the look.
    uint16_t handle = 0;
    EXPECT_EQ(DosOpenOrCreate("dangling.dat", handle), DosFileNotFound);
    EXPECT_EQ(DosOpenOrCreate("NOSUCH\\TAVRIX.DAT", handle), DosPathNotFound);
    EXPECT_EQ(DosOpenOrCreate("loop.dat", handle), DosAccessDenied);

    if (geteuid() == 0) {
        // As nobody, in a child: the directory is root's.
        chmod(dir_.c_str(), 0755);
        pid_t child = fork();
        if (child == 0) {
            bool ok = setgid(65534) == 0 && setuid(65534) == 0 && DosCreateAnswer("tavrix.dat") == DosAccessDenied &&
                      DosCreateAnswer("SUB\\TAVRIX.DAT") == DosAccessDenied;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "access denied as nobody";
    }
}

// After WriteLfLineEnds a DOS file's WriteLn and WriteLnInPlace end lines
// in LF alone, the long way too; Write is as ever, and a new Assign brings
// CR LF back.
TEST_F(DryRunFiles, LfLineEndsForLinuxText)
{
    TextFile f;
    Assign(f, "report.txt");
    Rewrite(f);
    WriteLfLineEnds(f);
    WriteLn(f, "Result");
    Write(f, "a\r\n");
    WriteLn(f, std::string(600, 'x'));
    char line[8] = {'S', 'h', 'o', 'w', 'n'};
    WriteLnInPlace(f, line, 5);
    WriteLn(f);
    Close(f);
    std::ifstream in("report.txt", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "Result\na\r\n" + std::string(600, 'x') + "\nShown\n\n");

    Assign(f, "again.txt");
    Rewrite(f);
    WriteLn(f, "DOS");
    Close(f);
    std::ifstream again("again.txt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "DOS\r\n");
}

// A name or title in a report's column: every byte that is no printable
// ASCII shown as QuotedVisible shows it, '"' and '\' as they are.
TEST(ShownVisible, EveryByteOfATextInAColumn)
{
    struct Case {
        std::string Text;
        std::string Shown;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"General Utilities", "General Utilities"},
             {"UTILS\\ \"NEW\"", "UTILS\\ \"NEW\""},
             {"NODE1/DORINFO1.DEF ", "NODE1/DORINFO1.DEF "},
             {"\a\b\t\n\v\f\r\x1b", R"(\a\b\t\n\v\f\r\e)"},
             {std::string("\0\x01\x1a\x1f", 4), R"(\x00\x01\x1a\x1f)"},
             {"\xef\xbb\xbf" "DORINFO1.DEF", R"(\xef\xbb\xbfDORINFO1.DEF)"},
             {"~\x7f\x80\x9b\xff", R"(~\x7f\x80\x9b\xff)"},
             {"\x1b]0;TITLE\a", R"(\e]0;TITLE\a)"},
         }) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(ShownVisible(c.Text), c.Shown);
    }
}

}  // namespace
