// The door's UART driver on the emulated 8250 and 8259, through the bench
// wire behind COM2 (base 0x2F8, IRQ 3, vector 0x0B).
#include <csignal>

#include "line_bench.h"
#include "platform/hw/hostloop.h"
#include "records/reset.h"
#include "term/input.h"
#include "term/prompts.h"

namespace {

constexpr uint16_t Com2 = 0x2F8;
constexpr uint16_t Ier = Com2 + 1, Lcr = Com2 + 3, Mcr = Com2 + 4;

// The 8259's interrupt mask, where a set bit shuts its IRQ out. IRQ 3 is bit 3, so the bench's
// 0xB8 (bits 3, 4, 5 and 7) has COM2 masked until the driver opens it.
uint8_t Mask() { return inportb(0x21); }

// The divisor latch as the UART holds it, read under LCR bit 7.
uint16_t Latch(uint16_t base)
{
    // With LCR bit 7 set, the first two ports give the divisor's low and high byte instead of data
    // and IER. The LCR found is put back, or later reads of IER would still get the divisor.
    uint8_t lcr = inportb(base + 3);
    outportb(base + 3, lcr | 0x80);
    // The shift binds tighter than the OR: at 300 bps 0x80 and 0x01 make 0x0180, or 384.
    uint16_t value = static_cast<uint16_t>(inportb(base) | inportb(base + 1) << 8);
    outportb(base + 3, lcr);
    return value;
}

// A do-nothing handler with an address of its own, so a test can tell that close gave back the
// very vector it found.
void Marker(Registers&) {}

// Works the line from both ends: the driver through its Uart calls and raw port reads, the far end
// through the bench's wire.
class UartDriverTest : public LineBench {
protected:
    // Opens the port and expects success. A failed ASSERT in here returns from this helper only,
    // so the calling test would still run on.
    void Open(uint16_t port = 2)
    {
        // Starts at a value no open is expected to give, so a status left unwritten cannot pass
        // for 0.
        uint16_t status = 99;
        UartOpen(port, status);
        ASSERT_EQ(status, 0);
    }

    // What waits in the receive ring, in order.
    static std::string TakeAll()
    {
        // The ring is asked before each read because UartGetChar gives 0 for an empty ring, the
        // same as for a received NUL byte.
        std::string bytes;
        while (!UartRxEmpty()) bytes += UartGetChar();
        return bytes;
    }

    // Count consecutive byte values from first. They are appended one at a time, so a NUL among
    // them does not end the string.
    static std::string Bytes(int first, int count)
    {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>(first + i);
        return s;
    }
};

// ---- speed and line format ----------------------------------------------------

TEST_F(UartDriverTest, DivisorOfEachSpeed)
{
    struct Case {
        uint16_t speed;
        uint8_t dll, dlm;
        uint32_t wireSpeed;
    };
    // The divisor is 115200 / speed with the fraction dropped: 16800 gives 6.86, so 6, which the
    // wire sees as 19200. Speeds 0 and 1 count as 2, whose divisor 57600 (0xE100) fits the 16-bit
    // latch; 115200 for speed 1 would not.
    const std::vector<Case> cases = {
        {2400, 48, 0, 2400},     {9600, 12, 0, 9600},     {19200, 6, 0, 19200},
        {38400, 3, 0, 38400},    {57600, 2, 0, 57600},    {300, 0x80, 0x01, 300},
        {0, 0x00, 0xE1, 2},      {1, 0x00, 0xE1, 2},      {2, 0x00, 0xE1, 2},
        {16800, 6, 0, 19200},    {33600, 3, 0, 38400},    {49664, 2, 0, 57600},
        {57601, 1, 0, 115200},   {65535, 1, 0, 115200},   {1200, 96, 0, 1200},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        UartSetBaud(c.speed);
        EXPECT_EQ(Latch(Com2), c.dlm << 8 | c.dll);
        EXPECT_EQ(LastSpeed(wire), c.wireSpeed);
        EXPECT_EQ(inportb(Lcr), 0x03) << "the latch is closed again";
    }
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // not end. Each of these speeds divides into 115200 less than twice, hence divisor 1.
    for (uint32_t speed = 57601; speed <= 65535; ++speed) {
        UartSetBaud(static_cast<uint16_t>(speed));
        ASSERT_EQ(Latch(Com2), 1) << speed;
    }
    // The latch still holds 1 from the loop, so a speed set after close would show as 48.
    UartClose();
    UartSetBaud(2400);
    EXPECT_EQ(Latch(Com2), 1) << "a closed driver sets no speed";
}

TEST_F(UartDriverTest, SetLineKeepsTheBreakBitAndClosesTheLatch)
{
    struct Case {
        uint8_t code, stopBits;
        uint8_t lcr;   // with LCR bit 6 clear before
    };
    // Code 0 is 8 data bits without parity; 1 to 4 are 7 bits with even, odd, space and mark
    // parity. Codes 5 to 7 fall back to code 0. Two stop bits add 0x04 (0x1A becomes 0x1E), while
    // 0 and 3 stop bits count as one.
    const std::vector<Case> cases = {
        {0, 1, 0x03}, {1, 1, 0x1A}, {2, 1, 0x0A}, {3, 1, 0x3A}, {4, 1, 0x2A},
        {5, 1, 0x03}, {6, 1, 0x03}, {7, 1, 0x03},
        {0, 2, 0x07}, {1, 2, 0x1E}, {2, 2, 0x0E}, {3, 2, 0x3E}, {4, 2, 0x2E},
        {5, 2, 0x07}, {6, 2, 0x07}, {7, 2, 0x07},
        {0, 0, 0x03}, {1, 3, 0x1A},
    };
    Open();
    // Written straight to the port, these cover the break bit and the latch bit set and clear,
    // with the format bits both ways.
    for (uint8_t before : {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x3F}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " stop " << int(c.stopBits) << " LCR before "
                                            << std::hex << int(before));
            outportb(Lcr, before);
            UartSetLine(c.code, c.stopBits);
            // Only bit 6 of the old value survives: from 0xFF, code 0 with one stop bit gives
            // 0x43, and from 0x80 it gives 0x03, the latch closed.
            EXPECT_EQ(inportb(Lcr), c.lcr | (before & 0x40));
        }
    }
}

// ---- the rings --------------------------------------------------------------------

TEST_F(UartDriverTest, ReceivedBytesInOrderAcrossTheRingsWrap)
{
    Open();
    // An empty ring gives 0 at once as long as there is carrier; without carrier the same call
    // ends the door.
    EXPECT_EQ(UartGetChar(), 0) << "carrier and an empty ring";
    // 100 and 100 more: the second lot runs from slot 101 over 128 to slot 72.
    wire.Inject(Bytes(0, 100));
    Arrive(wire);
    // The first lot has to be taken out before the second comes, since 200 bytes would not fit the
    // 128 slots.
    EXPECT_EQ(TakeAll(), Bytes(0, 100));
    wire.Inject(Bytes(100, 100));
    Arrive(wire);
    EXPECT_EQ(TakeAll(), Bytes(100, 100));
    EXPECT_EQ(UartGetChar(), 0);
}

TEST_F(UartDriverTest, QueuedBytesLeaveInOrderAcrossTheRingsWrap)
{
    Open();
    wire.HoldCts(true);
    // The safe point lets the driver see CTS down before any text is queued; otherwise the first
    // bytes could go straight out.
    PcSafePoint();
    UartSendText("abcdefghij");
    EXPECT_EQ(wire.Sent(), "");
    wire.HoldCts(false);
    PcSafePoint();
    EXPECT_EQ(wire.TakeSent(), "abcdefghij");

    // Slots 11 to 16, then 1 to 10.
    wire.HoldCts(true);
    PcSafePoint();
    // Sixteen bytes just fill the transmit ring. Should the driver find less room, UartSendText
    // would wait for a CTS that stays down, and the guard ends that wait. HaltCode gives -1 when
    // the call returns without ending the door.
    int guard = Guard(50);
    ASSERT_EQ(HaltCode([] { UartSendText("ABCDEFGHIJKLMNOP"); }), -1) << "the ring took only part of the text";
    HostTimerCancel(guard);
    EXPECT_TRUE(UartTxFull());
    EXPECT_EQ(wire.Sent(), "");
    wire.HoldCts(false);
    PcSafePoint();
    EXPECT_EQ(wire.TakeSent(), "ABCDEFGHIJKLMNOP");
    EXPECT_FALSE(UartTxFull());
}

TEST_F(UartDriverTest, NothingGoesToThrWhileCtsIsDown)
{
    // The wire takes four bytes and then holds CTS down; eight wait in the
    // ring when CTS first comes up.
    wire.SetCapacity(4);
    // Holding the output keeps sent bytes queued in the wire, so the fourth byte fills it and
    // brings CTS down in the middle of the text.
    wire.HoldOutput(true);
    Open();
    wire.HoldCts(true);
    PcSafePoint();
    UartSendText("abcdefgh");
    wire.HoldCts(false);
    PcSafePoint();
    EXPECT_EQ(wire.Queued(), "abcd");
    EXPECT_EQ(inportb(Com2 + 5) & 0x60, 0x60) << "THR and transmitter empty: the rest waits in the ring";
    // 0x09 leaves the received-data and modem-status interrupts on. With THR-empty off, it is the
    // modem-status interrupt that gets sending going again when CTS returns.
    EXPECT_EQ(inportb(Ier), 0x09) << "THR-empty interrupt off";
    wire.HoldOutput(false);
    PcSafePoint();
    EXPECT_EQ(wire.Queued(), "");
    EXPECT_EQ(wire.Sent(), "abcdefgh");
}

TEST_F(UartDriverTest, FullReceiveRingDiscardsTheNewByte)
{
    Open();
    // Values 1 to 129 for 128 slots: 129 is the one lost. Starting at 1 keeps the first byte apart
    // from the 0 of an empty ring.
    wire.Inject(Bytes(1, 129));
    Arrive(wire);
    EXPECT_EQ(wire.InputLeft(), 0u) << "the 129th byte was read from the UART";
    // Taking one byte frees exactly one slot, so of the next two only the first gets in, behind 2
    // to 128.
    EXPECT_EQ(UartGetChar(), 1);
    wire.Inject("YZ");
    Arrive(wire);
    EXPECT_EQ(wire.InputLeft(), 0u);
    EXPECT_EQ(TakeAll(), Bytes(2, 127) + "Y") << "one slot came free, for Y; Z found the ring full";
}

// 300 keys typed ahead at 38,400 bps: the first 16 come at once on the line's
// credit, the other 284 a character time (260 us) apart, and each is taken
// as it comes: the prompt's polls wait in the machine's loop only until the
// next byte is due, never for the ticker's 100 ms.
TEST_F(UartDriverTest, KeysTypedAheadAreTakenAtTheLinesPace)
{
    KeyboardReset();  // a local keyboard nobody types on: no script, no descriptor
    Open();
    UartSetBaud(38400);
    Tick(100);
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
    int64_t start = PcClockUs();
    wire.Inject(typed);
    std::string taken;
    bool local = false;
    // Sixty seconds on the PC's clock is the limit, so lost keys end in a failed comparison rather
    // than an endless loop.
    while (taken.size() < typed.size() && PcClockUs() - start < 60000000) {
        if (KeyWaiting(false, local)) taken += GetKey(false, local);
    }
    EXPECT_EQ(taken, typed);
    // The time must match exactly: 73,840 us. A single wait for the 100 ms ticker would already
    // overshoot it.
    EXPECT_EQ(PcClockUs() - start, 284 * 260);
}

// Keys typed together reach the receive ring in one interrupt, with the
// clock standing still: a line brings 16 characters back to back on its
// credit, and the 17th of a flood a character time later.
TEST_F(UartDriverTest, KeysTypedTogetherReachTheRingAtOnce)
{
    // A character is ten bits on the line, start and stop bit included: 10 / 2400 s is 4167 us and
    // 10 / 38400 s is 260 us, to the nearest microsecond.
    struct Case {
        uint16_t speed;
        int64_t character;  // microseconds
    };
    Open();
    for (const Case& c : std::vector<Case>{{2400, 4167}, {38400, 260}}) {
        SCOPED_TRACE(c.speed);
        UartSetBaud(c.speed);
        PcAdvanceTestClock(1000);  // a quiet line: the whole credit
        int64_t start = PcClockUs();
        wire.Inject("cs");
        PcSafePoint();
        EXPECT_EQ(TakeAll(), "cs");
        // "cs" used 2 of the 16 characters of credit and the clock has not moved since, so 14 of
        // these 20 come at once and 6 are left to the line's pace.
        wire.Inject("0123456789abcdefghij");
        PcSafePoint();
        EXPECT_EQ(TakeAll(), "0123456789abcd") << "the credit's other 14";
        EXPECT_EQ(PcClockUs(), start);
        // Up to 100 ms is allowed, but the run stops when the next byte is due, as the clock
        // shows: one character time has passed, not 100 ms.
        EXPECT_TRUE(HostRun(100));
        PcSafePoint();
        EXPECT_EQ(PcClockUs() - start, c.character);
        EXPECT_EQ(TakeAll(), "e");
        Arrive(wire);
        EXPECT_EQ(TakeAll(), "fghij");
        // "e" and the five after it take one character time each: 25,002 us at 2400 bps, 1,560 us
        // at 38,400.
        EXPECT_EQ(PcClockUs() - start, 6 * c.character);
    }
}

// ---- flow control and waits -------------------------------------------------------

TEST_F(UartDriverTest, SeventeenthByteWaitsUntilCtsReturns)
{
    Open();
    wire.HoldCts(true);
    PcSafePoint();
    UartSendText("0123456789abcdef");
    ASSERT_TRUE(UartTxFull());
    int64_t start = PcClockMs();
    bool fullAtRelease = false;
    // Runs while UartPutChar below is waiting. It notes whether the ring was still full before it
    // raises CTS, which proves that the byte had to wait for room.
    After(40, [&] {
        fullAtRelease = UartTxFull();
        wire.HoldCts(false);
    });
    // Set later than the release at 40 ms, so it fires only if the returned CTS fails to wake the
    // waiting call.
    int guard = Guard(90);
    ASSERT_EQ(HaltCode([] { UartPutChar('g'); }), -1) << "still waiting after CTS came back";
    HostTimerCancel(guard);
    EXPECT_TRUE(fullAtRelease) << "the byte waited for room";
    EXPECT_EQ(PcClockMs() - start, 40);
    EXPECT_EQ(wire.Sent(), "0123456789abcdefg");
}

TEST_F(UartDriverTest, FullDuplex)
{
    std::string toCaller, fromCaller;
    // Multiplying by 7 runs through all 256 byte values, and i / 256 shifts each further round by
    // one (byte 0 is 0, byte 256 is 1), so a lost or repeated block of 256 would show.
    for (int i = 0; i < 1000; ++i) toCaller += static_cast<char>(i * 7 + i / 256);
    for (int i = 0; i < 300; ++i) fromCaller += static_cast<char>(i * 13 + 5);

    // The far end takes eight bytes a tick and sends three.
    wire.SetCapacity(8);
    wire.HoldOutput(true);
    size_t injected = 0;
    int ticks = 0;
    // One step of the far end, which sets its own timer again each time. After 1000 steps of 10 ms
    // it raises SIGTERM, so a stall makes HaltCode return something other than -1 instead of
    // hanging the test.
    std::function<void()> tick = [&] {
        if (++ticks > 1000) raise(SIGTERM);   // a stalled line
        if (injected < fromCaller.size()) {
            wire.Inject(fromCaller.substr(injected, 3));
            injected += 3;
        }
        // Letting go for a moment passes on what the wire holds; holding again at once makes it
        // fill up to eight bytes once more, so CTS keeps going up and down during the transfer.
        wire.HoldOutput(false);
        wire.HoldOutput(true);
        After(10, tick);
    };
    After(10, tick);

    Open();
    std::string received;
    size_t receivedAtHalf = 0, sentAtHalf = 0;
    ASSERT_EQ(HaltCode([&] {
                  for (int i = 0; i < 1000; ++i) {
                      UartPutChar(toCaller[static_cast<size_t>(i)]);
                      // Emptied after each byte sent, since the 300 incoming bytes are more than
                      // the 128 slots hold and a full ring drops what comes.
                      received += TakeAll();
                      // Sampled midway to show that both directions really overlap: some but not
                      // all of the input is in, and of the 501 bytes put only those still in the
                      // 16-slot ring or held by the wire are unsent.
                      if (i == 500) {
                          receivedAtHalf = received.size();
                          sentAtHalf = wire.Sent().size();
                      }
                  }
                  // The last put only queues its byte, so the loop waits until both directions are
                  // complete.
                  while (received.size() < 300 || wire.Sent().size() < 1000) {
                      WaitForInterrupt();
                      received += TakeAll();
                  }
              }),
              -1)
        << "the line stalled after " << wire.Sent().size() << " bytes sent and " << received.size() << " received";
    EXPECT_GT(receivedAtHalf, 0u);
    EXPECT_LT(receivedAtHalf, 300u);
    EXPECT_GT(sentAtHalf, 400u);
    EXPECT_EQ(received, fromCaller);
    EXPECT_EQ(wire.Sent(), toCaller);
}

TEST_F(UartDriverTest, TwoBurstsEachWayArriveInOrder)
{
    Open();
    wire.Inject("first ");
    Arrive(wire);
    wire.Inject("second");
    Arrive(wire);
    EXPECT_EQ(TakeAll(), "first second");

    UartSendText("one ");
    PcSafePoint();
    UartSendText("two");
    EXPECT_EQ(wire.TakeSent(), "one two");

    // Both ways at once.
    wire.Inject("third");
    UartSendText("three");
    PcSafePoint();
    wire.Inject(" fourth");
    UartSendText(" four");
    Arrive(wire);
    EXPECT_EQ(TakeAll(), "third fourth");
    EXPECT_EQ(wire.Sent(), "three four");
}

TEST_F(UartDriverTest, SendLineEndsWithNulCrLf)
{
    Open();
    UartSendLine("");
    // The length is given because a string built from the bare literal would end at its first NUL.
    EXPECT_EQ(wire.TakeSent(), std::string("\0\r\n", 3));
    UartSendLine("ok");
    EXPECT_EQ(wire.TakeSent(), std::string("ok\0\r\n", 5));
}

// ---- opening and closing ----------------------------------------------------------

TEST_F(UartDriverTest, OpenKeepsDtrAsFoundAndCloseGivesTheMcrBack)
{
    // While open, the MCR is 0x0A (RTS and OUT2, which lets the UART's interrupt through on a PC)
    // plus the DTR bit as found: 0x0F becomes 0x0B, and 0x06 becomes 0x0A. Close writes the old
    // value back whole, OUT1 included.
    struct Case {
        uint8_t before;   // MCR as the BBS left it
        uint8_t open;     // MCR while the door has the port
        bool dtrOff;      // the wire was told DTR off (the BBS's own hang-up)
    };
    const std::vector<Case> cases = {
        {0x03, 0x0B, false}, {0x02, 0x0A, true}, {0x00, 0x0A, true},
        {0x0F, 0x0B, false}, {0x0D, 0x0B, false}, {0x06, 0x0A, true},
    };
    // A deque leaves its elements in place as it grows, so the address handed to the port stays
    // good; a vector could move the wires.
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.before));
        // DTR has to be up before the new wire is attached, so that a case which starts with DTR
        // off is a real drop the new wire gets told of.
        outportb(Mcr, 0x03);   // the last case's wire had DTR off
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        outportb(Mcr, c.before);
        std::vector<bool> told = c.dtrOff ? std::vector<bool>{false} : std::vector<bool>{};
        EXPECT_EQ(w.DtrCalls(), told);
        Open();
        EXPECT_EQ(inportb(Mcr), c.open);
        EXPECT_EQ(w.DtrCalls(), told) << "opening neither lowers nor raises DTR";
        UartClose();
        EXPECT_EQ(inportb(Mcr), c.before);
        EXPECT_EQ(w.DtrCalls(), told);
    }
    // The local wires end with this test, so the port must go back to the fixture's wire first.
    ComPortAttachForTest(2, &wire);
}

TEST_F(UartDriverTest, DtrDroppedByTheSysopIsRaisedAgainAtClose)
{
    struct Case {
        const char* name;
        std::function<void()> drop;
    };
    // Two ways to the same hang-up: the driver's own call, and F2 on the local keyboard, whose
    // escape sequence is read as one key with scan code 60.
    const std::vector<Case> cases = {
        {"UartDropDtr", [] { UartDropDtr(); }},
        {"F2",
         [] {
             KeyboardScript("\x1bOQ");
             bool local = false;
             ASSERT_TRUE(KeyWaiting(false, local));
             ASSERT_TRUE(local);
             EXPECT_EQ(GetKey(false, local), 60);
         }},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new wire, since the last one has hung up and lost its carrier.
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        Open();
        EXPECT_EQ(inportb(Mcr), 0x0B);
        c.drop();
        EXPECT_EQ(inportb(Mcr), 0x0A) << "RTS and OUT2 stay on";
        EXPECT_EQ(w.DtrCalls(), std::vector<bool>{false});
        EXPECT_FALSE(w.Carrier()) << "the wire hung up";
        EXPECT_FALSE(UartCarrier());
        UartClose();
        EXPECT_EQ(inportb(Mcr), 0x03);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(w.DtrCalls(), (std::vector<bool>{false, true}));
    }
    ComPortAttachForTest(2, &wire);
}

TEST_F(UartDriverTest, OpenRefusedLeavesEverythingAsItWas)
{
    struct Case {
        uint16_t port;
        uint16_t status;
    };
    // COM5 pointed at an address with no UART behind it.
    PortBase[5] = 0x0100;
    // Status 1 is for a port number out of range, 2 for a valid port with no UART found at its
    // address.
    const std::vector<Case> cases = {{0, 1}, {9, 1}, {5, 2}, {0xFFFF, 1}};
    // IRQs 0 to 7 sit on vectors 8 to 15, so these belong to IRQ 3 and IRQ 4.
    InterruptHandler vectors[2] = {GetIntVec(0x0B), GetIntVec(0x0C)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        uint16_t status = 99;
        UartOpen(c.port, status);
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(UartActive);
        EXPECT_FALSE(UartCarrier());
        EXPECT_EQ(Mask(), 0xB8);
        EXPECT_EQ(GetIntVec(0x0B), vectors[0]);
        EXPECT_EQ(GetIntVec(0x0C), vectors[1]);
        EXPECT_EQ(inportb(Mcr), 0x03);
    }

    // The same through OpenComm, with port.dat moving COM5 to 0x2A8.
    DoorResetForTest();
    WritePortDat(5, "$2A8", '5');
    InterruptHandler irq5 = GetIntVec(13);
    bool useFossil = false;
    uint16_t status = 99;
    OpenComm(useFossil, 5, 2400, 0, status);
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(useFossil);
    EXPECT_FALSE(UartActive);
    EXPECT_EQ(Mask(), 0xB8);
    EXPECT_EQ(GetIntVec(13), irq5);

    // An empty text returns without looking at the carrier. One byte does look, and as a port that
    // was not opened has none, it ends the door with code 0.
    UartSendText("");
    EXPECT_EQ(HaltCode([] { UartPutChar('x'); }), 0);
    EXPECT_EQ(out, "Carrier Dropped!\a\r\n");
}

TEST_F(UartDriverTest, SecondOpenChangesNothing)
{
    Open();
    UartSetBaud(2400);
    wire.Inject("kept");
    Arrive(wire);
    // A line format the driver did not set itself, so a second open that wrote its own would be
    // noticed.
    outportb(Lcr, 0x1B);
    uint8_t mcr = inportb(Mcr), ier = inportb(Ier), mask = Mask();
    // COM1 gets a working wire, so its refusal can only come from the driver being open already.
    ComPortAttachForTest(1, &other);
    // Port 0 gives 3 here and not the 1 it gives on a closed driver: the check for an open port
    // comes before the range check.
    for (uint16_t port : {2, 1, 0}) {
        SCOPED_TRACE(port);
        uint16_t status = 99;
        UartOpen(port, status);
        EXPECT_EQ(status, 3);
        EXPECT_TRUE(UartActive);
        EXPECT_EQ(inportb(Mcr), mcr);
        EXPECT_EQ(inportb(Ier), ier);
        EXPECT_EQ(inportb(Lcr), 0x1B);
        EXPECT_EQ(Mask(), mask);
        EXPECT_EQ(GetIntVec(0x0B), &UartIsr);
        EXPECT_NE(GetIntVec(0x0C), &UartIsr);
        EXPECT_EQ(inportb(0x3FC), 0x03) << "COM1's UART untouched";
    }
    EXPECT_EQ(TakeAll(), "kept") << "the rings were not reset";
    EXPECT_EQ(Latch(Com2), 48);
}

TEST_F(UartDriverTest, OutOfRangePortDatEntriesStopWithError201)
{
    struct Case {
        const char* name;
        std::string base;
        char irq;
    };
    const std::vector<Case> cases = {
        {"base -1", "-1", '3'},
        {"base -768", "-768", '3'},   // 0xFD00
        {"IRQ 8", "$2F8", '8'},
        {"IRQ 9", "", '9'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorResetForTest();
        ComPortAttachForTest(2, &wire);
        WritePortDat(2, c.base, c.irq);
        // With the driver closed, IER should read back just as written, so any access to set up or
        // probe the UART would show.
        outportb(Ier, 0x05);   // a probe would leave 0 here
        out.clear();
        bool useFossil = false;
        uint16_t status = 99;
        EXPECT_EQ(HaltCode([&] { OpenComm(useFossil, 2, 2400, 0, status); }), 201);
        EXPECT_EQ(out, "Runtime error 201\r\n");
        EXPECT_FALSE(UartActive);
        EXPECT_EQ(inportb(Ier), 0x05) << "no hardware touched";
        EXPECT_EQ(inportb(Mcr), 0x03);
        EXPECT_EQ(Mask(), 0xB8);
        EXPECT_NE(GetIntVec(0x0B), &UartIsr);
        // 0x70 is where a PC has IRQ 8, the first line of the second 8259; the driver must not
        // hook that either.
        EXPECT_NE(GetIntVec(0x70), &UartIsr);
        outportb(Ier, 0x00);
    }
}

TEST_F(UartDriverTest, Irq5CardOnVector13)
{
    // The variable must be there when the reset wires the ports, and is removed right after so
    // that later resets do not find it.
    setenv("TAVRIX_COM5", "bench,base=0x2A8,irq=5", 1);
    PcResetForTest();
    unsetenv("TAVRIX_COM5");
    ComPortAttachForTest(5, &other);
    PcSetTestClock(true);
    WritePortDat(5, "$2A8", '5');
    InterruptHandler before = GetIntVec(13);

    bool useFossil = false;
    uint16_t status = 99;
    OpenComm(useFossil, 5, 9600, 0, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(PortIrq[5], 5);
    // IRQ 5 plus 8, the first vector of the first 8259.
    EXPECT_EQ(PortVector[5], 13);
    EXPECT_EQ(GetIntVec(13), &UartIsr);
    // Only bit 5 is cleared, 0xB8 to 0x98; COM2's IRQ 3 stays masked.
    EXPECT_EQ(Mask(), 0x98) << "IRQ 5 unmasked";
    EXPECT_EQ(Latch(0x2A8), 12);
    other.Inject("in");
    Arrive(other);
    EXPECT_EQ(TakeAll(), "in") << "delivered on IRQ 5";
    UartSendText("out");
    EXPECT_EQ(other.Sent(), "out");
    EXPECT_EQ(wire.Sent(), "");
    UartClose();
    EXPECT_EQ(GetIntVec(13), before);
    EXPECT_EQ(Mask(), 0xB8);
}

TEST_F(UartDriverTest, CloseRestoresTheMaskBitAndTheVector)
{
    struct Case {
        // The mask changes while the port is open, as if by other code. Close may touch bit 3
        // alone and returns it to its state at open: 0x01 becomes 0x09 where IRQ 3 had been
        // masked, 0xFF becomes 0xF7 where it had not.
        uint8_t before, whileOpen, between, after;
    };
    const std::vector<Case> cases = {
        {0xB8, 0xB0, 0x01, 0x09},   // IRQ 3 masked at open: masked again
        {0x00, 0x00, 0xFF, 0xF7},   // unmasked at open: unmasked again
        {0xF7, 0xF7, 0x00, 0x00},
        {0x08, 0x00, 0x80, 0x88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.before) << " " << int(c.between));
        outportb(0x21, c.before);
        SetIntVec(0x0B, Marker);
        Open();
        EXPECT_EQ(Mask(), c.whileOpen);
        EXPECT_EQ(GetIntVec(0x0B), &UartIsr);
        outportb(0x21, c.between);
        UartClose();
        EXPECT_EQ(Mask(), c.after);
        EXPECT_EQ(GetIntVec(0x0B), &Marker);
        EXPECT_EQ(inportb(Ier), 0x00);
        EXPECT_EQ(inportb(Mcr), 0x03);
        // A second close must not write the saved mask bit or vector again, as they may have
        // changed hands since.
        UartClose();
        EXPECT_EQ(Mask(), c.after) << "a second close does nothing";
    }
}

// ---- carrier and stops ------------------------------------------------------------

TEST_F(UartDriverTest, CarrierLossEndsTheDoorEvenWithBytesWaiting)
{
    struct Case {
        const char* name;
        void (*call)();
        bool bytesWaiting;
    };
    const std::vector<Case> cases = {
        {"get", [] { UartGetChar(); }, true},
        {"put", [] { UartPutChar('x'); }, true},
        {"line", [] { UartSendLine("bye"); }, true},
        {"get, ring empty", [] { UartGetChar(); }, false},
    };
    std::deque<TestWire> wires;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        // Starts each case with an empty exit chain, onto which InitUart puts the driver's hook;
        // the halt below runs it, and that is what closes the port.
        ExitProc = nullptr;
        InitUart();
        Open();
        w.Inject("waiting");
        Arrive(w);
        if (!c.bytesWaiting) TakeAll();
        // Makes sure the case is what its name says, so that carrier loss is tested both with
        // unread bytes and without.
        ASSERT_EQ(UartRxEmpty(), !c.bytesWaiting);
        w.DropCarrier();
        out.clear();
        EXPECT_EQ(HaltCode(c.call), 0);
        EXPECT_EQ(out, "Carrier Dropped!\a\r\n");
        // The carrier is checked before anything is queued, so not a byte of "x" or "bye" reaches
        // the wire.
        EXPECT_EQ(w.Sent(), "");
        EXPECT_FALSE(UartActive) << "the exit hook closed the port";
        EXPECT_EQ(inportb(Mcr), 0x03);
    }
    ComPortAttachForTest(2, &wire);
}

TEST_F(UartDriverTest, SigtermDuringTheCtsWaitEndsInOrder)
{
    ExitProc = nullptr;
    InitUart();
    // Taken before the port is opened, as these are the values the exit must bring back.
    InterruptHandler vector = GetIntVec(0x0B);
    uint8_t mcr = inportb(Mcr), ier = inportb(Ier), mask = Mask();
    Open();
    wire.HoldCts(true);
    PcSafePoint();
    // Sixteen bytes fill the ring with CTS down, so the next put has to wait and the signal
    // arrives during that wait.
    UartSendText("0123456789abcdef");
    After(30, [] { raise(SIGTERM); });
    // The signal ends the door with code 0, as carrier loss does, but without its message; the
    // sixteen queued bytes are dropped rather than waited for.
    EXPECT_EQ(HaltCode([] { UartPutChar('g'); }), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(wire.Sent(), "");
    EXPECT_FALSE(UartActive);
    EXPECT_EQ(inportb(Mcr), mcr);
    EXPECT_EQ(inportb(Ier), ier);
    EXPECT_EQ(Mask(), mask);
    EXPECT_EQ(GetIntVec(0x0B), vector);
}

}  // namespace
