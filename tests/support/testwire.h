// The bench wire for tests: the caller's bytes injected by hand, what was
// sent kept for reading, carrier, CTS and the host's pace under the test's
// control, DTR and speed settings recorded.
//
// Output passes a buffer of Capacity() bytes. The host takes it at once, so
// a byte sent shows in Sent() right away, unless the test holds the output
// (HoldOutput): then bytes wait in the buffer, CanSend is false once it is
// full and AllSent false while any byte waits; releasing hands them all to
// Sent(). HoldCts(true) is the far end's flow control: CanSend is false,
// whatever the room, until it is released. The wire starts connected, with
// DTR on; lowering DTR hangs up for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw/wire.h"

class TestWire : public Wire {
public:
    explicit TestWire(size_t capacity = 256) : capacity_(capacity) {}

    bool Carrier() override { return carrier_; }
    bool CanSend() override;
    // A dead wire discards the byte.
    void Send(uint8_t byte) override;
    bool AllSent() override { return queued_.empty(); }
    bool HasInput() override { return taken_ < input_.size(); }
    uint8_t Take() override;
    void SetDtr(bool on) override;
    void SetSpeed(uint32_t bitsPerSecond) override { speeds_.push_back(bitsPerSecond); }
    // Held output stays held: the host is not taking it.
    void Flush() override { ++flushes_; }
    void Close() override;

    // Bytes the caller sends, in order; the listener is told.
    void Inject(std::string_view bytes);
    // Injected bytes not yet taken.
    size_t InputLeft() const { return input_.size() - taken_; }

    // What the host took so far; TakeSent also forgets it.
    const std::string& Sent() const { return sent_; }
    std::string TakeSent();
    // Bytes the wire sends of its own accord, as a telnet reply: they go
    // out like sent bytes and take room, and the listener is not told.
    void Reply(std::string_view bytes);
    // Sent bytes waiting in the buffer while the output is held.
    const std::string& Queued() const { return queued_; }

    // The caller hangs up; the listener is told.
    void DropCarrier();
    // CTS low (true) or back (false); the listener is told of either.
    void HoldCts(bool low);
    // The host stops (true) or resumes (false) taking output; resuming hands
    // the buffer to Sent() and tells the listener.
    void HoldOutput(bool held);
    // The listener is told when this takes room away or gives it back.
    void SetCapacity(size_t bytes);
    size_t Capacity() const { return capacity_; }

    bool Dtr() const { return dtr_; }
    // Every SetDtr and SetSpeed call, in order.
    const std::vector<bool>& DtrCalls() const { return dtrCalls_; }
    const std::vector<uint32_t>& SpeedCalls() const { return speeds_; }
    int Flushes() const { return flushes_; }
    bool Closed() const { return closed_; }

private:
    size_t capacity_;
    bool carrier_ = true;
    bool dtr_ = true;
    bool ctsLow_ = false;
    bool outputHeld_ = false;
    bool closed_ = false;
    int flushes_ = 0;
    std::string input_;
    size_t taken_ = 0;
    std::string queued_;
    std::string sent_;
    std::vector<bool> dtrCalls_;
    std::vector<uint32_t> speeds_;
};
