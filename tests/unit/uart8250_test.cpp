// Tests of the 8250/16450 model on the test wire: registers, IIR priority and clearing, IRQ line, flow.
#include "platform/hw/hostloop.h"
#include "platform/hw/uart8250.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hw/pc.h"
#include "platform/hw/pic8259.h"
#include "support/testwire.h"

namespace {

// Whether IRQ 4 stands requested at the 8259 (no test here acknowledges).
bool Irq4Requested()
{
    // 0x0A is the 8259 command that makes the next read of port 0x20 return the request register,
    // whose bit 4 is IRQ 4. Looking this way acknowledges nothing, so a test may repeat it.
    PicWrite(0x20, 0x0A);
    return (PicRead(0x20) & 0x10) != 0;
}

// Gives each test a UART on IRQ 4 with a live wire already attached, all 8259 lines unmasked and
// the test clock in charge of time.
class Uart : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcSetTestClock(true);
        PicReset();
        PicWrite(0x21, 0x00);
        uart.Attach(&wire);
        // Attaching leaves change bits in MSR (0xBB). This read clears them, so tests that compare
        // MSR start from 0xB0.
        uart.Read(6);  // the carrier that came with the wire
    }
    void TearDown() override
    {
        // The 8259 and the clock are shared by the whole program, so both are put back before the
        // next test.
        PicReset();
        PcSetTestClock(false);
    }

    // A polling driver: reads while LSR shows a byte, and waits in the
    // machine's loop (the test clock jumping to the wake-up) while the wire
    // still holds some.
    std::string ReadAll()
    {
        std::string bytes;
        for (;;) {
            // LSR is checked before each read of RBR because RBR keeps its last byte and would
            // give it twice. A HostRun that returns false also ends the loop, so a wire that stops
            // delivering cannot hang the test.
            if (uart.Read(5) & 0x01)
                bytes.push_back(static_cast<char>(uart.Read(0)));
            else if (wire.InputLeft() == 0 || !HostRun(100))
                return bytes;
        }
    }

    TestWire wire;  // outlives the UART
    // The first argument is the IRQ. The second differs from that of the UARTs the tests create
    // beside this one.
    Uart8250 uart{4, 0};
};

TEST(UartPowerOn, RegistersReadAsTheBbsLeavesThem)
{
    PicReset();
    Uart8250 uart(3, 1);
    struct Case {
        uint8_t offset;
        uint8_t value;
    };
    // LCR 0x03 is eight data bits, no parity and one stop bit; MCR 0x03 is DTR and RTS on; LSR
    // 0x60 is THR and transmitter empty. MSR is 0x00 because no wire is attached.
    const std::vector<Case> cases = {
        {0, 0x00}, {1, 0x00}, {2, 0x01}, {3, 0x03},
        {4, 0x03}, {5, 0x60}, {6, 0x00}, {7, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.offset));
        EXPECT_EQ(uart.Read(c.offset), c.value);
    }
    EXPECT_EQ(uart.Divisor(), 12);
    EXPECT_EQ(uart.Irq(), 3);
    // Bit 7 of LCR swaps offsets 0 and 1 to the divisor latch, so they now read 12 as 0x0C and
    // 0x00. 115200 / 12 gives 9600 bps.
    uart.Write(3, 0x83);
    EXPECT_EQ(uart.Read(0), 0x0C);
    EXPECT_EQ(uart.Read(1), 0x00);
}

TEST_F(Uart, ResetPutsPowerOnValuesBackAndKeepsTheWire)
{
    uart.Write(1, 0x0F);
    uart.Write(4, 0x0B);
    uart.Write(7, 0x5A);
    uart.Write(3, 0x80);
    uart.Write(0, 0x01);
    uart.Write(3, 0x1A);
    wire.Inject("ab");
    ASSERT_TRUE(Irq4Requested());

    uart.Reset();
    EXPECT_EQ(uart.Read(1), 0x00);
    EXPECT_EQ(uart.Read(2), 0x01);
    EXPECT_EQ(uart.Read(3), 0x03);
    EXPECT_EQ(uart.Read(4), 0x03);
    EXPECT_EQ(uart.Read(6), 0xB0);  // the line's state, with no change flagged
    EXPECT_EQ(uart.Read(7), 0x00);
    EXPECT_EQ(uart.Divisor(), 12);
    EXPECT_FALSE(Irq4Requested());
    // The receiver takes what waits on the wire again.
    EXPECT_EQ(uart.Read(5), 0x61);
    EXPECT_EQ(uart.Read(0), 'b');
}

TEST_F(Uart, AttachingALiveWireFlagsItsLines)
{
    TestWire other;
    Uart8250 fresh(4, 1);
    fresh.Attach(&other);
    // 0xB0 is carrier, DSR and CTS up; 0x0B flags a change of each against the unwired state. The
    // second read finds the flags cleared and the lines still up.
    EXPECT_EQ(fresh.Read(6), 0xBB);
    EXPECT_EQ(fresh.Read(6), 0xB0);
    // Attaching only looks at the wire: it announces neither DTR nor a speed, so a connected line
    // is not disturbed.
    EXPECT_TRUE(other.DtrCalls().empty());
    EXPECT_TRUE(other.SpeedCalls().empty());
    fresh.Attach(nullptr);
}

TEST_F(Uart, ReservedBitsReadZeroAndReadOnlyRegistersIgnoreWrites)
{
    uart.Write(1, 0xFF);
    EXPECT_EQ(uart.Read(1), 0x0F);
    uart.Write(1, 0x00);
    // Bit 4 is left clear, since loop-back would cut MSR off from the wire's lines, which are
    // compared below. Bits 5 to 7 are written as 1 and must read 0.
    uart.Write(4, 0xEF);
    EXPECT_EQ(uart.Read(4), 0x0F);
    uart.Write(7, 0xA5);
    EXPECT_EQ(uart.Read(7), 0xA5);
    uart.Write(3, 0x5F);
    EXPECT_EQ(uart.Read(3), 0x5F);

    uart.Write(2, 0xC7);  // a 16550's FIFO enable: no FIFO here
    EXPECT_EQ(uart.Read(2), 0x01);
    // 0x1F would set data ready and the error bits if LSR took writes; it must still show only
    // 0x60.
    uart.Write(5, 0x1F);
    EXPECT_EQ(uart.Read(5), 0x60);
    uart.Write(6, 0x0F);
    EXPECT_EQ(uart.Read(6), 0xB0);
}

TEST_F(Uart, UnknownOffsetAnswersNothing)
{
    uart.Write(7, 0x11);
    wire.Inject("k");
    EXPECT_EQ(uart.Read(8), 0xFF);
    EXPECT_EQ(uart.Read(255), 0xFF);
    // Offsets do not wrap modulo 8: if 8 meant 0, the s would be sent, and if 15 meant 7, the
    // scratch register would lose its 0x11.
    uart.Write(8, 's');
    uart.Write(15, 0x22);
    EXPECT_EQ(wire.Sent(), "");
    EXPECT_EQ(uart.Read(7), 0x11);
    EXPECT_EQ(uart.Read(5), 0x61);
    EXPECT_EQ(uart.Read(0), 'k');
}

// Loop-back with RTS off: an overrun, a received byte, THR empty and a CTS
// change, all at once.
TEST_F(Uart, IirGivesCausesInPriorityOrderAsEachIsCleared)
{
    uart.Write(1, 0x0F);
    // 0x19 is loop-back with DTR and OUT2 on and RTS off. RTS feeds CTS here, so CTS falls from
    // the wire's 1 to 0 and sets its change bit.
    uart.Write(4, 0x19);
    uart.Write(0, 'A');
    // A is still unread in RBR when B loops round, so B replaces it and sets the overrun bit. LSR
    // is then 0x60 + 0x02 + 0x01 = 0x63.
    uart.Write(0, 'B');

    struct Step {
        const char* what;
        uint8_t iir;
        int clearingOffset;  // -1: the IIR read itself clears it
        int clearingValue;
    };
    // The order of the rows is the priority. Clearing one cause must uncover exactly the next, so
    // a row moved or left out breaks those after it. In the last row 0xA1 is carrier and DSR up,
    // with the CTS change flagged.
    const std::vector<Step> steps = {
        {"line status, cleared by reading LSR", 0x06, 5, 0x63},
        {"received data, cleared by reading RBR", 0x04, 0, 'B'},
        {"THR empty, cleared by reading IIR", 0x02, -1, 0},
        {"modem status, cleared by reading MSR", 0x00, 6, 0xA1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(uart.Read(2), s.iir);
        // The THR empty row reads nothing more, because the IIR read just above has already
        // cleared that cause.
        if (s.clearingOffset >= 0) {
            EXPECT_EQ(uart.Read(static_cast<uint8_t>(s.clearingOffset)), s.clearingValue);
        }
    }
    EXPECT_EQ(uart.Read(2), 0x01);
}

TEST_F(Uart, EachCauseCountsOnlyWhileItsIerBitIsOn)
{
    struct Case {
        uint8_t ier;
        uint8_t iir;
    };
    // The same causes wait in every row and only the mask differs. With 0x0B line status is
    // masked, so received data (0x04) comes first; with 0x00 IIR says that nothing is pending.
    const std::vector<Case> cases = {
        {0x0F, 0x06}, {0x04, 0x06}, {0x0B, 0x04}, {0x01, 0x04},
        {0x0A, 0x02}, {0x02, 0x02}, {0x08, 0x00}, {0x00, 0x01}, {0x03, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ier));
        // A new UART for each row, because an IIR read that reports THR empty also clears it. This
        // one has no wire, so its modem change comes from DTR and OUT2 raising DSR and carrier in
        // loop-back.
        Uart8250 u(4, 1);
        u.Write(4, 0x19);
        u.Write(0, 'A');
        u.Write(0, 'B');
        u.Write(1, c.ier);
        EXPECT_EQ(u.Read(2), c.iir);
    }
}

TEST_F(Uart, EnablingIerBit1WithThrEmptyRaisesThrEmpty)
{
    // OUT2 (0x08) must be on, or the cause would show in IIR without reaching the 8259.
    uart.Write(4, 0x0B);
    uart.Write(1, 0x02);
    EXPECT_TRUE(Irq4Requested());
    EXPECT_EQ(uart.Read(2), 0x02);
    EXPECT_EQ(uart.Read(2), 0x01);  // the read that reported it cleared it
    EXPECT_FALSE(Irq4Requested());
    EXPECT_EQ(uart.Read(5), 0x60);  // THR itself is still empty

    uart.Write(1, 0x02);  // already on: no new cause
    EXPECT_EQ(uart.Read(2), 0x01);
    // Only the step from off to on raises the cause again while THR is empty. A driver that has
    // run dry relies on this to restart its sending.
    uart.Write(1, 0x00);
    uart.Write(1, 0x02);
    EXPECT_EQ(uart.Read(2), 0x02);
}

TEST_F(Uart, ThrWriteClearsThrEmptyUntilTheWireTakesTheByte)
{
    wire.HoldCts(true);
    uart.Write(4, 0x0B);
    uart.Write(1, 0x02);
    ASSERT_EQ(uart.Read(5), 0x60);

    // With CTS down the byte stays in THR. LSR drops both empty bits, and the write withdraws the
    // THR empty cause that had not been reported yet.
    uart.Write(0, 'a');
    EXPECT_EQ(uart.Read(2), 0x01);
    EXPECT_EQ(uart.Read(5), 0x00);
    EXPECT_EQ(wire.Sent(), "");
    EXPECT_FALSE(Irq4Requested());

    // Releasing CTS hands the held byte to the wire within this call, with no clock step needed.
    wire.HoldCts(false);
    EXPECT_EQ(wire.Sent(), "a");
    EXPECT_EQ(uart.Read(5), 0x60);
    EXPECT_TRUE(Irq4Requested());
    EXPECT_EQ(uart.Read(2), 0x02);
}

// The way an interrupt handler drains its ring: one byte per THR empty.
TEST_F(Uart, EveryThrEmptyingRaisesThrEmptyAgain)
{
    const std::string ring = "abc";
    uart.Write(4, 0x0B);
    uart.Write(1, 0x03);
    size_t next = 0;
    int reports = 0;
    // Each pass answers one THR empty report, and the IIR read in the condition clears it. Only a
    // further write to THR can bring the next, so the loop ends once the handler stops writing.
    while (uart.Read(2) == 0x02) {
        ++reports;
        if (next == ring.size())
            uart.Write(1, static_cast<uint8_t>(uart.Read(1) & ~0x02));
        else
            uart.Write(0, static_cast<uint8_t>(ring[next++]));
    }
    // One report comes from enabling the bit and one after each of a, b and c. The fourth finds
    // the ring empty and switches the bit off.
    EXPECT_EQ(reports, 4);
    EXPECT_EQ(wire.Sent(), "abc");
    EXPECT_EQ(uart.Read(2), 0x01);
    EXPECT_FALSE(Irq4Requested());
}

TEST_F(Uart, ByteWrittenOverAHeldOneReplacesIt)
{
    wire.HoldCts(true);
    // THR is one byte deep with no queue behind it, so a sender that ignores LSR loses x.
    uart.Write(0, 'x');
    uart.Write(0, 'y');
    wire.HoldCts(false);
    EXPECT_EQ(wire.Sent(), "y");
}

TEST_F(Uart, ThrEmptiesOnlyWhenTheWireTakesTheByte)
{
    wire.HoldOutput(true);
    // Room for two bytes: a leaves one place, b fills the last and drops CTS, and c has to stay in
    // THR, so LSR reads 0x00.
    wire.SetCapacity(2);

    uart.Write(0, 'a');
    EXPECT_EQ(uart.Read(5), 0x60);
    EXPECT_EQ(uart.Read(6), 0xB0);
    uart.Write(0, 'b');
    EXPECT_EQ(uart.Read(5), 0x60);
    EXPECT_EQ(uart.Read(6), 0xA1);  // the wire is full now: CTS fell
    uart.Write(0, 'c');
    EXPECT_EQ(uart.Read(5), 0x00);
    EXPECT_EQ(wire.Queued(), "ab");

    wire.HoldOutput(false);
    EXPECT_EQ(wire.Sent(), "abc");
    EXPECT_EQ(uart.Read(5), 0x60);
    // CTS is up again with its change bit set: the room made by the release counts as a new
    // change, since the earlier one was cleared by a read.
    EXPECT_EQ(uart.Read(6), 0xB1);
}

TEST_F(Uart, RoomTheWireTakesForItselfIsSeenWithoutBeingTold)
{
    wire.HoldOutput(true);
    wire.SetCapacity(3);
    uart.Write(0, 'a');
    EXPECT_EQ(uart.Read(5), 0x60);
    // The wire's own two bytes use up the room left beside a. The UART gets no notice of that, so
    // it has to ask the wire at the moment b is written.
    wire.Reply("xy");
    uart.Write(0, 'b');
    EXPECT_EQ(uart.Read(5), 0x00) << "the wire is full: THR holds the byte";
    EXPECT_EQ(wire.Queued(), "axy");

    wire.HoldOutput(false);
    EXPECT_EQ(wire.Sent(), "axyb");
    EXPECT_EQ(uart.Read(5), 0x60);
}

TEST_F(Uart, CtsIsUpOnlyWhileTheWireTakesBytes)
{
    struct Case {
        const char* what;
        std::function<void(TestWire&)> line;
        uint8_t msrLines;
    };
    // A lost carrier takes DSR down with it but leaves CTS up, giving 0x10. Otherwise a sender
    // would wait for ever on a dead line.
    const std::vector<Case> cases = {
        {"connected with room", [](TestWire&) {}, 0xB0},
        {"CTS held", [](TestWire& w) { w.HoldCts(true); }, 0xA0},
        {"output buffer full", [](TestWire& w) { w.SetCapacity(0); }, 0xA0},
        {"no carrier: a dead line still takes bytes", [](TestWire& w) { w.DropCarrier(); }, 0x10},
        {"CTS back", [](TestWire& w) { w.HoldCts(true); w.HoldCts(false); }, 0xB0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWire w;
        Uart8250 u(4, 1);
        u.Attach(&w);
        c.line(w);
        // Only the line states are compared; the low four bits still hold the changes from
        // attaching.
        EXPECT_EQ(u.Read(6) & 0xF0, c.msrLines);
        u.Attach(nullptr);
    }
}

TEST_F(Uart, MsrDeltasAreSetOnChangeAndClearedByReading)
{
    struct Case {
        const char* what;
        std::function<void(TestWire&, Uart8250&)> change;
        uint8_t first;
        uint8_t second;
    };
    // The change bits remember that a line moved, even if it is back: CTS held and released gives
    // 0xB1. RI is flagged only when it falls, so switching all outputs on gives 0xF0 without bit
    // 2, while ending the ring gives 0x34.
    const std::vector<Case> cases = {
        {"carrier drops", [](TestWire& w, Uart8250&) { w.DropCarrier(); }, 0x1A, 0x10},
        {"CTS held", [](TestWire& w, Uart8250&) { w.HoldCts(true); }, 0xA1, 0xA0},
        {"CTS held and back before a read",
         [](TestWire& w, Uart8250&) { w.HoldCts(true); w.HoldCts(false); }, 0xB1, 0xB0},
        {"DTR lowered hangs up", [](TestWire&, Uart8250& u) { u.Write(4, 0x02); }, 0x1A, 0x10},
        {"bytes arrive", [](TestWire& w, Uart8250&) { w.Inject("z"); }, 0xB0, 0xB0},
        {"loop-back, modem outputs off", [](TestWire&, Uart8250& u) { u.Write(4, 0x10); }, 0x0B, 0x00},
        {"loop-back, all outputs on", [](TestWire&, Uart8250& u) { u.Write(4, 0x1F); }, 0xF0, 0xF0},
        {"ring ends in loop-back",
         [](TestWire&, Uart8250& u) { u.Write(4, 0x17); u.Read(6); u.Write(4, 0x13); }, 0x34, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWire w;
        Uart8250 u(4, 1);
        u.Attach(&w);
        // This read both checks the starting point and clears the attach changes, so the next one
        // shows only what the case did.
        ASSERT_EQ(u.Read(6), 0xBB);
        c.change(w, u);
        EXPECT_EQ(u.Read(6), c.first);
        EXPECT_EQ(u.Read(6), c.second);
        u.Attach(nullptr);
    }
}

TEST_F(Uart, ModemStatusInterruptLastsUntilMsrIsRead)
{
    uart.Write(4, 0x0B);
    uart.Write(1, 0x08);
    EXPECT_EQ(uart.Read(2), 0x01);
    wire.DropCarrier();
    EXPECT_EQ(uart.Read(2), 0x00);
    // Unlike THR empty, this cause survives the IIR read, so a second read reports it again.
    EXPECT_EQ(uart.Read(2), 0x00);
    EXPECT_TRUE(Irq4Requested());
    EXPECT_EQ(uart.Read(6), 0x1A);
    EXPECT_EQ(uart.Read(2), 0x01);
    EXPECT_FALSE(Irq4Requested());
}

TEST_F(Uart, Out2GatesTheIrqLine)
{
    struct Case {
        uint8_t mcr;
        bool line;
    };
    // OUT2 is bit 3. 0x07 has OUT1 but not OUT2 and stays silent; 0x08 raises the line without DTR
    // or RTS.
    const std::vector<Case> cases = {
        {0x03, false}, {0x0B, true}, {0x08, true}, {0x07, false},
        {0x1B, false},  // loop-back holds OUT2 inactive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mcr));
        // The 8259 is reset for each row, so that a request from the row before cannot pass for
        // this one's.
        PicReset();
        PicWrite(0x21, 0x00);
        TestWire w;
        Uart8250 u(4, 1);
        u.Attach(&w);
        u.Write(1, 0x01);
        w.Inject("x");
        u.Write(4, c.mcr);
        // IIR shows the received byte in every row: OUT2 gates the line to the 8259, not the cause
        // itself.
        EXPECT_EQ(u.Read(2), 0x04);
        EXPECT_EQ(Irq4Requested(), c.line);
        u.Attach(nullptr);
    }
}

TEST_F(Uart, IrqLineFallsWhenTheCauseIsCleared)
{
    uart.Write(4, 0x0B);
    uart.Write(1, 0x01);
    wire.Inject("q");
    EXPECT_TRUE(Irq4Requested());
    ASSERT_EQ(PicAcknowledge(), 12);
    EXPECT_EQ(uart.Read(0), 'q');
    PicWrite(0x20, 0x20);
    EXPECT_FALSE(PicPending());

    // Switching OUT2 on with a cause waiting is a rising edge.
    uart.Write(4, 0x03);
    wire.Inject("r");
    EXPECT_FALSE(PicPending());
    uart.Write(4, 0x0B);
    EXPECT_EQ(PicAcknowledge(), 12);
}

TEST_F(Uart, TwoUartsShareOneIrqLine)
{
    TestWire otherWire;
    Uart8250 other(4, 2);
    other.Attach(&otherWire);
    for (Uart8250* u : {&uart, &other}) {
        u->Write(4, 0x0B);
        u->Write(1, 0x01);
    }
    wire.Inject("1");
    otherWire.Inject("2");
    EXPECT_EQ(uart.Read(0), '1');
    // The shared line is up while either UART has a cause, so reading one receiver must not
    // withdraw the other's request.
    EXPECT_TRUE(Irq4Requested());  // the other one still holds the line
    EXPECT_EQ(other.Read(0), '2');
    EXPECT_FALSE(Irq4Requested());
    other.Attach(nullptr);
}

// A byte that the line brings while RBR is unread waits in the wire, also
// when the credit would let it in: the receiver never overruns.
TEST_F(Uart, RbrIsRefilledOnlyAfterItIsRead)
{
    wire.Inject("xyz");
    EXPECT_EQ(uart.Read(5), 0x61);
    EXPECT_EQ(wire.InputLeft(), 2u);
    PcAdvanceTestClock(10);
    EXPECT_EQ(uart.Read(5), 0x61);
    EXPECT_EQ(wire.InputLeft(), 2u);
    PcAdvanceTestClockUs(1042);  // a character time at 9600 bps
    wire.Inject("uv");
    EXPECT_EQ(uart.Read(5), 0x61) << "no overrun";
    EXPECT_EQ(wire.InputLeft(), 4u);

    EXPECT_EQ(uart.Read(0), 'x');
    EXPECT_EQ(wire.InputLeft(), 3u);
    EXPECT_EQ(uart.Read(5), 0x61);
    EXPECT_EQ(uart.Read(0), 'y');
    EXPECT_EQ(uart.Read(0), 'z');
    EXPECT_EQ(uart.Read(0), 'u');
    EXPECT_EQ(uart.Read(0), 'v');
    EXPECT_EQ(uart.Read(5), 0x60);
    EXPECT_EQ(uart.Read(0), 'v');  // RBR keeps the last byte
    EXPECT_EQ(uart.Read(5), 0x60);
}

// 300 bytes at 9600 bps: the first 16 on the credit, the other 284 a
// character time (1042 us) apart.
TEST_F(Uart, WireNeverOverrunsTheReceiver)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    int64_t start = PcClockUs();
    wire.Inject(bytes.substr(0, 100));
    wire.Inject(bytes.substr(100));
    EXPECT_EQ(uart.Read(5), 0x61);
    EXPECT_EQ(ReadAll(), bytes);
    EXPECT_EQ(uart.Read(5), 0x60);
    EXPECT_EQ(PcClockUs() - start, 284 * 1042);
}

// The line's credit at three speeds: 16 characters back to back, then one a
// character time (ten bits at the divisor's speed); the credit comes back a
// character a character time over a quiet line, and never beyond 16.
TEST_F(Uart, TheLineBringsSixteenCharactersOnItsCredit)
{
    struct Case {
        const char* speed;
        uint8_t dll, dlm;
        int64_t character;  // microseconds
    };
    const std::vector<Case> cases = {
        {"38400 bps", 3, 0, 260},
        {"2400 bps", 48, 0, 4167},
        {"300 bps", 0x80, 0x01, 33333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        TestWire w;
        Uart8250 u(4, 1);
        u.Attach(&w);
        u.Write(3, 0x83);
        u.Write(0, c.dll);
        u.Write(1, c.dlm);
        u.Write(3, 0x03);
        u.Write(1, 0x01);
        // What a driver reads while the clock stands still.
        auto backToBack = [&u] {
            std::string bytes;
            while (u.Read(5) & 0x01)
                bytes.push_back(static_cast<char>(u.Read(0)));
            return bytes;
        };
        // Waits on the clock and takes the next byte once it is there.
        auto nextAfter = [&](int64_t us) {
            PcAdvanceTestClockUs(us - 1);
            EXPECT_EQ(u.Read(2), 0x01) << "nothing a microsecond early";
            EXPECT_EQ(u.Read(5), 0x60);
            PcAdvanceTestClockUs(1);
            EXPECT_EQ(u.Read(2), 0x04) << "IIR shows the byte whose credit came back";
            EXPECT_EQ(u.Read(5), 0x61);
            return static_cast<char>(u.Read(0));
        };

        w.Inject("abcdefghijklmnopqrst");
        EXPECT_EQ(backToBack(), "abcdefghijklmnop");
        EXPECT_EQ(w.InputLeft(), 4u);
        EXPECT_EQ(nextAfter(c.character), 'q');
        EXPECT_EQ(nextAfter(c.character), 'r');
        EXPECT_EQ(nextAfter(c.character), 's');
        EXPECT_EQ(nextAfter(c.character), 't');

        // Five characters of quiet line give five back.
        PcAdvanceTestClockUs(5 * c.character);
        w.Inject("0123456789");
        EXPECT_EQ(backToBack(), "01234");
        EXPECT_EQ(nextAfter(c.character), '5');
        EXPECT_EQ(backToBack(), "");

        // A byte that waits in RBR for its read keeps the rest waiting, and
        // one that could have entered long ago still enters only then.
        PcAdvanceTestClockUs(c.character);
        EXPECT_EQ(u.Read(5), 0x61);
        PcAdvanceTestClockUs(5 * c.character);
        EXPECT_EQ(u.Read(5), 0x61);
        EXPECT_EQ(w.InputLeft(), 3u);
        EXPECT_EQ(backToBack(), "6789");

        // However long the line was quiet, no more than 16.
        PcAdvanceTestClockUs(100 * c.character);
        w.Inject("ABCDEFGHIJKLMNOPQRST");
        EXPECT_EQ(backToBack(), "ABCDEFGHIJKLMNOP");
        EXPECT_EQ(nextAfter(c.character), 'Q');
        u.Attach(nullptr);
    }
}

// The machine's loop is woken when the credit brings the next byte back,
// and its interrupt is raised then; with nothing on the wire no wake-up is
// set.
TEST_F(Uart, TheMachinesLoopWakesWhenTheNextByteIsDue)
{
    uart.Write(3, 0x83);
    uart.Write(0, 3);
    uart.Write(3, 0x03);
    uart.Write(4, 0x0B);
    uart.Write(1, 0x01);
    wire.Inject("abcdefghijklmnopq");
    ASSERT_EQ(PicAcknowledge(), 12);
    std::string taken;
    while (uart.Read(2) == 0x04)
        taken.push_back(static_cast<char>(uart.Read(0)));
    PicWrite(0x20, 0x20);
    EXPECT_EQ(taken, "abcdefghijklmnop");
    EXPECT_FALSE(PicPending());
    int64_t start = PcClockUs();
    EXPECT_TRUE(HostRun(100));
    EXPECT_EQ(PcClockUs() - start, 260);
    ASSERT_EQ(PicAcknowledge(), 12);
    EXPECT_EQ(uart.Read(0), 'q');
    PicWrite(0x20, 0x20);
    EXPECT_FALSE(HostRun(100));
    EXPECT_EQ(PcClockUs() - start, 260);
}

// A host that stalls with RBR full (a PC never does) gets, once RBR is read
// again, the 16 characters of the credit back to back and then the line's
// pace: a long stall slows the line instead of overrunning the driver.
TEST_F(Uart, AStalledHostGetsSixteenCharactersAtOnce)
{
    uart.Write(3, 0x83);
    uart.Write(0, 3);
    uart.Write(3, 0x03);
    std::string bytes(100, '.');
    wire.Inject(bytes);
    PcAdvanceTestClock(1000);
    int backToBack = 0;
    while (uart.Read(5) & 0x01) {
        uart.Read(0);
        ++backToBack;
    }
    EXPECT_EQ(backToBack, 17) << "the byte RBR held through the stall and 16 on the credit";
    PcAdvanceTestClockUs(259);
    EXPECT_EQ(uart.Read(5), 0x60);
    PcAdvanceTestClockUs(1);
    EXPECT_EQ(uart.Read(5), 0x61);
}

TEST_F(Uart, DivisorLatchSharesOffsets0And1UnderLcrBit7)
{
    uart.Write(1, 0x05);
    // r enters RBR before the latch opens, so the accesses to offsets 0 and 1 that follow could
    // disturb RBR or IER if the two sets shared storage.
    wire.Inject("r");
    uart.Write(3, 0x83);
    uart.Write(0, 0x80);
    uart.Write(1, 0x01);
    EXPECT_EQ(uart.Read(0), 0x80);
    EXPECT_EQ(uart.Read(1), 0x01);
    EXPECT_EQ(uart.Read(5), 0x61);  // reading DLL left RBR alone
    EXPECT_EQ(uart.Divisor(), 0x0180);
    EXPECT_EQ(wire.Sent(), "");

    uart.Write(3, 0x03);
    EXPECT_EQ(uart.Read(1), 0x05);
    EXPECT_EQ(uart.Read(0), 'r');
    uart.Write(0, 'Q');
    uart.Write(1, 0x00);
    EXPECT_EQ(wire.Sent(), "Q");
    EXPECT_EQ(uart.Divisor(), 0x0180);
}

TEST_F(Uart, DivisorWritesSetTheWireSpeed)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> writes;
        std::vector<uint32_t> speeds;
    };
    // The wire hears one speed for each complete setting. Telling it after the low byte 0x80 alone
    // would announce 900 bps on the way to 300. With only the high byte written the latch is
    // 0x010C, and 115200 / 268 is cut to 429.
    const std::vector<Case> cases = {
        {"9600", {{0, 0x0C}, {1, 0x00}}, {9600}},
        {"300, low byte first: no half-written rate", {{0, 0x80}, {1, 0x01}}, {300}},
        {"115200", {{0, 0x01}, {1, 0x00}}, {115200}},
        {"high byte alone", {{1, 0x01}}, {429}},
        {"a latch of 0 is no speed", {{0, 0x00}, {1, 0x00}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWire w;
        Uart8250 u(4, 1);
        u.Attach(&w);
        u.Write(3, 0x83);
        for (auto [offset, value] : c.writes)
            u.Write(offset, value);
        u.Write(3, 0x03);
        EXPECT_EQ(w.SpeedCalls(), c.speeds);
        u.Attach(nullptr);
    }
}

TEST_F(Uart, DtrChangesReachTheWire)
{
    uart.Write(4, 0x0B);
    EXPECT_TRUE(wire.DtrCalls().empty());
    uart.Write(4, 0x0A);
    EXPECT_EQ(wire.DtrCalls(), std::vector<bool>({false}));
    EXPECT_FALSE(wire.Dtr());
    EXPECT_EQ(uart.Read(6), 0x1A);  // lowering DTR hung up
    // Writing the same DTR state again tells the wire nothing; only a change is passed on.
    uart.Write(4, 0x0A);
    uart.Write(4, 0x0B);
    EXPECT_EQ(wire.DtrCalls(), std::vector<bool>({false, true}));
    EXPECT_EQ(uart.Read(6), 0x10);  // raising it again does not reconnect
}

TEST_F(Uart, LoopBackKeepsTheWireOutOfIt)
{
    // DTR is off in 0x10, but during loop-back the wire is not told, so the call stays up.
    uart.Write(4, 0x10);
    uart.Write(0, 'L');
    wire.Inject("w");
    EXPECT_EQ(wire.Sent(), "");
    EXPECT_EQ(wire.InputLeft(), 1u);
    EXPECT_TRUE(wire.DtrCalls().empty());
    EXPECT_EQ(uart.Read(5), 0x61);

    // DTR is on again as loop-back ends, so the wire sees no change at all. L is still unread in
    // RBR, and w can enter only after it is taken.
    uart.Write(4, 0x03);
    EXPECT_TRUE(wire.DtrCalls().empty());
    EXPECT_EQ(uart.Read(0), 'L');
    EXPECT_EQ(uart.Read(0), 'w');
    uart.Write(0, 'o');
    EXPECT_EQ(wire.Sent(), "o");
}

TEST_F(Uart, WithNoLineThereAreNoModemInputsAndBytesGoNowhere)
{
    uart.Attach(nullptr);
    EXPECT_EQ(uart.Read(6), 0x0B);
    uart.Write(0, 'n');
    // THR still empties although the byte is dropped; a driver polling LSR would otherwise never
    // get past it.
    EXPECT_EQ(uart.Read(5), 0x60);
    EXPECT_EQ(wire.Sent(), "");
    wire.Inject("i");  // the old wire no longer reaches it
    EXPECT_EQ(uart.Read(5), 0x60);
    uart.Write(4, 0x02);
    EXPECT_TRUE(wire.DtrCalls().empty());
}

}  // namespace
