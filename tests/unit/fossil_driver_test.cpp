// The FOSSIL layer and OpenComm on the machine's own INT 14h (the host
// FOSSIL driver) with the bench wire behind COM2, and the exit hooks.
#include <csignal>

#include "line_bench.h"
#include "platform/bios/fossil_driver.h"
#include "platform/hw/hostloop.h"
#include "term/input.h"
#include "term/prompts.h"

namespace {

// INT 14h as the machine has it, with every call's registers kept: those
// handed in and those that came back.
class FossilLineTest : public LineBench {
protected:
    void SetUp() override
    {
        LineBench::SetUp();
        Record();
    }

    void Record()
    {
        InterruptHandler machine = GetIntVec(0x14);
        testsupport::ScriptInt14([this, machine](Registers& r) {
            in.push_back(r);
            machine(r);
            back.push_back(r);
        });
    }

    // The function numbers (AH) of the calls so far.
    std::vector<int> Functions() const
    {
        std::vector<int> f;
        for (const Registers& r : in) f.push_back(r.ah());
        return f;
    }

    void Forget()
    {
        in.clear();
        back.clear();
    }

    // A remote caller on COM2 through the FOSSIL driver.
    void OpenOnFossil(uint16_t speed = 2400)
    {
        CallerInfo.LocalMode = false;
        UseFossil = true;
        uint16_t status = 77;
        OpenComm(UseFossil, 2, speed, 0, status);
        ASSERT_TRUE(UseFossil);
        EXPECT_EQ(status, 77) << "the FOSSIL path leaves the status alone";
    }

    // Held output: the wire takes four bytes and then the driver's buffer
    // of 1024 fills.
    static void FillDriverBufferOf(TestWire& w)
    {
        w.SetCapacity(4);
        w.HoldOutput(true);
        for (int i = 0; i < 1028; ++i) FossilSend(static_cast<uint8_t>('a' + i % 26));
    }
    void FillDriverBuffer() { FillDriverBufferOf(wire); }

    // A fresh driver and a fresh wire on COM2 for one case of a table; the
    // wires outlive the cases, as the driver may still name the last one.
    static TestWire& FreshLine(std::deque<TestWire>& wires)
    {
        FossilDriverReset();
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        FossilPort = 1;
        return w;
    }

    std::vector<Registers> in, back;
};

TEST_F(FossilLineTest, OpenSendPollOnCom2)
{
    OpenOnFossil();
    FossilSendLine("hi");
    bool local = true;
    EXPECT_FALSE(KeyWaiting(true, local));
    EXPECT_FALSE(local);
    FossilDropDtr();

    EXPECT_EQ(Functions(), (std::vector<int>{4, 0, 1, 1, 1, 1, 3, 6}));
    for (const Registers& r : in) EXPECT_EQ(r.dx, 1) << "function " << int(r.ah());
    EXPECT_EQ(in[0].bx, 0) << "no break-flag address";
    EXPECT_EQ(back[0].ax, 0x1954);
    EXPECT_EQ(FossilRevision, 5);
    EXPECT_EQ(FossilMaxFunction, 0x1B);
    EXPECT_EQ(wire.Sent(), "hi\r\n");
    EXPECT_EQ(wire.DtrCalls(), std::vector<bool>{false});
    EXPECT_FALSE(wire.Carrier());
    EXPECT_FALSE(UartActive);
}

TEST_F(FossilLineTest, LineByteAndTheSpeedOnTheWire)
{
    struct Case {
        uint16_t speed;
        uint8_t format;
        uint8_t lineByte;
        uint32_t wireSpeed;
    };
    const std::vector<Case> cases = {
        {2400, 0, 0xA3, 2400}, {19200, 0, 0x03, 19200}, {38400, 0, 0x23, 38400},
        {2400, 1, 0xBB, 2400}, {57600, 0, 0x03, 19200}, {300, 2, 0x4B, 300},
        {9600, 0, 0xE3, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " format " << int(c.format));
        Forget();
        bool useFossil = true;
        uint16_t status = 77;
        OpenComm(useFossil, 2, c.speed, c.format, status);
        EXPECT_TRUE(useFossil);
        ASSERT_EQ(Functions(), (std::vector<int>{4, 0}));
        EXPECT_EQ(in[1].al(), c.lineByte);
        EXPECT_EQ(LastSpeed(wire), c.wireSpeed);
        EXPECT_EQ(FossilStatusWord, 0x6088) << "room, all sent, carrier";
    }
}

TEST_F(FossilLineTest, CharReadyOnDataReadyAlone)
{
    struct Case {
        const char* name;
        bool input, dropCarrier, fill;
        uint16_t status;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"idle", false, false, false, 0x6088, false},
        {"byte waiting", true, false, false, 0x6188, true},
        {"byte waiting, no carrier", true, true, false, 0x6108, true},
        {"no carrier", false, true, false, 0x6008, false},
        {"byte waiting, output full", true, false, true, 0x0188, true},
        {"output full", false, false, true, 0x0088, false},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = FreshLine(wires);
        if (c.fill) {
            FillDriverBufferOf(w);
        }
        if (c.input) w.Inject("k");
        if (c.dropCarrier) w.DropCarrier();
        EXPECT_EQ(FossilCharReady(), c.ready);
        EXPECT_EQ(FossilStatusWord, c.status);
        bool local = true;
        EXPECT_EQ(KeyWaiting(true, local), c.ready) << "a poll never ends the door";
    }
    FossilDriverReset();
    ComPortAttachForTest(2, &wire);
}

TEST_F(FossilLineTest, StatusRoomAndAllSentBits)
{
    FossilPort = 1;
    FossilStatus();
    EXPECT_EQ(FossilStatusWord, 0x6088);

    wire.SetCapacity(4);
    wire.HoldOutput(true);
    for (char b : std::string("abc")) FossilSend(static_cast<uint8_t>(b));
    FossilStatus();
    EXPECT_EQ(FossilStatusWord, 0x2088) << "room, but the wire still holds bytes";

    for (int i = 0; i < 1024; ++i) FossilSend('.');
    FossilStatus();
    EXPECT_EQ(FossilStatusWord, 0x2088) << "the driver holds 1023";
    FossilSend('!');
    FossilStatus();
    EXPECT_EQ(FossilStatusWord, 0x0088) << "the driver's buffer is full";

    wire.HoldOutput(false);
    FossilStatus();
    EXPECT_EQ(FossilStatusWord, 0x6088);
    EXPECT_EQ(wire.Sent(), "abc" + std::string(1024, '.') + "!");
}

TEST_F(FossilLineTest, SendWaitsWhileTheBufferIsFull)
{
    FossilPort = 1;
    FillDriverBuffer();
    int64_t start = PcClockMs();
    bool fullAtRelease = false;
    After(60, [&] {
        Registers status{};
        status.ax = 0x0300;
        status.dx = 1;
        FossilDriverInt14(status);
        fullAtRelease = status.ax == 0x0088;
        wire.HoldOutput(false);
    });
    int guard = Guard(90);
    ASSERT_EQ(HaltCode([] { FossilSend('Z'); }), -1) << "still waiting after the wire took bytes again";
    HostTimerCancel(guard);
    EXPECT_TRUE(fullAtRelease);
    EXPECT_EQ(PcClockMs() - start, 60);
    ASSERT_EQ(wire.Sent().size(), 1029u);
    EXPECT_EQ(wire.Sent().back(), 'Z');
    EXPECT_EQ(FossilStatusWord, 0x6088);
}

TEST_F(FossilLineTest, SigtermWhileSendWaitsEndsTheDoor)
{
    FossilPort = 1;
    FillDriverBuffer();
    After(20, [] { raise(SIGTERM); });
    EXPECT_EQ(HaltCode([] { FossilSend('Z'); }), 0);
    EXPECT_EQ(out, "");
}

TEST_F(FossilLineTest, DeadWireDiscards)
{
    struct Case {
        const char* name;
        bool fillFirst;
        uint16_t status;
    };
    const std::vector<Case> cases = {
        {"dropped before", false, 0x6008},
        {"dropped while waiting", true, 0x2008},   // the wire keeps its four held bytes
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = FreshLine(wires);
        if (c.fillFirst) {
            FillDriverBufferOf(w);
            After(30, [&w] { w.DropCarrier(); });
        } else {
            w.DropCarrier();
        }
        int guard = Guard(60);
        ASSERT_EQ(HaltCode([] { FossilSend('Z'); }), -1) << "a dead wire kept the send waiting";
        HostTimerCancel(guard);
        EXPECT_EQ(FossilStatusWord, c.status);
        w.HoldOutput(false);
        EXPECT_EQ(w.Sent().find('Z'), std::string::npos);
        FossilStatus();
        EXPECT_EQ(FossilStatusWord, 0x6008) << "the driver holds nothing for a dead wire";
    }
    FossilDriverReset();
    ComPortAttachForTest(2, &wire);
}

TEST_F(FossilLineTest, ReceiveWaitsForAByteAndGivesZeroOnADeadWire)
{
    FossilPort = 1;
    int64_t start = PcClockMs();
    After(50, [this] { wire.Inject("k"); });
    int guard = -1;
    uint8_t byte = 0;
    FossilReceive(byte);
    EXPECT_EQ(byte, 'k');
    EXPECT_EQ(back.back().ax, 0x006B);
    EXPECT_EQ(PcClockMs() - start, 50);

    After(50, [this] { wire.DropCarrier(); });
    byte = 1;
    guard = Guard(90);
    ASSERT_EQ(HaltCode([&] { FossilReceive(byte); }), -1) << "still waiting after the carrier dropped";
    HostTimerCancel(guard);
    EXPECT_EQ(byte, 0) << "carrier lost during the wait";
    EXPECT_EQ(back.back().ax, 0x0000);

    start = PcClockMs();
    byte = 1;
    guard = Guard(50);
    ASSERT_EQ(HaltCode([&] { FossilReceive(byte); }), -1) << "a dead wire kept the receive waiting";
    HostTimerCancel(guard);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(back.back().ax, 0x0000);
    EXPECT_EQ(PcClockMs(), start) << "no wait on a dead wire";
}

// Bytes the driver holds are on the wire wherever it could matter: at every
// other function (before DTR drops, too) and wherever the machine flushes.
TEST_F(FossilLineTest, HeldBytesReachTheWireAtEveryOtherCallAndFlush)
{
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"status", [] { FossilStatus(); }},
        {"line set", [] { FossilInitPort(0xA3); }},
        {"drop DTR", [] { FossilDropDtr(); }},
        {"deactivate", [] { FossilDeactivate(); }},
        {"a wait of the machine", [] { HostRun(10); }},
        {"the end", [] { EXPECT_EQ(HaltCode([] { Halt(0); }), 0); }},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = FreshLine(wires);
        for (char b : std::string("abc")) FossilSend(static_cast<uint8_t>(b));
        c.run();
        EXPECT_EQ(w.Sent(), "abc");
    }
    PcResetForTest();
    ComPortAttachForTest(2, &wire);
}

// The status of each send tells what the wire did since the last one.
TEST_F(FossilLineTest, SendStatusFollowsTheWireBetweenSends)
{
    struct Case {
        const char* name;
        std::function<void(TestWire&)> between;
        uint16_t status;
    };
    const std::vector<Case> cases = {
        {"nothing", [](TestWire&) {}, 0x2088},
        {"a key", [](TestWire& w) { w.Inject("k"); }, 0x2188},
        {"carrier lost", [](TestWire& w) { w.DropCarrier(); }, 0x6008},
        {"a key, then carrier lost", [](TestWire& w) { w.Inject("k"); w.DropCarrier(); }, 0x6108},
        {"closed", [](TestWire& w) { w.Close(); }, 0x6008},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = FreshLine(wires);
        FossilSend('a');
        FossilSend('b');
        ASSERT_EQ(FossilStatusWord, 0x2088);
        c.between(w);
        FossilSend('c');
        EXPECT_EQ(FossilStatusWord, c.status);
    }
    FossilDriverReset();
    ComPortAttachForTest(2, &wire);
}

// With the driver itself on the vector, INT 14h holds a byte on the spot; the
// status, the bytes and the moment they reach the wire are the driver's.
TEST_F(FossilLineTest, SendsWithTheDriverItselfOnTheVector)
{
    struct Case {
        const char* name;
        std::function<void(TestWire&)> run;
        uint16_t status;
        std::string sent;
    };
    auto send = [](int count) {
        for (int i = 0; i < count; ++i) FossilSend('.');
    };
    const std::vector<Case> cases = {
        {"three bytes held", [](TestWire&) { FossilSendText("abc"); }, 0x2088, ""},
        {"then a status call", [](TestWire&) { FossilSendText("abc"); FossilStatus(); }, 0x6088, "abc"},
        {"a key between sends",
         [](TestWire& w) {
             FossilSend('a');
             w.Inject("k");
             FossilSend('b');
         },
         0x2188, ""},
        {"carrier lost between sends",
         [](TestWire& w) {
             FossilSend('a');
             w.DropCarrier();
             FossilSend('b');
         },
         0x6008, ""},
        {"1023 bytes held", [&](TestWire&) { send(1023); }, 0x2088, ""},
        {"the 1024th fills the buffer, which goes out", [&](TestWire&) { send(1024); }, 0x6088,
         std::string(1024, '.')},
        {"the 1025th is held again", [&](TestWire&) { send(1025); }, 0x2088, std::string(1024, '.')},
        {"a port past the driver's eight",
         [](TestWire&) {
             FossilPort = 8;
             FossilSend('a');
         },
         0x0161, ""},
    };
    testsupport::ScriptInt14(nullptr);
    ASSERT_EQ(GetIntVec(0x14), &FossilDriverInt14);
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = FreshLine(wires);
        FossilStatus();
        ASSERT_EQ(FossilStatusWord, 0x6088);
        c.run(w);
        EXPECT_EQ(FossilStatusWord, c.status);
        EXPECT_EQ(w.Sent(), c.sent);
    }
    FossilDriverReset();
    ComPortAttachForTest(2, &wire);
}

TEST_F(FossilLineTest, HeldSendsGoToThePortOfTheirCall)
{
    testsupport::ScriptInt14(nullptr);
    std::deque<TestWire> wires;
    TestWire& com2 = FreshLine(wires);
    TestWire& com1 = wires.emplace_back();
    ComPortAttachForTest(1, &com1);
    FossilStatus();
    FossilSendText("ab");
    FossilPort = 0;
    FossilSendText("cd");
    FossilPort = 1;
    FossilSendText("ef");
    HostFlushAll();
    EXPECT_EQ(com2.Sent(), "abef");
    EXPECT_EQ(com1.Sent(), "cd");
    PcResetForTest();
    ComPortAttachForTest(2, &wire);
}

// ---- the receive buffer -----------------------------------------------------------

// The driver takes what the wire brings into its 4,096-byte buffer; while
// that is full it takes nothing more, so the rest waits on the wire (which
// holds the caller back), and each byte the door reads makes room for one.
TEST_F(FossilLineTest, FullReceiveBufferLeavesTheRestOnTheWire)
{
    OpenOnFossil();
    std::string sent;
    for (int i = 0; i < 5000; ++i) sent += static_cast<char>(i * 7 + i / 251);
    wire.Inject(sent);
    ASSERT_TRUE(FossilCharReady());
    EXPECT_EQ(wire.InputLeft(), 904u);
    for (int i = 0; i < 3; ++i) FossilStatus();
    EXPECT_EQ(wire.InputLeft(), 904u) << "a full buffer takes nothing";
    uint8_t byte = 0;
    FossilReceive(byte);
    EXPECT_EQ(byte, static_cast<uint8_t>(sent[0]));
    FossilStatus();
    EXPECT_EQ(wire.InputLeft(), 903u) << "the byte read made room for one";
    std::string received(1, static_cast<char>(byte));
    while (FossilCharReady()) {
        FossilReceive(byte);
        received += static_cast<char>(byte);
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(wire.InputLeft(), 0u);
}

// A key taken (function 2) or found waiting (function 3) is activity for the
// machine; a status with nothing waiting is not.
TEST_F(FossilLineTest, TakingOrFindingAKeyIsActivity)
{
    struct Case {
        const char* name;
        const char* waiting;
        std::function<void()> call;
        bool activity;
    };
    uint8_t byte = 0;
    const std::vector<Case> cases = {
        {"status, nothing waiting", "", [] { FossilStatus(); }, false},
        {"status, a key waiting", "k", [] { FossilStatus(); }, true},
        {"receive", "k", [&byte] { FossilReceive(byte); }, true},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = FreshLine(wires);
        FossilStatus();
        w.Inject(c.waiting);
        uint64_t before = PcActivity();
        c.call();
        EXPECT_EQ(PcActivity() != before, c.activity);
    }
    FossilDriverReset();
    ComPortAttachForTest(2, &wire);
}

// 300 keys typed ahead, arriving while the prompt's poll waits, are taken
// one poll after another: no poll idles while keys wait, which the ticker
// would show as 100 ms a key on the test clock.
TEST_F(FossilLineTest, KeysTypedAheadAreTakenWithoutAnIdlePoll)
{
    KeyboardReset();  // a local keyboard nobody types on: no script, no descriptor
    OpenOnFossil();
    Tick(100);
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
    int64_t start = PcClockMs(), arrived = -1;
    After(50, [&] {
        wire.Inject(typed);
        arrived = PcClockMs();
    });
    std::string taken;
    bool local = false;
    while (taken.size() < typed.size() && PcClockMs() - start < 60000) {
        if (KeyWaiting(true, local)) taken += GetKey(true, local);
    }
    EXPECT_EQ(taken, typed);
    EXPECT_EQ(PcClockMs() - arrived, 0);
}

// ---- the carrier test before each byte -------------------------------------------

TEST_F(FossilLineTest, NoByteSentOrTakenAfterTheStatusShowsNoCarrier)
{
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<int> functions;   // the calls after the carrier dropped
        std::string local;
        bool byteWaiting;
    };
    const std::vector<Case> cases = {
        // The status of function 0 still had the carrier; the first byte's
        // function 1 brings the news.
        {"line", [] { FossilSendLine("hello"); }, {1}, "", false},
        {"SendLine", [] { SendLine(true, false, true, "hello"); }, {1}, "hello\r\n", false},
        {"after a poll",
         [] {
             bool local = false;
             EXPECT_FALSE(KeyWaiting(true, local));
             FossilSendText("x");
         },
         {3}, "", false},
        {"key waiting",
         [] {
             bool local = false;
             ASSERT_TRUE(KeyWaiting(true, local));
             GetKey(true, local);
         },
         {3}, "", true},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FossilDriverReset();
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        ExitProc = nullptr;
        OpenOnFossil();
        if (c.byteWaiting) w.Inject("k");
        w.DropCarrier();
        Forget();
        out.clear();
        EXPECT_EQ(HaltCode(c.run), 0);
        EXPECT_EQ(Functions(), c.functions);
        EXPECT_EQ(out, c.local + "Carrier Dropped!\a\r\n");
        EXPECT_EQ(w.Sent(), "");
        Registers status{};
        status.ax = 0x0300;
        status.dx = 1;
        FossilDriverInt14(status);
        EXPECT_EQ(status.ax & 0x0100, c.byteWaiting ? 0x0100 : 0) << "nothing taken";
    }
    ComPortAttachForTest(2, &wire);
}

// ---- the choice of driver ---------------------------------------------------------

TEST_F(FossilLineTest, NoInt14CallOnTheUartPath)
{
    ExitProc = nullptr;
    InitUart();
    InitDoorIo();
    CallerInfo.LocalMode = false;
    UseFossil = false;
    uint16_t status = 99;
    OpenComm(UseFossil, 2, 2400, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(UseFossil);
    SendLine(UseFossil, CallerInfo.LocalMode, true, "hello");
    bool local = true;
    EXPECT_FALSE(KeyWaiting(UseFossil, local));
    wire.Inject("y");
    PcSafePoint();
    ASSERT_TRUE(KeyWaiting(UseFossil, local));
    EXPECT_EQ(GetKey(UseFossil, local), 'y');
    EXPECT_EQ(HaltCode([] { Halt(0); }), 0);
    EXPECT_TRUE(in.empty()) << "INT 14h was called " << in.size() << " times";
    EXPECT_EQ(wire.Sent(), std::string("hello\0\r\n", 8));
    EXPECT_FALSE(UartActive);
}

TEST_F(FossilLineTest, PortDatIsNotReadWithAFossilDriver)
{
    // 47 bytes: a read stops at the eighth record with error 100.
    WriteFile("port.dat", std::string(47, '1'));
    OpenOnFossil();
    EXPECT_EQ(PortBase[2], 0x2F8);
    EXPECT_EQ(out, "");

    bool useFossil = false;
    uint16_t status = 99;
    EXPECT_EQ(HaltCode([&] { OpenComm(useFossil, 2, 2400, 0, status); }), 100) << "the file is one a read refuses";
}

TEST_F(FossilLineTest, PlainBiosMeansTheUartDriver)
{
    setenv("TAVRIX_FOSSIL", "0", 1);
    PcResetForTest();
    DosCaptureStdOut(&out);
    unsetenv("TAVRIX_FOSSIL");
    Record();
    ComPortAttachForTest(2, &wire);
    bool useFossil = true;
    uint16_t status = 99;
    OpenComm(useFossil, 2, 2400, 0, status);
    EXPECT_FALSE(useFossil);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(UartActive);
    EXPECT_EQ(Functions(), std::vector<int>{4}) << "activation only";
    EXPECT_NE(back[0].ax, 0x1954);
    EXPECT_EQ(LastSpeed(wire), 2400u);
    SendLine(useFossil, false, false, "x");
    EXPECT_EQ(wire.Sent(), std::string("x\0\r\n", 4));
    EXPECT_EQ(in.size(), 1u);
}

// ---- the port at the door's end ---------------------------------------------------

TEST_F(FossilLineTest, ExitLeavesThePortAsTheBbsExpects)
{
    struct Case {
        const char* name;
        bool fossilInstalled, useFossil, deinitFossil;
        std::vector<int> atExit;   // INT 14h functions called by the exit chain
    };
    const std::vector<Case> cases = {
        {"FOSSIL stays active", true, true, false, {}},
        {"FOSSIL deactivated", true, true, true, {5}},
        {"UART", true, false, false, {}},
        {"UART, deinit asked", true, false, true, {}},
        {"no FOSSIL answered", false, true, true, {}},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fossilInstalled) setenv("TAVRIX_FOSSIL", "0", 1);
        PcResetForTest();
        DosCaptureStdOut(&out);
        unsetenv("TAVRIX_FOSSIL");
        PcSetTestClock(true);
        Record();
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        ExitProc = nullptr;
        InitUart();
        InitDoorIo();
        CallerInfo.LocalMode = false;
        UseFossil = c.useFossil;
        DeinitFossil = c.deinitFossil;
        uint16_t status = 99;
        OpenComm(UseFossil, 2, 2400, 0, status);
        bool onUart = !UseFossil;
        EXPECT_EQ(UartActive, onUart);
        SendLine(UseFossil, false, true, "bye");
        Forget();
        EXPECT_EQ(HaltCode([] { Halt(0); }), 0);
        EXPECT_EQ(Functions(), c.atExit);
        EXPECT_FALSE(UartActive);
        if (onUart) {
            EXPECT_EQ(inportb(0x2FC), 0x03) << "MCR as before the open";
            EXPECT_EQ(inportb(0x21), 0xB8);
        }
        EXPECT_EQ(w.Sent(), onUart ? std::string("bye\0\r\n", 6) : std::string("bye\r\n"));
    }
    PcResetForTest();
    ComPortAttachForTest(2, &wire);
}

TEST_F(FossilLineTest, CloseCommPicksTheLayer)
{
    OpenOnFossil();
    Forget();
    CloseComm(true);
    EXPECT_EQ(Functions(), std::vector<int>{5});
    EXPECT_EQ(in[0].dx, 1);

    Forget();
    UseFossil = false;
    uint16_t status = 99;
    OpenComm(UseFossil, 2, 2400, 0, status);
    ASSERT_TRUE(UartActive);
    CloseComm(false);
    EXPECT_FALSE(UartActive);
    EXPECT_EQ(inportb(0x2FC), 0x03);
    EXPECT_TRUE(in.empty());
}

}  // namespace
