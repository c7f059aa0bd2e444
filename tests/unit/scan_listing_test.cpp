// Tests of the files.BBS filter: the date rule, and the lines a listing shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hw/keyboard.h"
#include "scan/listing.h"
#include "scan_fixture.h"

namespace {

// Runs the filter that picks new files out of a files.BBS listing, first its date rule and then
// whole listings. DateOfLine takes numbers from around the first slash of a line, and IsNewEntry
// compares them with the last-scan record that Since builds, its name left empty. ListNewFiles
// applies this line by line: a dated line decides whether it and the undated lines after it are
// shown, while CountNewFiles gives the same result as numbers. CallerInfo.UseAnsi, LineCount,
// StopFlag and Captured are shared state that outlives a call, so the tests set what they depend
// on before each run.
LastScanRecord Since(uint16_t Year, uint16_t Month, uint16_t Day)
{
    LastScanRecord R{};
    R.Year = Year;
    R.Month = Month;
    R.Day = Day;
    return R;
}

struct DateCase {
    bool UseAnsi;
    std::string Line;   // as read from the listing
    uint16_t Year, Month, Day;
    bool NewSince15Mar1995;
};

// The date is read from the shown line: the lead (the indent, and the
// colour codes before it) and the reset after the line are part of it.
TEST(ScanDateRule, DateAsShownAndNewness)
{
    const std::vector<DateCase> Cases = {
        {false, "03/15/95", 1995, 3, 15, true},                  // the last-scan day itself
        {false, "03/14/95", 1995, 3, 14, false},
        {false, "04/01/94", 1994, 4, 1, false},
        {false, "01/01/96", 1996, 1, 1, true},
        {false, "FOO.ZIP    12345  03/16/95  A tool", 1995, 3, 16, true},
        {false, "3/15/95", 1995, 3, 15, true},                   // " 3" is month 3
        {false, "03/5/95 new", 0, 3, 0, false},                  // day "5/", year "5 " is junk
        {false, "03/5/95", 0, 3, 0, false},                      // line ends: year text "5"
        {false, "03/15/", 0, 3, 15, false},                      // no year text at all
        {false, "03/15", 0, 3, 15, false},
        {false, "03/15/9", 0, 3, 15, false},
        {false, "03/15/ 5", 0, 3, 15, false},
        {false, "03/15/+5", 0, 3, 15, false},
        {false, "03/15/$A", 0, 3, 15, false},
        {false, "03/15/ab", 0, 3, 15, false},
        {false, "01/01/80", 1980, 1, 1, false},                  // the window's edges
        {false, "12/31/99", 1999, 12, 31, true},
        {false, "01/01/00", 2000, 1, 1, true},
        {false, "12/31/79", 2079, 12, 31, true},
        {false, "03/15/1995", 1995, 3, 15, true},                // four digits are the year
        {false, "03/15/1995 FOO.ZIP", 1995, 3, 15, true},
        {false, "03/14/2026x", 2026, 3, 14, true},
        {false, "03/15/19950", 2019, 3, 15, true},               // five digits: the two-digit reading
        {true, "03/15/95", 1995, 3, 15, true},
        {true, "03/15/1995", 1995, 3, 15, true},
        {true, "12/3", 0, 12, 0, false},                         // the reset's ESC is the day's second character
        {false, "-1/15/95", 1995, 0xFFFF, 15, true},             // low 16 bits, compared unsigned
        {false, "$C/15/95", 1995, 12, 15, true},
        {false, "xx/yy/zz", 0, 0, 0, false},
        {false, "see DOC/README for details", 0, 0, 0, false},   // a slash in a description
        {false, "/15/95", 1995, 0, 15, false},                   // the month from the indent
        {false, std::string(252, 'x') + "/01/96", 0, 0, 0, false},  // the "/" at 255, its day cut off
        {true, std::string(243, 'x') + "/01/96", 0, 0, 0, false},
    };
    const LastScanRecord Record = Since(1995, 3, 15);
    for (const DateCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Line << (C.UseAnsi ? ", coloured" : ""));
        ShownDate D = DateAsShown(C.Line, C.UseAnsi, Record);
        EXPECT_TRUE(D.Dated);
        EXPECT_EQ(D.Date.Year, C.Year);
        EXPECT_EQ(D.Date.Month, C.Month);
        EXPECT_EQ(D.Date.Day, C.Day);
        EXPECT_EQ(D.New, C.NewSince15Mar1995);
    }
}

// A shown line with no "/" dates nothing: the line has none, or the cut at
// 255 takes it away, sooner behind the coloured lead.
TEST(ScanDateRule, UndatedAsShown)
{
    const struct {
        bool UseAnsi;
        std::string Line;
    } Cases[] = {
        {false, ""},
        {true, " more about A"},
        {false, std::string(253, 'x') + "/01/96"},
        {true, std::string(244, 'x') + "/01/96"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Line.size() << " characters" << (C.UseAnsi ? ", coloured" : ""));
        EXPECT_FALSE(DateAsShown(C.Line, C.UseAnsi, Since(0, 0, 0)).Dated);
    }
}

TEST(ScanDateRule, ClockPast2000)
{
    const LastScanRecord Record = Since(2026, 12, 22);
    EXPECT_FALSE(DateAsShown("12/31/95", false, Record).New);
    EXPECT_FALSE(DateAsShown("12/21/26", false, Record).New);
    EXPECT_TRUE(DateAsShown("12/22/26", false, Record).New);
    EXPECT_TRUE(DateAsShown("01/01/27", false, Record).New);
    // Record dates are compared as stored, 29 February of any year included.
    EXPECT_TRUE(DateAsShown("02/29/25", false, Since(2025, 2, 29)).New);
    EXPECT_FALSE(DateAsShown("02/28/25", false, Since(2025, 2, 29)).New);
}

class ListNewFilesTest : public scantest::ScanIo {};

// Shown is the exact output, with the two-blank indent, line ends and colour codes, so a missing
// or extra byte fails the case.
struct ListingCase {
    const char* What;
    bool UseAnsi;
    std::string Listing;
    std::string Shown;
};

TEST_F(ListNewFilesTest, LinesShown)
{
    // Long enough to pass the 255-character limit: 9 characters of date and blank plus 250 make
    // 259 before the indent is added.
    const std::string Long(250, 'x');
    // Undated lines follow the last dated one, and before the first there is nothing to follow, so
    // the header is hidden. "DOC/README" counts as dated with all parts 0, which is old, and so
    // hides the line after it. In colour, 9 characters of codes and 2 of indent leave 244 for the
    // text, and a line that fills them loses its closing reset.
    const std::vector<ListingCase> Cases = {
        {"empty listing", false, "", ""},
        {"header, entries and their descriptions", false,
         "Files of the utility area\r\n"
         "A.ZIP 03/15/95 first\r\n"
         " more about A\r\n"
         "B.ZIP 03/14/95 old\r\n"
         " more about B\r\n"
         "C.ZIP 01/01/96 third\r\n"
         " more about C\r\n"
         " and more\r\n",
         "  A.ZIP 03/15/95 first\r\n"
         "   more about A\r\n"
         "  C.ZIP 01/01/96 third\r\n"
         "   more about C\r\n"
         "   and more\r\n"},
        {"a slash in a description hides what follows", false,
         "A.ZIP 03/15/95 first\r\n"
         " see DOC/README\r\n"
         " hidden too\r\n",
         "  A.ZIP 03/15/95 first\r\n"},
        {"a dated heading counts as an entry", false,
         "Uploads of 06/01/95\r\n"
         " heading text\r\n",
         "  Uploads of 06/01/95\r\n"
         "   heading text\r\n"},
        {"CR alone, LF after CR, no end on the last line", false, "A.ZIP 03/15/95\r more\r\nlast",
         "  A.ZIP 03/15/95\r\n   more\r\n  last\r\n"},
        {"Ctrl-Z where a line begins ends the listing", false, "A.ZIP 03/15/95\r\n\x1a more\r\n",
         "  A.ZIP 03/15/95\r\n"},
        {"coloured", true, "A.ZIP 03/15/95\r\n more\r\n",
         "\x1b[1m\x1b[36m  A.ZIP 03/15/95\x1b[0m\r\n\x1b[1m\x1b[36m   more\x1b[0m\r\n"},
        {"a long line loses its end to the indent", false, "01/01/96 " + std::string(250, 'y') + "\r\n",
         "  " + ("01/01/96 " + std::string(250, 'y')).substr(0, 253) + "\r\n"},
        {"with colour the reset is lost", true, "01/01/96 " + Long + "\r\n",
         ("\x1b[1m\x1b[36m  01/01/96 " + Long).substr(0, 255) + "\r\n"},
    };
    for (const ListingCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // The file is written in lower case but asked for as files.BBS, so the open must not
        // depend on the case of the name.
        WriteFile("files.bbs", C.Listing);
        CallerInfo.UseAnsi = C.UseAnsi;
        Captured.clear();
        // The pager prompts at every twentieth line, so a count carried over from earlier cases
        // would put a prompt in the middle of a later one.
        LineCount = 0;
        ListNewFiles("files.BBS", Since(1995, 3, 15));
        EXPECT_EQ(Captured, C.Shown);
        // A flag left set would make the cases after this one print nothing.
        EXPECT_FALSE(StopFlag);
    }
}

// The date is read from the line as shown: a "/" that the cut at 255 takes
// away makes no dated line, and the colour codes round the line are text of
// the date where it reaches them.
TEST_F(ListNewFilesTest, DateReadFromTheLineAsShown)
{
    struct Case {
        const char* What;
        bool UseAnsi;
        // Each case brings its own record because an unreadable year is 0: only against a record
        // of year 0 can the month and day decide the outcome.
        LastScanRecord Record;
        std::string Listing;
        std::string Shown;
    };
    const std::string Cyan = "\x1b[1m\x1b[36m";
    // Without colour the indent and 252 x's take 254 places, so the slash lands on 255 and gives
    // an old date; one more x pushes it out, and the line continues the entry above. With colour
    // the same border lies between 243 and 244. In the year case, 2, 243 and 10 characters make
    // 255, so the last 0 is lost and the year is 1995, before the record, where five digits would
    // give 2019. The reset code turns the day "3" into unreadable text, hence 0, which is below 2.
    const std::vector<Case> Cases = {
        {"a slash at position 255 still dates the line", false, Since(1995, 3, 15),
         "01/01/96 A\r\n" + std::string(252, 'x') + "/01/96\r\n more\r\n", "  01/01/96 A\r\n"},
        {"a slash cut off makes a continuation line", false, Since(1995, 3, 15),
         "01/01/96 A\r\n" + std::string(253, 'x') + "/01/96\r\n more\r\n",
         "  01/01/96 A\r\n  " + std::string(253, 'x') + "\r\n   more\r\n"},
        {"with colour the cut comes earlier", true, Since(1995, 3, 15),
         "01/01/96 A\r\n" + std::string(244, 'x') + "/01/96\r\n",
         Cyan + "  01/01/96 A\x1b[0m\r\n" + Cyan + "  " + std::string(244, 'x') + "\r\n"},
        {"with colour a slash at position 255 still dates the line", true, Since(1995, 3, 15),
         "01/01/96 A\r\n" + std::string(243, 'x') + "/01/96\r\n", Cyan + "  01/01/96 A\x1b[0m\r\n"},
        {"the cut takes the digit after a four-digit year", false, Since(2000, 1, 1),
         std::string(243, 'x') + "03/15/19950\r\n more\r\n", ""},
        {"the day as the line ends", false, Since(0, 12, 2), "12/3\r\n", "  12/3\r\n"},
        {"the reset code is part of the day", true, Since(0, 12, 2), "12/3\r\n", ""},
        {"a slash first on the line reads the indent as its month", false, Since(0, 0, 0), "/\r\n", "  /\r\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        WriteFile("files.bbs", C.Listing);
        CallerInfo.UseAnsi = C.UseAnsi;
        Captured.clear();
        LineCount = 0;
        ListNewFiles("files.BBS", C.Record);
        EXPECT_EQ(Captured, C.Shown);
    }
}

// Where the characters of the date, from two before the first "/" to eight
// after it, all lie inside the listing line they are read from the line
// alone; where they reach its start, its end or the cut, from the line as
// shown. Both readings meet here.
TEST_F(ListNewFilesTest, DatesAtTheEdgesOfTheLine)
{
    struct Case {
        const char* What;
        std::string Line;
        bool Shown;       // new since 15 March 1995
    };
    // The eighth character after the slash tells a four-digit year from a longer number. In
    // "AB03/15/19950" it is a digit, so the year is read from "19" as 2019; in "AB03/15/1995 7" it
    // is a blank, so 1995 stands and the 7 plays no part. A month taken from the indent is 0,
    // which puts "/15/95" before March 1995.
    const std::vector<Case> Cases = {
        {"month after a blank", "X 3/15/95 tail", true},
        {"month written first on the line, the indent before it", "3/15/95 tail", true},
        {"slash first on the line: month from the indent", "/15/95 tail", false},
        {"five digits of year, the last eight after the slash", "AB03/15/19950", true},
        {"four digits of year, the line ending after them", "AB03/15/1995", true},
        {"four digits of year, a digit after the window", "AB03/15/1995 7", true},
        {"a day before the last scan", "AB03/14/95 xy", false},
        {"the day's second character is the line's last", "AB03/1", false},
    };
    // Colour changes the neighbours of the text: codes stand before the indent, and the reset
    // comes where the line would end. The same dates must come out either way.
    for (bool UseAnsi : {false, true}) {
        for (const Case& C : Cases) {
            SCOPED_TRACE(testing::Message() << C.What << (UseAnsi ? ", coloured" : ""));
            // The undated second line shows that the decision is carried on: it must appear with a
            // new entry and vanish with an old one.
            WriteFile("files.bbs", C.Line + "\r\n more\r\n");
            CallerInfo.UseAnsi = UseAnsi;
            Captured.clear();
            LineCount = 0;
            ListNewFiles("files.BBS", Since(1995, 3, 15));
            std::string Expected;
            if (C.Shown)
                Expected = UseAnsi ? "\x1b[1m\x1b[36m  " + C.Line + "\x1b[0m\r\n\x1b[1m\x1b[36m   more\x1b[0m\r\n"
                                   : "  " + C.Line + "\r\n   more\r\n";
            EXPECT_EQ(Captured, Expected);
        }
    }
}

// What CountNewFiles finds is what ListNewFiles shows: dated lines, the new
// ones among them, and the lines shown with their descriptions; a "/" the
// cut at 255 takes away dates no line, and nothing is shown.
TEST_F(ListNewFilesTest, CountedAsListed)
{
    struct Case {
        const char* What;
        bool UseAnsi;
        std::string Listing;
        // In order: dated lines, new ones among them, and lines a listing would show. The second
        // case gives 3, 2 and 3, as A and C are new and A brings one description line with it.
        ListingCount Count;
    };
    const std::vector<Case> Cases = {
        {"empty listing", false, "", {0, 0, 0}},
        {"header, entries and their descriptions", false,
         "Files of the utility area\r\n"
         "A.ZIP 03/15/95 first\r\n"
         " more about A\r\n"
         "B.ZIP 03/14/95 old\r\n"
         " more about B\r\n"
         "C.ZIP 01/01/96 third\r\n",
         {3, 2, 3}},
        {"a slash in a description is a dated line of its own", false,
         "A.ZIP 03/15/95 first\r\n see DOC/README\r\n hidden too\r\n", {2, 1, 1}},
        {"a slash cut off makes a continuation line", false,
         "01/01/96 A\r\n" + std::string(253, 'x') + "/01/96\r\n", {1, 1, 2}},
        {"with colour the cut comes earlier", true,
         "01/01/96 A\r\n" + std::string(244, 'x') + "/01/96\r\n", {1, 1, 2}},
        {"with colour a slash at position 255 still dates the line", true,
         "01/01/96 A\r\n" + std::string(243, 'x') + "/01/96\r\n", {2, 1, 1}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        WriteFile("files.bbs", C.Listing);
        // Colour matters even though nothing is printed, since the codes move the cut. After 244
        // x's the slash would be at position 247 without colour and date the line; with colour it
        // is at 256 and lost.
        CallerInfo.UseAnsi = C.UseAnsi;
        Captured.clear();
        LineCount = 0;
        ListingCount Count = CountNewFiles("files.BBS", Since(1995, 3, 15));
        EXPECT_EQ(Count.Entries, C.Count.Entries);
        EXPECT_EQ(Count.NewEntries, C.Count.NewEntries);
        EXPECT_EQ(Count.LinesShown, C.Count.LinesShown);
        EXPECT_EQ(Captured, "");
        // Counting must leave the pager's line count alone, or a listing shown afterwards would
        // prompt too early.
        EXPECT_EQ(LineCount, 0);
    }
}

TEST_F(ListNewFilesTest, PagerEveryTwentiethLineAndStop)
{
    std::string Listing;
    std::string Shown;
    for (int I = 1; I <= 22; ++I) {
        std::string Line = "F" + std::to_string(I) + ".ZIP 03/15/95";
        Listing += Line + "\r\n";
        Shown += "  " + Line + "\r\n";
        if (I == 20) Shown += "Press (C)ontinue or (S)top?-\r\n";
    }
    WriteFile("files.bbs", Listing);
    PromptKeys = "\r";
    ListNewFiles("files.BBS", Since(1995, 3, 15));
    EXPECT_EQ(Captured, Shown);
    // The count runs on through the prompt and is not set back to 0 there.
    EXPECT_EQ(LineCount, 22);
    EXPECT_FALSE(StopFlag);

    // An S typed while the listing runs stops it after the line just shown.
    Captured.clear();
    LineCount = 0;
    KeyboardScript("S");
    ListNewFiles("files.BBS", Since(1995, 3, 15));
    EXPECT_EQ(Captured, "  F1.ZIP 03/15/95\r\n");
    EXPECT_TRUE(StopFlag);

    // With the flag already set nothing of the listing is read.
    Captured.clear();
    // StopFlag is deliberately not cleared after the stop above; that is the state being tested.
    ListNewFiles("files.BBS", Since(1995, 3, 15));
    EXPECT_EQ(Captured, "");
}

// The scratch directory starts empty, so there is no listing to open. The program must end with
// code 2 and not treat the area as having no files, which is how an empty listing behaves.
TEST_F(ListNewFilesTest, MissingListingIsFileNotFound)
{
    try {
        ListNewFiles("files.BBS", Since(1995, 3, 15));
        ADD_FAILURE() << "a missing listing was read";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 2);
    }
}

}  // namespace
