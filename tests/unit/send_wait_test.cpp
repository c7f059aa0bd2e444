// The door's waits for room on the caller's line, through the UART driver
// and through the host FOSSIL driver, with the bench wire behind COM2 taking
// four bytes and then nothing: the sysop's keys, the keys held for the
// prompts and the time limit of a wait that makes no progress; the FOSSIL
// layer's own wait against a scripted INT 14h; and the machine's word about
// a UART whose IRQ the 8259 masks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "line_bench.h"
#include "comm/linewait.h"
#include "platform/bios/fossil_driver.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/video.h"
#include "term/input.h"
#include "term_testing.h"

namespace {

const std::string kDropped = "Carrier Dropped!\a\r\n";

std::string Redraws(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "\x1b[s\x1b[u";
    return s;
}

struct PathCase {
    const char* name;
    bool fossil;
};

const std::vector<PathCase> kPaths = {{"UART", false}, {"FOSSIL", true}};

// The time-left field of the status line on row 24.
std::string TimeLeftShown()
{
    std::string s;
    for (int col = 23; col <= 39; ++col) s += static_cast<char>(VideoCellAt(col, 24).ch);
    return s;
}

class SendWaitTest : public LineBench {
protected:
    void SetUp() override
    {
        LineBench::SetUp();
        testclock::Set(10, 0);
    }

    void TearDown() override
    {
        KeyboardSetPollHook(nullptr);
        // The keys a wait held for the prompts outlive a halt: taken here,
        // the keyboard emptied first, so that the next test's first key is
        // its own.
        PcResetForTest();
        UseFossil = false;
        KeysForThePrompts();
        testsupport::SetLocalTime(nullptr);
        LineBench::TearDown();
    }

    // A fresh line behind COM2 for one case of a table, and a remote caller
    // on it through the path's driver, the door's I/O started as the door
    // starts it. The wire takes four bytes and then holds its output.
    TestWire& Open(const PathCase& path)
    {
        FossilDriverReset();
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
        w.SetCapacity(4);
        w.HoldOutput(true);
        BlankScreen();
        out.clear();
        return w;
    }

    // More than the wire and the UART's THR and ring, or the FOSSIL driver's
    // buffer, hold: the door waits for room before the end.
    static void SendListing()
    {
        for (char c = 'a'; c <= 'f'; ++c) SendText(UseFossil, false, false, Str255(std::string(255, c)));
    }

    // A wait that goes on past ms is ended with exit code 99, which no way
    // of the door's own gives.
    int Stuck(int64_t ms)
    {
        return After(ms, [] { Halt(99); });
    }

    // The DOS clock moves on one minute every pollsPerMinute keyboard polls;
    // then runs once when it has moved atMinute minutes.
    static void ClockRunsAt(int pollsPerMinute, int atMinute = -1, std::function<void()> then = nullptr)
    {
        KeyboardSetPollHook([=, polls = 0]() mutable {
            if (++polls % pollsPerMinute) return;
            testclock::AddMinute();
            if (testclock::ElapsedMinutes() == atMinute && then) then();
        });
    }

    // Every local key the prompts get now, in order.
    static std::string KeysForThePrompts()
    {
        std::string keys;
        bool local = false;
        while (KeyWaiting(UseFossil, local) && local) keys += GetKey(UseFossil, local);
        return keys;
    }

    std::deque<TestWire> wires;
};

// F1 and F2 from the local keyboard while the door waits for room, typed
// once it has waited a while: F1 ends the door at once with exit code 0
// through the exit chain, which gives the port back and leaves the caller
// on the line; F2 hangs the caller up and the door ends as for a lost
// carrier. Keys typed before either do not hide it.
TEST_F(SendWaitTest, SysopKeysActDuringTheWait)
{
    struct Case {
        const char* name;
        std::string typed;
        bool hangUp;
    };
    const std::vector<Case> cases = {
        {"F1", "\x1bOP", false},
        {"F2", "\x1bOQ", true},
        {"keys, then F1", "ab\x1b[A\x1bOP", false},
        {"keys, then F2", "x\x1bOQ", true},
    };
    Tick(50);
    for (const PathCase& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << path.name << ": " << c.name);
            TestWire& w = Open(path);
            int64_t start = PcClockMs();
            After(500, [&] { KeyboardScript(c.typed); });
            int stuck = Stuck(5000);
            EXPECT_EQ(HaltCode(SendListing), 0);
            HostTimerCancel(stuck);
            EXPECT_GE(PcClockMs() - start, 500);
            EXPECT_LE(PcClockMs() - start, 700);
            EXPECT_EQ(out, c.hangUp ? kDropped : "");
            EXPECT_FALSE(UartActive) << "the exit hooks gave the UART back";
            // The UART driver's close raises DTR again as it found it.
            std::vector<bool> dtr;
            if (c.hangUp) dtr = path.fossil ? std::vector<bool>{false} : std::vector<bool>{false, true};
            EXPECT_EQ(w.DtrCalls(), dtr);
            EXPECT_EQ(w.Carrier(), !c.hangUp);
            EXPECT_EQ(w.Queued().size(), 4u) << "nothing more went out";
        }
    }
}

// Keys typed during a wait that ends when the line takes bytes again are
// kept for the prompts in the order typed, an extended key whole, ahead of
// a key typed after the wait.
TEST_F(SendWaitTest, OtherKeysAreKeptForThePrompts)
{
    Tick(50);
    for (const PathCase& path : kPaths) {
        SCOPED_TRACE(path.name);
        TestWire& w = Open(path);
        After(300, [] { KeyboardScript("ab\x1b[Ac\x1b[21~"); });   // Up and F10
        After(600, [&] { w.HoldOutput(false); });
        int stuck = Stuck(5000);
        EXPECT_EQ(HaltCode(SendListing), -1);
        HostTimerCancel(stuck);
        HostFlushAll();
        EXPECT_EQ(w.Sent().size(), 6u * 255u) << "the whole listing went out";
        EXPECT_EQ(out, "");
        KeyboardScript("d");
        EXPECT_EQ(KeysForThePrompts(), "ab\x48" "c\x44" "d");
        EXPECT_EQ(KeysForThePrompts(), "");
        UartClose();
    }
}

// A wait that sees the prompts' WaitLimit changes of the clock minute with
// no byte gone gives the line up as a lost carrier, the status line redrawn
// at each change as at a prompt. A byte that leaves starts the count again:
// with one byte's room at the fourth minute, the door ends at the ninth.
TEST_F(SendWaitTest, NoProgressForAPromptsTimeLimitIsALostCarrier)
{
    struct Case {
        const char* name;
        int roomAtMinute;     // -1: never
        int endMinute;
        size_t queued;        // bytes that reached the wire
    };
    const std::vector<Case> cases = {
        {"no room", -1, 5, 4},
        {"one byte's room at minute 4", 4, 9, 5},
    };
    Tick(50);
    for (const PathCase& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << path.name << ": " << c.name);
            testclock::Set(10, 0);
            TestWire& w = Open(path);
            ClockRunsAt(3, c.roomAtMinute, [&] { w.SetCapacity(5); });
            int stuck = Stuck(60000);
            EXPECT_EQ(HaltCode(SendListing), 0);
            HostTimerCancel(stuck);
            EXPECT_EQ(testclock::ElapsedMinutes(), c.endMinute);
            EXPECT_EQ(out, Redraws(c.endMinute) + kDropped);
            EXPECT_EQ(TimeLeftShown(), "Time left=" + std::to_string(60 - c.endMinute) + "     ");
            EXPECT_EQ(w.Queued().size(), c.queued);
            EXPECT_FALSE(UartActive);
        }
    }
}

// Without a hook (before the door's I/O start-up) the wait for room simply
// goes on; the machine's own stops still end it.
TEST_F(SendWaitTest, WithoutTheHookTheWaitGoesOn)
{
    Tick(50);
    for (const PathCase& path : kPaths) {
        SCOPED_TRACE(path.name);
        Open(path);
        SendWaitProc = nullptr;
        KeyboardScript("\x1bOP");
        int stuck = Stuck(3000);
        EXPECT_EQ(HaltCode(SendListing), 99);
        HostTimerCancel(stuck);
        EXPECT_EQ(out, "");
        UartClose();
    }
}

// ---- the FOSSIL layer's own wait, on a scripted INT 14h -----------------------

// The driver's function 1 waits for room inside the interrupt, where no key
// reaches the door: the layer hands a byte over only while the status word
// shows room (AH bit 5), and asks the status while it shows none. The call
// for each byte is one INT 14h call while there is room.
using FossilWaitTest = DoorIoTest;

TEST_F(FossilWaitTest, SendsOnlyWhileTheDriverHasRoom)
{
    struct Case {
        const char* name;
        std::string typed;     // at the third poll of the wait
        bool roomAtThirdPoll;
        int code;              // -1: the text went out
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"room comes back", "", true, -1, "abc"},
        {"F1 while there is none", "\x1bOP", false, 0, "a"},
    };
    PcSetTestClock(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExitProc = nullptr;
        InitDoorIo();
        RemoteOnFossil();
        FossilStatusWord = 0x6088;
        fossil.calls.clear();
        fossil.sent.clear();
        fossil.statusAx = 0x4088;   // no room after the first byte
        int sendsWithoutRoom = 0;
        testsupport::ScriptInt14([&](Registers& r) {
            if (r.ah() == 1 && !(fossil.statusAx & 0x2000) && !fossil.sent.empty()) ++sendsWithoutRoom;
            fossil.Handle(r);
        });
        KeyboardSetPollHook([&, polls = 0]() mutable {
            if (++polls > 1000) Halt(99);   // a wait that never ends
            if (polls != 3) return;
            if (c.roomAtThirdPoll) fossil.statusAx = 0x6088;
            KeyboardScript(c.typed);
        });
        int code = -1;
        try {
            FossilSendText("abc");
        } catch (const ProgramHalted& h) {
            code = h.code;
        }
        KeyboardSetPollHook(nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(fossil.sent, c.sent);
        EXPECT_EQ(sendsWithoutRoom, 0);
        ASSERT_GE(fossil.calls.size(), 2u);
        EXPECT_EQ(fossil.calls[0].ax, 0x0161);
        EXPECT_EQ(fossil.calls[1].ax, 0x0300) << "the status is asked before the second byte";
        EXPECT_EQ(out, "");
    }
}

// ---- a UART whose interrupt never comes ---------------------------------------

// Standard error into a file of its own while a case runs, so that a wait's
// hook can tell when the machine first said something.
class ErrorFile {
public:
    ErrorFile()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    ~ErrorFile()
    {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::fclose(file_);
    }
    ErrorFile(const ErrorFile&) = delete;
    ErrorFile& operator=(const ErrorFile&) = delete;

    bool Empty() const
    {
        struct stat st;
        return fstat(fileno(file_), &st) == 0 && st.st_size == 0;
    }
    std::string Text() const
    {
        std::fflush(stderr);
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// COM2's UART wired to another IRQ than the door's port table gives it (IRQ
// 3) and the door's driver opened on it: the driver hooks and unmasks IRQ 3.
// Vector 13 (IRQ 5) keeps the machine's default handler, which only ends
// the interrupt.
class MaskedIrqTest : public LineBench {
protected:
    // A fresh line behind COM2 for one case of a table.
    TestWire& WireCom2(const char* value, uint8_t maskBefore = 0xB8)
    {
        UartClose();
        setenv("TAVRIX_COM2", value, 1);
        PcResetForTest();
        DosCaptureStdOut(&out);
        unsetenv("TAVRIX_COM2");
        MachineNamePortTable("port.dat");
        KeyboardScript("");
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        PcSetTestClock(true);
        Tick(50);
        outportb(0x21, maskBefore);
        uint16_t status = 99;
        UartOpen(2, status);
        EXPECT_EQ(status, 0);
        return w;
    }

    // A wait for room is given up through its hook once the clock reads
    // until; the first pass that finds standard error written notes the
    // clock in SaidAt.
    static void GiveUpAt(int64_t until, const ErrorFile& err)
    {
        Until = until;
        Err = &err;
        SaidAt = -1;
        SendWaitProc = [](bool) {
            if (SaidAt < 0 && !Err->Empty()) SaidAt = PcClockMs();
            return PcClockMs() >= Until;
        };
    }

    static inline int64_t Until = 0;
    static inline int64_t SaidAt = -1;
    static inline const ErrorFile* Err = nullptr;
    std::deque<TestWire> wires;
};

// The driver waits for room in its ring, its UART's line high and masked,
// going to no 8259 at all, or unmasked on a vector whose handler is not the
// driver's: a second into the wait the machine says so on standard error,
// once, however long the wait goes on.
TEST_F(MaskedIrqTest, SaidOnceASecondIntoTheWait)
{
    struct Case {
        const char* wiring;
        uint8_t maskBefore;   // as the BBS left the 8259
        std::string said;
    };
    const std::vector<Case> cases = {
        {"bench,irq=5", 0xB8,
         "tavrix: COM2's UART (0x2F8) raises IRQ 5, which the 8259 masks (mask 0xB0); "
         "port.dat or TAVRIX_COM2 names another IRQ\n"},
        {"bench,irq=9", 0xB8,
         "tavrix: COM2's UART (0x2F8) raises IRQ 9, which this PC's one 8259 cannot deliver; "
         "TAVRIX_COM2 names an IRQ past 7\n"},
        {"bench,irq=5", 0x98,
         "tavrix: COM2's UART (0x2F8) raises IRQ 5, whose handler does not serve it (mask 0x90); "
         "port.dat or TAVRIX_COM2 names another IRQ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wiring << " mask " << std::hex << int(c.maskBefore));
        TestWire& w = WireCom2(c.wiring, c.maskBefore);
        UartSendText("0123456789abcdef");
        ASSERT_TRUE(UartTxFull()) << "no interrupt took a byte";
        ErrorFile err;
        int64_t start = PcClockMs();
        GiveUpAt(start + 5000, err);
        EXPECT_EQ(HaltCode([] { UartPutChar('!'); }), 0);
        EXPECT_EQ(err.Text(), c.said);
        EXPECT_GE(SaidAt - start, 1000);
        EXPECT_LE(SaidAt - start, 1100);
        EXPECT_EQ(w.Sent(), "");
    }
}

// No word where the IRQ reaches the driver, where the driver does not wait
// halted (a prompt polls), or where the IRQ is masked for a moment only.
TEST_F(MaskedIrqTest, NothingSaidWithoutAStuckWait)
{
    struct Case {
        const char* name;
        const char* wiring;
        std::function<void(TestWire&, const ErrorFile&)> run;
    };
    const std::vector<Case> cases = {
        {"IRQ 3 as the table says, CTS held low for 5 s", "bench",
         [](TestWire& w, const ErrorFile& err) {
             w.HoldCts(true);
             PcSafePoint();
             UartSendText("0123456789abcdef");
             GiveUpAt(PcClockMs() + 5000, err);
             EXPECT_EQ(HaltCode([] { UartPutChar('!'); }), 0);
         }},
        {"IRQ 5, a prompt polling for 5 s", "bench,irq=5",
         [](TestWire&, const ErrorFile&) {
             KeyboardReset();  // a local keyboard nobody types on
             UartSendText("0123456789");
             int64_t end = PcClockMs() + 5000;
             bool local = false;
             while (PcClockMs() < end) KeyWaiting(false, local);
         }},
        {"IRQ 5 masked for 0.5 s, then served", "bench,irq=5",
         [this](TestWire& w, const ErrorFile& err) {
             UartSendText("0123456789abcdef");
             After(500, [] {
                 SetIntVec(13, UartIsr);
                 outportb(0x21, inportb(0x21) & ~0x20);
             });
             GiveUpAt(PcClockMs() + 5000, err);
             EXPECT_EQ(HaltCode([] { UartSendText("ghijklmnopqrstuvwxyz"); }), -1);
             PcSafePoint();
             EXPECT_EQ(w.Sent(), "0123456789abcdefghijklmnopqrstuvwxyz");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = WireCom2(c.wiring);
        ErrorFile err;
        c.run(w, err);
        EXPECT_EQ(err.Text(), "");
    }
}

}  // namespace
