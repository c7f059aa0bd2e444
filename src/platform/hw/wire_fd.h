// The part every host wire shares: one descriptor in the machine's loop, an
// output buffer of fixed size that leaves in few system calls, received
// bytes kept without limit, and carrier loss seen at every poll and flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/hw/wire.h"

class FdWire : public Wire {
public:
    // Output that fits before the wire refuses bytes (CTS low).
    static constexpr size_t OutputCapacity = 4096;

    ~FdWire() override;

    bool Carrier() final { return Live(); }
    bool CanSend() final;
    void Send(uint8_t byte) final;
    size_t SendSome(const uint8_t* bytes, size_t n) final;
    bool AllSent() final { return outEnd_ == 0; }
    bool HasInput() final { return !in_.empty(); }
    Lines State() final { return {Live(), !in_.empty(), outEnd_ == 0}; }
    uint8_t Take() override;
    void SetDtr(bool on) override;
    void Flush() override;
    void Close() override;

protected:
    // Takes over a descriptor (made non-blocking here) and starts watching it.
    void Start(int fd, const std::string& name);
    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }

    // Received bytes as they came from the host; a filter may override.
    virtual void Received(const uint8_t* bytes, size_t n) { Keep(bytes, n); }
    // Bytes the door sends, as they go on the line, onto the output: taken in
    // order up to the one that brings the output to OutputCapacity, at least
    // one; returns how many were taken. Called only once a filter asked for
    // it with EncodeOutput; otherwise the bytes go out as they are.
    virtual size_t Encode(const uint8_t* bytes, size_t n) { return Append(bytes, n); }
    void EncodeOutput()
    {
        encodes_ = true;
        KnowPlain();
    }
    // DTR dropped: the kind's way of hanging up.
    virtual void HangUp() = 0;
    // The kind's way of letting go at the door's end.
    virtual void Release() = 0;

    // For filters: bytes for the door, and bytes that go out ahead of room.
    void Keep(const uint8_t* bytes, size_t n);
    void Queue(const std::string& bytes);
    // The output itself, for a filter's Encode: OutputEnd() bytes wait at
    // OutputData(); when Encode is called the buffer holds at least two
    // bytes more than the larger of that and OutputCapacity.
    uint8_t* OutputData() { return out_.data(); }
    size_t& OutputEnd() { return outEnd_; }
    // The connection has ended (end of file, reset, hang-up).
    void LoseCarrier();
    // Closes the descriptor and leaves the loop.
    void Drop();

private:
    bool Live() const { return fd_ >= 0 && carrier_; }
    void KnowPlain() { plain_ = Live() && !encodes_; }
    void SendFilling(uint8_t byte);
    size_t Append(const uint8_t* bytes, size_t n);
    void Reserve(size_t more);
    static void OnReady(void* self, short revents);
    void ReadAll();
    void Watch();

    int fd_ = -1;
    int savedFlags_ = -1;        // the open file's flags as found
    int watch_ = -1;
    bool carrier_ = false;
    bool dtr_ = true;
    bool encodes_ = false;
    // Live and not encoding: a byte sent goes into the output as it is.
    bool plain_ = false;
    std::string name_;
    // Bytes waiting for the host: the first outEnd_ of out_, which is never
    // smaller than OutputCapacity + 2.
    std::vector<uint8_t> out_ = std::vector<uint8_t>(OutputCapacity + 2);
    size_t outEnd_ = 0;
    std::deque<uint8_t> in_;     // bytes waiting for the door
};
