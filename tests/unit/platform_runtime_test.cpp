// The run-time's strings, whole-number rule, command line and program end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/shortstr.h"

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
    Str255 more = full + "y";
    EXPECT_EQ(more.Length(), 255);
    EXPECT_EQ(more.Last(), 'x');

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
    EXPECT_EQ(Copy(s, 20, 10), ".2");
    EXPECT_EQ(Copy(s, 30, 1), "");
    ShortString<5> none = Copy(s, 30, 1);
    EXPECT_TRUE(none.Empty());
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
    RuntimeStart(2, argv2);
    ASSERT_EQ(ParamCount(), 1);
    EXPECT_EQ(ParamStr(1).Length(), 125);
}

namespace {
std::vector<std::string> Ran;
ExitHook PrevA, PrevB;
void HookA()
{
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
