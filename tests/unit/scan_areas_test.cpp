// Tests of the area walk: the selection list, the area line reader, the
// walk's output and its last-scan write.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "door/config.h"
#include "records/reset.h"
#include "records/settings.h"
#include "scan/areas.h"
#include "scan_fixture.h"

using scantest::RecordBytes;

namespace {

// One selection text and the exact area numbers it must switch on. An entry that is no whole
// number from 1 to 200 adds nothing and leaves its neighbours alone.
struct SelectionCase {
    const char* Selection;
    std::set<int> Areas;
};

// An empty text selects all areas, yet "," selects none. "$A" is hexadecimal 10, and 65537 is
// dropped, not cut to 16 bits, which would select area 1.
TEST(ScanAreaSelection, EntriesThatAreWholeNumbers)
{
    std::set<int> Every;
    for (int Area = 1; Area <= MaxAreas; ++Area) Every.insert(Area);
    const std::vector<SelectionCase> Cases = {
        {"", Every},
        {"1,3", {1, 3}},
        {"1, 3", {1, 3}},          // a space before the digits is allowed
        {"1 ,3", {3}},             // one after them is not
        {",", {}},
        {" ", {}},
        {"1,3,", {1, 3}},
        {"1,,2", {1, 2}},
        {"+2,$A", {2, 10}},
        {"abc,4,5x", {4}},
        {"0,200,201,-1,65537", {200}},
    };
    for (const SelectionCase& C : Cases) {
        SCOPED_TRACE(C.Selection);
        bool Selected[MaxAreas + 1];
        for (bool& Flag : Selected) Flag = !C.Areas.empty();   // stale values must go
        BuildAreaSelection(Str255(C.Selection), Selected);
        std::set<int> Got;
        // Slot 0 is looked at too, though areas start at 1, so a stale flag left there shows up as
        // an extra area.
        for (int Area = 0; Area <= MaxAreas; ++Area)
            if (Selected[Area]) Got.insert(Area);
        EXPECT_EQ(Got, C.Areas);
    }
}

class ScanAllAreasTest : public scantest::ScanIo {
protected:
    void SetUp() override
    {
        // This goes first: it moves into the scratch directory, where the folders below belong,
        // and blanks CallerInfo before the name and level are set.
        ScanIo::SetUp();
        AreaListName = "areas.lst";
        AreaSelection = "";
        CallerInfo.Name = "JOHN";
        CallerInfo.Security = 10;
        // Each entry is named after its directory, so the output tells which listing was read. The
        // directory field takes the rest of its line, so "Dos,G1" keeps its comma.
        for (const char* Dir : {"A1", "A2", "A3", "Dos,G1"}) {
            std::filesystem::create_directory(Dir);
            WriteFile(std::string(Dir) + "/files.bbs", std::string(Dir) + ".ZIP 03/15/95\r\n");
        }
    }
};

// The lines a shown area gives: its title, then its one new entry.
std::string Area(const std::string& Title, const std::string& Dir)
{
    return Title + "\r\n  " + Dir + ".ZIP 03/15/95\r\n";
}

struct WalkCase {
    const char* What;
    std::string AreaList;
    const char* Selection;
    // Signed, like the level in the list: 65535 there reads as -1, which a caller at -1 just
    // meets.
    int16_t Security;
    std::string Shown;
};

// Areas are numbered by their place in the list, not by field 1. Lines with a bad level still take
// a number: after "x,abc" and "x,," the third line is area 3. Field 1 ends only at its comma, so a
// blank line becomes part of the next line's field 1.
TEST_F(ScanAllAreasTest, AreaLines)
{
    // These need level 100 against the caller's 10, so they show nothing but use up numbers 1 to
    // 198. An empty selection still lets area 201 through; "200,201" stops at 200.
    std::string Hidden;
    for (int I = 1; I <= 198; ++I) Hidden += "x,100,Hidden,A1\r\n";
    const std::string Edge = Hidden + "x,0,Area 199,A1\r\nx,0,Area 200,A2\r\nx,0,Area 201,A3\r\n";
    const std::vector<WalkCase> Cases = {
        {"two areas", "1,0,One,A1\r\n2,0,Two,A2\r\n", "", 10, Area("One", "A1") + Area("Two", "A2")},
        {"empty area list", "", "", 10, ""},
        {"selection 1 and 3", "1,0,One,A1\r\n2,0,Two,A2\r\n3,0,Three,A3\r\n", "1,3", 10,
         Area("One", "A1") + Area("Three", "A3")},
        {"field 1 runs on across a line end", "no comma here\r\nx,0,One,A1\r\n", "", 10, Area("One", "A1")},
        {"a title runs on across a line end", "x,0,Top\r\nhalf,A1\r\n", "", 10, Area("Top\r\nhalf", "A1")},
        {"a blank line takes no area number", "x,0,One,A1\r\n\r\nx,0,Two,A2\r\n", "2", 10, Area("Two", "A2")},
        {"space before the level: level 20, caller 20", "x, 20,One,A1\r\n", "", 20, Area("One", "A1")},
        {"space before the level: level 20, caller 19", "x, 20,One,A1\r\n", "", 19, ""},
        {"space after the level: never shown", "x,20 ,One,A1\r\nx,0,Two,A2\r\n", "", 30000, Area("Two", "A2")},
        {"level minus 5, caller minus 5", "x,-5,One,A1\r\n", "", -5, Area("One", "A1")},
        {"level minus 5, caller minus 6", "x,-5,One,A1\r\n", "", -6, ""},
        {"a level is 16 bits: 65535 is minus 1", "x,65535,One,A1\r\n", "", -1, Area("One", "A1")},
        {"a level that is no number", "x,abc,One,A1\r\nx,,Two,A2\r\nx,0,Three,A3\r\n", "3", 10,
         Area("Three", "A3")},
        {"a comma in the title", "x,0,Games,Dos,G1\r\n", "", 10, Area("Games", "Dos,G1")},
        {"a trailing backslash", "x,0,One,A1\\\r\n", "", 10, Area("One", "A1")},
        {"an extra blank line at the end", "x,0,One,A1\r\n\r\n", "", 10, Area("One", "A1")},
        {"no line end on the last line", "x,0,One,A1", "", 10, Area("One", "A1")},
        {"the file ends in the title", "x,0,One,A1\r\nx,0,Two", "", 10, Area("One", "A1")},
        {"the file ends in the level", "x,0,One,A1\r\nx,0", "", 10, Area("One", "A1")},
        {"Ctrl-Z where a line begins", "x,0,One,A1\r\n\x1ax,0,Two,A2\r\n", "", 10, Area("One", "A1")},
        {"areas up to 201, empty selection", Edge, "", 10,
         Area("Area 199", "A1") + Area("Area 200", "A2") + Area("Area 201", "A3")},
        {"areas up to 201, selection 200 and 201", Edge, "200,201", 10, Area("Area 200", "A2")},
    };
    for (const WalkCase& C : Cases) {
        SCOPED_TRACE(C.What);
        WriteFile("areas.lst", C.AreaList);
        // Left in place, the previous case's record would make 06/01/95 the cut-off and hide the
        // 03/15/95 entries.
        std::filesystem::remove("tavrix.dat");
        AreaSelection = C.Selection;
        CallerInfo.Security = C.Security;
        Captured.clear();
        // The pager's count runs on between walks; without this a prompt would land in a later
        // case's output.
        LineCount = 0;
        ScanAllAreas();
        EXPECT_EQ(Captured, C.Shown);
        // Even a walk that shows nothing stamps the caller with the clock's date.
        EXPECT_EQ(ReadFile("tavrix.dat"), RecordBytes("JOHN", 1995, 6, 1));
    }
}

TEST_F(ScanAllAreasTest, ColouredTitles)
{
    CallerInfo.UseAnsi = true;
    const std::string Long(250, 'T');
    WriteFile("areas.lst", "x,0,One,A1\r\nx,0," + Long + ",A2\r\n");
    ScanAllAreas();
    // The title's colour codes take 9 characters, so the cut at 255 keeps 246 of the 250 letters
    // and loses the reset.
    EXPECT_EQ(Captured, "\x1b[1m\x1b[32mOne\x1b[0m\r\n\x1b[1m\x1b[36m  A1.ZIP 03/15/95\x1b[0m\r\n" +
                            ("\x1b[1m\x1b[32m" + Long).substr(0, 255) + "\r\n" +
                            "\x1b[1m\x1b[36m  A2.ZIP 03/15/95\x1b[0m\r\n");
}

TEST_F(ScanAllAreasTest, StopBeforeATitle)
{
    // The title after the prompt is still shown, its listing is not, and the
    // caller still gets today's date.
    WriteFile("tavrix.dat", RecordBytes("JOHN", 1990, 1, 1));
    WriteFile("areas.lst", "x,0,One,A1\r\nx,0,Two,A2\r\n");
    // The title makes 19 and the entry 20, so the prompt follows the entry and S ends the walk
    // before "Two" appears.
    LineCount = 18;
    PromptKeys = "S";
    ScanAllAreas();
    EXPECT_EQ(Captured, "One\r\n  A1.ZIP 03/15/95\r\nPress (C)ontinue or (S)top?-\r\n");
    EXPECT_TRUE(StopFlag);
    EXPECT_EQ(ReadFile("tavrix.dat"), RecordBytes("JOHN", 1995, 6, 1));

    std::filesystem::remove("tavrix.dat");
    Captured.clear();
    StopFlag = false;
    // Now the title is the twentieth line, and its prompt comes before it.
    LineCount = 19;
    // Poll compares this with the prompts found in Captured, just emptied, so the same S is typed
    // again.
    Answered = 0;
    ScanAllAreas();
    EXPECT_EQ(Captured, "Press (C)ontinue or (S)top?-\r\nOne\r\n");
    EXPECT_EQ(ReadFile("tavrix.dat"), RecordBytes("JOHN", 1995, 6, 1));
}

TEST_F(ScanAllAreasTest, LastScanDateIsTheCutOff)
{
    // A caller last seen on 03/16/95 no longer sees the 03/15/95 entries.
    WriteFile("tavrix.dat", RecordBytes("ANN", 1990, 1, 1) + RecordBytes("JOHN", 1995, 3, 16));
    WriteFile("areas.lst", "x,0,One,A1\r\n");
    ScanAllAreas();
    EXPECT_EQ(Captured, "One\r\n");
    EXPECT_EQ(ReadFile("tavrix.dat"), RecordBytes("ANN", 1990, 1, 1) + RecordBytes("JOHN", 1995, 6, 1));
}

struct FailureCase {
    const char* What;
    // Tells a missing list, which is error 2, from an empty one, which is an ordinary walk without
    // areas.
    bool WithAreaList;
    std::string AreaList;
    int Code;
};

// An error leaves the old date even when area One was listed before it, so the next scan still
// counts those entries as new.
TEST_F(ScanAllAreasTest, FileErrorsWriteNothing)
{
    // Bare exists but has no files.bbs, hence code 2; Nowhere does not exist, hence 3.
    std::filesystem::create_directory("Bare");
    const std::vector<FailureCase> Cases = {
        {"no area list file", false, "", 2},
        {"a listing that is missing", true, "x,0,One,A1\r\nx,0,Two,Bare\r\n", 2},
        {"a directory that is missing", true, "x,0,One,A1\r\nx,0,Two,Nowhere\r\n", 3},
        {"an empty directory is the root's listing", true, "x,0,Root,\r\n", 2},
    };
    for (const FailureCase& C : Cases) {
        SCOPED_TRACE(C.What);
        std::filesystem::remove("areas.lst");
        if (C.WithAreaList) WriteFile("areas.lst", C.AreaList);
        WriteFile("tavrix.dat", RecordBytes("JOHN", 1990, 1, 1));
        try {
            ScanAllAreas();
            ADD_FAILURE() << "the walk ended without error";
        } catch (const ProgramHalted& H) {
            EXPECT_EQ(H.code, C.Code);
        }
        // Each halted walk can leave files open, whose DOS handles the next case needs.
        DoorResetForTest();
        EXPECT_EQ(ReadFile("tavrix.dat"), RecordBytes("JOHN", 1990, 1, 1));
    }
}

}  // namespace
