// Tests of the last-scan file tavrix.dat: lookup, default record, write-back.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scan/lastscan.h"
#include "scan_fixture.h"

using scantest::RecordBytes;

namespace {

// Checks how the last-scan date of each caller is kept in tavrix.dat, by writing the file byte for
// byte, running the code and comparing the whole file afterwards. A run has two halves:
// LoadLastScan finds the caller's record or makes up a default, then SaveLastScan writes the new
// date. SaveLastScan is given no name, so it depends on the LoadLastScan before it. Program ends
// arrive here as ProgramHalted, because the fixture traps them, and the tests read the exit code
// from it. The last tests bring in real conditions: competing processes, a full disk and a file
// that refuses writers.
class LastScanTest : public scantest::ScratchDir {};

TEST_F(LastScanTest, RecordImageIsLittleEndianWithLengthPrefixedName)
{
    LastScanRecord R{};
    R.Year = 1995;
    R.Month = 3;
    R.Day = 15;
    R.CallerName = "JOHN DOE";
    // Comparing LastScanRecordSize bytes with the hand-built 67 also pins the size: 6 bytes of
    // date, 1 of length and 60 of name.
    uint8_t Image[LastScanRecordSize];
    EncodeLastScan(R, Image);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Image), LastScanRecordSize), RecordBytes("JOHN DOE", 1995, 3, 15));

    // Bytes past the name are not significant; a length past 60 is cut.
    std::string Stored = RecordBytes("JO", 0x1234, 0xFFFF, 1);
    // The name starts at offset 7, so "JO" fills 7 and 8 and the junk starts at 9. Decoding must
    // stop after two characters; a reader that ignored the length would return "JOHNXYZ".
    Stored.replace(9, 5, "HNXYZ");
    LastScanRecord D{};
    DecodeLastScan(reinterpret_cast<const uint8_t*>(Stored.data()), D);
    EXPECT_EQ(D.Year, 0x1234);
    // A month of 0xFFFF comes back unchanged: decoding does not check that the words form a real
    // date.
    EXPECT_EQ(D.Month, 0xFFFF);
    EXPECT_EQ(D.Day, 1);
    EXPECT_EQ(D.CallerName, "JO");
    // Offset 6 is the length byte. The name field has room for 60 characters, so a length of 200
    // taken at its word would run past the end of the 67-byte record.
    Stored[6] = static_cast<char>(200);
    DecodeLastScan(reinterpret_cast<const uint8_t*>(Stored.data()), D);
    EXPECT_EQ(D.CallerName.Length(), 60);
}

// One run of load and save. The Today fields are given to both calls, the Want fields are the date
// the load must return, and After is the complete file once the save is done.
struct LookupCase {
    const char* What;
    std::optional<std::string> Before;   // no value: no tavrix.dat
    const char* Name;
    uint16_t TodayYear, TodayMonth, TodayDay;
    uint16_t WantYear, WantMonth, WantDay;
    std::string After;
};

TEST_F(LastScanTest, LookupAndWriteBack)
{
    const std::string Ann = RecordBytes("ANN", 2020, 1, 2);
    std::string JoTail = RecordBytes("JO", 2019, 7, 8);
    JoTail.replace(9, 5, "HNXYZ");
    std::string Damaged = RecordBytes("JOHN", 2019, 7, 8);
    // With 200 in the length byte this name decodes as 60 characters, "JOHN" and 56 zeros, which
    // is not equal to "JOHN". The record still takes up 67 bytes, so the new one is expected at
    // offset 67 with the damaged one left as it was.
    Damaged[6] = static_cast<char>(200);
    // The default is today with 1 taken from the year and no calendar check: 29 February 1996
    // gives 29 February 1995. The stray "xyz" is harmless here because the match comes in the
    // first record and the search ends before reaching it; PartialRecordIsReadError has the
    // opposite case.
    const std::vector<LookupCase> Cases = {
        {"missing file: created, default a year back", std::nullopt, "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("JOHN", 2026, 12, 22)},
        {"empty file: like a missing one", std::string(), "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("JOHN", 2026, 12, 22)},
        {"found last: rewritten in place", Ann + RecordBytes("JOHN", 2024, 5, 6), "JOHN", 2026, 12, 22, 2024, 5, 6,
         Ann + RecordBytes("JOHN", 2026, 12, 22)},
        {"found first of two", RecordBytes("JOHN", 2021, 3, 4) + Ann, "JOHN", 2026, 12, 22, 2021, 3, 4,
         RecordBytes("JOHN", 2026, 12, 22) + Ann},
        {"case differs: a record of its own", RecordBytes("John", 2024, 5, 6), "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("John", 2024, 5, 6) + RecordBytes("JOHN", 2026, 12, 22)},
        {"trailing space differs", RecordBytes("JOHN ", 2024, 5, 6), "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("JOHN ", 2024, 5, 6) + RecordBytes("JOHN", 2026, 12, 22)},
        {"empty name appended", Ann, "", 2026, 12, 22, 2025, 12, 22, Ann + RecordBytes("", 2026, 12, 22)},
        {"empty name found", Ann + RecordBytes("", 2021, 2, 3), "", 2026, 12, 22, 2021, 2, 3,
         Ann + RecordBytes("", 2026, 12, 22)},
        {"same name twice: only the first", RecordBytes("JOHN", 2021, 1, 1) + RecordBytes("JOHN", 2022, 2, 2), "JOHN",
         2026, 12, 22, 2021, 1, 1, RecordBytes("JOHN", 2026, 12, 22) + RecordBytes("JOHN", 2022, 2, 2)},
        {"29 February: default kept as plain numbers", std::nullopt, "JOHN", 1996, 2, 29, 1995, 2, 29,
         RecordBytes("JOHN", 1996, 2, 29)},
        {"name tail ignored", JoTail, "JO", 2026, 12, 22, 2019, 7, 8, RecordBytes("JO", 2026, 12, 22)},
        {"damaged length byte never matches", Damaged, "JOHN", 2026, 12, 22, 2025, 12, 22,
         Damaged + RecordBytes("JOHN", 2026, 12, 22)},
        {"stray bytes after the caller's record are not read", RecordBytes("JOHN", 2024, 5, 6) + "xyz", "JOHN", 2026,
         12, 22, 2024, 5, 6, RecordBytes("JOHN", 2026, 12, 22) + "xyz"},
    };
    for (const LookupCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // The cases share one directory, so without this the missing-file cases would find the
        // file the case before them saved.
        std::filesystem::remove("tavrix.dat");
        if (C.Before) WriteFile("tavrix.dat", *C.Before);
        // The date returned is the old one, for use by the scan. Today's date reaches an existing
        // record through the save below.
        LastScanRecord R = LoadLastScan(C.Name, C.TodayYear, C.TodayMonth, C.TodayDay);
        EXPECT_EQ(R.Year, C.WantYear);
        EXPECT_EQ(R.Month, C.WantMonth);
        EXPECT_EQ(R.Day, C.WantDay);
        EXPECT_EQ(R.CallerName, C.Name);
        SaveLastScan(C.TodayYear, C.TodayMonth, C.TodayDay);
        EXPECT_EQ(ReadFile("tavrix.dat"), C.After);
    }
}

TEST_F(LastScanTest, NewRecordGoesAfterWhatAnotherNodeAppended)
{
    const std::string Ann = RecordBytes("ANN", 2020, 1, 2);
    const std::string Bob = RecordBytes("BOB", 2026, 12, 22);
    WriteFile("tavrix.dat", Ann);
    LoadLastScan("JOHN", 2026, 12, 22);
    {
        // The inner block closes this stream, which puts BOB's bytes in the file before the save.
        // JOHN was looked up when the file was 67 bytes long; a save that trusted that end would
        // write at offset 67 and overwrite BOB, where 134 is now right.
        std::ofstream Other("tavrix.dat", std::ios::binary | std::ios::app);
        Other << Bob;
    }
    SaveLastScan(2026, 12, 22);
    EXPECT_EQ(ReadFile("tavrix.dat"), Ann + Bob + RecordBytes("JOHN", 2026, 12, 22));
}

// The look-up alone: the caller's record or the default, the file opened as
// a scan opens it and left as it was, a missing one not created.
TEST_F(LastScanTest, PeekChangesNothing)
{
    struct Case {
        const char* What;
        bool Exists;
        std::string File;
        bool Found;
        uint16_t Year, Month, Day;
    };
    const std::vector<Case> Cases = {
        {"no file", false, "", false, 2025, 12, 22},
        {"empty file", true, "", false, 2025, 12, 22},
        {"the caller's record second", true, RecordBytes("ANN", 2020, 1, 2) + RecordBytes("JOHN", 2026, 3, 4), true,
         2026, 3, 4},
        {"another caller only", true, RecordBytes("ANN", 2020, 1, 2), false, 2025, 12, 22},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        std::filesystem::remove("tavrix.dat");
        if (C.Exists) WriteFile("tavrix.dat", C.File);
        // Both flags start as the opposite of the expected answer, so a look-up that forgot to set
        // one would fail the case.
        bool Exists = !C.Exists, Found = !C.Found;
        LastScanRecord R = PeekLastScan("JOHN", 2026, 12, 22, Exists, Found);
        EXPECT_EQ(Exists, C.Exists);
        EXPECT_EQ(Found, C.Found);
        EXPECT_EQ(R.Year, C.Year);
        EXPECT_EQ(R.Month, C.Month);
        EXPECT_EQ(R.Day, C.Day);
        EXPECT_EQ(R.CallerName.View(), "JOHN");
        EXPECT_EQ(std::filesystem::exists("tavrix.dat"), C.Exists);
        if (C.Exists) {
            EXPECT_EQ(ReadFile("tavrix.dat"), C.File);
        }
    }

    // A stray tail is the scan's read error, found the same way.
    const std::string Stray = RecordBytes("ANN", 2020, 1, 2) + "xyz";
    WriteFile("tavrix.dat", Stray);
    // ANN's 67 bytes are read and do not match, then the next read gets 3 bytes out of 67, which
    // ends the program with code 100. Reaching ADD_FAILURE means that no error was raised.
    try {
        bool Exists = false, Found = false;
        PeekLastScan("JOHN", 2026, 12, 22, Exists, Found);
        ADD_FAILURE() << "a 70-byte file was searched without error";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 100);
    }
    EXPECT_EQ(ReadFile("tavrix.dat"), Stray);
}

TEST_F(LastScanTest, PartialRecordIsReadError)
{
    // The same 70-byte file through the full load. The bytes must be unchanged afterwards, so no
    // record may be added behind the stray tail, where it would start at offset 70 and not at a
    // multiple of 67.
    const std::string Before = RecordBytes("ANN", 2020, 1, 2) + "xyz";
    WriteFile("tavrix.dat", Before);
    try {
        LoadLastScan("JOHN", 2026, 12, 22);
        ADD_FAILURE() << "a 70-byte file was searched without error";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 100);
    }
    EXPECT_EQ(ReadFile("tavrix.dat"), Before);
}

// Nodes that start at the same moment on a BBS with no tavrix.dat yet: each
// one either creates the file or finds the one another node just created,
// and no node's record is lost. The race is run a number of times, each in
// a fresh directory, since one start may happen to come out right.
TEST_F(LastScanTest, NodesStartingTogetherKeepEveryRecord)
{
    constexpr int Rounds = 30;
    constexpr int Nodes = 8;
    for (int Round = 0; Round < Rounds; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        const std::string Here = "round" + std::to_string(Round);
        ASSERT_EQ(mkdir(Here.c_str(), 0755), 0);
        // Used as a starting gate: nothing is written to it, and a read returns 0 once the last
        // write end is closed.
        int Start[2];
        ASSERT_EQ(pipe(Start), 0);
        std::vector<pid_t> Children;
        for (int Node = 0; Node < Nodes; ++Node) {
            pid_t Pid = fork();
            ASSERT_GE(Pid, 0);
            if (Pid == 0) {
                // Each child inherits the write end. As long as one copy stays open the reads do
                // not return, so a child that kept its own would wait for itself.
                close(Start[1]);
                char C;
                // The parent's close of the pipe starts every node at once.
                if (read(Start[0], &C, 1) != 0 || chdir(Here.c_str()) != 0) _exit(90);
                std::string Report;
                DosCaptureStdOut(&Report);
                try {
                    LoadLastScan("NODE " + std::to_string(Node), 2026, 12, 22);
                    SaveLastScan(2026, 12, 22);
                } catch (const ProgramHalted& H) {
                    // A halt with code 0 is reported as 91, since the parent takes 0 to mean that
                    // both calls returned.
                    _exit(H.code == 0 ? 91 : H.code);
                }
                // Leaving by _exit keeps the child out of the rest of the test and out of
                // TearDown, which would remove the directory the other nodes are working in.
                _exit(0);
            }
            Children.push_back(Pid);
        }
        close(Start[0]);
        // This has to come before the waits below: the children are blocked until the write end
        // closes, and the parent would wait for them for good.
        close(Start[1]);
        for (pid_t Pid : Children) {
            int Status = 0;
            ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
            EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "node ended with status " << Status;
        }
        const std::string After = ReadFile(Here + "/tavrix.dat");
        // Eight records of 67 bytes make 536. A smaller file means that one node overwrote
        // another's record or created the file anew over it.
        ASSERT_EQ(After.size(), size_t{Nodes * 67});
        std::vector<std::string> Names;
        for (size_t At = 0; At < After.size(); At += 67) {
            // The date words are 2026 (0x07EA), 12 and 22, low byte first. The length 6 is given
            // because the text contains zero bytes, at which a plain C string would end.
            EXPECT_EQ(After.substr(At, 6), std::string("\xEA\x07\x0C\x00\x16\x00", 6));
            Names.push_back(After.substr(At + 7, static_cast<unsigned char>(After[At + 6])));
        }
        // The nodes may append in any order, so the names are sorted before they are compared.
        std::sort(Names.begin(), Names.end());
        EXPECT_EQ(Names, (std::vector<std::string>{"NODE 0", "NODE 1", "NODE 2", "NODE 3", "NODE 4", "NODE 5",
                                                   "NODE 6", "NODE 7"}));
    }
}

// Runs Steps in a child process that has a mount namespace of its own, so
// that it may mount a small file system; Steps returns what went wrong, ""
// when nothing did. A host that grants no mount namespace skips the test.
void InPrivateMountNamespace(const std::function<std::string()>& Steps)
{
    // A failed expectation in the child would not reach the parent's test result, so the child
    // sends its message through this pipe and the parent does the checking.
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    pid_t Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        close(Pipe[0]);
        std::string Message;
        // New mounts could still spread to the host while the mount tree is shared, so it is made
        // private from the root down before Steps runs. The child's mounts go away with its
        // namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            Message = "skip";
        } else {
            try {
                Message = Steps();
            } catch (const ProgramHalted& H) {
                Message = "ended with exit code " + std::to_string(H.code);
            }
        }
        // An empty message writes 0 bytes and still counts as fully sent, so success ends with
        // status 0 too.
        ssize_t Sent = write(Pipe[1], Message.data(), Message.size());
        _exit(Sent == static_cast<ssize_t>(Message.size()) ? 0 : 1);
    }
    // The parent has to give up its write end before reading, or the loop below would not see the
    // end of the data.
    close(Pipe[1]);
    std::string Message;
    char Buf[256];
    for (ssize_t N; (N = read(Pipe[0], Buf, sizeof Buf)) > 0;) Message.append(Buf, static_cast<size_t>(N));
    close(Pipe[0]);
    int Status = 0;
    ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    // The skip returns from this helper alone, as a failed ASSERT does, so a test should have
    // nothing left to do after calling it.
    if (Message == "skip") GTEST_SKIP() << "no private mount namespace here (root is needed)";
    EXPECT_EQ(Message, "");
}

// A real full disk: a tmpfs of one page that holds as many whole records as
// fit, so that the new caller's record fits only in part.
TEST_F(LastScanTest, FullDiskLeavesNoHalfRecordAndTheNextRunWorks)
{
    InPrivateMountNamespace([] {
        // With a page of 4096 bytes, 61 records fill 4087 and leave 9 free, too few for the 67 of
        // a new one.
        const long Page = sysconf(_SC_PAGESIZE);
        mkdir("disk", 0755);
        std::string Options = "size=" + std::to_string(Page);
        if (mount("tmpfs", "disk", "tmpfs", 0, Options.c_str()) != 0) return std::string("tmpfs not mounted");
        // This must follow the mount: entering the directory earlier would leave the process in
        // the one underneath, where the size limit does not apply.
        if (chdir("disk") != 0) return std::string("chdir");
        std::string Before;
        for (long I = 0; I < Page / 67; ++I) Before += RecordBytes("CALLER " + std::to_string(I), 2020, 1, 2);
        Before.replace(0, 67, RecordBytes("FIRST", 2021, 3, 4));
        WriteFile("tavrix.dat", Before);
        // WriteFile does not report a failed write, so the set-up is read back before anything is
        // concluded from it.
        if (ReadFile("tavrix.dat") != Before) return std::string("the disk does not hold the records");

        std::string Report;
        DosCaptureStdOut(&Report);
        // Stays -1 if both calls return, which then fails the check for 101.
        int Code = -1;
        try {
            LoadLastScan("NEW CALLER", 2026, 12, 22);
            SaveLastScan(2026, 12, 22);
        } catch (const ProgramHalted& H) {
            Code = H.code;
        }
        DosCaptureStdOut(nullptr);
        if (Code != 101) return "full disk: exit code " + std::to_string(Code);
        if (Report != "Runtime error 101\r\n") return "full disk: report " + Report;
        if (ReadFile("tavrix.dat") != Before) return std::string("full disk: tavrix.dat changed");

        // A caller whose record is the last whole one is still found.
        LastScanRecord R = LoadLastScan("CALLER " + std::to_string(Page / 67 - 1), 2026, 12, 22);
        SaveLastScan(2026, 12, 22);
        if (R.Year != 2020) return "last caller: year " + std::to_string(R.Year);

        // Once there is room the new caller is appended.
        Options = "size=" + std::to_string(2 * Page);
        // Two pages hold the 62 records, 4154 bytes with a 4096-byte page. The working directory
        // is the root of the tmpfs, so "." names the mount to enlarge.
        if (mount(nullptr, ".", nullptr, MS_REMOUNT, Options.c_str()) != 0) return std::string("remount");
        R = LoadLastScan("NEW CALLER", 2026, 12, 22);
        SaveLastScan(2026, 12, 22);
        std::string After = Before;
        // The last record already carries the new date from the save made while the disk was full,
        // so the expected file is not simply the old one plus a record.
        After.replace(After.size() - 67, 67, RecordBytes("CALLER " + std::to_string(Page / 67 - 1), 2026, 12, 22));
        After += RecordBytes("NEW CALLER", 2026, 12, 22);
        if (ReadFile("tavrix.dat") != After) return std::string("with room: tavrix.dat is not the old records and the new one");
        return std::string();
    });
}

// A file that exists but cannot be opened for writing. chmod does not stop
// root, so as root a read-only sysfs attribute (a regular file that refuses
// writers whoever asks) stands in, reached through a symbolic link.
TEST_F(LastScanTest, FileThatCannotBeWrittenIsAccessDenied)
{
    const std::string Before = RecordBytes("ANN", 2020, 1, 2);
    if (geteuid() == 0) {
        const char* Attribute = "/sys/kernel/address_bits";
        // Opening for both reading and writing neither creates nor truncates the file, so this
        // only finds out whether root is refused. If the open succeeds, or the attribute is not
        // there, the test cannot show anything.
        if (!std::filesystem::is_regular_file(Attribute) || std::ofstream(Attribute, std::ios::in | std::ios::out))
            GTEST_SKIP() << "no file here refuses root's writes";
        std::filesystem::create_symlink(Attribute, "tavrix.dat");
    } else {
        WriteFile("tavrix.dat", Before);
        std::filesystem::permissions("tavrix.dat", std::filesystem::perms::owner_read);
    }
    try {
        LoadLastScan("JOHN", 2026, 12, 22);
        ADD_FAILURE() << "a read-only tavrix.dat was opened";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 5);
    }
    // As root the name is a link to the attribute, whose contents are not the records in Before.
    if (geteuid() != 0) {
        EXPECT_EQ(ReadFile("tavrix.dat"), Before);
    }
}

TEST_F(LastScanTest, DirectoryOfThatNameIsNotTheFile)
{
    // Opening a directory must end with code 5, as for a read-only file, and not be treated as a
    // missing file, which a load would try to create.
    std::filesystem::create_directory("tavrix.dat");
    try {
        LoadLastScan("JOHN", 2026, 12, 22);
        ADD_FAILURE() << "a directory was taken for tavrix.dat";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 5);
    }
    EXPECT_TRUE(std::filesystem::is_directory("tavrix.dat"));
}

}  // namespace
