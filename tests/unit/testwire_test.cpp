// Tests of the bench wire itself: output pace and capacity, carrier and DTR, what its listener hears.
#include "support/testwire.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The wire calls Count with the pointer registered in SetUp, so told holds the number of
// notifications in the running test. Each test has its own wire and counter, both fresh.
class BenchWire : public ::testing::Test {
protected:
    void SetUp() override { wire.SetListener(Count, &told); }
    static void Count(void* told) { ++*static_cast<int*>(told); }

    TestWire wire;
    int told = 0;
};

TEST_F(BenchWire, StartsConnectedWithDtrOnAndRoom)
{
    EXPECT_TRUE(wire.Carrier());
    EXPECT_TRUE(wire.Dtr());
    EXPECT_TRUE(wire.CanSend());
    EXPECT_TRUE(wire.AllSent());
    EXPECT_FALSE(wire.HasInput());
    EXPECT_EQ(wire.Capacity(), 256u);
}

TEST_F(BenchWire, SentBytesReachTheHostAtOnce)
{
    wire.Send('h');
    wire.Send('i');
    EXPECT_EQ(wire.Sent(), "hi");
    EXPECT_TRUE(wire.AllSent());
    EXPECT_EQ(wire.TakeSent(), "hi");
    EXPECT_EQ(wire.Sent(), "");
    // A zero byte is data like any other; the expected string is built with a length because a
    // plain "\0" literal would compare as empty.
    wire.Send(0x00);
    EXPECT_EQ(wire.TakeSent(), std::string(1, '\0'));
}

// With a capacity of 2 the first byte leaves room and the second fills the buffer. A flush is
// counted but does not move held bytes, and the listener hears nothing until the release, which
// tells it once for both.
TEST_F(BenchWire, HeldOutputWaitsInTheBufferUpToItsCapacity)
{
    wire.SetCapacity(2);
    wire.HoldOutput(true);
    wire.Send('a');
    EXPECT_TRUE(wire.CanSend());
    EXPECT_FALSE(wire.AllSent());
    wire.Send('b');
    EXPECT_FALSE(wire.CanSend());
    wire.Flush();
    EXPECT_EQ(wire.Sent(), "");
    EXPECT_EQ(wire.Queued(), "ab");
    EXPECT_EQ(wire.Flushes(), 1);
    EXPECT_EQ(told, 0);

    wire.HoldOutput(false);
    EXPECT_EQ(wire.Sent(), "ab");
    EXPECT_EQ(wire.Queued(), "");
    EXPECT_TRUE(wire.CanSend());
    EXPECT_TRUE(wire.AllSent());
    EXPECT_EQ(told, 1);
}

// The listener hears of a change in CanSend, not in the number. With one byte held, capacity 1
// closes the wire, 3 opens it again, and the step to 4 changes nothing.
TEST_F(BenchWire, CapacityChangesThatMoveRoomAreTold)
{
    wire.HoldOutput(true);
    wire.Send('a');
    wire.SetCapacity(1);
    EXPECT_FALSE(wire.CanSend());
    EXPECT_EQ(told, 1);
    wire.SetCapacity(1);
    EXPECT_EQ(told, 1);
    wire.SetCapacity(3);
    EXPECT_TRUE(wire.CanSend());
    EXPECT_EQ(told, 2);
    wire.SetCapacity(4);
    EXPECT_EQ(told, 2);
}

TEST_F(BenchWire, HeldCtsStopsSendingWhateverTheRoom)
{
    wire.HoldCts(true);
    EXPECT_FALSE(wire.CanSend());
    EXPECT_EQ(told, 1);
    wire.HoldCts(false);
    EXPECT_TRUE(wire.CanSend());
    EXPECT_EQ(told, 2);
}

TEST_F(BenchWire, InjectedBytesAreTakenInOrder)
{
    wire.Inject("ab");
    wire.Inject("c");
    // One call for each Inject, not for each byte: three bytes came in two.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(wire.InputLeft(), 3u);
    EXPECT_EQ(wire.Take(), 'a');
    EXPECT_EQ(wire.Take(), 'b');
    wire.Inject("d");
    EXPECT_EQ(wire.Take(), 'c');
    EXPECT_EQ(wire.Take(), 'd');
    EXPECT_FALSE(wire.HasInput());
    // An empty wire also gives 0, so only HasInput tells that from a received zero byte.
    EXPECT_EQ(wire.Take(), 0);
}

// DTR and carrier fall together with one notification. Raising DTR afterwards brings back DTR
// alone and is not told, yet DtrCalls keeps repeated calls too.
TEST_F(BenchWire, LoweringDtrHangsUpForGood)
{
    wire.SetDtr(true);
    EXPECT_EQ(told, 0);
    wire.SetDtr(false);
    EXPECT_FALSE(wire.Carrier());
    EXPECT_FALSE(wire.Dtr());
    EXPECT_EQ(told, 1);
    wire.SetDtr(false);
    wire.SetDtr(true);
    EXPECT_FALSE(wire.Carrier());
    EXPECT_TRUE(wire.Dtr());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(wire.DtrCalls(), std::vector<bool>({true, false, false, true}));
}

TEST_F(BenchWire, DeadWireDiscardsWhatIsSentAndKeepsWhatArrived)
{
    wire.Inject("k");
    wire.DropCarrier();
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(wire.Carrier());
    wire.Send('x');
    EXPECT_EQ(wire.Sent(), "");
    // The byte was dropped rather than queued, so nothing is left waiting.
    EXPECT_TRUE(wire.AllSent());
    EXPECT_EQ(wire.Take(), 'k');
}

TEST_F(BenchWire, RecordsSpeedsAndClose)
{
    wire.SetSpeed(2400);
    wire.SetSpeed(57600);
    EXPECT_EQ(wire.SpeedCalls(), std::vector<uint32_t>({2400, 57600}));
    EXPECT_FALSE(wire.Closed());
    wire.Close();
    EXPECT_TRUE(wire.Closed());
    EXPECT_FALSE(wire.Carrier());
}

}  // namespace
