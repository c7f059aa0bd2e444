// What a UART or the FOSSIL driver needs of the line behind a COM port.
//
// A wire is one connection to the caller, whatever carries it (a serial
// device, a socket, the door's standard input and output). It keeps
// received bytes, up to a fixed amount, until its owner takes them; while
// that is full it reads no more, so the host (the peer's TCP window, the
// terminal) holds the caller back and nothing is lost. It buffers what is
// sent until the host takes it. Its owner never sees a
// descriptor: it asks for carrier and room, moves bytes, sets DTR, and is
// told through its listener when something it may be waiting for changed
// (bytes arrived, room came back, the carrier dropped).
#pragma once

#include <cstddef>
#include <cstdint>

class Wire {
public:
    virtual ~Wire() = default;

    // The connection lives (DCD, and DSR with it).
    virtual bool Carrier() = 0;
    // The output buffer takes at least one more byte (CTS). A dead wire
    // takes every byte and loses it.
    virtual bool CanSend() = 0;
    // Queues one byte for the caller; only called while CanSend. A dead wire
    // discards it.
    virtual void Send(uint8_t byte) = 0;
    // Queues bytes in order for as long as the wire takes them and returns
    // how many it took: what a loop of CanSend and Send would do. A dead
    // wire takes them all and loses them.
    virtual size_t SendSome(const uint8_t* bytes, size_t n)
    {
        if (!Carrier()) return n;
        size_t taken = 0;
        while (taken < n && CanSend()) Send(bytes[taken++]);
        return taken;
    }
    // Nothing queued is still waiting for the host.
    virtual bool AllSent() = 0;
    // A received byte waits.
    virtual bool HasInput() = 0;

    // Carrier, HasInput and AllSent asked at once, as a status word wants
    // them.
    struct Lines {
        bool carrier;
        bool input;
        bool allSent;
    };
    virtual Lines State() { return {Carrier(), HasInput(), AllSent()}; }
    // Grows with every change of what State or CanSend answers, so that an
    // owner who asks for every byte may keep the last answers while the
    // count stands. A full wire is the exception: asking CanSend may hand
    // output to the host and find room, so only an answer of room keeps.
    // A Send counts one change, and more when it also changes what Carrier
    // or CanSend answers, so the sender may keep its answers across a count
    // that its own Send moved by one.
    uint32_t Changes() const { return changes_; }
    // Takes the oldest received byte; only called while HasInput.
    virtual uint8_t Take() = 0;
    // Only a change from on to off hangs up; raising DTR never reconnects.
    virtual void SetDtr(bool on) = 0;
    // The line speed in bits per second, where the endpoint has one.
    virtual void SetSpeed(uint32_t bitsPerSecond) { (void)bitsPerSecond; }
    // Hands buffered output to the host now, as far as it takes it.
    virtual void Flush() {}
    // The door ends: output flushed, the endpoint closed as its kind wants.
    virtual void Close() {}

    using Listener = void (*)(void* context);
    void SetListener(Listener listener, void* context)
    {
        listener_ = listener;
        context_ = context;
    }

protected:
    // Called by a wire when input arrived, room returned or carrier changed.
    void Notify()
    {
        Changed();
        if (listener_) listener_(context_);
    }
    // Called by a wire after anything that may change what State or
    // CanSend answers.
    void Changed() { ++changes_; }

private:
    uint32_t changes_ = 0;
    Listener listener_ = nullptr;
    void* context_ = nullptr;
};
