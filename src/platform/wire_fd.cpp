// The host wires' shared descriptor work: buffering, the loop, carrier loss.
#include "platform/wire_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>

#include "platform/hostcall.h"
#include "platform/pc.h"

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
    if (carrier_ && !out_.empty()) events |= POLLOUT;
    HostWatchEvents(watch_, events);
}

bool FdWire::CanSend()
{
    // A dead line takes every byte and loses it.
    if (!Live()) return true;
    if (out_.size() < OutputCapacity) return true;
    Flush();
    return Live() && out_.size() < OutputCapacity;
}

void FdWire::Send(uint8_t byte)
{
    if (!Live()) return;
    if (encodes_) Encode(&byte, 1);
    else out_.push_back(static_cast<char>(byte));
    Changed();
    if (out_.size() >= OutputCapacity) Flush();
}

// A block goes out as byte-wise Sends would: the output flushed each time
// it fills, and no more taken once the host takes nothing.
size_t FdWire::SendSome(const uint8_t* bytes, size_t n)
{
    size_t taken = 0;
    while (taken < n) {
        if (!Live()) return n;
        if (out_.size() >= OutputCapacity) {
            Flush();
            if (!Live()) return n;
            if (out_.size() >= OutputCapacity) break;
        }
        taken += encodes_ ? Encode(bytes + taken, n - taken) : Append(bytes + taken, n - taken);
        Changed();
        if (out_.size() >= OutputCapacity) Flush();
    }
    return taken;
}

size_t FdWire::Append(const uint8_t* bytes, size_t n)
{
    size_t room = out_.size() < OutputCapacity ? OutputCapacity - out_.size() : 1;
    size_t take = n < room ? n : room;
    out_.append(reinterpret_cast<const char*>(bytes), take);
    return take;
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
        out_.clear();
        Changed();
        HangUp();
    }
}

void FdWire::Flush()
{
    if (!Live() || out_.empty()) return;
    bool full = out_.size() >= OutputCapacity;
    size_t done = 0;
    while (done < out_.size()) {
        ssize_t w = HostWriteSome(fd_, out_.data() + done, out_.size() - done);
        if (w < 0) {
            // EPIPE, ECONNRESET, EIO: the caller is gone.
            out_.clear();
            Changed();
            LoseCarrier();
            return;
        }
        if (w == 0) break;
        done += static_cast<size_t>(w);
    }
    out_.erase(0, done);
    Changed();
    Watch();
    if (full && out_.size() < OutputCapacity) Notify();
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
    out_.clear();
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
    Changed();
}

void FdWire::Close()
{
    if (fd_ < 0) return;
    int64_t deadline = PcClockMs() + CloseDrainMs;
    while (Carrier() && !out_.empty()) {
        Flush();
        if (out_.empty() || !Carrier()) break;
        int64_t left = deadline - PcClockMs();
        if (left <= 0) break;
        HostWaitFd(fd_, POLLOUT, static_cast<int>(left));
    }
    Release();
    Drop();
}
