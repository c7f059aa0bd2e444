// A COM port's line on a host descriptor: what every kind of host wire
// (socket, device, stdio, inherited) shares.
//
// One descriptor in the machine's loop, or a stdio door's pair (read from
// one, written to the other). What is sent waits in an output of fixed size
// that leaves in few system calls; received bytes wait up to a fixed amount,
// and the descriptor is not read while that is full. Carrier loss is seen
// at every poll and flush, and the line's room counts what the host still
// holds for the caller. What the line speaks besides bytes (telnet, a UTF-8
// terminal, the caller's terminal behind ANSI.SYS) is filters stacked on it
// (wire_filter.h); its descriptors are put back as found however the door
// ends (wire_restore.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <termios.h>

#include "platform/hw/wire.h"
#include "platform/hw/wire_filter.h"
#include "platform/hw/wire_restore.h"

class FdWire : public Wire {
public:
    // Output that fits before the wire refuses bytes (CTS low).
    static constexpr size_t OutputCapacity = 4096;
    // Received bytes that wait for the door before the wire stops reading.
    static constexpr size_t InputCapacity = 4096;
    // Bytes the host may hold for the caller, sent and not yet taken by him,
    // before the line has no room (CTS low) whatever the output holds.
    static constexpr size_t HostQueueLimit = 16384;

    FdWire();
    ~FdWire() override;

    bool Carrier() final { return Live(); }
    bool CanSend() final;
    void Send(uint8_t byte) final;
    size_t SendSome(const uint8_t* bytes, size_t n) final;
    bool AllSent() final { return out_.empty(); }
    bool HasInput() final { return inCount_ != 0; }
    Lines State() final { return {Live(), inCount_ != 0, out_.empty()}; }
    uint8_t Take() override;
    void SetDtr(bool on) override;
    void Flush() override;
    void Close() override;

    // A filter on top of those stacked before, nearer the door; before the
    // line carries anything. What it says first goes out ahead of the
    // door's bytes.
    void Stack(std::unique_ptr<WireFilter> filter);
    // The line is a socket, where the caller's client may speak a protocol
    // of its own.
    virtual bool IsSocket() const { return false; }

protected:
    // Keeps the open file's flags and, for a terminal, its settings as
    // found, to be put back however the door ends; before the wire changes
    // either.
    void SaveLine(int fd, const struct termios* mode) { restore_.Keep(fd, mode); }
    // Takes over a descriptor (made non-blocking here) and starts watching
    // it; a peer already gone is carrier loss at once.
    void Start(int fd);
    // The same for a stdio door's pair: received bytes are read from in,
    // sent ones written to out, whose room and reader are watched there.
    // The process keeps both as its own: at the end they are put back as
    // found and left open.
    void StartBorrowed(int in, int out);
    int Fd() const { return fd_; }

    // What the host still holds for the caller of the bytes written, where
    // the kind can tell; 0 where it cannot.
    virtual size_t HostQueued() { return 0; }
    // DTR dropped: the kind's way of hanging up.
    virtual void HangUp() = 0;
    // The kind's way of letting go at the door's end.
    virtual void Release() = 0;

    // The connection has ended (end of file, reset, hang-up).
    void LoseCarrier();
    // Puts the line's flags and settings back, closes the descriptor and
    // leaves the loop.
    void Drop();

private:
    bool Live() const { return fd_ >= 0 && carrier_; }
    void KnowPlain() { plain_ = Live() && !stack_.Holding(); }
    void Begin(int in, int out);
    void SendFilling(uint8_t byte);
    // Received bytes as the host gave them: up through the filters to the
    // door, their answers onto the output.
    void Received(const uint8_t* bytes, size_t n);
    void Keep(const uint8_t* bytes, size_t n);
    void Queue(const std::string& bytes);
    // Everything waiting for the host dropped, the door's text included.
    void DiscardOutput();
    bool WriteOut();
    // Asks the host what it holds for the caller, after bytes went out or
    // while the line has no room for it, and looks again on a timer while
    // that is past HostQueueLimit.
    void AskHost();
    static void OnHostTimer(void* self);
    bool Room() const { return out_.size() < OutputCapacity && !hostFull_; }
    static void OnReady(void* self, short revents);
    static void OnOutputReady(void* self, short revents);
    static void LookAtIdleOutputs();
    void ReadAll();
    void Watch();
    void Unlist();

    int fd_ = -1;
    // Where sent bytes go: fd_, or a stdio door's output descriptor with a
    // watch of its own; borrowed ones are never closed.
    int outFd_ = -1;
    int outWatch_ = -1;
    bool borrowed_ = false;
    // The output is an AF_UNIX stream socket, whose peer's shutdown of
    // reading only a send shows (LookAtIdleOutputs); such lines are listed.
    bool unixOutput_ = false;
    FdWire* nextUnix_ = nullptr;
    LineRestore restore_;
    int watch_ = -1;
    bool carrier_ = false;
    bool dtr_ = true;
    // Live and no filter holding anything: a byte sent that every filter
    // passes goes into the output as it is.
    bool plain_ = false;
    // The host held more than HostQueueLimit for the caller when last asked;
    // hostTimer_ looks again meanwhile.
    bool hostFull_ = false;
    int hostTimer_ = -1;
    // The input was full and the descriptor is not read until the door has
    // taken half of it.
    bool held_ = false;
    // Bytes waiting for the host, as they go on the line.
    std::string out_;
    // Bytes the host has taken, all told.
    uint64_t written_ = 0;
    WireStack stack_{out_, OutputCapacity};
    // What one read gave the door and what it answers, through the filters.
    std::string keys_;
    std::string answers_;
    // Bytes waiting for the door: inCount_ of them from inHead_ on, round.
    uint8_t in_[InputCapacity];
    size_t inHead_ = 0;
    size_t inCount_ = 0;
};
