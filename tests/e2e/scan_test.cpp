// The new-files scan end to end on a fixed date: titles, entries and their
// continuation lines, the pager, the closing banner, and tavrix.dat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

const char* const kToday = "@2026-12-22 10:00:05";
const std::string kSystem = "Night Owl BBS";

// One listing line. Year is the year as the door must read it; -1 marks a
// continuation line (no "/"), 0 a line whose "/" holds no date.
struct Row {
    std::string Text;
    int Year = -1;
    int Month = 0;
    int Day = 0;
};

struct Area {
    std::string Line; // the area list line
    std::string Title;
    bool Visible;     // selected and admitted for the test caller (level 100)
    std::string Dir;  // where its files.BBS lives; empty: none
    std::vector<Row> Rows;
};

struct Date {
    int Year, Month, Day;
};

bool NotBefore(const Row& r, Date d)
{
    if (r.Year != d.Year)
        return r.Year > d.Year;
    if (r.Month != d.Month)
        return r.Month > d.Month;
    return r.Day >= d.Day;
}

std::vector<Area> Areas()
{
    std::vector<Row> utils = {
        {"Utilities uploaded this year"},
        {"OLD.ZIP      12/21/25  One day too old", 2025, 12, 21},
        {"             continuation of OLD"},
        {"EDGE.ZIP     12/22/25  Exactly a year back", 2025, 12, 22},
        {"             second line of EDGE"},
        {"             third line of EDGE"},
        {"RETRO.ZIP    06/01/95  From the nineties", 1995, 6, 1},
        {"             retro description"},
        {"Y2K.ZIP      01/01/00  First day of 2000", 2000, 1, 1},
        {"LATE.ZIP     01/01/79  Two-digit 79 is 2079", 2079, 1, 1},
        {"EIGHTY.ZIP   01/01/80  Two-digit 80 is 1980", 1980, 1, 1},
        {"FOUR.ZIP     03/03/2026 Four-digit year", 2026, 3, 3},
        {"FOUROLD.ZIP  03/03/1999 Four-digit old year", 1999, 3, 3},
        {"JAN.ZIP      01/15/26  January upload", 2026, 1, 15},
        {"             mentions C:\\UTILS and A/B", 0},
        {"             hidden after the slash line"},
        {"ONEDIGIT.ZIP 3/15/26   Month of one digit", 2026, 3, 15},
        {"BADDAY.ZIP   03/5/26   Day of one digit", 0},
    };
    // Eleven more entries bring area 1 to 19 counted lines, so that the
    // forced prompt on line 20 falls before the next area's title.
    for (int m = 2; m <= 12; ++m) {
        char text[64];
        std::snprintf(text, sizeof text, "MONTH%02d.ZIP  %02d/10/26  Upload of the month", m, m);
        utils.push_back({text, 2026, m, 10});
    }
    std::vector<Row> games = {
        {"BLOCKS.ZIP   03/03/91  Falling blocks", 1991, 3, 3},
        {"CHESS.ZIP    02/14/26  Chess", 2026, 2, 14},
        {"             with opening book"},
    };
    for (int d = 1; d <= 20; ++d) {
        char text[64];
        std::snprintf(text, sizeof text, "GAME%02d.ZIP   07/%02d/26  Game number %d", d, d, d);
        games.push_back({text, 2026, 7, d});
    }
    games.push_back({"SOLD.ZIP     12/21/25  Old game", 2025, 12, 21});
    games.push_back({"             hidden with it"});
    std::vector<Row> every = {
        {"YESTERDAY.ZIP 12/21/26 Yesterday", 2026, 12, 21},
        {"TODAY.ZIP    12/22/26  Today", 2026, 12, 22},
        {"             today, second line"},
        {"TOMORROW.ZIP 12/23/26  Dated tomorrow", 2026, 12, 23},
    };
    return {
        {"1,10,Utilities,utils", "Utilities", true, "utils", utils},
        {"2,10,Games,games\\", "Games", true, "games", games},
        {"3,500,Sysop Only,sysop", "Sysop Only", false, "", {}},
        {"4,-5,Everybody,every", "Everybody", true, "every", every},
    };
}

void WriteBbs(const BbsDir& bbs, const Caller& caller)
{
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst", "", kSystem));
    bbs.Write("DORINFO1.DEF", Dorinfo(caller));
    std::vector<std::string> lines;
    for (const Area& a : Areas()) {
        lines.push_back(a.Line);
        if (a.Dir.empty())
            continue;
        std::vector<std::string> rows;
        for (const Row& r : a.Rows)
            rows.push_back(r.Text);
        bbs.Write(a.Dir + "/files.BBS", DosLines(rows));
    }
    bbs.Write("areas.lst", DosLines(lines));
}

// What the caller must see from the question to the final prompt, for a
// scan from the given cut-off date without a stop.
std::string ExpectedScan(bool ansi, Date cutoff)
{
    std::string out = QuestionBytes(ansi);
    int count = 0;
    auto counted = [&] {
        if (++count % 20 == 0)
            out += PromptBytes(ansi);
    };
    for (const Area& a : Areas()) {
        if (!a.Visible)
            continue;
        counted(); // the prompt comes before the title it counts
        out += TitleBytes(ansi, a.Title);
        bool shown = false;
        for (const Row& r : a.Rows) {
            if (r.Year >= 0)
                shown = NotBefore(r, cutoff);
            if (shown) {
                out += EntryBytes(ansi, r.Text);
                counted();
            }
        }
    }
    return out + BannerBytes(ansi, kSystem) + PromptBytes(ansi);
}

// Answers the question with y and then each prompt, as it appears, with the
// next of the given answers.
DoorResult Scan(const BbsDir& bbs, const std::vector<std::string>& answers)
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.FakeTime = kToday;
    Door door(setup);
    door.Send("y");
    for (size_t i = 0; i < answers.size(); ++i) {
        if (!door.WaitForOutput(kPrompt, static_cast<int>(i) + 1))
            break;
        door.Send(answers[i]);
    }
    return door.Finish();
}

void ExpectRecord(const std::string& bytes, uint16_t y, uint16_t m, uint16_t d, const std::string& name)
{
    ASSERT_EQ(bytes.size(), 67u);
    StoredScan s = DecodeLastScan(bytes);
    EXPECT_EQ(s.Year, y);
    EXPECT_EQ(s.Month, m);
    EXPECT_EQ(s.Day, d);
    EXPECT_EQ(s.Name, name);
}

} // namespace

// A caller seen for the first time gets a year of entries; the pager stops on
// the 20th and 40th counted lines (C and Enter continue); tavrix.dat then
// holds the caller with today's date. A second run the same day lists that
// day's entries again.
TEST(EndToEndScan, FirstScanThenSameDayAgain)
{
    BbsDir bbs;
    WriteBbs(bbs, Caller{});
    std::string first = ExpectedScan(true, {2025, 12, 22});
    ASSERT_EQ(CountOf(first, kPrompt), 3);
    DoorResult r = Scan(bbs, {"c", "\r", "C"});
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(first, r.Out)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22, "JOHN SMITH");

    std::string again = ExpectedScan(true, {2026, 12, 22});
    ASSERT_EQ(CountOf(again, kPrompt), 1);
    r = Scan(bbs, {"c"});
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(again, r.Out)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("TODAY.ZIP"), std::string::npos);
    EXPECT_EQ(r.Out.find("YESTERDAY.ZIP"), std::string::npos);
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22, "JOHN SMITH");
}

// A known caller's record is found behind another's, its date is the cut-off,
// and it is rewritten in place; the other records keep their bytes.
TEST(EndToEndScan, KnownCallerIsUpdatedInPlace)
{
    BbsDir bbs;
    Caller plain;
    plain.Ansi = false;
    WriteBbs(bbs, plain);
    std::string other = LastScanBytes(2026, 1, 1, "OTHER CALLER");
    std::string lower = LastScanBytes(1990, 1, 1, "john smith");
    bbs.Write("tavrix.dat", other + LastScanBytes(2026, 12, 21, "JOHN SMITH") + lower);
    std::string expected = ExpectedScan(false, {2026, 12, 21});
    DoorResult r = Scan(bbs, {"c", "c", "c"});
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(expected, r.Out)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::string dat = bbs.Read("tavrix.dat");
    ASSERT_EQ(dat.size(), 3u * 67);
    EXPECT_EQ(dat.substr(0, 67), other);
    ExpectRecord(dat.substr(67, 67), 2026, 12, 22, "JOHN SMITH");
    EXPECT_EQ(dat.substr(134), lower);
}

// S at the first forced prompt, which comes before the second area's title:
// the title still goes out, nothing more is listed, the date is stored, and
// the closing banner and final prompt follow.
TEST(EndToEndScan, StopAtPagerStillStoresTheDate)
{
    BbsDir bbs;
    Caller plain;
    plain.Ansi = false;
    WriteBbs(bbs, plain);
    std::string full = ExpectedScan(false, {2025, 12, 22});
    std::string promptLine = PromptBytes(false);
    size_t firstPrompt = full.find(promptLine);
    ASSERT_NE(firstPrompt, std::string::npos);
    std::string expected = full.substr(0, firstPrompt + promptLine.size()) + TitleBytes(false, "Games") +
                           BannerBytes(false, kSystem) + promptLine;
    DoorResult r = Scan(bbs, {"s", "c"});
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(expected, r.Out)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22, "JOHN SMITH");
}

// Two nodes, two new callers, both inside their scan at the same time (each
// waiting at a pager prompt with its record loaded): both records survive.
TEST(EndToEndScan, TwoNodesScanningAtOnceKeepBothCallers)
{
    BbsDir bbs;
    WriteBbs(bbs, Caller{});
    bbs.Write("node1.cfg", Config("NODE1\\DORINFO1.DEF", "areas.lst", "", kSystem));
    Caller jane;
    jane.First = "Jane";
    jane.Last = "Doe";
    bbs.Write("node1/DORINFO1.DEF", Dorinfo(jane));
    bbs.Write("node2.cfg", Config("DOOR.SYS", "areas.lst", "", kSystem));
    bbs.Write("DOOR.SYS", DoorSys("Mary Jones", "GR"));

    std::vector<std::unique_ptr<Door>> doors;
    for (const char* cfg : {"NODE1.CFG", "NODE2.CFG"}) {
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = {cfg, "NODE"};
        setup.FakeTime = kToday;
        doors.push_back(std::make_unique<Door>(setup));
    }
    for (auto& d : doors)
        d->Send("y");
    for (int prompt = 1; prompt <= 3; ++prompt) {
        for (auto& d : doors)
            ASSERT_TRUE(d->WaitForOutput(kPrompt, prompt)) << Visible(d->Output());
        for (auto& d : doors)
            d->Send("c");
    }
    for (auto& d : doors) {
        DoorResult r = d->Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
    std::string dat = bbs.Read("tavrix.dat");
    ASSERT_EQ(dat.size(), 134u);
    std::vector<std::string> names = {DecodeLastScan(dat.substr(0, 67)).Name,
                                      DecodeLastScan(dat.substr(67)).Name};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"JANE DOE", "MARY JONES"}));
    for (size_t at : {0u, 67u})
        ExpectRecord(dat.substr(at, 67), 2026, 12, 22, DecodeLastScan(dat.substr(at, 67)).Name);
}

// Nobody answers the final prompt (the keys end after the y): it gives up on
// the fifth change of the clock minute, each change leaving the status line's
// cursor codes, and the door ends with the date already stored.
TEST(EndToEndScan, FinalPromptTimesOut)
{
    BbsDir bbs;
    WriteBbs(bbs, Caller{});
    bbs.Write("tavrix.dat", LastScanBytes(2026, 12, 22, "JOHN SMITH"));
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.FakeTime = "@2026-12-22 10:00:30 x60";
    setup.TimeoutSeconds = 20;
    DoorResult r = RunDoor(setup, "y");
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    std::string expected = ExpectedScan(true, {2026, 12, 22});
    for (int i = 0; i < 5; ++i)
        expected += "\x1b[s\x1b[u";
    EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(expected, r.Out)));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_GT(r.Seconds, 3.0);
    EXPECT_LT(r.Seconds, 12.0);
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22, "JOHN SMITH");
}
