// Tests of the text screen: cells, colours, cursor, terminal drawing, code page 437 glyphs.
#include "platform/hw/video.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/boot.h"

namespace {

using namespace std::string_literals;

class Video : public ::testing::Test {
protected:
    void SetUp() override { PcResetForTest(); }
    void TearDown() override { VideoCaptureDrawing(nullptr); }

    // The characters of a row from column, count cells long.
    static std::string RowText(int column, int row, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>(VideoCellAt(column + i, row).ch);
        return text;
    }

    // The column the next write lands in on the cursor's row, found with a
    // probe byte that is taken back at once, the cursor put where it was;
    // 0 when the probe changed no cell of the row.
    static int CursorColumn()
    {
        const int row = WhereY();
        std::vector<VideoCell> before;
        for (int x = 1; x <= 80; ++x) before.push_back(VideoCellAt(x, row));
        const uint8_t attr = TextAttr;
        TextAttr = 0x5A;
        VideoWrite("\xDB");
        int column = 0;
        for (int x = 1; x <= 80 && column == 0; ++x) {
            VideoCell now = VideoCellAt(x, row);
            if (now.ch != before[x - 1].ch || now.attr != before[x - 1].attr) column = x;
        }
        if (column) {
            GotoXY(column, row);
            TextAttr = before[column - 1].attr;
            VideoWrite(std::string(1, static_cast<char>(before[column - 1].ch)));
            GotoXY(column, row);
        }
        TextAttr = attr;
        return column;
    }
};

TEST_F(Video, ColoursSetTheirBitsOfTextAttr)
{
    struct Step {
        bool background;
        uint8_t color;
        uint8_t attr;   // TextAttr afterwards
    };
    // One sequence: each step starts from the attribute the last one left.
    const std::vector<Step> steps = {
        {true, Green, 0x27},
        {false, Yellow, 0x2E},
        {false, Red, 0x24},
        {false, Yellow + 128, 0xAE},    // Blink added
        {true, Blue, 0x9E},             // background keeps blink and text colour
        {true, White, 0xFE},            // only three background bits
        {false, 20, 0xF4},              // above 15 blinks: 20 is 4 with blink
        {false, LightCyan, 0x7B},       // a plain colour clears blink
        {true, Black, 0x0B},
    };
    TextAttr = LightGray;
    for (const Step& s : steps) {
        if (s.background)
            TextBackground(s.color);
        else
            TextColor(s.color);
        EXPECT_EQ(TextAttr, s.attr) << (s.background ? "background " : "text ") << int(s.color);
    }
}

TEST_F(Video, GotoXYIgnoresPositionsOffTheScreen)
{
    GotoXY(80, 25);
    EXPECT_EQ(CursorColumn(), 80);
    EXPECT_EQ(WhereY(), 25);
    const int off[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-1, -1}, {100, 100}};
    for (const auto& p : off) {
        GotoXY(p[0], p[1]);
        EXPECT_EQ(CursorColumn(), 80) << p[0] << "," << p[1];
        EXPECT_EQ(WhereY(), 25) << p[0] << "," << p[1];
    }
    GotoXY(1, 24);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(WhereY(), 24);
}

TEST_F(Video, WriteFillsCellsAndWrapsAfterColumn80)
{
    GotoXY(78, 3);
    TextAttr = 0x2E;
    VideoWrite("ab\r\n\x1b\x07");
    EXPECT_EQ(RowText(78, 3, 3), "ab\r");
    EXPECT_EQ(RowText(1, 4, 3), "\n\x1b\x07") << "control bytes are cells, not actions";
    EXPECT_EQ(VideoCellAt(78, 3).attr, 0x2E);
    EXPECT_EQ(VideoCellAt(3, 4).attr, 0x2E);
    EXPECT_EQ(VideoCellAt(4, 4).ch, ' ');
    EXPECT_EQ(VideoCellAt(4, 4).attr, LightGray);
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(WhereY(), 4);
}

TEST_F(Video, LastCellIsWrittenOverRatherThanScrolled)
{
    GotoXY(1, 24);
    VideoWrite("row24");
    GotoXY(78, 25);
    VideoWrite("xyzQRS");
    EXPECT_EQ(RowText(78, 25, 3), "xyS");
    EXPECT_EQ(RowText(1, 24, 5), "row24");
    EXPECT_EQ(RowText(1, 1, 1), " ");
    EXPECT_EQ(CursorColumn(), 80);
    EXPECT_EQ(WhereY(), 25);
}

TEST_F(Video, DrawingOfOneWrite)
{
    std::string drawn;
    VideoCaptureDrawing(&drawn);
    GotoXY(1, 24);
    TextBackground(Green);
    TextColor(Yellow);
    VideoWrite("Ann\x01|\xb3");
    EXPECT_EQ(drawn, "\x1b" "7\x1b[24;1H\x1b[0;93;42mAnn\u263A|\u2502\x1b" "8");

    drawn.clear();
    VideoWrite("");
    EXPECT_EQ(drawn, "") << "an empty write draws nothing";

    // Each new row gets its own position, and the overwritten last cell too.
    drawn.clear();
    TextAttr = Red | (Blue << 4) | 0x80;
    GotoXY(80, 24);
    VideoWrite("abc");
    EXPECT_EQ(drawn, "\x1b" "7\x1b[24;80H\x1b[0;31;44;5ma\x1b[25;1Hbc\x1b" "8");
    drawn.clear();
    GotoXY(80, 25);
    VideoWrite("de");
    EXPECT_EQ(drawn, "\x1b" "7\x1b[25;80H\x1b[0;31;44;5md\x1b[25;80He\x1b" "8");
}

TEST_F(Video, DrawingColoursInAnsiOrder)
{
    struct Case {
        uint8_t attr;
        const char* sgr;
    };
    const std::vector<Case> cases = {
        {0x00, "\x1b[0;30;40m"}, {0x01, "\x1b[0;34;40m"}, {0x02, "\x1b[0;32;40m"},
        {0x03, "\x1b[0;36;40m"}, {0x04, "\x1b[0;31;40m"}, {0x05, "\x1b[0;35;40m"},
        {0x06, "\x1b[0;33;40m"}, {0x07, "\x1b[0;37;40m"}, {0x08, "\x1b[0;90;40m"},
        {0x09, "\x1b[0;94;40m"}, {0x0C, "\x1b[0;91;40m"}, {0x0E, "\x1b[0;93;40m"},
        {0x0F, "\x1b[0;97;40m"}, {0x17, "\x1b[0;37;44m"}, {0x47, "\x1b[0;37;41m"},
        {0x67, "\x1b[0;37;43m"}, {0x37, "\x1b[0;37;46m"}, {0x70, "\x1b[0;30;47m"},
    };
    std::string drawn;
    VideoCaptureDrawing(&drawn);
    for (const Case& c : cases) {
        drawn.clear();
        TextAttr = c.attr;
        GotoXY(5, 2);
        VideoWrite("x");
        EXPECT_EQ(drawn, std::string("\x1b" "7\x1b[2;5H") + c.sgr + "x\x1b" "8") << int(c.attr);
    }
}

TEST_F(Video, DrawingWithoutUtf8ShowsControlBytesAsQuestionMarks)
{
    std::string drawn;
    VideoCaptureDrawing(&drawn, false);
    GotoXY(1, 1);
    VideoWrite("A\x1b[2J\x7f\x9b\xe9\0B"s);
    EXPECT_EQ(drawn, "\x1b" "7\x1b[1;1H\x1b[0;37;40mA?[2J??\xe9?B\x1b" "8");
    EXPECT_EQ(VideoCellAt(2, 1).ch, 0x1b);
}

TEST(Cp437Glyph, GlyphsOfThePcCharacterSet)
{
    struct Case {
        uint8_t byte;
        const char* glyph;
    };
    const std::vector<Case> cases = {
        {0, " "}, {1, "\u263A"}, {3, "\u2665"}, {7, "\u2022"}, {13, "\u266A"},
        {27, "\u2190"}, {31, "\u25BC"}, {'A', "A"}, {'\\', "\\"}, {127, "\u2302"},
        {128, "\u00C7"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"}, {0xB3, "\u2502"},
        {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
        {0xE3, "\u03C0"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"},
        {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);

    // Every byte but 0 (drawn blank) has a glyph of its own: a slip in the
    // table would repeat one.
    std::set<std::string_view> seen;
    for (int b = 1; b < 256; ++b) {
        std::string_view g = Cp437Glyph(static_cast<uint8_t>(b));
        EXPECT_FALSE(g.empty()) << b;
        EXPECT_TRUE(seen.insert(g).second) << b;
    }
}

}  // namespace
