// The host wires' shared descriptor work: buffering, the loop, carrier loss
// and the host's queue, with the line's filters between the door and the
// descriptor.
#include "platform/hw/wire_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/hostcall.h"
#include "platform/hw/hostloop.h"

namespace {

// The output descriptor's events while nothing waits for it: its end alone,
// so that a reader who goes is carrier loss at once.
constexpr short OutputGone = POLLERR | POLLHUP;
// Reads taken at one readiness of the descriptor: a caller who sends
// without pause never keeps the machine from the door.
constexpr int ReadsPerReady = 16;
// How often the host is asked again while it holds too much for a caller
// who takes nothing: no readiness tells when he takes some.
constexpr int HostLookMs = 50;
// Room past OutputCapacity for what goes out ahead of the door's bytes (a
// filter's answers) and for a filter's overshoot: the output never moves.
constexpr size_t OutputSlack = 64;

// The open lines whose output is an AF_UNIX stream socket.
FdWire* UnixOutputs = nullptr;

}  // namespace

FdWire::FdWire() { out_.reserve(OutputCapacity + OutputSlack); }

FdWire::~FdWire() { Drop(); }

void FdWire::Start(int fd)
{
    Begin(fd, fd);
}

void FdWire::StartBorrowed(int in, int out)
{
    borrowed_ = true;
    Begin(in, out);
}

void FdWire::Begin(int in, int out)
{
    fd_ = in;
    outFd_ = out;
    carrier_ = true;
    KnowPlain();
    Changed();
    SaveLine(in, nullptr);
    SaveLine(out, nullptr);
    for (int fd : {in, out}) {
        int flags = restore_.FoundFlags(fd);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    watch_ = HostWatch(in, POLLIN | POLLRDHUP, OnReady, this);
    if (out != in) outWatch_ = HostWatch(out, OutputGone, OnOutputReady, this);
    // Only an AF_UNIX stream socket is looked at with a send of no bytes: on
    // a datagram or packet socket that is a message of its own, and on TCP
    // it shows nothing.
    int domain = 0, type = 0;
    socklen_t size = sizeof domain, typeSize = sizeof type;
    unixOutput_ = getsockopt(out, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX &&
                  getsockopt(out, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_STREAM;
    if (unixOutput_) {
        nextUnix_ = UnixOutputs;
        UnixOutputs = this;
        HostAddFlush(LookAtIdleOutputs);
    }
    // A connection whose far end is already gone has no carrier from the
    // start, whatever it sent before.
    if (HostWaitFd(in, POLLIN | POLLRDHUP, 0) & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) LoseCarrier();
    if (out != in && (HostWaitFd(out, POLLOUT, 0) & (POLLHUP | POLLERR | POLLNVAL))) LoseCarrier();
}

void FdWire::Stack(std::unique_ptr<WireFilter> filter)
{
    std::string said;
    stack_.Push(std::move(filter), said);
    if (Live()) Queue(said);
    KnowPlain();
}

void FdWire::Watch()
{
    if (watch_ < 0) return;
    short events = 0;
    short output = 0;
    if (carrier_) {
        // The peer's end is watched even while the input is full, so that
        // a caller who hangs up then still drops the carrier.
        events = POLLRDHUP;
        if (!held_) events |= POLLIN;
        // What the filters keep for room goes out when the host has some,
        // though the output is empty.
        output = out_.empty() && !stack_.Keeps() ? OutputGone : POLLOUT;
    }
    if (outWatch_ >= 0) HostWatchEvents(outWatch_, output);
    else events |= output;
    HostWatchEvents(watch_, events);
}

bool FdWire::CanSend()
{
    // A dead line takes every byte and loses it.
    if (!Live()) return true;
    if (out_.size() < OutputCapacity && !hostFull_) return true;
    // The host's queue shrinks without a readiness to tell: its timer asks.
    if (hostFull_) return false;
    Flush();
    return Live() && Room();
}

// Called while CanSend, so a plain byte always fits. A plain byte that
// leaves room needs neither a flush nor the filters.
void FdWire::Send(uint8_t byte)
{
    if (plain_ && stack_.Passes(byte) && out_.size() + 1 < OutputCapacity) [[likely]] {
        out_.push_back(static_cast<char>(byte));
        Changed();
        return;
    }
    SendFilling(byte);
}

// Out of line: a byte a filter changes, the one that fills the output, or
// none.
[[gnu::noinline]] void FdWire::SendFilling(uint8_t byte)
{
    if (!Live()) return;
    stack_.Encode(&byte, 1);
    KnowPlain();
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
        if (out_.size() >= OutputCapacity && !hostFull_) {
            Flush();
            if (!Live()) return n;
        }
        if (!Room()) break;
        taken += stack_.Encode(bytes + taken, n - taken);
        KnowPlain();
        Changed();
        if (out_.size() >= OutputCapacity) Flush();
    }
    return taken;
}

void FdWire::Queue(const std::string& bytes)
{
    if (bytes.empty()) return;
    out_ += bytes;
    Changed();
}

uint8_t FdWire::Take()
{
    uint8_t byte = in_[inHead_];
    if (++inHead_ == InputCapacity) inHead_ = 0;
    --inCount_;
    Changed();
    // Reading resumes once there is room for a good read, not at every
    // byte taken.
    if (held_ && inCount_ <= InputCapacity / 2) {
        held_ = false;
        Watch();
    }
    return byte;
}

void FdWire::Received(const uint8_t* bytes, size_t n)
{
    if (stack_.Empty()) {
        Keep(bytes, n);
        return;
    }
    keys_.clear();
    answers_.clear();
    stack_.Decode(bytes, n, keys_, answers_);
    if (!keys_.empty()) Keep(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size());
    // Answers take the output's room as the door's bytes do; those that
    // found none wait in their filter until a flush makes room.
    if (!answers_.empty()) {
        Queue(answers_);
        Flush();
    }
}

// The wire reads no more than it has room for, and no filter gives more
// than it read, so everything fits.
void FdWire::Keep(const uint8_t* bytes, size_t n)
{
    size_t room = InputCapacity - inCount_;
    if (n > room) n = room;
    size_t tail = inHead_ + inCount_;
    if (tail >= InputCapacity) tail -= InputCapacity;
    size_t first = n < InputCapacity - tail ? n : InputCapacity - tail;
    std::memcpy(in_ + tail, bytes, first);
    std::memcpy(in_, bytes + first, n - first);
    inCount_ += n;
    Changed();
}

void FdWire::SetDtr(bool on)
{
    bool was = dtr_;
    dtr_ = on;
    if (was && !on && Carrier()) {
        // What the modem had not sent yet goes with the call.
        DiscardOutput();
        Changed();
        HangUp();
    }
}

// What the host takes of the output now; false when the caller is gone.
bool FdWire::WriteOut()
{
    size_t done = 0;
    while (done < out_.size()) {
        ssize_t w = HostWriteSome(outFd_, out_.data() + done, out_.size() - done);
        if (w < 0) {
            // EPIPE, ECONNRESET, EIO: the caller is gone.
            LoseCarrier();
            return false;
        }
        if (w == 0) break;
        done += static_cast<size_t>(w);
    }
    out_.erase(0, done);
    written_ += done;
    return true;
}

void FdWire::Flush()
{
    if (!Live() || (out_.empty() && !hostFull_ && !stack_.Keeps())) return;
    bool roomless = !Room();
    size_t waiting = out_.size();
    if (!WriteOut()) return;
    bool wentOut = out_.size() < waiting;
    // What the filters held back takes the room before the door is told of
    // it: their own answers first, then the door's text that waits.
    if (out_.size() < OutputCapacity) {
        bool released = stack_.Release();
        waiting = out_.size();
        if (released && !WriteOut()) return;
        wentOut = wentOut || out_.size() < waiting;
    }
    if (wentOut || hostFull_) AskHost();
    KnowPlain();
    Changed();
    Watch();
    if (roomless && Room()) Notify();
}

void FdWire::AskHost()
{
    hostFull_ = HostQueued() > HostQueueLimit;
    if (hostFull_ && hostTimer_ < 0) hostTimer_ = HostTimerAt(PcClockMs() + HostLookMs, OnHostTimer, this);
}

void FdWire::OnHostTimer(void* self)
{
    FdWire* w = static_cast<FdWire*>(self);
    w->hostTimer_ = -1;
    if (w->Live() && w->hostFull_) w->Flush();
}

void FdWire::ReadAll()
{
    uint8_t buf[InputCapacity];
    for (int reads = 0; reads < ReadsPerReady && carrier_ && inCount_ < InputCapacity; ++reads) {
        size_t room = InputCapacity - inCount_;
        ssize_t n = HostRead(fd_, buf, room);
        if (n > 0) {
            Received(buf, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < room) break;
            continue;
        }
        if (n < 0 && errno == EAGAIN) break;
        // End of file, a reset, a hung-up terminal (EIO).
        LoseCarrier();
        return;
    }
    if (inCount_ >= InputCapacity) {
        // Full: the descriptor is left unread, so the peer's TCP window (or
        // the terminal) holds the caller back.
        held_ = true;
        Watch();
    }
}

void FdWire::OnReady(void* self, short revents)
{
    FdWire* w = static_cast<FdWire*>(self);
    if (!w->Carrier()) return;
    size_t before = w->inCount_;
    if ((revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) && !w->held_) w->ReadAll();
    if (w->Carrier() && (revents & POLLNVAL)) w->LoseCarrier();
    if (w->Carrier() && (revents & POLLOUT)) w->Flush();
    // The peer has gone: its end of file waits behind bytes the wire has no
    // room to read, and the carrier drops now all the same.
    if (w->Carrier() && (revents & (POLLHUP | POLLRDHUP | POLLERR))) w->LoseCarrier();
    if (w->inCount_ != before) w->Notify();
}

// A stdio door's output descriptor: room for what waits, or a reader gone,
// which is watched while nothing waits too.
void FdWire::OnOutputReady(void* self, short revents)
{
    FdWire* w = static_cast<FdWire*>(self);
    if (!w->Carrier()) return;
    if (revents & POLLOUT) w->Flush();
    if (w->Carrier() && (revents & (POLLHUP | POLLERR | POLLNVAL))) w->LoseCarrier();
}

// A socket whose peer has shut down reading shows nothing in poll, but a
// send of no bytes on an AF_UNIX stream socket then fails with EPIPE; so
// every flush point looks so at each such line whose output is idle. (A TCP
// socket gives no sign of it until the peer closes.)
void FdWire::LookAtIdleOutputs()
{
    for (FdWire* w = UnixOutputs; w;) {
        FdWire* next = w->nextUnix_;
        if (w->Live() && w->out_.empty() && send(w->outFd_, nullptr, 0, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EINTR && errno != EAGAIN)
            w->LoseCarrier();
        w = next;
    }
}

void FdWire::LoseCarrier()
{
    if (!carrier_) return;
    carrier_ = false;
    hostFull_ = false;
    KnowPlain();
    DiscardOutput();
    Watch();
    Notify();
}

void FdWire::DiscardOutput()
{
    out_.clear();
    stack_.Discard();
}

void FdWire::Unlist()
{
    for (FdWire** at = &UnixOutputs; *at; at = &(*at)->nextUnix_) {
        if (*at == this) {
            *at = nextUnix_;
            break;
        }
    }
    nextUnix_ = nullptr;
}

void FdWire::Drop()
{
    if (watch_ >= 0) HostUnwatch(watch_);
    if (outWatch_ >= 0) HostUnwatch(outWatch_);
    watch_ = outWatch_ = -1;
    HostTimerCancel(hostTimer_);
    hostTimer_ = -1;
    hostFull_ = false;
    if (unixOutput_) Unlist();
    unixOutput_ = false;
    if (fd_ >= 0) restore_.PutBack();
    if (fd_ >= 0 && !borrowed_) HostClose(fd_);
    if (outFd_ != fd_ && outFd_ >= 0 && !borrowed_) HostClose(outFd_);
    fd_ = outFd_ = -1;
    carrier_ = false;
    KnowPlain();
    Changed();
}

void FdWire::Close()
{
    if (fd_ < 0) return;
    // A sequence a filter still holds is text now: the BBS's next bytes
    // must not finish it into a command.
    if (Live()) {
        stack_.Finish();
        stack_.Release();
    }
    // The end's one deadline, which the FOSSIL driver's drain may have used
    // up already; what the peer has not taken by then, of the output and of
    // what the filters keep for room, is dropped. Room comes
    // back through the line's watch in the machine's loop. A round that ran
    // nothing brings none, and nor does one that neither moved the clock nor
    // took a byte: the loop only spins then (a stop pending, a clock that
    // moves only when told to).
    int64_t deadline = HostEndDeadlineMs();
    while (Carrier() && (!out_.empty() || stack_.Keeps())) {
        Flush();
        if ((out_.empty() && !stack_.Keeps()) || !Carrier()) break;
        int64_t left = deadline - PcClockMs();
        if (left <= 0) break;
        int64_t before = PcClockUs();
        uint64_t wrote = written_;
        if (!HostRun(static_cast<int>(left)) || (PcClockUs() == before && written_ == wrote)) break;
    }
    Release();
    Drop();
}
