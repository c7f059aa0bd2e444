// Text files that take a lone LF as a line end too, as files written on
// Linux end their lines, beside the DOS rules that every other file keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "support/tempdir.h"

namespace {

class LfLineEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work_.Enter("tavrix-lf-"));
        dir_ = work_.Path();
        RuntimeTrapHalt(true);
    }
    void TearDown() override
    {
        RuntimeTrapHalt(false);
        ASSERT_TRUE(work_.Leave());
    }
    void Put(const std::string& bytes) { std::ofstream("t.txt", std::ios::binary) << bytes; }
    void Open(bool lf)
    {
        Assign(f_, "t.txt");
        if (lf) TakeLfLineEnds(f_);
        Reset(f_);
    }

    // Every line, read with capacity N until Eof.
    template <int N>
    std::vector<std::string> Lines(bool lf)
    {
        Open(lf);
        std::vector<std::string> lines;
        while (!Eof(f_)) {
            ShortString<N> s;
            ReadLn(f_, s);
            lines.push_back(s.Std());
        }
        Close(f_);
        return lines;
    }

    // The same lines read as views.
    std::vector<std::string> Views(bool lf, int capacity)
    {
        Open(lf);
        std::vector<std::string> lines;
        char store[255];
        while (!Eof(f_)) lines.emplace_back(ReadLnView(f_, store, capacity));
        Close(f_);
        return lines;
    }

    TextFile f_;
    testsupport::WorkDir work_;
    std::string dir_;
};

}  // namespace

// A line ends at CR, at CR LF (one line end) and at a lone LF; a Ctrl-Z
// where a line begins, after an LF too, ends the file; a long line is cut
// and its rest skipped up to whichever line end comes. Without the option
// the same bytes keep the DOS rules, LF being a byte of the line.
TEST_F(LfLineEnds, LinesEndAtCrCrLfOrLf)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lf;   // read with capacity 5
        std::vector<std::string> dos;
    };
    const std::vector<Case> cases = {
        {"ab\ncd\n", {"ab", "cd"}, {"ab\ncd"}},
        {"ab\r\ncd\r\n", {"ab", "cd"}, {"ab", "cd"}},
        {"ab\rcd", {"ab", "cd"}, {"ab", "cd"}},
        {"ab\n\ncd", {"ab", "", "cd"}, {"ab\n\nc"}},
        {"ab\r\n\ncd", {"ab", "", "cd"}, {"ab", "\ncd"}},
        {"ab\n\r\ncd", {"ab", "", "cd"}, {"ab\n", "cd"}},
        {"ab\n\rcd\n", {"ab", "", "cd"}, {"ab\n", "cd\n"}},
        {"ab\n\x1A" "cd\n", {"ab"}, {"ab\n\x1A" "c"}},
        {"a\x1A" "b\ncd", {"a\x1A" "b", "cd"}, {"a\x1A" "b\nc"}},
        {"abcdefgh\nij\n", {"abcde", "ij"}, {"abcde"}},
        {"abcdefgh\r\nij\n", {"abcde", "ij"}, {"abcde", "ij\n"}},
        {"\n", {""}, {"\n"}},
        {"\n\n", {"", ""}, {"\n\n"}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Put(c.bytes);
        EXPECT_EQ(Lines<5>(true), c.lf);
        EXPECT_EQ(Views(true, 5), c.lf);
        EXPECT_EQ(Lines<5>(false), c.dos);
        EXPECT_EQ(Views(false, 5), c.dos);
    }
}

// The same where a line end straddles the 64 KiB the reader takes in at a
// time: a CR last in one buffer and its LF first in the next are one end.
TEST_F(LfLineEnds, AcrossTheBufferEdge)
{
    const std::string a255(255, 'a');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;  // read with capacity 255
    };
    const std::vector<Case> cases = {
        {"an LF first in the next buffer", std::string(65536, 'a') + "\nnext\n", {a255, "next"}},
        {"an LF last in the buffer", std::string(65535, 'a') + "\nnext\n", {a255, "next"}},
        {"CR last in the buffer, LF first in the next", std::string(65535, 'a') + "\r\nnext\n", {a255, "next"}},
        {"the marker after an LF at the edge", std::string(65535, 'a') + "\n\x1A" "behind\n", {a255}},
        {"a cut line's rest across the edge", "b\n" + std::string(70000, 'c') + "\nd", {"b", std::string(255, 'c'), "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.bytes);
        EXPECT_EQ(Lines<255>(true), c.lines);
        EXPECT_EQ(Views(true, 255), c.lines);
    }
}

// The number rule skips LFs before a number and stops at the one after it;
// an LF after a CR read alone is no line of its own.
TEST_F(LfLineEnds, NumbersAndSingleCharacters)
{
    Put("5\n\n-7\n 31\nx\r\nz\nend");
    Open(true);
    EXPECT_EQ(ReadLnNumber(f_), 5);
    EXPECT_EQ(ReadLnNumber(f_), -7);  // the empty line is skipped over
    EXPECT_EQ(ReadNumber(f_), 31);
    ReadLn(f_);
    EXPECT_EQ(ReadChar(f_), 'x');
    EXPECT_EQ(ReadChar(f_), '\r');
    ShortString<10> s;
    ReadLn(f_, s);
    EXPECT_EQ(s.View(), "z");
    Read(f_, s);
    EXPECT_EQ(s.View(), "end");
    EXPECT_TRUE(Eof(f_));
    EXPECT_EQ(ReadLnNumber(f_), 0);
    Close(f_);
}

// The option belongs to the file as assigned: a new Assign of the same
// TextFile reads by the DOS rules again.
TEST_F(LfLineEnds, AssignGivesTheDosRulesBack)
{
    Put("ab\ncd\n");
    EXPECT_EQ(Lines<5>(true), (std::vector<std::string>{"ab", "cd"}));
    Assign(f_, "t.txt");
    Reset(f_);
    ShortString<5> s;
    ReadLn(f_, s);
    EXPECT_EQ(s.View(), "ab\ncd");
    EXPECT_TRUE(Eof(f_));
    Close(f_);
}
