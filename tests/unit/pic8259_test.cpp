// Tests of the 8259A model: requests, mask, in-service nesting, EOI, edge sense, initialisation.
#include "platform/hw/pic8259.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A device's line driven as the UART drives its own, through a connection.
void SetLine(uint8_t irq, uint8_t source, bool level)
{
    // Connecting anew on each call is enough, because the controller keeps a line's level by irq
    // and source: a later call with the same pair changes the same input.
    PicDrive(PicConnect(irq, source), level);
}

// Writing 0x0A makes port 0x20 answer with the request register, and that choice stays until
// another read command or an initialisation.
uint8_t Irr()
{
    PicWrite(0x20, 0x0A);
    return PicRead(0x20);
}

// Puts the request register back as port 0x20's choice, so a test that selected the in-service
// register itself must select it again after calling this.
uint8_t Isr()
{
    PicWrite(0x20, 0x0B);
    uint8_t isr = PicRead(0x20);
    PicWrite(0x20, 0x0A);
    return isr;
}

// The controller's state is global, so it is reset both before and after each test.
class Pic : public ::testing::Test {
protected:
    void SetUp() override
    {
        PicReset();
        // Reset leaves mask 0xB8, which would hold back IRQ 3, 4, 5 and 7; the tests start with
        // all eight lines open.
        PicWrite(0x21, 0x00);
    }
    void TearDown() override { PicReset(); }

    // One rising edge on a line from source 0.
    static void Pulse(uint8_t irq)
    {
        // Lowering first makes the rise an edge even when source 0 was already high. Another
        // source holding the line up would still hide it.
        SetLine(irq, 0, false);
        SetLine(irq, 0, true);
    }
};

// A plain TEST without the fixture, whose write to the mask would hide the power-on value.
TEST(PicPowerOn, MasksTheBiosLinesWithNothingRequestedOrInService)
{
    PicReset();
    EXPECT_EQ(PicRead(0x21), 0xB8);
    EXPECT_EQ(PicRead(0x20), 0x00);
    EXPECT_EQ(Isr(), 0x00);
    EXPECT_FALSE(PicPending());
    EXPECT_EQ(PicAcknowledge(), -1);
    // Ports outside the controller's pair 0x20 and 0x21 read as 0xFF.
    EXPECT_EQ(PicRead(0x22), 0xFF);
    EXPECT_EQ(PicRead(0xA0), 0xFF);
}

TEST(PicPowerOn, ResetForgetsRequestsInServiceAndMask)
{
    PicReset();
    PicWrite(0x21, 0x00);
    SetLine(4, 0, true);
    SetLine(3, 0, true);
    // IRQ 3 goes first as vector 8+3 = 11, which leaves IRQ 4 requested and IRQ 3 in service, so
    // the reset has both registers and the mask to clear.
    ASSERT_EQ(PicAcknowledge(), 11);
    PicReset();
    EXPECT_EQ(PicRead(0x21), 0xB8);
    EXPECT_EQ(Irr(), 0x00);
    EXPECT_EQ(Isr(), 0x00);
}

TEST_F(Pic, RisingEdgeRequestsAndAcknowledgeMovesItIntoService)
{
    SetLine(4, 0, true);
    // IRQ k is bit k in the registers and the mask: IRQ 4 shows as 0x10 and is delivered as vector
    // 12.
    EXPECT_EQ(Irr(), 0x10);
    EXPECT_TRUE(PicPending());
    EXPECT_EQ(PicAcknowledge(), 12);
    EXPECT_EQ(Irr(), 0x00);
    EXPECT_EQ(Isr(), 0x10);
    EXPECT_FALSE(PicPending());
    EXPECT_EQ(PicAcknowledge(), -1);
}

TEST_F(Pic, LineHeldHighAfterEoiGivesNoSecondRequestANewEdgeDoes)
{
    SetLine(4, 0, true);
    ASSERT_EQ(PicAcknowledge(), 12);
    PicWrite(0x20, 0x20);
    EXPECT_EQ(Isr(), 0x00);
    EXPECT_EQ(Irr(), 0x00);
    EXPECT_EQ(PicAcknowledge(), -1);

    SetLine(4, 0, false);
    EXPECT_EQ(PicAcknowledge(), -1);
    SetLine(4, 0, true);
    EXPECT_EQ(PicAcknowledge(), 12);
}

// An edge alone is not enough: the line must stay high until the acknowledge, or the request is
// lost.
TEST_F(Pic, LineFallingBeforeAcknowledgeWithdrawsTheRequest)
{
    SetLine(3, 0, true);
    ASSERT_TRUE(PicPending());
    SetLine(3, 0, false);
    EXPECT_EQ(Irr(), 0x00);
    EXPECT_FALSE(PicPending());
    EXPECT_EQ(PicAcknowledge(), -1);
}

TEST_F(Pic, MaskedRequestIsLatchedAndDeliveredWhenUnmasked)
{
    // The mask holds back delivery only. The edge is still latched in the request register, so
    // unmasking needs no new edge.
    PicWrite(0x21, 0x10);
    SetLine(4, 0, true);
    EXPECT_EQ(Irr(), 0x10);
    EXPECT_FALSE(PicPending());
    EXPECT_EQ(PicAcknowledge(), -1);
    EXPECT_EQ(PicRead(0x21), 0x10);

    PicWrite(0x21, 0x00);
    EXPECT_EQ(PicAcknowledge(), 12);
}

TEST_F(Pic, LowestNumberedUnmaskedRequestGoesFirst)
{
    struct Case {
        const char* what;
        uint8_t mask;
        std::vector<uint8_t> raised;
        int vector;
    };
    const std::vector<Case> cases = {
        {"IRQ 3 before IRQ 4", 0x00, {4, 3}, 11},
        {"IRQ 0 before all", 0x00, {7, 0, 5}, 8},
        {"masked IRQ 3 lets IRQ 4 through", 0x08, {3, 4}, 12},
        {"only masked requests", 0xFF, {1, 6}, -1},
        {"IRQ 7", 0x00, {7}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset must forget line levels too. IRQ 4 is left high by the first case, and the
        // third gets vector 12 only if raising it counts as a new edge.
        PicReset();
        PicWrite(0x21, c.mask);
        for (uint8_t irq : c.raised)
            SetLine(irq, 0, true);
        EXPECT_EQ(PicPending(), c.vector >= 0);
        EXPECT_EQ(PicAcknowledge(), c.vector);
    }
}

// IRQ 4 is in service and its handler has not sent EOI yet. A mask write
// makes the controller look at its requests again; what was held back
// stays held back.
TEST_F(Pic, WithoutEoiNothingOfEqualOrLowerPriorityIsDelivered)
{
    struct Case {
        uint8_t irq;
        int vector;
    };
    const std::vector<Case> cases = {
        {0, 8}, {1, 9}, {2, 10}, {3, 11}, {4, -1}, {5, -1}, {6, -1}, {7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.irq));
        PicReset();
        PicWrite(0x21, 0x00);
        SetLine(4, 0, true);
        ASSERT_EQ(PicAcknowledge(), 12);
        SetLine(4, 0, false);
        // For IRQ 4 itself this latches a new request, which its own in-service bit then holds
        // back.
        Pulse(c.irq);
        EXPECT_EQ(PicPending(), c.vector >= 0);
        PicWrite(0x21, 0x00);
        EXPECT_EQ(PicPending(), c.vector >= 0);
        EXPECT_EQ(PicAcknowledge(), c.vector);
        // Only bit 4 is compared, since a nested interrupt adds its own bit: IRQ 2 makes the
        // register 0x14.
        EXPECT_EQ(Isr() & 0x10, 0x10);
    }
}

TEST_F(Pic, NonSpecificEoiEndsTheHighestPriorityInService)
{
    SetLine(5, 0, true);
    ASSERT_EQ(PicAcknowledge(), 13);
    SetLine(2, 0, true);
    ASSERT_EQ(PicAcknowledge(), 10);
    SetLine(4, 0, true);
    // IRQ 4 is requested but waits behind IRQ 2. In service are bits 5 and 2, 0x20 + 0x04 = 0x24.
    EXPECT_EQ(PicAcknowledge(), -1);
    EXPECT_EQ(Isr(), 0x24);

    PicWrite(0x20, 0x20);
    EXPECT_EQ(Isr(), 0x20);
    EXPECT_EQ(PicAcknowledge(), 12);  // IRQ 4 outranks the IRQ 5 still in service
    PicWrite(0x20, 0x20);
    EXPECT_EQ(Isr(), 0x20);
    PicWrite(0x20, 0x20);
    EXPECT_EQ(Isr(), 0x00);
    // An EOI with nothing in service changes nothing.
    PicWrite(0x20, 0x20);
    EXPECT_EQ(Isr(), 0x00);
}

// Each case starts from 0x48, bits 6 and 3. A specific EOI names its level in the low three bits:
// 0x66 clears bit 6 and leaves 0x08, while 0x61 names the idle level 1 and leaves 0x48. For the
// rotating commands only the in-service bits are checked, not the priorities that follow.
TEST_F(Pic, Ocw2CommandsThatEndOrKeepAnInterrupt)
{
    struct Case {
        const char* what;
        uint8_t ocw2;
        uint8_t isrAfter;
    };
    // IRQ 3 and IRQ 6 in service.
    const std::vector<Case> cases = {
        {"non-specific EOI", 0x20, 0x40},
        {"specific EOI of 6", 0x66, 0x08},
        {"specific EOI of 3", 0x63, 0x40},
        {"specific EOI of an idle level", 0x61, 0x48},
        {"rotate on non-specific EOI", 0xA0, 0x40},
        {"rotate on specific EOI of 6", 0xE6, 0x08},
        {"no operation", 0x40, 0x48},
        {"set priority", 0xC7, 0x48},
        {"rotate in automatic EOI mode", 0x80, 0x48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PicReset();
        PicWrite(0x21, 0x00);
        // IRQ 6 has to be taken first: IRQ 3 can nest over it, but not the other way round.
        SetLine(6, 0, true);
        ASSERT_EQ(PicAcknowledge(), 14);
        SetLine(3, 0, true);
        ASSERT_EQ(PicAcknowledge(), 11);
        PicWrite(0x20, c.ocw2);
        EXPECT_EQ(Isr(), c.isrAfter);
    }
}

TEST_F(Pic, Ocw3SelectsWhichRegisterPort20Reads)
{
    SetLine(6, 0, true);
    ASSERT_EQ(PicAcknowledge(), 14);
    // IRQ 1 is left unacknowledged, so the two registers differ: 0x40 in service, 0x02 requested.
    SetLine(1, 0, true);
    PicWrite(0x20, 0x0B);
    EXPECT_EQ(PicRead(0x20), 0x40);
    EXPECT_EQ(PicRead(0x20), 0x40);
    PicWrite(0x20, 0x08);  // no read command: the choice stands
    EXPECT_EQ(PicRead(0x20), 0x40);
    PicWrite(0x20, 0x0A);
    EXPECT_EQ(PicRead(0x20), 0x02);
    EXPECT_EQ(PicRead(0x21), 0x00);
}

TEST_F(Pic, SharedLineIsTheOrOfItsSources)
{
    SetLine(4, 0, true);
    SetLine(4, 1, true);
    ASSERT_EQ(PicAcknowledge(), 12);
    // With IRQ 4 out of service, a later -1 can only mean that no edge was seen.
    PicWrite(0x20, 0x20);

    // Source 1 keeps the line up: no edge when source 0 drops and returns.
    SetLine(4, 0, false);
    EXPECT_EQ(Irr(), 0x00);
    SetLine(4, 0, true);
    EXPECT_EQ(PicAcknowledge(), -1);

    // Both low, then one up again: an edge.
    SetLine(4, 0, false);
    SetLine(4, 1, false);
    SetLine(4, 1, true);
    EXPECT_EQ(PicAcknowledge(), 12);
}

TEST_F(Pic, RequestStaysWhileAnySourceHoldsTheLine)
{
    SetLine(3, 2, true);
    SetLine(3, 5, true);
    // Dropping one source withdraws nothing; the request goes when the last one lets the line
    // fall.
    SetLine(3, 2, false);
    EXPECT_EQ(Irr(), 0x08);
    SetLine(3, 5, false);
    EXPECT_EQ(Irr(), 0x00);
}

TEST_F(Pic, LinesAndSourcesOutOfRangeAreIgnored)
{
    SetLine(8, 0, true);
    SetLine(4, 32, true);
    EXPECT_EQ(Irr(), 0x00);
    EXPECT_FALSE(PicPending());
}

TEST_F(Pic, AKeptConnectionSharesItsLineWithAFreshOne)
{
    PicInput a = PicConnect(4, 2);
    PicDrive(a, true);
    SetLine(4, 5, true);
    PicDrive(a, false);
    EXPECT_EQ(Irr(), 0x10) << "source 5 still holds the line";
    SetLine(4, 5, false);
    EXPECT_EQ(Irr(), 0x00);
    PicDrive(a, true);
    EXPECT_EQ(PicAcknowledge(), 12);

    // A connection out of range can still be driven, with no effect on the registers.
    for (PicInput none : {PicConnect(8, 0), PicConnect(4, 32)}) {
        PicDrive(none, true);
        EXPECT_EQ(Irr(), 0x00);
    }
}

// In ICW1, bit 0x01 announces an ICW4 and bit 0x02 means a single controller, which leaves out
// ICW3. So 0x11 is followed by three words on port 0x21 and 0x12 by one.
TEST_F(Pic, InitialisationWordsAreTakenAndTheMaskFollows)
{
    struct Case {
        const char* what;
        uint8_t icw1;
        std::vector<uint8_t> words;
    };
    const std::vector<Case> cases = {
        {"single, ICW4: as the PC BIOS does", 0x13, {0x08, 0x09}},
        {"cascade, ICW4", 0x11, {0x08, 0x04, 0x01}},
        {"single, no ICW4", 0x12, {0x08}},
        {"cascade, no ICW4", 0x10, {0x08, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PicReset();
        PicWrite(0x20, c.icw1);
        // ICW1 itself clears the mask, from the reset's 0xB8 to 0x00.
        EXPECT_EQ(PicRead(0x21), 0x00);
        for (uint8_t word : c.words)
            PicWrite(0x21, word);
        // Still zero, so none of the words was taken as a mask. The next write to port 0x21 is one
        // again.
        EXPECT_EQ(PicRead(0x21), 0x00);
        PicWrite(0x21, 0xEF);
        EXPECT_EQ(PicRead(0x21), 0xEF);
        // The vector base written is not used: IRQ k stays vector 8+k.
        SetLine(4, 0, true);
        EXPECT_EQ(PicAcknowledge(), 12);
        SetLine(4, 0, false);
    }
}

TEST_F(Pic, Icw1ResetsEdgeSenseAndDropsWhatWasInService)
{
    SetLine(4, 0, true);
    ASSERT_EQ(PicAcknowledge(), 12);
    SetLine(3, 0, true);
    // Selects the in-service register so that the read after the initialisation can show the
    // choice going back.
    PicWrite(0x20, 0x0B);

    PicWrite(0x20, 0x13);
    PicWrite(0x21, 0x08);
    PicWrite(0x21, 0x01);
    EXPECT_EQ(PicRead(0x20), 0x00);  // the read select is IRR again
    EXPECT_EQ(Isr(), 0x00);
    EXPECT_EQ(PicAcknowledge(), -1);

    // Line 3 is still high: it must fall and rise to request again.
    SetLine(3, 0, true);
    EXPECT_EQ(PicAcknowledge(), -1);
    Pulse(3);
    EXPECT_EQ(PicAcknowledge(), 11);
}

TEST_F(Pic, AutomaticEoiLeavesNothingInService)
{
    PicWrite(0x20, 0x13);
    PicWrite(0x21, 0x08);
    // Bit 0x02 of ICW4 turns on automatic EOI; the write after it is the mask.
    PicWrite(0x21, 0x03);
    PicWrite(0x21, 0x00);
    SetLine(5, 0, true);
    EXPECT_EQ(PicAcknowledge(), 13);
    EXPECT_EQ(Isr(), 0x00);
    // No EOI was sent, yet the second edge is delivered, as the acknowledge left no in-service bit
    // to block it.
    Pulse(5);
    EXPECT_EQ(PicAcknowledge(), 13);

    // A new ICW1 without ICW4 ends automatic EOI.
    PicWrite(0x20, 0x12);
    PicWrite(0x21, 0x08);
    // Without an ICW4 the sequence ended at the vector base, so this is already the mask.
    PicWrite(0x21, 0x00);
    Pulse(5);
    EXPECT_EQ(PicAcknowledge(), 13);
    EXPECT_EQ(Isr(), 0x20);
}

TEST_F(Pic, LevelTriggeredRequestFollowsTheLine)
{
    // 0x13 with bit 0x08 added, which selects level triggering.
    PicWrite(0x20, 0x1B);
    PicWrite(0x21, 0x08);
    PicWrite(0x21, 0x01);
    PicWrite(0x21, 0x00);
    SetLine(4, 0, true);
    ASSERT_EQ(PicAcknowledge(), 12);
    // The line is still high, but IRQ 4 in service blocks its own repeat until the EOI.
    EXPECT_EQ(PicAcknowledge(), -1);
    PicWrite(0x20, 0x20);
    EXPECT_EQ(PicAcknowledge(), 12);  // still high after EOI: delivered again
    // Ends the second delivery, so that the final -1 comes from the low line and not from a busy
    // level.
    PicWrite(0x20, 0x20);
    SetLine(4, 0, false);
    EXPECT_EQ(Irr(), 0x00);
    EXPECT_EQ(PicAcknowledge(), -1);
}

}  // namespace
