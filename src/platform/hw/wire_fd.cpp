// The host wires' shared descriptor work: buffering, the loop, carrier loss.
#include "platform/hw/wire_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>

#include "platform/hostcall.h"
#include "platform/hw/pc.h"

namespace {

// How long the door's end waits for a slow peer to take the last bytes.
constexpr int CloseDrainMs = 2000;

}  // namespace

FdWire::~FdWire() { Drop(); }

void FdWire::Start(int fd, const std::string& name)
{
    fd_ = fd;
    name_ = name;
    carrier_ = true;
    KnowPlain();
    Changed();
    // The flags belong to the open file, which a BBS that handed the
    // descriptor over shares: they are put back when the wire lets go.
    savedFlags_ = fcntl(fd, F_GETFL);
    if (savedFlags_ >= 0) fcntl(fd, F_SETFL, savedFlags_ | O_NONBLOCK);
    watch_ = HostWatch(fd, POLLIN, OnReady, this);
}

void FdWire::Watch()
{
    if (watch_ < 0) return;
    short events = carrier_ ? POLLIN : 0;
    if (carrier_ && outEnd_ != 0) events |= POLLOUT;
    HostWatchEvents(watch_, events);
}

bool FdWire::CanSend()
{
    // A dead line takes every byte and loses it.
    if (!Live()) return true;
    if (outEnd_ < OutputCapacity) return true;
    Flush();
    return Live() && outEnd_ < OutputCapacity;
}

// Called while CanSend, so a plain byte always fits. A plain byte that
// leaves room needs neither growth nor a flush.
void FdWire::Send(uint8_t byte)
{
    if (plain_ && outEnd_ + 1 < OutputCapacity) [[likely]] {
        out_[outEnd_++] = byte;
        Changed();
        return;
    }
    SendFilling(byte);
}

// Out of line: an encoded byte, the one that fills the output, or none.
[[gnu::noinline]] void FdWire::SendFilling(uint8_t byte)
{
    if (!Live()) return;
    if (encodes_ || outEnd_ >= OutputCapacity) Reserve(2);
    if (encodes_) Encode(&byte, 1);
    else out_[outEnd_++] = byte;
    Changed();
    if (outEnd_ >= OutputCapacity) Flush();
}

// A block goes out as byte-wise Sends would: the output flushed each time
// it fills, and no more taken once the host takes nothing.
size_t FdWire::SendSome(const uint8_t* bytes, size_t n)
{
    size_t taken = 0;
    while (taken < n) {
        if (!Live()) return n;
        if (outEnd_ >= OutputCapacity) {
            Flush();
            if (!Live()) return n;
            if (outEnd_ >= OutputCapacity) break;
        }
        Reserve(2);
        taken += encodes_ ? Encode(bytes + taken, n - taken) : Append(bytes + taken, n - taken);
        Changed();
        if (outEnd_ >= OutputCapacity) Flush();
    }
    return taken;
}

size_t FdWire::Append(const uint8_t* bytes, size_t n)
{
    size_t room = outEnd_ < OutputCapacity ? OutputCapacity - outEnd_ : 1;
    size_t take = n < room ? n : room;
    std::memcpy(out_.data() + outEnd_, bytes, take);
    outEnd_ += take;
    return take;
}

// Out of line: a byte sent or a block appended fits without it.
[[gnu::noinline]] void FdWire::Reserve(size_t more)
{
    if (out_.size() < outEnd_ + more) out_.resize(outEnd_ + more);
}

void FdWire::Queue(const std::string& bytes)
{
    Reserve(bytes.size());
    std::memcpy(out_.data() + outEnd_, bytes.data(), bytes.size());
    outEnd_ += bytes.size();
    Changed();
}

uint8_t FdWire::Take()
{
    uint8_t byte = in_.front();
    in_.pop_front();
    Changed();
    return byte;
}

void FdWire::Keep(const uint8_t* bytes, size_t n)
{
    in_.insert(in_.end(), bytes, bytes + n);
    Changed();
}

void FdWire::SetDtr(bool on)
{
    bool was = dtr_;
    dtr_ = on;
    if (was && !on && Carrier()) {
        // What the modem had not sent yet goes with the call.
        outEnd_ = 0;
        Changed();
        HangUp();
    }
}

void FdWire::Flush()
{
    if (!Live() || outEnd_ == 0) return;
    bool full = outEnd_ >= OutputCapacity;
    size_t done = 0;
    while (done < outEnd_) {
        ssize_t w = HostWriteSome(fd_, out_.data() + done, outEnd_ - done);
        if (w < 0) {
            // EPIPE, ECONNRESET, EIO: the caller is gone.
            outEnd_ = 0;
            Changed();
            LoseCarrier();
            return;
        }
        if (w == 0) break;
        done += static_cast<size_t>(w);
    }
    if (done) std::memmove(out_.data(), out_.data() + done, outEnd_ - done);
    outEnd_ -= done;
    Changed();
    Watch();
    if (full && outEnd_ < OutputCapacity) Notify();
}

void FdWire::ReadAll()
{
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = HostRead(fd_, buf, sizeof buf);
        if (n > 0) {
            Received(buf, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buf) return;
            continue;
        }
        if (n < 0 && errno == EAGAIN) return;
        // End of file, a reset, a hung-up terminal (EIO).
        LoseCarrier();
        return;
    }
}

void FdWire::OnReady(void* self, short revents)
{
    FdWire* w = static_cast<FdWire*>(self);
    if (!w->Carrier()) return;
    size_t before = w->in_.size();
    if (revents & (POLLIN | POLLHUP | POLLERR)) w->ReadAll();
    if (w->Carrier() && (revents & POLLNVAL)) w->LoseCarrier();
    if (w->Carrier() && (revents & POLLOUT)) w->Flush();
    if (w->Carrier() && (revents & POLLHUP) && !(revents & POLLIN)) w->LoseCarrier();
    if (w->in_.size() != before) w->Notify();
}

void FdWire::LoseCarrier()
{
    if (!carrier_) return;
    carrier_ = false;
    KnowPlain();
    outEnd_ = 0;
    Watch();
    Notify();
}

void FdWire::Drop()
{
    if (watch_ >= 0) HostUnwatch(watch_);
    watch_ = -1;
    if (fd_ >= 0 && savedFlags_ >= 0) fcntl(fd_, F_SETFL, savedFlags_);
    if (fd_ >= 0) HostClose(fd_);
    fd_ = -1;
    carrier_ = false;
    KnowPlain();
    Changed();
}

void FdWire::Close()
{
    if (fd_ < 0) return;
    int64_t deadline = PcClockMs() + CloseDrainMs;
    while (Carrier() && outEnd_ != 0) {
        Flush();
        if (outEnd_ == 0 || !Carrier()) break;
        int64_t left = deadline - PcClockMs();
        if (left <= 0) break;
        HostWaitFd(fd_, POLLOUT, static_cast<int>(left));
    }
    Release();
    Drop();
}
