// DOS text files, record files, names and locks of the host PC.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hostcall.h"
#include "platform/hw/hostloop.h"
#include "platform/rtl/recfile.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "support/tempdir.h"

namespace {

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work_.Enter("tavrix-files-"));
        dir_ = work_.Path();
        DosForgetHostNames();
        RuntimeTrapHalt(true);
    }
    void TearDown() override
    {
        RuntimeTrapHalt(false);
        DosCaptureStdOut(nullptr);
        ASSERT_TRUE(work_.Leave());
    }
    void Put(const std::string& name, const std::string& bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The run-time error a statement ends the program with; -1 if none.
    template <typename F>
    int ErrorOf(F f)
    {
        std::string out;
        DosCaptureStdOut(&out);
        try {
            f();
        } catch (const ProgramHalted& h) {
            DosCaptureStdOut(nullptr);
            return h.code;
        }
        DosCaptureStdOut(nullptr);
        return -1;
    }

    testsupport::WorkDir work_;
    std::string dir_;
};

// Reads every line with capacity N until Eof.
template <int N>
std::vector<std::string> Lines(const std::string& name)
{
    TextFile f;
    Assign(f, name);
    Reset(f);
    std::vector<std::string> lines;
    while (!Eof(f)) {
        ShortString<N> s;
        ReadLn(f, s);
        lines.push_back(s.Std());
    }
    Close(f);
    return lines;
}

// The same lines read as views, each copied before the next read.
std::vector<std::string> LinesByView(const std::string& name, int capacity)
{
    TextFile f;
    Assign(f, name);
    Reset(f);
    std::vector<std::string> lines;
    char store[255];
    while (!Eof(f)) lines.emplace_back(ReadLnView(f, store, capacity));
    Close(f);
    return lines;
}

}  // namespace

TEST_F(HostFiles, TextLineRules)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;  // read with capacity 5
    };
    const std::vector<Case> cases = {
        {"ab\r\ncd\r\n", {"ab", "cd"}},
        {"ab\rcd", {"ab", "cd"}},                       // CR alone ends a line
        {"ab\ncd\r\n", {"ab\ncd"}},                    // LF alone does not
        {"ab\r\n\r\ncd", {"ab", "", "cd"}},
        {"abcdefgh\r\nij\r\n", {"abcde", "ij"}},       // cut, rest skipped
        {"ab\r\n\x1A" "cd\r\n", {"ab"}},               // Ctrl-Z at a line start
        {"a\x1A" "b\r\ncd", {"a\x1A" "b", "cd"}},      // mid-line it is data
        {"\x1A", {}},
        {"", {}},
        {"ab\r\n\n", {"ab", "\n"}},                    // only one LF belongs
        {"abcde\r\nf", {"abcde", "f"}},               // exactly the capacity
        {"ab\r", {"ab"}},
        {"\r\r\n\r", {"", "", ""}},
        {"ab\r\n\nc\r\n", {"ab", "\nc"}},
    };
    for (const Case& c : cases) {
        Put("t.txt", c.bytes);
        EXPECT_EQ(Lines<5>("t.txt"), c.lines) << testing::PrintToString(c.bytes);
        EXPECT_EQ(LinesByView("t.txt", 5), c.lines) << testing::PrintToString(c.bytes);
    }
}

// A line read as a view is the whole line wherever its CR lies: at its
// first byte, at or past 16 and 64 bytes, after the cut, at no line end,
// across the buffer's edge.
TEST_F(HostFiles, TextLineViewWhereverTheLineEnds)
{
    struct Case {
        const char* what;
        std::string bytes;
        int capacity;
        std::vector<std::string> lines;
    };
    const std::string a15(15, 'a'), a16(16, 'a');
    const std::vector<Case> cases = {
        {"plain", "ab/cd\r\n", 255, {"ab/cd"}},
        {"the CR first", "\r/x\r\n", 255, {"", "/x"}},
        {"the CR last of a block", a15 + "\r\n", 255, {a15}},
        {"the CR first of a block", a16 + "\r\n", 255, {a16}},
        {"a line after the CR in the same block", "abc\r/x\r\n", 255, {"abc", "/x"}},
        {"a line after the CR, both in a later block", std::string(20, 'a') + "\r/x\r\n", 255,
         {std::string(20, 'a'), "/x"}},
        {"the CR two blocks on, more after", "ab/" + std::string(40, 'c') + "\r\n" + a16 + a16 + "\r\n", 255,
         {"ab/" + std::string(40, 'c'), a16 + a16}},
        {"the CR at byte 64", std::string(64, 'a') + "\r\n", 255, {std::string(64, 'a')}},
        {"two CRs past byte 64", std::string(70, 'a') + "/b\r/\r\n", 255, {std::string(70, 'a') + "/b", "/"}},
        {"a CR in the cut-off rest", "abcdefg/h\r\nx\r\n", 5, {"abcde", "x"}},
        {"the CR right after the cut", "abcde\r\nx\r\n", 5, {"abcde", "x"}},
        {"past 240 bytes", std::string(245, 'a') + "/" + std::string(20, 'b') + "\r\n", 255,
         {std::string(245, 'a') + "/" + std::string(9, 'b')}},
        {"no line end", "xy/", 255, {"xy/"}},
        {"a line across the buffer edge", std::string(65530, 'x') + "\r\nab/cdefghij\r\n", 255,
         {std::string(255, 'x'), "ab/cdefghij"}},
        {"first in the next buffer", std::string(65534, 'x') + "\r\nz/\r\n", 255, {std::string(255, 'x'), "z/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("t.txt", c.bytes);
        EXPECT_EQ(LinesByView("t.txt", c.capacity), c.lines);
    }
}

// The same rules where a line, or its line end, straddles the 64 KiB the
// reader takes in at a time.
TEST_F(HostFiles, TextLineRulesAcrossTheBufferEdge)
{
    const std::string a255(255, 'a');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;  // read with capacity 255
    };
    const std::vector<Case> cases = {
        {"CR last in the buffer, LF first in the next", std::string(65535, 'a') + "\r\nnext\r\n", {a255, "next"}},
        {"the marker right after a split CR LF", std::string(65534, 'a') + "\r\n\x1A" "behind\r\n", {a255}},
        {"the marker right after a CR at the edge", std::string(65535, 'a') + "\r\x1A" "behind", {a255}},
        {"a line across the edge", std::string(65530, 'x') + "\r\nabcdefghij\r\nk", {std::string(255, 'x'), "abcdefghij", "k"}},
        {"a cut line's rest across the edge", std::string(100, 'b') + "\r\n" + std::string(70000, 'c') + "\r\nd",
         {std::string(100, 'b'), std::string(255, 'c'), "d"}},
        {"an LF alone at the edge is skipped with the rest", std::string(65536, 'e') + "\nf\r\ng", {std::string(255, 'e'), "g"}},
        {"a Ctrl-Z inside a line at the edge", std::string(65400, 'h') + "\r\n" + std::string(134, 'i') + "\x1Aj\r\nk",
         {std::string(255, 'h'), std::string(134, 'i') + "\x1Aj", "k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("t.txt", c.bytes);
        EXPECT_EQ(Lines<255>("t.txt"), c.lines);
        EXPECT_EQ(LinesByView("t.txt", 255), c.lines);
    }

    // Single characters and whole lines mixed, an LF after a CR read alone
    // included.
    Put("m.txt", std::string(65535, 'a') + "\r\nxy\r\nz\r\x1A");
    TextFile f;
    Assign(f, "m.txt");
    Reset(f);
    ShortString<255> s;
    Read(f, s);
    EXPECT_EQ(s.Length(), 255);
    ReadLn(f);
    EXPECT_EQ(ReadChar(f), 'x');
    Read(f, s);
    EXPECT_EQ(s.View(), "y");
    EXPECT_EQ(ReadChar(f), '\r');
    ReadLn(f, s);  // the LF belongs to the line end: this is the line "z"
    EXPECT_EQ(s.View(), "\nz");
    EXPECT_TRUE(Eof(f));
    Close(f);
}

// A line read as a view leaves the file just after its line end: what is
// read next, a line end's LF and a Ctrl-Z at a line start included, follows
// the last line taken.
TEST_F(HostFiles, TextLineViewLeavesTheFileAfterItsLine)
{
    struct Case {
        const char* what;
        std::string bytes;
        int taken;         // lines read as views
        std::string rest;  // then read a character at a time
    };
    const std::vector<Case> cases = {
        {"after CR LF", "ab\r\ncd\r\nef", 1, "cd\r\nef"},
        {"after a CR alone", "ab\rcd\r\n", 1, "cd\r\n"},
        {"two lines", "a\r\nb\r\nc\r\n", 2, "c\r\n"},
        {"none taken", "ab", 0, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("t.txt", c.bytes);
        TextFile f;
        Assign(f, "t.txt");
        Reset(f);
        char store[255];
        for (int i = 0; i < c.taken; ++i) ReadLnView(f, store, 255);
        std::string rest;
        while (!Eof(f)) rest += ReadChar(f);
        EXPECT_EQ(rest, c.rest);
        Close(f);
    }

    // A Ctrl-Z that begins the line after the one taken ends the file.
    Put("z.txt", "ab\r\n\x1A" "cd\r\n");
    TextFile f;
    Assign(f, "z.txt");
    Reset(f);
    EXPECT_FALSE(Eof(f));
    char store[255];
    EXPECT_EQ(ReadLnView(f, store, 255), "ab");
    EXPECT_TRUE(Eof(f));
    EXPECT_EQ(ReadLnView(f, store, 255), "");
    Close(f);
}

TEST_F(HostFiles, NumberLinesSkipLineEndsAndGive0AtTheEnd)
{
    Put("n.txt", "  42 rest\r\n\r\n \t-7\r\n$1F\r\n");
    TextFile f;
    Assign(f, "n.txt");
    Reset(f);
    EXPECT_EQ(ReadLnNumber(f), 42);
    EXPECT_EQ(ReadLnNumber(f), -7);  // the empty line is skipped over
    EXPECT_EQ(ReadLnNumber(f), 31);
    EXPECT_EQ(ReadLnNumber(f), 0);   // end of file
    ShortString<10> s;
    ReadLn(f, s);
    EXPECT_EQ(s.View(), "");
    EXPECT_EQ(ReadChar(f), '\x1A');
    Close(f);

    Put("bad.txt", "12x\r\n");
    Assign(f, "bad.txt");
    Reset(f);
    EXPECT_EQ(ErrorOf([&] { ReadLnNumber(f); }), 106);
    Close(f);

    // The number ends at the first byte up to 32, which stays unread.
    Put("speed.txt", "2400 BAUD,N\r\n");
    Assign(f, "speed.txt");
    Reset(f);
    EXPECT_EQ(ReadNumber(f), 2400);
    EXPECT_EQ(ReadChar(f), ' ');
    Close(f);
}

// After the end marker every read sees the end, however it reads.
TEST_F(HostFiles, NothingIsReadBehindTheEndMarker)
{
    const std::vector<std::string> files = {"\x1A" "AB\r\n7\r\n", "x\r\n\x1A" "AB\r\n7\r\n",
                                            "x\r\x1A" "AB\r\n7\r\n"};
    for (const std::string& bytes : files) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        Put("z.txt", bytes);
        TextFile f;
        Assign(f, "z.txt");
        Reset(f);
        if (bytes[0] == 'x') {
            ShortString<10> first;
            ReadLn(f, first);
            EXPECT_EQ(first.View(), "x");
        }
        EXPECT_TRUE(Eof(f));
        EXPECT_EQ(ReadChar(f), '\x1A');
        EXPECT_EQ(ReadChar(f), '\x1A');
        EXPECT_TRUE(Eof(f));
        ShortString<10> s;
        ReadLn(f, s);
        EXPECT_EQ(s.View(), "");
        EXPECT_EQ(ReadLnNumber(f), 0);
        EXPECT_EQ(ReadChar(f), '\x1A');
        Close(f);
    }

    // Inside a line a Ctrl-Z is a byte like any other.
    Put("m.txt", "a\x1A" "b");
    TextFile f;
    Assign(f, "m.txt");
    Reset(f);
    EXPECT_EQ(ReadChar(f), 'a');
    EXPECT_EQ(ReadChar(f), '\x1A');
    EXPECT_EQ(ReadChar(f), 'b');
    EXPECT_EQ(ReadChar(f), '\x1A');  // the physical end
    EXPECT_TRUE(Eof(f));
    Close(f);

    // A CR read as a character and its LF taken alone by a string still end
    // the line, so the Ctrl-Z after them is the end.
    Put("c.txt", "A\r\n\x1A" "Z");
    Assign(f, "c.txt");
    Reset(f);
    EXPECT_EQ(ReadChar(f), 'A');
    EXPECT_EQ(ReadChar(f), '\r');
    ShortString<1> one;
    Read(f, one);
    EXPECT_EQ(one.View(), "\n");
    EXPECT_TRUE(Eof(f));
    EXPECT_EQ(ReadChar(f), '\x1A');
    Close(f);
}

// Blanks, tabs and line ends before a number are skipped; any other byte up
// to 32 there (a form feed, a NUL, a Ctrl-Z inside a line) is no number. A
// Ctrl-Z where a line begins is the end of the file.
TEST_F(HostFiles, NumberSkipsBlanksTabsAndLineEnds)
{
    struct Case {
        std::string bytes;
        int error;      // 106, or 0 when the number reads
        int32_t number;
        char next;      // the byte a ReadChar gives after the number
    };
    const std::vector<Case> cases = {
        {" \t2400\r\n", 0, 2400, '\r'},
        {"\r\n\r\n\t 42\r\n", 0, 42, '\r'},       // an empty line: the number is on the next
        {"\n42 x", 0, 42, ' '},
        {"\f2400", 106, 0, 0},
        {"\v2400", 106, 0, 0},
        {std::string("\0" "2400", 5), 106, 0, 0},
        {" \x1A" "2400", 106, 0, 0},                // Ctrl-Z inside a line
        {"\n\x1A" "42", 106, 0, 0},                 // a lone LF ends no line
        {"\r\n\f\r\n-7", 106, 0, 0},
        {" \t\f", 106, 0, 0},
        {"\x01\x1F\x7F", 106, 0, 0},
        {"-7\x1A" "x", 0, -7, '\x1A'},             // the Ctrl-Z after it ends the run
        {"\r\n\x1A" "42\r\n", 0, 0, '\x1A'},      // Ctrl-Z at a line start: the end
        {"\x1A" "42", 0, 0, '\x1A'},
        {" \t\r\n", 0, 0, '\x1A'},
        {std::string(255, '0') + "7\r\n", 106, 0, 0},   // a word past 255 characters is no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Put("n.txt", c.bytes);
        TextFile f;
        Assign(f, "n.txt");
        Reset(f);
        if (c.error) {
            EXPECT_EQ(ErrorOf([&] { ReadNumber(f); }), c.error);
        } else {
            EXPECT_EQ(ReadNumber(f), c.number);
            EXPECT_EQ(ReadChar(f), c.next);
        }
        Close(f);
    }
}

TEST_F(HostFiles, TextFileErrors)
{
    TextFile f;
    Assign(f, "missing.txt");
    EXPECT_EQ(ErrorOf([&] { Reset(f); }), 2);
    Assign(f, "nodir\\missing.txt");
    EXPECT_EQ(ErrorOf([&] { Reset(f); }), 3);
    TextFile never;
    Assign(never, "x.txt");
    EXPECT_EQ(ErrorOf([&] { Close(never); }), 103);
    mkdir("adir", 0755);
    Assign(f, "adir");
    EXPECT_EQ(ErrorOf([&] { Reset(f); }), 5);
}

TEST_F(HostFiles, WriteStatementsReachStandardOutputWhole)
{
    std::string out;
    DosCaptureStdOut(&out);
    Assign(Output, "");
    Rewrite(Output);
    Write(Output, "abc");
    WriteLn(Output, "def");
    WriteLn(Output);
    DosCaptureStdOut(nullptr);
    EXPECT_EQ(out, "abcdef\r\n\r\n");
}

TEST_F(HostFiles, NamesMapDrivesBackslashesAndCase)
{
    mkdir("Sub", 0755);
    Put("Sub/Files.BBS", "x");
    setenv("TAVRIX_DRIVE_C", dir_.c_str(), 1);
    unsetenv("TAVRIX_DRIVE_Q");

    EXPECT_TRUE(DosFileExists("SUB\\FILES.BBS"));
    EXPECT_TRUE(DosFileExists("sub/files.bbs"));
    EXPECT_TRUE(DosFileExists("C:\\SUB\\files.bbs"));
    EXPECT_TRUE(DosFileExists("c:sub\\FILES.BBS"));
    EXPECT_TRUE(DosFileExists(dir_ + "/sub/FILES.BBS"));
    EXPECT_FALSE(DosFileExists("SUB"));        // a directory is not a file
    EXPECT_FALSE(DosFileExists("Q:\\SUB\\FILES.BBS"));
    EXPECT_FALSE(DosFileExists(""));

    std::string host;
    EXPECT_EQ(DosHostPath("Q:\\X", host), DosPathNotFound);
    EXPECT_EQ(DosHostPath("c:\\sub\\files.bbs", host), DosOk);
    EXPECT_EQ(host, dir_ + "/Sub/Files.BBS");

    // A drive's root has no parent; below it ".." climbs as usual.
    struct Climb {
        const char* name;
        uint16_t error;
    };
    const std::vector<Climb> climbs = {
        {"C:\\..\\x", DosPathNotFound},
        {"C:..\\x", DosPathNotFound},
        {"C:\\..", DosPathNotFound},
        {"c:/./../x", DosPathNotFound},
        {"C:\\SUB\\..\\..\\Sub\\Files.BBS", DosPathNotFound},
        {"C:\\SUB\\..\\SUB\\FILES.BBS", DosOk},
        {"C:\\SUB\\.\\..\\..", DosPathNotFound},
        {"C:\\SUB\\..", DosOk},
    };
    for (const Climb& c : climbs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DosHostPath(c.name, host), c.error);
    }
    EXPECT_TRUE(DosFileExists("C:\\SUB\\..\\SUB\\FILES.BBS"));
    EXPECT_FALSE(DosFileExists("C:\\..\\" + dir_.substr(dir_.rfind('/') + 1) + "\\SUB\\FILES.BBS"));
    uint16_t climbed;
    EXPECT_EQ(DosOpen("C:\\..\\x", DosOpenRead, climbed), DosPathNotFound);
    TextFile outside;
    Assign(outside, "C:\\..\\" + dir_.substr(dir_.rfind('/') + 1) + "\\SUB\\FILES.BBS");
    EXPECT_EQ(ErrorOf([&] { Reset(outside); }), 3);
    // Without a drive ".." is relative to the current directory, as on DOS.
    EXPECT_TRUE(DosFileExists("..\\" + dir_.substr(dir_.rfind('/') + 1) + "\\SUB\\FILES.BBS"));

    // A created file takes an existing case-blind match, else the name as
    // written.
    uint16_t h;
    ASSERT_EQ(DosCreate("sub\\FILES.bbs", h), DosOk);
    DosClose(h);
    ASSERT_EQ(DosCreate("New.Dat", h), DosOk);
    DosClose(h);
    EXPECT_EQ(Get("Sub/Files.BBS"), "");
    EXPECT_EQ(access("New.Dat", F_OK), 0);
    unsetenv("TAVRIX_DRIVE_C");
}

// Case-blind lookups keep up with a directory that changes after it was
// looked through: a name added, renamed in case or removed is found, or not,
// as the directory holds it now.
TEST_F(HostFiles, CaseBlindNamesFollowTheDirectoryAsItChanges)
{
    mkdir("Sub", 0755);
    Put("Sub/Files.BBS", "x");
    std::string host;
    ASSERT_EQ(DosHostPath("SUB\\FILES.BBS", host), DosOk);
    EXPECT_EQ(host, "Sub/Files.BBS");

    Put("Sub/Later.Txt", "y");  // added behind the lookups' back
    EXPECT_TRUE(DosFileExists("sub\\LATER.TXT"));
    ASSERT_EQ(rename("Sub/Files.BBS", "Sub/files.bbs"), 0);
    ASSERT_EQ(DosHostPath("SUB\\FILES.BBS", host), DosOk);
    EXPECT_EQ(host, "Sub/files.bbs");
    ASSERT_EQ(unlink("Sub/files.bbs"), 0);
    EXPECT_FALSE(DosFileExists("SUB\\FILES.BBS"));
    ASSERT_EQ(DosHostPath("SUB\\FILES.BBS", host), DosOk);
    EXPECT_EQ(host, "Sub/FILES.BBS");  // no match: the name as written

    // A create takes a match that another process made after the last look.
    EXPECT_FALSE(DosFileExists("SUB\\NEW.DAT"));
    Put("Sub/new.dat", "old");
    uint16_t h;
    ASSERT_EQ(DosCreate("SUB\\NEW.DAT", h), DosOk);
    DosClose(h);
    EXPECT_EQ(Get("Sub/new.dat"), "");
    EXPECT_NE(access("Sub/NEW.DAT", F_OK), 0);

    // More directories than any cache would keep, each looked up twice over.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            std::string dir = "area" + std::to_string(i);
            if (round == 0) {
                mkdir(dir.c_str(), 0755);
                Put(dir + "/files.bbs", std::to_string(i));
            }
            std::string dos = "AREA" + std::to_string(i) + "\\FILES.BBS";
            ASSERT_EQ(DosHostPath(dos, host), DosOk);
            EXPECT_EQ(host, dir + "/files.bbs");
            TextFile f;
            Assign(f, dos);
            Reset(f);
            ShortString<10> line;
            ReadLn(f, line);
            EXPECT_EQ(line.View(), std::to_string(i));
            Close(f);
        }
    }
}

// Where a directory holds twins that differ only in case, the name as
// written wins, then its lower-case spelling, then the first match; a name
// with no match anywhere fails as DOS says.
TEST_F(HostFiles, OpenPicksTheSpellingAndReportsWhatIsMissing)
{
    mkdir("Sub", 0755);
    mkdir("sub", 0755);
    Put("Sub/Files.BBS", "mixed");
    Put("sub/files.bbs", "lower");
    Put("sub/FILES.BBS", "upper");
    mkdir("Only", 0755);
    Put("Only/Names.Txt", "only");
    struct Case {
        const char* name;
        uint16_t error;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"Sub\\Files.BBS", 0, "mixed"},
        {"sub\\FILES.BBS", 0, "upper"},
        {"SUB\\FILES.BBS", 0, "lower"},
        {"sUB\\fILES.bbs", 0, "lower"},
        {"ONLY\\NAMES.TXT", 0, "only"},
        {"only\\names.txt", 0, "only"},
        {"oNLY\\NAMES.TXT", 0, "only"},
        {"ONLY\\NONE.TXT", 2, ""},
        {"NOWHERE\\NAMES.TXT", 3, ""},
        {"ONLY\\NAMES.TXT\\X", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t h = 0;
        ASSERT_EQ(DosOpen(c.name, DosOpenRead, h), c.error);
        if (c.error) continue;
        char buf[16] = {};
        uint32_t got = 0;
        ASSERT_EQ(DosRead(h, buf, sizeof buf, got), 0);
        EXPECT_EQ(std::string(buf, got), c.text);
        DosClose(h);
    }

    // A first directory found absent is still looked for as written once
    // the other spellings find nothing.
    uint16_t h = 0;
    ASSERT_EQ(DosOpen("LATE\\A.TXT", DosOpenRead, h), 3);
    mkdir("LATE", 0755);
    Put("LATE/A.TXT", "late");
    ASSERT_EQ(DosOpen("LATE\\A.TXT", DosOpenRead, h), 0);
    DosClose(h);
}

TEST_F(HostFiles, RecordFilesReadThroughTheBufferAndFailOnAPartialRecord)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += std::string(66, static_cast<char>('a' + i % 26)) + "\n";
    bytes += "xyz";  // a stray partial record
    Put("r.dat", bytes);

    RecordFile f;
    Assign(f, "r.dat");
    Reset(f, 67, RecordAccess::ReadWrite);
    char rec[67];
    int n = 0;
    int error = ErrorOf([&] {
        while (!Eof(f)) {
            Read(f, rec);
            ASSERT_EQ(rec[0], static_cast<char>('a' + n % 26));
            ++n;
        }
    });
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(error, 100);  // Eof counts the stray bytes, the read fails

    // The same records read in place, over several read-aheads, the stray
    // bytes failing as before.
    Seek(f, 0);
    n = 0;
    error = ErrorOf([&] {
        while (!Eof(f)) {
            const char* r = static_cast<const char*>(ReadInPlace(f, rec));
            ASSERT_EQ(std::string(r, 67), std::string(66, static_cast<char>('a' + n % 26)) + "\n") << n;
            ++n;
        }
    });
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(error, 100);
    EXPECT_EQ(FilePos(f), 3000);
    Close(f);
}

TEST_F(HostFiles, RecordWritesInPlaceAndAtTheCurrentEnd)
{
    Put("r.dat", std::string(6, 'a'));
    RecordFile f;
    Assign(f, "r.dat");
    Reset(f, 3, RecordAccess::ReadWrite);
    char rec[3];
    Read(f, rec);
    Seek(f, FilePos(f) - 1);
    Write(f, "XYZ");
    EXPECT_EQ(Get("r.dat"), "XYZaaa");

    // Another writer grows the file after this one looked: the append goes
    // after the other writer's record, not over it.
    Seek(f, 2);
    std::ofstream(dir_ + "/r.dat", std::ios::app | std::ios::binary) << "bbb";
    WriteAtEnd(f, "ccc");
    EXPECT_EQ(FilePos(f), 4);
    EXPECT_EQ(Get("r.dat"), "XYZaaabbbccc");
    Close(f);

    RecordFile ro;
    Assign(ro, "missing.dat");
    EXPECT_EQ(ErrorOf([&] { Reset(ro, 3, RecordAccess::ReadOnly); }), 2);
}

// A disk that fills up during the next write to a file, through the write
// row of the host's calls: the write's first Fits bytes land, and the rest
// of that same write (the wrapper's next call, for the bytes after them)
// finds no room; then there is room again. Writes to anything but a
// regular file pass.
namespace fulldisk {
bool Armed = false;
size_t Fits = 0;
const void* Rest = nullptr;  // where the rest of the write that filled the disk starts

ssize_t Write(int fd, const void* buf, size_t n)
{
    struct stat st;
    if (!Armed || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return HostOwnCalls.write(fd, buf, n);
    if (Rest) {
        bool rest = buf == Rest;
        Armed = false;
        Rest = nullptr;
        if (!rest) return HostOwnCalls.write(fd, buf, n);
        errno = ENOSPC;
        return -1;
    }
    if (n <= Fits) {
        Armed = false;
        return HostOwnCalls.write(fd, buf, n);
    }
    if (Fits == 0) {
        Armed = false;
        errno = ENOSPC;
        return -1;
    }
    ssize_t w = HostOwnCalls.write(fd, buf, Fits);
    if (w > 0) Rest = static_cast<const char*>(buf) + w;
    else Armed = false;
    return w;
}

void Arm(size_t fits)
{
    Armed = true;
    Fits = fits;
    Rest = nullptr;
    HostCalls.write = Write;
}
}  // namespace fulldisk

// A record write that the disk takes only in part ends the program with
// error 101 and leaves the file byte for byte as it was, so that the records
// after it stay on their boundaries; the next write works.
TEST_F(HostFiles, FailedRecordWriteLeavesTheFileAsItWas)
{
    struct Case {
        const char* what;
        int32_t seekTo;   // -1: append with WriteAtEnd
        uint32_t fits;    // bytes of the record the disk takes
        std::string after;  // the same write once there is room
    };
    const std::vector<Case> cases = {
        {"in place over the middle record", 1, 2, "aaaXYZccc"},
        {"in place, nothing fits", 2, 0, "aaabbbXYZ"},
        {"in place at the end grows the file", 3, 1, "aaabbbcccXYZ"},
        {"past the end leaves a hole", 4, 2, std::string("aaabbbccc\0\0\0XYZ", 15)},
        {"appended", -1, 2, "aaabbbcccXYZ"},
        {"appended, nothing fits", -1, 0, "aaabbbcccXYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("r.dat", "aaabbbccc");
        RecordFile f;
        Assign(f, "r.dat");
        Reset(f, 3, RecordAccess::ReadWrite);
        char rec[3];
        Read(f, rec);  // the read-ahead buffer holds the old bytes
        fulldisk::Arm(c.fits);
        EXPECT_EQ(ErrorOf([&] {
            if (c.seekTo < 0) {
                WriteAtEnd(f, "XYZ");
            } else {
                Seek(f, c.seekTo);
                Write(f, "XYZ");
            }
        }), 101);
        EXPECT_EQ(Get("r.dat"), "aaabbbccc");
        if (c.seekTo < 0) {
            WriteAtEnd(f, "XYZ");
        } else {
            Seek(f, c.seekTo);
            Write(f, "XYZ");
        }
        EXPECT_EQ(Get("r.dat"), c.after);
        Close(f);
    }
    HostCalls.write = HostOwnCalls.write;
}

TEST_F(HostFiles, OpenOrCreateKeepsWhatIsThere)
{
    Put("Old.Dat", "abc");
    uint16_t h;
    ASSERT_EQ(DosOpenOrCreate("OLD.DAT", h), DosOk);  // case-blind, not emptied
    uint32_t n = 0;
    char buf[8];
    ASSERT_EQ(DosRead(h, buf, sizeof buf, n), DosOk);
    EXPECT_EQ(std::string(buf, n), "abc");
    ASSERT_EQ(DosWrite(h, "d", 1, n), DosOk);
    DosClose(h);
    EXPECT_EQ(Get("Old.Dat"), "abcd");

    ASSERT_EQ(DosOpenOrCreate("New.Dat", h), DosOk);
    DosClose(h);
    EXPECT_EQ(Get("New.Dat"), "");
    EXPECT_EQ(access("New.Dat", F_OK), 0);

    mkdir("adir", 0755);
    EXPECT_EQ(DosOpenOrCreate("adir", h), DosAccessDenied);
    EXPECT_EQ(DosOpenOrCreate("nodir\\x.dat", h), DosPathNotFound);
}

// An append lands at the end of the file as it is then, and only that write:
// the handle's next write goes where a seek put it, over what is there.
TEST_F(HostFiles, AnAppendLeavesTheNextWriteInPlace)
{
    Put("a.dat", "0123456789");
    uint16_t h;
    ASSERT_EQ(DosOpen("a.dat", DosOpenReadWrite, h), DosOk);
    uint32_t n = 0;
    ASSERT_EQ(DosAppend(h, "ab", 2, n), DosOk);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Get("a.dat"), "0123456789ab");
    uint32_t pos = 0;
    ASSERT_EQ(DosSeek(h, 3, DosSeekStart, pos), DosOk);
    ASSERT_EQ(DosWrite(h, "XY", 2, n), DosOk);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(DosSeek(h, 0, DosSeekCurrent, pos), DosOk);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(Get("a.dat"), "012XY56789ab");
    DosClose(h);
}

TEST_F(HostFiles, TruncateEndsTheFileAtThePosition)
{
    Put("t.dat", "0123456789");
    uint16_t h;
    ASSERT_EQ(DosOpen("t.dat", DosOpenReadWrite, h), DosOk);
    uint32_t pos = 0;
    ASSERT_EQ(DosSeek(h, 4, DosSeekStart, pos), DosOk);
    EXPECT_EQ(DosTruncate(h), DosOk);
    EXPECT_EQ(Get("t.dat"), "0123");
    ASSERT_EQ(DosSeek(h, 6, DosSeekStart, pos), DosOk);
    EXPECT_EQ(DosTruncate(h), DosOk);  // beyond the end it lengthens, as DOS does
    EXPECT_EQ(Get("t.dat"), std::string("0123\0\0", 6));
    DosClose(h);
    ASSERT_EQ(DosOpen("t.dat", DosOpenRead, h), DosOk);
    EXPECT_EQ(DosTruncate(h), DosAccessDenied);
    DosClose(h);
    EXPECT_EQ(DosTruncate(h), DosInvalidHandle);
}

TEST_F(HostFiles, LocksExcludeOtherOpenFilesEvenForReaders)
{
    Put("tavrix.cfg", "line\r\n");
    uint16_t a, b;
    ASSERT_EQ(DosOpen("tavrix.cfg", DosOpenRead, a), DosOk);
    ASSERT_EQ(DosOpen("TAVRIX.CFG", DosOpenRead, b), DosOk);
    EXPECT_EQ(DosLock(a, false, 0, 6), DosOk);
    EXPECT_EQ(DosLock(b, false, 0, 6), DosLockViolation);
    EXPECT_EQ(DosLock(b, false, 6, 10), DosOk);  // beyond the locked range

    // Another process is refused too, at once.
    pid_t pid = fork();
    if (pid == 0) {
        uint16_t c;
        int rc = DosOpen("tavrix.cfg", DosOpenRead, c) == DosOk && DosLock(c, false, 0, 1) == DosLockViolation ? 0 : 1;
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(DosLock(a, true, 0, 5), DosLockViolation);  // not as locked
    EXPECT_EQ(DosLock(a, true, 0, 6), DosOk);
    EXPECT_EQ(DosLock(a, true, 0, 6), DosLockViolation);  // no longer held
    EXPECT_EQ(DosLock(b, false, 0, 6), DosOk);
    DosClose(b);  // the lock goes with the close
    EXPECT_EQ(DosLock(a, false, 0, 6), DosOk);
    DosClose(a);

    DosSetVersionForTest(2, 11);
    ASSERT_EQ(DosOpen("tavrix.cfg", DosOpenRead, a), DosOk);
    EXPECT_EQ(DosLock(a, false, 0, 6), DosInvalidFunction);
    DosClose(a);
    DosSetVersionForTest(0, 0);
    EXPECT_EQ(DosVersion() & 0xFF, 6);
}

TEST_F(HostFiles, EnvironmentPathUsesDosSeparators)
{
    const char* old = getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", "/usr/bin:/opt/bbs", 1);
    EXPECT_EQ(DosGetEnv("PATH"), "/usr/bin;/opt/bbs");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(DosGetEnv("TAVRIX_SURELY_UNSET_VARIABLE"), "");
}

// ---- only regular files, and a stop at every DOS call -----------------------

namespace {

// The first DOS handle free now, found with a regular file.
uint16_t FreeHandle()
{
    std::ofstream("free.probe") << "";
    uint16_t h = 0;
    EXPECT_EQ(DosOpen("free.probe", DosOpenRead, h), DosOk);
    DosClose(h);
    return h;
}

// A unix socket bound at path, its descriptor closed again: the name stays.
bool MakeSocket(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    bool bound = bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return bound;
}

}  // namespace

// A FIFO (with no writer, so an open that waited would wait for good), a
// device, a link to one, a directory and a socket where a file is named:
// each is refused at once, as a name with no file there (2) or, for a
// directory, access denied (5); creating over any of them, or opening it as
// a log, is access denied, and each is left as it was. No handle is kept.
TEST_F(HostFiles, OnlyARegularFileOpens)
{
    ASSERT_EQ(mkfifo("pipe.bbs", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.bbs"), 0);
    ASSERT_EQ(mkdir("dir.bbs", 0755), 0);
    ASSERT_TRUE(MakeSocket(dir_ + "/sock.bbs"));
    const uint16_t firstFree = FreeHandle();
    struct Case {
        const char* name;
        uint16_t read, readWrite, write, create, append;
        mode_t type;  // what stays under the name
    };
    const std::vector<Case> cases = {
        {"PIPE.BBS", 2, 2, 2, 5, 5, S_IFIFO},
        {"/dev/zero", 2, 2, 2, 5, 5, S_IFCHR},
        {"zero.bbs", 2, 2, 2, 5, 5, S_IFCHR},
        {"DIR.BBS", 5, 5, 5, 5, 5, S_IFDIR},
        {"sock.bbs", 2, 2, 2, 5, 5, S_IFSOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t h = 0;
        EXPECT_EQ(DosOpen(c.name, DosOpenRead, h), c.read);
        EXPECT_EQ(DosOpen(c.name, DosOpenReadWrite, h), c.readWrite);
        EXPECT_EQ(DosOpen(c.name, DosOpenWrite, h), c.write);
        EXPECT_EQ(DosOpenOrCreate(c.name, h), c.create);
        EXPECT_EQ(DosCreate(c.name, h), c.create);
        EXPECT_EQ(DosOpenAppend(c.name, h), c.append);
        EXPECT_FALSE(DosFileExists(c.name));
        std::string host;
        ASSERT_EQ(DosHostPath(c.name, host), DosOk);
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(DosEntryOf("PIPE.BBS"), DosEntry::Fifo);
    EXPECT_EQ(DosEntryOf("zero.bbs"), DosEntry::Device);
    EXPECT_EQ(DosEntryOf("dir.bbs"), DosEntry::Directory);
    EXPECT_EQ(DosEntryOf("SOCK.BBS"), DosEntry::Socket);
    EXPECT_EQ(DosEntryOf("none.bbs"), DosEntry::None);

    // A regular file beside them opens and reads as ever, and takes the
    // first free handle: none was kept by the refusals.
    Put("Files.BBS", "one\r\n");
    EXPECT_EQ(DosEntryOf("FILES.BBS"), DosEntry::File);
    EXPECT_TRUE(DosFileExists("FILES.BBS"));
    uint16_t h = 0;
    ASSERT_EQ(DosOpen("FILES.BBS", DosOpenReadWrite, h), DosOk);
    EXPECT_EQ(h, firstFree);
    char buf[8];
    uint32_t got = 0;
    ASSERT_EQ(DosRead(h, buf, sizeof buf, got), DosOk);
    EXPECT_EQ(std::string(buf, got), "one\r\n");
    DosClose(h);
    ASSERT_EQ(DosCreate("NEW.DAT", h), DosOk);
    EXPECT_EQ(h, firstFree);
    DosClose(h);
    EXPECT_EQ(Get("NEW.DAT"), "");

    // The run-time's files end the program with the refusal.
    TextFile t;
    Assign(t, "pipe.bbs");
    EXPECT_EQ(ErrorOf([&] { Reset(t); }), 2);
    RecordFile r;
    Assign(r, "zero.bbs");
    EXPECT_EQ(ErrorOf([&] { ResetOrCreate(r, 67); }), 5);
}

// A lease that a file server holds on a file (a delegation) makes an open
// that may not wait fail while the holder lets go: the open waits that out
// and the file opens.
namespace {
int LeasedFd = -1;
int LeaseBreaks = 0;
void LetGoOfTheLease(int)
{
    ++LeaseBreaks;
    fcntl(LeasedFd, F_SETLEASE, F_UNLCK);
}
}  // namespace

TEST_F(HostFiles, AnOpenWaitsForALeaseToBeLetGo)
{
    Put("tavrix.dat", "abc");
    LeasedFd = open("tavrix.dat", O_RDONLY);
    ASSERT_GE(LeasedFd, 0);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = LetGoOfTheLease;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGIO, &sa, &old);
    LeaseBreaks = 0;
    if (fcntl(LeasedFd, F_SETLEASE, F_RDLCK) != 0) {
        int err = errno;
        sigaction(SIGIO, &old, nullptr);
        close(LeasedFd);
        GTEST_SKIP() << "no lease on this file system: " << strerror(err);
    }
    PcSetTestClock(true);
    uint16_t h = 0;
    EXPECT_EQ(DosOpen("tavrix.dat", DosOpenReadWrite, h), DosOk);
    EXPECT_EQ(LeaseBreaks, 1);
    char buf[4];
    uint32_t got = 0;
    EXPECT_EQ(DosRead(h, buf, sizeof buf, got), DosOk);
    EXPECT_EQ(std::string(buf, got), "abc");
    DosClose(h);
    PcSetTestClock(false);
    sigaction(SIGIO, &old, nullptr);
    close(LeasedFd);
}

namespace {

std::vector<std::string> Ended;
ExitHook OlderHook, StopsHook;
int HookHandle = -1;

void OlderHookRuns()
{
    ExitProc = OlderHook;
    Ended.push_back("older");
}

// A hook that closes its file and says so, with a stop coming meanwhile.
void HookClosingAFile()
{
    ExitProc = StopsHook;
    raise(SIGTERM);
    Ended.push_back("closing");
    uint32_t written = 0;
    DosWrite(DosStdOut, "closed\r\n", 8, written);
    Ended.push_back(DosClose(static_cast<uint16_t>(HookHandle)) == DosOk ? "closed" : "not closed");
}

// Raises the stop signal sig (none when 0), runs f, and gives the exit code
// the program ended with (-1 when it went on); Ended has what the exit
// chain did.
template <typename F>
int EndOf(int sig, F f)
{
    Ended.clear();
    OlderHook = ExitProc;
    ExitProc = OlderHookRuns;
    if (sig) raise(sig);
    int code = -1;
    try {
        f();
    } catch (const ProgramHalted& h) {
        code = h.code;
    }
    ExitProc = nullptr;
    return code;
}

}  // namespace

// A SIGTERM or SIGHUP that has come ends the program at the next DOS call,
// whatever it is, through the exit chain with exit code 0, before the call
// does anything: a loop over a file that never ends gets no further.
TEST_F(HostFiles, AStopEndsTheProgramAtTheNextDosCall)
{
    char prog[] = "tavrix";
    char* argv[] = {prog, nullptr};
    RuntimeStart(1, argv);
    Put("a.txt", "0123456789");
    const uint16_t firstFree = FreeHandle();
    uint16_t h = 0;
    ASSERT_EQ(DosOpen("a.txt", DosOpenReadWrite, h), DosOk);
    std::string screen;
    DosCaptureStdOut(&screen);
    char buf[16];
    uint32_t n = 0;
    struct Case {
        const char* call;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"open", [&] { uint16_t o; DosOpen("a.txt", DosOpenRead, o); }},
        {"create", [&] { uint16_t o; DosCreate("b.txt", o); }},
        {"open or create", [&] { uint16_t o; DosOpenOrCreate("b.txt", o); }},
        {"read", [&] { DosRead(h, buf, 4, n); }},
        {"write", [&] { DosWrite(h, "abcd", 4, n); }},
        {"append", [&] { DosAppend(h, "abcd", 4, n); }},
        {"truncate", [&] { DosTruncate(h); }},
        {"seek", [&] { uint32_t p; DosSeek(h, 4, DosSeekStart, p); }},
        {"lock", [&] { DosLock(h, false, 0, 1); }},
        {"close", [&] { DosClose(h); }},
        {"write to the console", [&] { DosWrite(DosStdOut, "text", 4, n); }},
        {"file test", [&] { DosFileExists("a.txt"); }},
        {"host path", [&] { std::string p; DosHostPath("a.txt", p); }},
        {"version", [&] { DosVersion(); }},
        {"date", [&] { uint16_t y, m, d, w; DosGetDate(y, m, d, w); }},
        {"time", [&] { uint16_t a, b, c, d; DosGetTime(a, b, c, d); }},
        {"environment", [&] { DosGetEnv("PATH"); }},
        {"delay", [&] { DosDelay(60000); }},
    };
    int sig = SIGTERM;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        sig = sig == SIGTERM ? SIGHUP : SIGTERM;
        EXPECT_EQ(EndOf(sig, c.run), 0);
        EXPECT_EQ(Ended, std::vector<std::string>{"older"});
        // The handle is still open, where it was, the file as it was.
        uint32_t at = 99;
        EXPECT_EQ(DosSeek(h, 0, DosSeekCurrent, at), DosOk);
        EXPECT_EQ(at, 0u);
        EXPECT_EQ(Get("a.txt"), "0123456789");
        EXPECT_EQ(access("b.txt", F_OK), -1);
        EXPECT_EQ(screen, "");
    }
    // The open the stop ended took no handle; the handle the close's stop
    // left open closes now.
    EXPECT_EQ(DosClose(h), DosOk);
    ASSERT_EQ(DosOpen("a.txt", DosOpenRead, h), DosOk);
    EXPECT_EQ(h, firstFree);
    DosClose(h);
    PcResetForTest();
}

// A stop that comes while the program is already ending, at a DOS call of
// an exit hook closing its files, starts no second end: the hook finishes,
// the older hooks run, and the end keeps its exit code and report.
TEST_F(HostFiles, AStopWhileTheProgramEndsLetsTheEndFinish)
{
    char prog[] = "tavrix";
    char* argv[] = {prog, nullptr};
    RuntimeStart(1, argv);
    struct Case {
        const char* how;
        int sig;  // the stop that comes first, if any
        std::function<void()> end;
        int code;
        const char* report;
    };
    const std::vector<Case> cases = {
        {"a stop", SIGTERM, [] { DosVersion(); }, 0, "closed\r\n"},
        {"a hang-up", SIGHUP, [] { DosVersion(); }, 0, "closed\r\n"},
        {"Halt(7)", 0, [] { Halt(7); }, 7, "closed\r\n"},
        {"run-time error 2", 0, [] { RunError(2); }, 2, "closed\r\nRuntime error 2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Put("held.dat", "x");
        uint16_t h = 0;
        ASSERT_EQ(DosOpen("held.dat", DosOpenRead, h), DosOk);
        HookHandle = h;
        std::string screen;
        DosCaptureStdOut(&screen);
        int code = EndOf(c.sig, [&] {
            StopsHook = ExitProc;
            ExitProc = HookClosingAFile;
            c.end();
        });
        DosCaptureStdOut(nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(Ended, (std::vector<std::string>{"closing", "closed", "older"}));
        EXPECT_EQ(screen, c.report);
        PcResetForTest();
    }
}

// A stretch of DOS calls that a stop must not cut (the record file putting
// back the bytes of a failed write) runs whole; the stop ends the program
// at the first DOS call after it.
TEST_F(HostFiles, ACriticalSectionRunsWholeAndTheStopComesAfter)
{
    char prog[] = "tavrix";
    char* argv[] = {prog, nullptr};
    RuntimeStart(1, argv);
    Put("r.dat", "aaabbb");
    uint16_t h = 0;
    ASSERT_EQ(DosOpen("r.dat", DosOpenReadWrite, h), DosOk);
    int code = EndOf(SIGTERM, [&] {
        uint32_t n = 0, p = 0;
        DosBeginCritical();
        DosBeginCritical();
        DosSeek(h, 3, DosSeekStart, p);
        DosWrite(h, "XYZ", 3, n);
        DosEndCritical();
        DosSeek(h, 2, DosSeekStart, p);
        DosTruncate(h);
        DosEndCritical();
        DosSeek(h, 0, DosSeekStart, p);
        DosWrite(h, "never", 5, n);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Get("r.dat"), "aa");
    DosClose(h);

    // A record write the stop comes before leaves the file as it was.
    Put("r.dat", "aaabbb");
    RecordFile f;
    Assign(f, "r.dat");
    Reset(f, 3, RecordAccess::ReadWrite);
    EXPECT_EQ(EndOf(SIGTERM, [&] { Write(f, "XYZ"); }), 0);
    EXPECT_EQ(Get("r.dat"), "aaabbb");
    Close(f);
    PcResetForTest();
}

namespace {

// How many descriptors the process has open.
int OpenDescriptorCount()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;  // the listing's own
}

}  // namespace

// The machine's reset leaves DOS as at power-on: the files a test left open
// closed with their locks' companions, every handle free again from 5, DOS
// 6.22, no critical stretch open.
TEST_F(HostFiles, ResetClosesTheFilesAndPutsDosBack)
{
    Put("a.dat", "aaaa");
    Put("b.dat", "bbbb");
    const int before = OpenDescriptorCount();
    uint16_t a = 0, b = 0, c = 0;
    ASSERT_EQ(DosOpen("a.dat", DosOpenRead, a), DosOk);
    ASSERT_EQ(DosOpen("b.dat", DosOpenReadWrite, b), DosOk);
    ASSERT_EQ(DosCreate("c.dat", c), DosOk);
    ASSERT_EQ(DosLock(a, false, 0, 4), DosOk);
    EXPECT_EQ(OpenDescriptorCount(), before + 4) << "three files and a's companion";
    DosSetVersionForTest(3, 30);
    DosBeginCritical();
    DosBeginCritical();

    PcResetForTest();

    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(DosVersion(), 0x1606);
    EXPECT_EQ(DosCritical::Depth, 0);
    EXPECT_EQ(DosClose(7), DosInvalidHandle);
    uint16_t h = 0;
    ASSERT_EQ(DosOpen("a.dat", DosOpenRead, h), DosOk);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(DosLock(h, false, 0, 4), DosOk) << "the lock went with its file";
    DosClose(h);
}
