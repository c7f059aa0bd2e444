// The part every host wire shares: one descriptor in the machine's loop (or
// a stdio door's pair, read from one and written to the other), an output
// buffer of fixed size that leaves in few system calls, received bytes kept
// up to a fixed amount (the descriptor is not read while that is full),
// carrier loss seen at every poll and flush, the line's flags and terminal
// settings put back on every way out, the door's bytes through the ANSI.SYS
// filter to the caller's code page 437 terminal (unless every sequence is to
// pass), and for a caller's UTF-8 terminal the door's bytes through it as
// UTF-8 and the caller's UTF-8 as code page 437 keys.
//
// A kind's own filter (telnet) sits nearer the descriptor: it encodes the
// UTF-8 text, and what it keeps of a read is decoded from UTF-8 after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

#include "platform/hw/ansifilter.h"
#include "platform/hw/utf8.h"
#include "platform/hw/wire.h"

class FdWire : public Wire {
public:
    // Output that fits before the wire refuses bytes (CTS low).
    static constexpr size_t OutputCapacity = 4096;
    // Received bytes that wait for the door before the wire stops reading.
    static constexpr size_t InputCapacity = 4096;
    // Bytes the host may hold for the caller, sent and not yet taken by him,
    // before the line has no room (CTS low) whatever the output holds.
    static constexpr size_t HostQueueLimit = 16384;

    ~FdWire() override;

    bool Carrier() final { return Live(); }
    bool CanSend() final;
    void Send(uint8_t byte) final;
    size_t SendSome(const uint8_t* bytes, size_t n) final;
    bool AllSent() final { return outEnd_ == 0; }
    bool HasInput() final { return inCount_ != 0; }
    Lines State() final { return {Live(), inCount_ != 0, outEnd_ == 0}; }
    uint8_t Take() override;
    void SetDtr(bool on) override;
    void Flush() override;
    void Close() override;
    void SpeakUtf8() final;
    void PassEverySequence() final;

protected:
    // Keeps the open file's flags and, for a terminal, its settings as found,
    // to be put back however the door ends; before the wire changes either.
    // The first call for a descriptor counts; a wire keeps two at most.
    void SaveLine(int fd, const struct termios* mode);
    // Takes over a descriptor (made non-blocking here) and starts watching
    // it; a peer already gone is carrier loss at once.
    void Start(int fd);
    // The same for a stdio door's pair: received bytes are read from in,
    // sent ones written to out, whose room and reader are watched there.
    // The process keeps both as its own: at the end they are put back as
    // found and left open.
    void StartBorrowed(int in, int out);
    int Fd() const { return fd_; }

    // Received bytes as they came from the host; a filter may override. It
    // keeps at most n bytes: the wire reads no more than it has room for.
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
    // The output has room again after a flush: a filter queues what it
    // held back for it. Returns whether it queued anything.
    virtual bool Refill() { return false; }
    // What the host still holds for the caller of the bytes written, where
    // the kind can tell; 0 where it cannot.
    virtual size_t HostQueued() { return 0; }
    // DTR dropped: the kind's way of hanging up.
    virtual void HangUp() = 0;
    // The kind's way of letting go at the door's end.
    virtual void Release() = 0;

    // For filters: bytes for the door (decoded from UTF-8 when the caller
    // speaks it), and bytes that go out ahead of the door's own. Queue is
    // for a few bytes while the output is not full: the buffer holds two
    // bytes past OutputCapacity for them.
    void Keep(const uint8_t* bytes, size_t n);
    void Queue(const std::string& bytes);
    // Room the output has before it is full (CTS low).
    size_t OutputRoom() const { return outEnd_ < OutputCapacity ? OutputCapacity - outEnd_ : 0; }
    // The output itself, for a filter's Encode: OutputEnd() bytes wait at
    // OutputData(); when Encode is called the buffer holds at least two
    // bytes more than the larger of that and OutputCapacity.
    uint8_t* OutputData() { return out_.data(); }
    size_t& OutputEnd() { return outEnd_; }
    // The connection has ended (end of file, reset, hang-up).
    void LoseCarrier();
    // Puts the line's flags and settings back, closes the descriptor and
    // leaves the loop.
    void Drop();

private:
    bool Live() const { return fd_ >= 0 && carrier_; }
    void KnowPlain() { plain_ = Live() && !encodes_ && !utf8_ && !filter_.Holding(); }
    void Begin(int in, int out);
    void SendFilling(uint8_t byte);
    // The filter for the caller's terminal as SpeakUtf8 and PassEverySequence
    // describe it.
    void ChooseFilter();
    // The door's bytes onto the output under Encode's rule, through the
    // filter first where there is one.
    size_t EncodeDoor(const uint8_t* bytes, size_t n);
    size_t EncodeFiltered(const uint8_t* bytes, size_t n);
    // Bytes as they go on the line onto the output: through the kind's
    // Encode where it asked for that, as they are otherwise.
    size_t Put(const uint8_t* bytes, size_t n);
    // UTF-8 text that did not fit through Encode into the output: true when
    // none is left.
    bool PutText();
    void KeepKeys(const uint8_t* bytes, size_t n);
    size_t Append(const uint8_t* bytes, size_t n);
    // Everything waiting for the host dropped, the door's text included.
    void DiscardOutput();
    void Reserve(size_t more);
    bool WriteOut();
    // Asks the host what it holds for the caller, after bytes went out or
    // while the line has no room for it, and looks again on a timer while
    // that is past HostQueueLimit.
    void AskHost();
    static void OnHostTimer(void* self);
    bool Room() const { return outEnd_ < OutputCapacity && !hostFull_; }
    static void OnReady(void* self, short revents);
    static void OnOutputReady(void* self, short revents);
    static void LookAtIdleOutputs();
    void ReadAll();
    void Watch();
    void PutBack();
    // Every line still open put back as SaveLine found it, from any way out
    // (a host restore: async-signal-safe).
    static void RestoreLines();

    int fd_ = -1;
    // Where sent bytes go: fd_, or a stdio door's output descriptor with a
    // watch of its own; borrowed ones are never closed.
    int outFd_ = -1;
    int outWatch_ = -1;
    bool borrowed_ = false;
    // The output is an AF_UNIX stream socket, whose peer's shutdown of
    // reading only a send shows (LookAtIdleOutputs).
    bool unixOutput_ = false;
    // The line's descriptors as found, and its place in the list of open
    // lines that the restores walk; both change only while signals are
    // blocked.
    struct Found {
        int fd = -1;
        int flags = -1;
        bool hasMode = false;
        struct termios mode {};
    };
    Found found_[2];
    int foundCount_ = 0;
    static void PutLinesBack(const Found* found, int count);
    bool linked_ = false;
    FdWire* nextLine_ = nullptr;
    int watch_ = -1;
    bool carrier_ = false;
    bool dtr_ = true;
    bool encodes_ = false;
    // Live, encoding nothing, no UTF-8 and no sequence held: a byte sent
    // that is no ESC goes into the output as it is.
    bool plain_ = false;
    // The host held more than HostQueueLimit for the caller when last asked;
    // hostTimer_ looks again meanwhile.
    bool hostFull_ = false;
    int hostTimer_ = -1;
    // The input was full and the descriptor is not read until the door has
    // taken half of it.
    bool held_ = false;
    // The door's bytes go out through the filter (filters_) as text_, of
    // which the bytes from textAt_ on did not fit the output yet. They wait
    // only while the output is full, go before anything the door sends
    // later, and are a few dozen bytes at most. A code page 437 terminal's
    // filter changes only sequences, so its text skips it up to the next
    // ESC.
    bool utf8_ = false;
    bool everySequence_ = false;
    bool filters_ = true;
    AnsiFilter filter_{AnsiFilter::Terminal::Cp437, AnsiFilter::Nul::Padding};
    std::string text_;
    size_t textAt_ = 0;
    Utf8Keys keys_;
    // Bytes waiting for the host: the first outEnd_ of out_, which is never
    // smaller than OutputCapacity + 2.
    std::vector<uint8_t> out_ = std::vector<uint8_t>(OutputCapacity + 2);
    size_t outEnd_ = 0;
    // Bytes the host has taken, all told.
    uint64_t written_ = 0;
    // Bytes waiting for the door: inCount_ of them from inHead_ on, round.
    uint8_t in_[InputCapacity];
    size_t inHead_ = 0;
    size_t inCount_ = 0;
};
