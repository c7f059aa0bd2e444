// The bench wire for tests.
#include "support/testwire.h"

#include <utility>

// Carrier is not looked at: a dead wire can still report room, and Send then discards the byte.
bool TestWire::CanSend()
{
    return !ctsLow_ && queued_.size() < capacity_;
}

void TestWire::Send(uint8_t byte)
{
    if (!carrier_)
        return;
    if (outputHeld_)
        queued_.push_back(static_cast<char>(byte));
    else
        sent_.push_back(static_cast<char>(byte));
    Changed();
    // The byte that fills the held output takes the room away.
    if (outputHeld_ && queued_.size() == capacity_)
        Changed();
}

uint8_t TestWire::Take()
{
    if (!HasInput())
        return 0;
    uint8_t byte = static_cast<uint8_t>(input_[taken_++]);
    // With the last byte taken, the text and its index go back to empty together, so HasInput
    // stays false until the next Inject.
    if (taken_ == input_.size()) {
        input_.clear();
        taken_ = 0;
    }
    Changed();
    return byte;
}

void TestWire::SetDtr(bool on)
{
    dtrCalls_.push_back(on);
    // Worked out before dtr_ is overwritten, as only a change from on to off with carrier present
    // hangs up.
    bool hangUp = dtr_ && !on && carrier_;
    dtr_ = on;
    if (hangUp) {
        carrier_ = false;
        Notify();
    }
}

void TestWire::Close()
{
    closed_ = true;
    carrier_ = false;
    Changed();
}

void TestWire::Inject(std::string_view bytes)
{
    input_.append(bytes);
    Notify();
}

void TestWire::Reply(std::string_view bytes)
{
    if (!carrier_)
        return;
    if (outputHeld_)
        queued_.append(bytes);
    else
        sent_.append(bytes);
    Changed();
}

std::string TestWire::TakeSent()
{
    return std::exchange(sent_, std::string());
}

void TestWire::DropCarrier()
{
    carrier_ = false;
    Notify();
}

void TestWire::HoldCts(bool low)
{
    ctsLow_ = low;
    Notify();
}

void TestWire::HoldOutput(bool held)
{
    outputHeld_ = held;
    if (held)
        return;
    // Held bytes go behind those already sent, which keeps their order, and the buffer is empty
    // before the listener hears of it.
    sent_ += queued_;
    queued_.clear();
    Notify();
}

void TestWire::SetCapacity(size_t bytes)
{
    // With 3 bytes queued, going from 4 to 3 tells the listener, from 4 to 8 does not.
    bool couldSend = CanSend();
    capacity_ = bytes;
    if (couldSend != CanSend())
        Notify();
}
