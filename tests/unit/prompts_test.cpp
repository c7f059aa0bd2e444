// The opening question, the pager prompt and the time arithmetic against a
// scripted keyboard, a bench FOSSIL driver and a test clock.
#include "term_testing.h"
#include "comm/linewait.h"
#include "platform/hw/keyboard.h"

namespace {

const std::string Question = "Do you want to scan for new files since last scan?";
const std::string Prompt = "Press (C)ontinue or (S)top?-";
constexpr int PollsPerMinute = 25;

// Status-line draws seen on standard output: one per clock-minute change.
int Draws(const std::string& out) { return CountOf(out, "\x1b[s"); }

std::string RowText(int row)
{
    std::string s;
    for (int col = 1; col <= VideoColumns; ++col)
        s += static_cast<char>(VideoCellAt(col, row).ch);
    return s;
}

using AskScanTest = DoorIoTest;

TEST_F(AskScanTest, LocalAnswers)
{
    struct Case {
        const char* keys;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"y", true}, {"Y", true}, {"n", false}, {"N", false},
        {"q \r\x1b[By", true},     // ignored keys, Down (80) included
        {"x\x1b[3~n", false},
    };
    ClockRunsAt(PollsPerMinute);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        out.clear();
        testclock::Set(10, 0);
        KeyboardScript(c.keys);
        EXPECT_EQ(AskScan(), c.answer);
        // The question once, unanswered and unrepeated, and no minute passed.
        EXPECT_EQ(out, Question + "\r\n");
        EXPECT_EQ(testclock::ElapsedMinutes(), 0);
    }
}

// Caller keys arrive at given minutes after the question; the time limit
// counts from the question, whatever keys come meanwhile. A byte due at minute
// k is read in the pass whose poll moves the clock to k, before the prompt
// looks at the clock again, so an answer then comes after k - 1 draws.
TEST_F(AskScanTest, CallerKeysAndTheTimeLimit)
{
    struct Case {
        const char* name;
        std::vector<FakeFossil::Due> keys;
        bool answer;
        int draws;
        int minutes;    // clock minutes gone by when AskScan returned
    };
    const std::vector<Case> cases = {
        {"no keys", {}, false, 5, 5},
        {"ignored keys", {{1, 'q'}, {2, ' '}, {3, '\r'}, {4, 'x'}}, false, 5, 5},
        // A NUL and then silence must not stop the clock; the late y only
        // ends a run that would otherwise hang.
        {"nul then nothing", {{1, '\0'}, {60, 'y'}}, false, 5, 5},
        {"nul then yes", {{1, '\0'}, {2, 'y'}}, true, 1, 2},
        {"yes at minute 3", {{3, 'y'}}, true, 2, 3},
        {"no at minute 4", {{0, 'q'}, {4, 'N'}}, false, 3, 4},
        {"yes with the fifth change", {{5, 'y'}}, true, 4, 5},
        {"yes after the fifth change", {{6, 'y'}}, false, 5, 5},
    };
    RemoteOnFossil();
    ClockRunsAt(PollsPerMinute);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        fossil.sent.clear();
        testclock::Set(10, 0);
        fossil.incoming = c.keys;
        EXPECT_EQ(AskScan(), c.answer);
        EXPECT_EQ(Draws(out), c.draws);
        EXPECT_EQ(testclock::ElapsedMinutes(), c.minutes);
        // The caller gets the question only: no status line, no echo.
        EXPECT_EQ(fossil.sent, Question + "\r\n");
    }
}

TEST_F(AskScanTest, AnsiClearsPositionsAndColours)
{
    RemoteOnFossil();
    CallerInfo.UseAnsi = true;
    fossil.incoming = {{0, 'y'}};
    EXPECT_TRUE(AskScan());
    const std::string expected = "\x1b[2J\x1b[10;15H\x1b[1m\x1b[36m" + Question + "\x1b[0m\r\n";
    EXPECT_EQ(fossil.sent, expected);
    EXPECT_EQ(out, expected);
}

TEST_F(AskScanTest, F1EndsTheDoor)
{
    KeyboardScript("q\x1bOP");
    try {
        AskScan();
        ADD_FAILURE() << "F1 did not end the door";
    } catch (const ProgramHalted& h) {
        EXPECT_EQ(h.code, 0);
    }
}

// F2 lowers DTR once; the question then goes on while the line still shows
// the carrier, and ends the door, with "Carrier Dropped!" and nothing more
// for the caller, as soon as the status shows it gone.
TEST_F(AskScanTest, F2DropsDtrAndTheQuestionEndsWhenTheLineShowsTheCarrierGone)
{
    for (bool hangsUp : {false, true}) {
        SCOPED_TRACE(hangsUp ? "the modem hangs up" : "the carrier stays");
        out.clear();
        fossil = FakeFossil{};
        fossil.minutesNow = testclock::ElapsedMinutes;
        fossil.dtrHangsUp = hangsUp;
        fossil.Install();
        FossilStatusWord = fossil.statusAx;
        testclock::Set(10, 0);
        RemoteOnFossil();
        ClockRunsAt(PollsPerMinute);
        KeyboardScript("\x1bOQ");
        fossil.incoming = {{2, 'y'}};
        int code = -1;
        bool answer = false;
        try {
            answer = AskScan();
        } catch (const ProgramHalted& h) {
            code = h.code;
        }
        int drops = 0;
        for (const Registers& r : fossil.calls)
            drops += r.ah() == 6 && r.al() == 0;
        EXPECT_EQ(drops, 1);
        EXPECT_EQ(fossil.sent, Question + "\r\n");
        if (hangsUp) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(out, Question + "\r\nCarrier Dropped!\a\r\n");
            EXPECT_EQ(testclock::ElapsedMinutes(), 0);
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_TRUE(answer);
            EXPECT_EQ(Draws(out), 1);
        }
    }
}

// The caller hangs up while a prompt waits: the prompt looks at the status
// word's carrier bit (AL bit 7) on every pass and ends the door at once,
// whatever the other bits say, and not for any other bit.
TEST_F(AskScanTest, EitherPromptEndsWhenTheStatusShowsNoCarrier)
{
    struct Case {
        const char* name;
        bool pager;
        uint16_t status;    // from minute 2 on
        bool ends;
    };
    const std::vector<Case> cases = {
        {"question, carrier gone", false, 0x6008, true},
        {"question, every other modem bit on", false, 0x607F, true},
        {"question, the carrier alone", false, 0x0080, false},
        {"pager, carrier gone", true, 0x6008, true},
        {"pager, the carrier alone", true, 0x0080, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        fossil = FakeFossil{};
        fossil.minutesNow = testclock::ElapsedMinutes;
        fossil.Install();
        FossilStatusWord = fossil.statusAx;
        testclock::Set(10, 0);
        RemoteOnFossil();
        KeyboardSetPollHook([this, status = c.status, polls = 0]() mutable {
            if (++polls % PollsPerMinute) return;
            testclock::AddMinute();
            if (testclock::ElapsedMinutes() == 2) fossil.statusAx = status;
        });
        int code = -1;
        try {
            bool stop = false;
            if (c.pager)
                PagerPrompt(20, true, false, true, false, stop);
            else
                AskScan();
        } catch (const ProgramHalted& h) {
            code = h.code;
        }
        const std::string shown = (c.pager ? Prompt : Question) + "\r\n";
        EXPECT_EQ(fossil.sent, shown) << "nothing more for the caller";
        if (c.ends) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(testclock::ElapsedMinutes(), 2);
            EXPECT_EQ(Draws(out), 1);
            EXPECT_TRUE(out.starts_with(shown));
            EXPECT_TRUE(out.ends_with("Carrier Dropped!\a\r\n")) << out;
        } else {
            EXPECT_EQ(code, -1) << "the prompt gave up at its time limit";
            EXPECT_EQ(testclock::ElapsedMinutes(), 5);
            EXPECT_EQ(Draws(out), 5);
        }
        KeyboardSetPollHook(nullptr);
    }
}

using PagerTest = DoorIoTest;

TEST_F(PagerTest, KeysLinesAndStops)
{
    struct Case {
        int16_t lines;
        bool stopIn;
        const char* keys;
        bool stopOut;
        bool prompted;
        int draws;          // 5: the prompt timed out
        bool keyLeft;
    };
    const std::vector<Case> cases = {
        {21, false, "", false, false, 0, false},
        {21, false, "x", false, false, 0, false},      // consumed, no effect
        {21, false, "cs", false, false, 0, true},      // one look only
        {21, false, "s", true, false, 0, false},
        {21, true, "c", true, false, 0, false},        // never set back
        {20, false, "S", true, false, 0, false},       // S before a forced prompt
        {20, false, "c", false, true, 5, false},       // C before it is lost
        {40, false, "xC", false, true, 0, false},
        {20, false, "x\r", false, true, 0, false},     // Enter continues
        {20, false, "xp", false, true, 5, false},      // p ignored at the prompt
        {20, false, "xps", true, true, 0, false},
        {-20, false, "", false, true, 5, false},
        {21, false, "p", false, true, 5, false},       // asked for between pages
        {21, false, "Pc", false, true, 0, false},
        {21, false, "\x1b[B" "c", false, true, 0, false},   // Down reads as P
        {21, false, "\x1b[3~", true, false, 0, false},      // Del reads as S
        {20, true, "", true, false, 0, false},         // stopped: nothing forced
        {20, true, "pc", true, true, 0, false},
        {20, false, "x\x1bOQ" "c", false, true, 0, false},  // F2 is ignored
    };
    ClockRunsAt(PollsPerMinute);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " stop " << c.stopIn << " keys '" << c.keys << "'");
        out.clear();
        testclock::Set(10, 0);
        KeyboardScript(c.keys);
        bool stop = c.stopIn;
        PagerPrompt(c.lines, false, true, true, false, stop);
        EXPECT_EQ(stop, c.stopOut);
        EXPECT_EQ(CountOf(out, Prompt + "\r\n"), c.prompted ? 1 : 0);
        EXPECT_EQ(Draws(out), c.draws);
        EXPECT_EQ(testclock::ElapsedMinutes(), c.draws);
        EXPECT_EQ(KeyPressed(), c.keyLeft);
        PcResetForTest();
        DosCaptureStdOut(&out);
        KeyboardScript("");
        ClockRunsAt(PollsPerMinute);
    }
}

TEST_F(PagerTest, AnsiPromptReachesBothSides)
{
    RemoteOnFossil();
    fossil.incoming = {{0, 'x'}, {0, 'c'}};
    bool stop = false;
    PagerPrompt(20, UseFossil, CallerInfo.LocalMode, true, true, stop);
    const std::string expected = "\x1b[0m\x1b[1m\x1b[31m" + Prompt + "\x1b[0m\r\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(fossil.sent, expected);
    EXPECT_FALSE(stop);
}

TEST_F(PagerTest, F1AtThePromptEndsTheDoor)
{
    KeyboardScript("x\x1bOP");
    bool stop = false;
    try {
        PagerPrompt(20, false, true, true, false, stop);
        ADD_FAILURE() << "F1 did not end the door";
    } catch (const ProgramHalted& h) {
        EXPECT_EQ(h.code, 0);
    }
}

// 30 minutes at start, prompt shown 44 minutes in: the status line runs into
// negative time left and the door carries on.
TEST_F(PagerTest, TimeLeftRunsBelowZeroOnTheStatusLine)
{
    CallerInfo.MinutesAtStart = 30;
    testclock::Set(10, 44);
    ClockRunsAt(PollsPerMinute);
    bool stop = false;
    PagerPrompt(20, false, true, true, false, stop);
    EXPECT_FALSE(stop);
    EXPECT_EQ(Draws(out), 5);
    EXPECT_EQ(RowText(24).substr(22, 17), "Time left=-19    ");
    EXPECT_EQ(MinutesLeft(), -19);
}

TEST(MinutesSinceTest, ClockMinutes)
{
    struct Case {
        uint16_t startHour, startMinute, hour, minute;
        int32_t minutes;
    };
    const std::vector<Case> cases = {
        {10, 15, 10, 15, 0},
        {10, 15, 10, 16, 1},
        {10, 50, 11, 10, 20},
        {23, 50, 0, 10, 20},     // past midnight
        {0, 0, 23, 59, 1439},
        {22, 30, 1, 0, 150},
        {10, 30, 10, 10, -20},   // the same hour, earlier minute
    };
    for (const Case& c : cases) {
        testclock::Set(c.hour, c.minute);
        EXPECT_EQ(MinutesSince(c.startHour, c.startMinute), c.minutes)
            << c.startHour << ":" << c.startMinute << " to " << c.hour << ":" << c.minute;
    }
    testsupport::SetLocalTime(nullptr);
}

// A drop file may give any 32-bit figure: the time left wraps at the ends of
// the range and still changes with every clock minute.
TEST(MinutesLeftTest, ExtremeFiguresFromTheDropFile)
{
    struct Case {
        int32_t atStart;
        uint16_t minute;
        int32_t left;
    };
    const std::vector<Case> cases = {
        {-2147483647 - 1, 30, -2147483647 - 1},
        {-2147483647 - 1, 31, 2147483647},
        {-2147483647 - 1, 32, 2147483646},
        {2147483647, 30, 2147483647},
        {2147483647, 29, -2147483647 - 1},
    };
    StartHour = 10;
    StartMinute = 30;
    for (const Case& c : cases) {
        CallerInfo.MinutesAtStart = c.atStart;
        testclock::Set(10, c.minute);
        EXPECT_EQ(MinutesLeft(), c.left) << c.atStart << " at 10:" << c.minute;
    }
    testsupport::SetLocalTime(nullptr);
}

using DoorIoStartTest = DoorIoTest;

TEST_F(DoorIoStartTest, InitDoorIoSetsTheDefaults)
{
    CallerInfo.LocalMode = false;
    UseFossil = true;
    DeinitFossil = true;
    WaitLimit = 0;
    testclock::Set(23, 7);
    ExitProc = nullptr;
    InitDoorIo();
    EXPECT_EQ(ExitProc, &CommExitHook);
    EXPECT_EQ(CommExitSave, nullptr);
    EXPECT_NE(SendWaitProc, nullptr) << "the waits for room on the line get the door's hook";
    EXPECT_TRUE(CallerInfo.LocalMode);
    EXPECT_FALSE(UseFossil);
    EXPECT_FALSE(DeinitFossil);
    EXPECT_EQ(StartHour, 23);
    EXPECT_EQ(StartMinute, 7);
    EXPECT_EQ(WaitLimit, 5);
    CallerInfo.MinutesAtStart = 45;
    testclock::Set(0, 2);
    EXPECT_EQ(MinutesLeft(), 45 - 55);
}

}  // namespace
