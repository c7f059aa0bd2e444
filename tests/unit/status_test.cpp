// The sysop's status line: its 80 cells and attributes on row 24, and the
// cursor codes that are all the DOS console sees of it.
#include "term/status.h"
#include "term_testing.h"

namespace {

constexpr uint8_t FieldAttr = 0x2E;      // yellow on green
constexpr uint8_t SeparatorAttr = 0x24;  // red on green

using StatusLineTest = DoorIoTest;

TEST_F(StatusLineTest, CellsAndAttributes)
{
    struct Case {
        const char* name;
        int32_t minutesLeft;
        bool localMode;
        uint16_t speed;
        std::string nameField, timeField, speedField;   // 21, 17 and 10 columns
    };
    const std::vector<Case> cases = {
        {"JOHN DOE", 42, false, 2400, "JOHN DOE             ", "Time left=42     ", "2400 Baud "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, false, 300, "ABCDEFGHIJKLMNOPQRST ", "Time left=5      ", "300 Baud  "},
        {"ABCDEFGHIJKLMNOPQRST", 0, false, 19200, "ABCDEFGHIJKLMNOPQRST ", "Time left=0      ", "19200 Baud"},
        {"", -15, true, 2400, "                     ", "Time left=-15    ", "LOCAL     "},
        {"X", 1234567, false, 38400, "X                    ", "Time left=123456 ", "38400 Baud"},
        {"Y", -123456, true, 0, "Y                    ", "Time left=-12345 ", "LOCAL     "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.nameField.size(), 21u);
        ASSERT_EQ(c.timeField.size(), 17u);
        ASSERT_EQ(c.speedField.size(), 10u);
        BlankScreen();
        out.clear();
        CallerRecord info = CallerInfo;
        info.Name = c.name;
        info.LocalMode = c.localMode;
        info.PortSpeed = c.speed;
        ShowStatusLine(info, c.minutesLeft);

        const std::string line =
            c.nameField + "|" + c.timeField + "|F1=Close door|F2=Drop carrier|" + c.speedField;
        ASSERT_EQ(line.size(), 80u);
        std::string shown;
        for (int col = 1; col <= 80; ++col) {
            VideoCell cell = VideoCellAt(col, 24);
            shown += static_cast<char>(cell.ch);
            bool separator = col == 22 || col == 40 || col == 54 || col == 70;
            EXPECT_EQ(cell.attr, separator ? SeparatorAttr : FieldAttr) << "column " << col;
        }
        EXPECT_EQ(shown, line);
        // Rows 23 and 25 are untouched.
        EXPECT_EQ(VideoCellAt(80, 23).attr, 7);
        EXPECT_EQ(VideoCellAt(1, 25).attr, 7);
        EXPECT_EQ(out, "\x1b[s\x1b[u");
    }
}

TEST_F(StatusLineTest, CallerSeesNothingAndDosOutputGoesOn)
{
    RemoteOnFossil();
    CallerInfo.UseAnsi = false;
    ShowStatusLine(CallerInfo, 30);
    SendLine(UseFossil, CallerInfo.LocalMode, true, "next");
    EXPECT_EQ(out, "\x1b[s\x1b[unext\r\n");
    EXPECT_EQ(fossil.sent, "next\r\n");
    // The line sits on row 24 whatever the DOS output did.
    EXPECT_EQ(VideoCellAt(1, 24).ch, 'J');
    EXPECT_EQ(VideoCellAt(1, 1).ch, ' ');
}

}  // namespace
