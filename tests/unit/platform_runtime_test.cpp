// The run-time's strings, whole-number rule, command line, program end and
// random numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/shortstr.h"

// The capacity of the target decides what is cut, at assignment and not while joining: s holds 5
// characters, yet s + "XYZ" keeps all 8, and only the copy into a ShortString<6> loses the last
// two.
TEST(ShortString, AssignmentAndJoiningCutToTheTarget)
{
    ShortString<5> s = "abcdefgh";
    EXPECT_EQ(s.View(), "abcde");
    ShortString<3> t = s;
    EXPECT_EQ(t.View(), "abc");
    Str255 joined = s + "XYZ";
    EXPECT_EQ(joined.View(), "abcdeXYZ");
    ShortString<6> cut = joined;
    EXPECT_EQ(cut.View(), "abcdeX");

    std::string long300(300, 'x');
    Str255 full = long300;
    EXPECT_EQ(full.Length(), 255);
    // Joining stops at 255 characters as well, so the "y" is dropped and the last character is
    // still an 'x'.
    Str255 more = full + "y";
    EXPECT_EQ(more.Length(), 255);
    EXPECT_EQ(more.Last(), 'x');

    // Append reports false when the text does not fit; cut is already full at 6 characters and
    // stays as it was.
    EXPECT_FALSE(cut.Append("zz"));
    EXPECT_EQ(cut.View(), "abcdeX");
}

TEST(ShortString, PosCopyDeleteInsertCountFromOne)
{
    Str255 s = "presents Tavrix V 1.2";
    EXPECT_EQ(Pos("Tavrix", s), 10);
    EXPECT_EQ(Pos("tavrix", s), 0);
    EXPECT_EQ(Pos("", s), 0);
    EXPECT_EQ(Copy(s, 10, 6), "Tavrix");
    // The text has 21 characters, so a count that runs past the end gives just what is left, and a
    // start past the end gives an empty string.
    EXPECT_EQ(Copy(s, 20, 10), ".2");
    EXPECT_EQ(Copy(s, 30, 1), "");
    ShortString<5> none = Copy(s, 30, 1);
    EXPECT_TRUE(none.Empty());
    // Position 16 is the blank after "Tavrix"; the inserted text goes in front of it.
    Insert("<", s, 16);
    EXPECT_EQ(s.View(), "presents Tavrix< V 1.2");
    Delete(s, 1, 9);
    EXPECT_EQ(s.View(), "Tavrix< V 1.2");
    Delete(s, 7, 100);
    EXPECT_EQ(s.View(), "Tavrix");
}

TEST(Val, WholeNumberRule)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Leading blanks, one sign and a "$" for hexadecimal are taken, in that order; a tab, a
    // trailing blank or a blank after the sign is refused. Hexadecimal may fill all 32 bits, so
    // $FFFFFFFF reads as -1, while decimal 2147483648 is out of range.
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"2400", true, 2400},
        {"   20", true, 20},
        {"+7", true, 7},
        {"-5", true, -5},
        {"$1F", true, 31},
        {"$ff", true, 255},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"20 ", false, 0},
        {"1a", false, 0},
        {"12,", false, 0},
        {"\t5", false, 0},
        {"0x10", false, 0},
        {"- 5", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, which shows that a failed Val stores 0 and does not
        // leave the variable alone.
        int32_t v = 12345;
        int code = Val(c.text, v);
        EXPECT_EQ(code == 0, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
    int32_t v;
    EXPECT_EQ(Val("20 ", v), 3);  // the position of the offending byte
}

TEST(CommandLine, WordsAreSplitAtControlBytesAndBlanks)
{
    char prog[] = "tavrix";
    char a1[] = "fpath/bbs";
    char a2[] = "two words";
    // The hex escape ends before the second x, which is no hex digit: the bytes are a tab,
    // "tabbed", byte 1 and "x", giving two words.
    char a3[] = "\ttabbed\x01x";
    char* argv[] = {prog, a1, a2, a3, nullptr};
    RuntimeStart(4, argv);
    ASSERT_EQ(ParamCount(), 5);
    EXPECT_EQ(ParamStr(1).View(), "fpath/bbs");
    EXPECT_EQ(ParamStr(2).View(), "two");
    EXPECT_EQ(ParamStr(3).View(), "words");
    EXPECT_EQ(ParamStr(4).View(), "tabbed");
    EXPECT_EQ(ParamStr(5).View(), "x");
    EXPECT_EQ(ParamStr(6).View(), "");

    // DOS keeps 126 bytes of command tail: a word across the limit is cut.
    std::string big(130, 'A');
    std::vector<char> buf(big.begin(), big.end());
    buf.push_back('\0');
    char* argv2[] = {prog, buf.data(), nullptr};
    // A second start replaces the words of the first, so the count falls from 5 to 1.
    RuntimeStart(2, argv2);
    ASSERT_EQ(ParamCount(), 1);
    // One less than the 126 bytes, as the blank in front of the word takes up one of them.
    EXPECT_EQ(ParamStr(1).Length(), 125);
}

namespace {
std::vector<std::string> Ran;
ExitHook PrevA, PrevB;
void HookA()
{
    // Putting the saved hook back is what links the chain: HookB restores HookA, which then runs
    // next, and HookA restores what was there before the test.
    ExitProc = PrevA;
    Ran.push_back("A");
}
void HookB()
{
    ExitProc = PrevB;
    Ran.push_back("B");
}
}  // namespace

TEST(ProgramEnd, ExitChainRunsOnceNewestFirstThenTheReport)
{
    std::string out;
    DosCaptureStdOut(&out);
    // With the trap on, the end of the program arrives as a ProgramHalted exception, so the test
    // process survives it.
    RuntimeTrapHalt(true);
    Ran.clear();
    PrevA = ExitProc;
    ExitProc = HookA;
    PrevB = ExitProc;
    ExitProc = HookB;
    try {
        RunError(106);
        FAIL() << "RunError returned";
    } catch (const ProgramHalted& h) {
        EXPECT_EQ(h.code, 106);
    }
    EXPECT_EQ(Ran, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(ExitProc, nullptr);
    EXPECT_EQ(out, "Runtime error 106\r\n");

    out.clear();
    try {
        Halt(0);
    } catch (const ProgramHalted& h) {
        EXPECT_EQ(h.code, 0);
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(Ran.size(), 2u);  // the chain is empty now
    RuntimeTrapHalt(false);
    DosCaptureStdOut(nullptr);
}

namespace {
ExitHook PrevReport;
int SeenExitCode, SeenErrorCode;
bool OwnWords;
void ReportInOwnWords()
{
    ExitProc = PrevReport;
    // Both codes are noted before they may be changed below, so the test sees what the run-time
    // handed to the hook.
    SeenExitCode = ExitCode;
    SeenErrorCode = ErrorCode;
    if (!OwnWords) return;
    // Clearing ErrorCode suppresses the "Runtime error" line, and the new ExitCode becomes the
    // code the program ends with.
    ErrorCode = 0;
    ExitCode = 1;
}
}  // namespace

TEST(ProgramEnd, AHookSeesTheEndAndMayChangeIt)
{
    struct Case {
        int Error;  // RunError's number, 0 for Halt(Code)
        int Code;
        bool OwnWords;
        int SeenExit, SeenError, Ended;
        const char* Report;
    };
    const Case Cases[] = {
        {106, 106, false, 106, 106, 106, "Runtime error 106\r\n"},
        {106, 106, true, 106, 106, 1, ""},
        {0, 0, false, 0, 0, 0, ""},
        {0, 0, true, 0, 0, 1, ""},
        {0, 7, false, 7, 0, 7, ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Error) + " " + std::to_string(C.Code) + (C.OwnWords ? " own words" : ""));
        std::string out;
        DosCaptureStdOut(&out);
        RuntimeTrapHalt(true);
        OwnWords = C.OwnWords;
        PrevReport = ExitProc;
        ExitProc = ReportInOwnWords;
        // Stays -1 if no ProgramHalted arrives, a code that no case expects.
        int Ended = -1;
        try {
            // RunError does not return, so Halt is reached just in the cases whose Error is 0.
            if (C.Error) RunError(C.Error);
            Halt(C.Code);
        } catch (const ProgramHalted& h) {
            Ended = h.code;
        }
        RuntimeTrapHalt(false);
        DosCaptureStdOut(nullptr);
        EXPECT_EQ(SeenExitCode, C.SeenExit);
        EXPECT_EQ(SeenErrorCode, C.SeenError);
        EXPECT_EQ(Ended, C.Ended);
        EXPECT_EQ(out, C.Report);
    }
}

TEST(Random, ASeedGivesItsNumbersAgain)
{
    struct Case {
        uint32_t Seed;
        uint16_t Range;
        std::vector<uint16_t> Numbers;
        uint32_t SeedAfter;
    };
    const Case Cases[] = {
        {0, 1000, {0, 31, 861, 202, 272, 671}, 2884733762u},
        {42, 501, {159, 439, 102, 78, 9, 424}, 3638705852u},
        {0xFFFFFFFFu, 65535, {63478, 13219, 34046, 8666}, 567969323u},
    };
    for (const Case& C : Cases) {
        // The second pass shows that RandSeed is the whole state: setting it again repeats both
        // the numbers and the seed left behind.
        for (int Pass = 0; Pass < 2; ++Pass) {
            RandSeed = C.Seed;
            std::vector<uint16_t> Got;
            for (size_t I = 0; I < C.Numbers.size(); ++I) Got.push_back(Random(C.Range));
            EXPECT_EQ(Got, C.Numbers) << "seed " << C.Seed;
            EXPECT_EQ(RandSeed, C.SeedAfter);
        }
    }
}

TEST(Random, NumbersStayBelowTheRangeAndReachAllOfIt)
{
    // A fixed seed makes the draws below the same on every run, so the coverage check cannot fail
    // by chance.
    RandSeed = 7;
    EXPECT_EQ(Random(0), 0);
    for (uint16_t Range : {1, 2, 7, 501}) {
        std::set<uint16_t> Seen;
        // Forty draws per possible value, 20040 for a range of 501, leave ample room for each
        // value to turn up.
        for (int I = 0; I < 40 * Range; ++I) {
            uint16_t N = Random(Range);
            ASSERT_LT(N, Range);
            Seen.insert(N);
        }
        EXPECT_EQ(Seen.size(), Range);
    }
}

// Nodes a BBS starts at the same moment each seed their own numbers.
TEST(Random, RandomizeTellsProcessesStartedTogetherApart)
{
    constexpr int Children = 4;
    int Seeds[2];
    ASSERT_EQ(pipe(Seeds), 0);
    // Nothing is ever written to this pipe; it serves as a starting gate, as a read on it blocks
    // until every write end is closed.
    int Go[2];
    ASSERT_EQ(pipe(Go), 0);
    std::vector<pid_t> Pids;
    for (int I = 0; I < Children; ++I) {
        pid_t Pid = fork();
        if (Pid == 0) {
            // The child must drop its inherited copy of the write end, or its own read would never
            // see the end of the pipe.
            close(Go[1]);
            char Byte;
            // All of them seed once the last one has started.
            if (read(Go[0], &Byte, 1) != 0) _exit(1);
            Randomize();
            uint32_t Seed = RandSeed;
            // So small a pipe write is atomic, so the children's seeds cannot mix. Leaving by
            // _exit keeps the child from running the test program's exit handlers.
            _exit(write(Seeds[1], &Seed, sizeof Seed) == sizeof Seed ? 0 : 1);
        }
        Pids.push_back(Pid);
    }
    close(Go[0]);
    // Closing the parent's write end opens the gate for all the children.
    close(Go[1]);
    // The read loop below ends only when no write end is left, so the parent has to give up its
    // own.
    close(Seeds[1]);
    std::set<uint32_t> Got;
    uint32_t Seed = 0;
    while (read(Seeds[0], &Seed, sizeof Seed) == sizeof Seed) Got.insert(Seed);
    close(Seeds[0]);
    for (pid_t Pid : Pids) {
        int Status = 0;
        waitpid(Pid, &Status, 0);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
    // The set merges equal seeds, so a size of 4 means that all of them differ, although each
    // child inherited the same RandSeed.
    EXPECT_EQ(Got.size(), static_cast<size_t>(Children));

    // Two calls in a row within one process must also give different seeds.
    Randomize();
    uint32_t First = RandSeed;
    Randomize();
    EXPECT_NE(RandSeed, First);
}
