// The FOSSIL register layer, the UART driver without a port and on a bench
// wire, and the exit hooks.
#include "comm/fossil.h"
#include "comm/porttable.h"
#include "comm/uart.h"
#include "platform/hw/comports.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/pc.h"
#include "support/testwire.h"
#include "term_testing.h"

namespace {

using FossilTest = DoorIoTest;

TEST_F(FossilTest, EachCallCarriesFunctionValueAndPort)
{
    struct Case {
        const char* name;
        void (*call)();
        std::vector<uint16_t> ax;   // AX of each INT 14h call in order
    };
    const std::vector<Case> cases = {
        {"init", [] { FossilInitPort(0xA3); }, {0x00A3}},
        {"send", [] { FossilSend(0x41); }, {0x0141}},
        {"receive", [] { uint8_t b; FossilReceive(b); }, {0x0200}},
        {"status", [] { FossilStatus(); }, {0x0300}},
        {"activate", [] { FossilActivate(); }, {0x0400}},
        {"deactivate", [] { FossilDeactivate(); }, {0x0500}},
        {"drop dtr", [] { FossilDropDtr(); }, {0x0600}},
        {"text", [] { FossilSendText("ab"); }, {0x0161, 0x0162}},
        {"empty text", [] { FossilSendText(""); }, {}},
        {"empty line", [] { FossilSendLine(""); }, {0x010D, 0x010A}},
        {"line", [] { FossilSendLine("\xff"); }, {0x01FF, 0x010D, 0x010A}},
        {"char ready", [] { FossilCharReady(); }, {0x0300}},
    };
    for (uint8_t port : {0, 1, 7}) {
        FossilPort = port;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " port " << int(port));
            fossil.calls.clear();
            c.call();
            ASSERT_EQ(fossil.calls.size(), c.ax.size());
            for (size_t i = 0; i < c.ax.size(); ++i) {
                EXPECT_EQ(fossil.calls[i].ax, c.ax[i]);
                EXPECT_EQ(fossil.calls[i].dx, port);
            }
        }
    }
}

TEST_F(FossilTest, ResultsKept)
{
    FossilPort = 1;
    fossil.statusAx = 0x6188;
    FossilInitPort(0x03);
    EXPECT_EQ(FossilStatusWord, 0x6188);
    fossil.statusAx = 0x2008;
    FossilSend('x');
    EXPECT_EQ(FossilStatusWord, 0x2008);
    fossil.statusAx = 0x6088;
    FossilStatus();
    EXPECT_EQ(FossilStatusWord, 0x6088);

    fossil.incoming = {{0, '\xe9'}};
    uint8_t byte = 0;
    FossilReceive(byte);
    EXPECT_EQ(byte, 0xE9);
}

TEST_F(FossilTest, ActivationSignature)
{
    struct Case {
        uint16_t ax, bx;
        bool present;
    };
    const std::vector<Case> cases = {
        {0x1954, 0x051B, true},
        {0x0000, 0x1234, false},
        {0x1955, 0x0000, false},
        {0x5419, 0x0102, false},
    };
    for (const Case& c : cases) {
        fossil.calls.clear();
        FossilRegs.bx = 0xBEEF;
        fossil.activateAx = c.ax;
        fossil.activateBx = c.bx;
        EXPECT_EQ(FossilActivate(), c.present) << std::hex << c.ax;
        EXPECT_EQ(FossilRevision, c.bx >> 8);
        EXPECT_EQ(FossilMaxFunction, c.bx & 0xFF);
        ASSERT_EQ(fossil.calls.size(), 1u);
        EXPECT_EQ(fossil.calls[0].bx, 0);   // no break-flag address
    }
}

TEST_F(FossilTest, CharReadyIsLineStatusBitZero)
{
    struct Case {
        uint16_t ax;
        bool ready;
    };
    const std::vector<Case> cases = {
        {0x0100, true}, {0x0188, true}, {0xFFFF, true}, {0x0000, false},
        {0xFE88, false}, {0x6088, false}, {0x00FF, false}, {0x6188, true},
    };
    for (const Case& c : cases) {
        fossil.statusAx = c.ax;
        EXPECT_EQ(FossilCharReady(), c.ready) << std::hex << c.ax;
        EXPECT_EQ(FossilStatusWord, c.ax);
    }
}

using ClosedUartTest = DoorIoTest;

TEST_F(ClosedUartTest, CallerBytesFindNoCarrier)
{
    struct Case {
        const char* name;
        void (*call)();
    };
    const std::vector<Case> cases = {
        {"get", [] { UartGetChar(); }},
        {"put", [] { UartPutChar('a'); }},
        {"text", [] { UartSendText("hello"); }},
        {"empty line", [] { UartSendLine(""); }},   // its NUL is a byte too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        try {
            c.call();
            ADD_FAILURE() << "the door went on without a carrier";
        } catch (const ProgramHalted& h) {
            EXPECT_EQ(h.code, 0);
        }
        EXPECT_EQ(out, "Carrier Dropped!\a\r\n");
        EXPECT_TRUE(fossil.calls.empty());
    }
}

using OpenUartTest = DoorIoTest;

// The test clock moves only to a timer close ahead of a wait, so a wait that
// never ends is stopped by this chain of timers, with another exit code.
int GuardTicks;
void GuardTick(void*)
{
    if (++GuardTicks > 100)
        Halt(99);
    HostTimerAt(PcClockMs() + 50, GuardTick, nullptr);
}

// The caller hangs up while the transmit ring is full and the modem holds
// CTS low: the wait for room ends with the carrier, the way any byte for a
// caller who has gone ends the door.
TEST_F(OpenUartTest, WaitForRoomEndsWhenTheCarrierGoes)
{
    TestWire wire;
    ComPortAttachForTest(1, &wire);
    LoadPortTable();
    uint16_t status = 99;
    UartOpen(1, status);
    ASSERT_EQ(status, 0);
    wire.HoldCts(true);
    PcSetTestClock(true);
    HostTimerAt(PcClockMs() + 40, [](void* w) { static_cast<TestWire*>(w)->DropCarrier(); }, &wire);
    GuardTicks = 0;
    GuardTick(nullptr);
    int code = -1;
    try {
        UartSendText("0123456789abcdef+17");
    } catch (const ProgramHalted& h) {
        code = h.code;
    }
    UartClose();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "Carrier Dropped!\a\r\n");
    EXPECT_EQ(wire.Sent(), "");
}

using ExitChainTest = DoorIoTest;

std::vector<std::string> ExitOrder;
ExitHook InitialExitProc = nullptr;

void FirstHook()
{
    ExitProc = InitialExitProc;
    ExitOrder.push_back("first installed");
}

TEST_F(ExitChainTest, CommHookRunsBeforeUartHook)
{
    ExitOrder.clear();
    ExitProc = FirstHook;
    InitUart();
    EXPECT_EQ(ExitProc, &UartExitHook);
    InitDoorIo();
    EXPECT_EQ(ExitProc, &CommExitHook);
    CallerInfo.LocalMode = false;
    UseFossil = true;
    DeinitFossil = true;
    testsupport::ScriptInt14([](Registers& r) {
        // Still at the head: the UART's hook has not run yet.
        if (r.ah() == 5) ExitOrder.push_back(ExitProc == &UartExitHook ? "fossil off, uart next" : "fossil off");
    });
    try {
        Halt(0);
    } catch (const ProgramHalted& h) {
        EXPECT_EQ(h.code, 0);
    }
    EXPECT_EQ(ExitOrder, (std::vector<std::string>{"fossil off, uart next", "first installed"}));
    EXPECT_EQ(ExitProc, nullptr);
}

TEST_F(ExitChainTest, PortLeftAsTheBbsExpects)
{
    struct Case {
        bool localMode, useFossil, deinitFossil;
        bool deactivated;
    };
    const std::vector<Case> cases = {
        {true, false, false, false},
        {true, true, true, false},      // local: nothing was opened
        {false, true, false, false},    // FOSSIL stays active for the BBS
        {false, true, true, true},
        {false, false, true, false},    // the UART is closed, not the FOSSIL
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.localMode << c.useFossil << c.deinitFossil);
        fossil.calls.clear();
        CallerInfo.LocalMode = c.localMode;
        UseFossil = c.useFossil;
        DeinitFossil = c.deinitFossil;
        CommExitSave = FirstHook;
        ExitProc = nullptr;
        CommExitHook();
        EXPECT_EQ(ExitProc, &FirstHook);
        ASSERT_EQ(fossil.calls.size(), c.deactivated ? 1u : 0u);
        if (c.deactivated) {
            EXPECT_EQ(fossil.calls[0].ah(), 5);
        }
        EXPECT_EQ(out, "");
    }
}

}  // namespace
