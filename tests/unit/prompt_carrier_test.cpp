// A caller gone while a prompt waits, on the door's whole line through the
// UART driver on the emulated 8250 and through the host FOSSIL driver, with
// the bench wire behind COM2: the question and the pager prompt end the door
// as soon as the line shows the carrier gone, whether the caller hung up or
// the sysop's F2 lowered DTR, and nothing more reaches the caller.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "line_bench.h"
#include "platform/bios/fossil_driver.h"
#include "platform/hw/hostloop.h"
#include "term/input.h"
#include "term/prompts.h"
#include "term_testing.h"

namespace {

const std::string kDropped = "Carrier Dropped!\a\r\n";
const std::string kQuestion = "Do you want to scan for new files since last scan?";
const std::string kPrompt = "Press (C)ontinue or (S)top?-";

std::string Redraws(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "\x1b[s\x1b[u";
    return s;
}

struct PathCase {
    const char* name;
    bool fossil;
    std::string lineEnd;
};

const std::vector<PathCase> kPaths = {{"UART", false, std::string("\0\r\n", 3)}, {"FOSSIL", true, "\r\n"}};

class PromptCarrierTest : public LineBench {
protected:
    void SetUp() override
    {
        LineBench::SetUp();
        testclock::Set(10, 0);
    }

    void TearDown() override
    {
        KeyboardSetPollHook(nullptr);
        testsupport::SetLocalTime(nullptr);
        LineBench::TearDown();
    }

    // A fresh machine and line behind COM2 for one case of a table, and a
    // remote caller on it through the path's driver, the door's I/O started
    // as the door starts it. (A UART plugged in by an earlier case would
    // take the caller's bytes from under the FOSSIL driver.)
    TestWire& Open(const PathCase& path)
    {
        PcResetForTest();
        KeyboardScript("");
        AttachStandardHandles();
        DosCaptureStdOut(&out);
        PcSetTestClock(true);
        testclock::Set(10, 0);
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        ExitProc = nullptr;
        InitUart();
        InitDoorIo();
        CallerInfo.Name = "JOHN DOE";
        CallerInfo.MinutesAtStart = 60;
        CallerInfo.PortSpeed = 2400;
        CallerInfo.LocalMode = false;
        UseFossil = path.fossil;
        uint16_t status = 0;
        OpenComm(UseFossil, 2, 2400, 0, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(UseFossil, path.fossil);
        out.clear();
        return w;
    }

    // Counts the keyboard polls of the prompt's wait, the polls before it
    // left out: the DOS clock moves on a minute every three, and at the
    // poll numbered at, then runs once.
    static void PollsOfTheWait(int before, int at, std::function<void()> then)
    {
        KeyboardSetPollHook([=, polls = 0]() mutable {
            if (++polls <= before) return;
            int wait = polls - before;
            if (wait % 3 == 0) testclock::AddMinute();
            if (wait == at) then();
        });
    }

    std::deque<TestWire> wires;
};

// The caller hangs up, or the sysop presses F2, at a given poll of the
// wait: the prompt ends the door there with "Carrier Dropped!" on the local
// screen and exit code 0, the clock minutes counted so far redrawn and no
// more, and the caller has the prompt and nothing after it. F2 lowers DTR
// once (the UART driver's close raises it again as it found it).
TEST_F(PromptCarrierTest, CallerGoneEndsEitherPromptAtOnce)
{
    struct Case {
        const char* name;
        bool pager;
        bool f2;
        int atPoll;       // of the wait; three polls a clock minute
        int minutes;      // counted when the door ends
    };
    const std::vector<Case> cases = {
        {"question, hang-up at once", false, false, 1, 0},
        {"question, hang-up in minute 2", false, false, 7, 2},
        {"question, hang-up in minute 4", false, false, 13, 4},
        {"question, F2", false, true, 4, 1},
        {"pager, hang-up at once", true, false, 1, 0},
        {"pager, hang-up in minute 4", true, false, 13, 4},
        {"pager, F2", true, true, 4, 1},
    };
    for (const PathCase& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << path.name << ": " << c.name);
            TestWire& w = Open(path);
            // The pager's look for a key typed during the listing polls once
            // before its prompt.
            PollsOfTheWait(c.pager ? 1 : 0, c.atPoll, [&w, f2 = c.f2] {
                if (f2)
                    KeyboardScript("\x1bOQ");
                else
                    w.DropCarrier();
            });
            bool stop = false;
            int code = HaltCode([&] {
                if (c.pager)
                    PagerPrompt(20, UseFossil, false, true, false, stop);
                else
                    AskScan();
            });
            const std::string shown = c.pager ? kPrompt : kQuestion;
            EXPECT_EQ(code, 0) << "the prompt went on";
            EXPECT_EQ(testclock::ElapsedMinutes(), c.minutes);
            EXPECT_EQ(out, shown + "\r\n" + Redraws(c.minutes) + kDropped);
            // The FOSSIL driver holds what it is sent until its next other
            // call, which comes only after a hang-up at the first poll.
            if (path.fossil && c.atPoll == 1 && !c.f2) {
                EXPECT_EQ(w.Sent(), "");
            } else {
                EXPECT_EQ(w.Sent(), shown + path.lineEnd);
            }
            EXPECT_FALSE(stop);
            EXPECT_FALSE(UartActive) << "the exit hooks gave the UART back";
            std::vector<bool> dtr;
            if (c.f2) dtr = path.fossil ? std::vector<bool>{false} : std::vector<bool>{false, true};
            EXPECT_EQ(w.DtrCalls(), dtr);
            KeyboardSetPollHook(nullptr);
        }
    }
}

// A line whose carrier stays: the prompts wait and take the caller's answer
// as before, and a wait without one still ends at the time limit, so the
// watch never takes a live line for a dead one.
TEST_F(PromptCarrierTest, LiveLineKeepsThePromptsAsTheyWere)
{
    for (const PathCase& path : kPaths) {
        SCOPED_TRACE(path.name);
        TestWire& w = Open(path);
        PollsOfTheWait(0, 4, [&w] { w.Inject("y"); });
        bool answer = false;
        EXPECT_EQ(HaltCode([&] { answer = AskScan(); }), -1);
        EXPECT_TRUE(answer);
        testclock::Set(10, 0);
        PollsOfTheWait(1, -1, nullptr);
        out.clear();
        bool stop = false;
        EXPECT_EQ(HaltCode([&] { PagerPrompt(20, UseFossil, false, true, false, stop); }), -1);
        EXPECT_EQ(testclock::ElapsedMinutes(), 5);
        EXPECT_EQ(out, kPrompt + "\r\n" + Redraws(5));
        EXPECT_TRUE(w.Carrier());
        KeyboardSetPollHook(nullptr);
        UartClose();
    }
}

}  // namespace
