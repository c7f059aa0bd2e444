// The host wires' shared descriptor work: buffering, the loop, carrier loss,
// the line put back as it was found, and a UTF-8 caller's text and keys.
#include "platform/hw/wire_fd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/hostcall.h"
#include "platform/hw/pc.h"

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

constexpr uint8_t Esc = 27;

// Every signal held off while the list of open lines changes, so that a
// restore run from a signal handler sees it whole, and a line is put back
// exactly once: by its own close or by the restore, never by both.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// The lines that SaveLine kept and that are not put back yet.
FdWire* OpenLines = nullptr;

}  // namespace

FdWire::~FdWire() { Drop(); }

void FdWire::SaveLine(int fd, const struct termios* mode)
{
    for (int i = 0; i < foundCount_; ++i) {
        if (found_[i].fd == fd) return;
    }
    if (foundCount_ == 2) return;
    HostAddRestore(RestoreLines);
    SignalsHeld held;
    Found& found = found_[foundCount_];
    found.fd = fd;
    // The flags belong to the open file, which a BBS that handed the
    // descriptor over shares, and a terminal's settings to the device.
    found.flags = fcntl(fd, F_GETFL);
    if (mode) {
        found.mode = *mode;
        found.hasMode = true;
    }
    ++foundCount_;
    if (linked_) return;
    nextLine_ = OpenLines;
    OpenLines = this;
    linked_ = true;
}

// The second descriptor first, so that a pair sharing one open file ends
// with the flags the first had when it was found.
void FdWire::PutLinesBack(const Found* found, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        if (found[i].hasMode) tcsetattr(found[i].fd, TCSANOW, &found[i].mode);
        if (found[i].flags >= 0) fcntl(found[i].fd, F_SETFL, found[i].flags);
    }
}

void FdWire::RestoreLines()
{
    FdWire* w = OpenLines;
    OpenLines = nullptr;
    while (w) {
        PutLinesBack(w->found_, w->foundCount_);
        FdWire* next = w->nextLine_;
        w->linked_ = false;
        w->nextLine_ = nullptr;
        w = next;
    }
}

void FdWire::PutBack()
{
    SignalsHeld held;
    if (!linked_) return;
    PutLinesBack(found_, foundCount_);
    for (FdWire** at = &OpenLines; *at; at = &(*at)->nextLine_) {
        if (*at == this) {
            *at = nextLine_;
            break;
        }
    }
    linked_ = false;
    nextLine_ = nullptr;
}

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
    for (int i = 0; i < foundCount_; ++i) {
        if (found_[i].flags >= 0) fcntl(found_[i].fd, F_SETFL, found_[i].flags | O_NONBLOCK);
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
    if (unixOutput_) HostAddFlush(LookAtIdleOutputs);
    // A connection whose far end is already gone has no carrier from the
    // start, whatever it sent before.
    if (HostWaitFd(in, POLLIN | POLLRDHUP, 0) & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) LoseCarrier();
    if (out != in && (HostWaitFd(out, POLLOUT, 0) & (POLLHUP | POLLERR | POLLNVAL))) LoseCarrier();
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
        output = outEnd_ != 0 ? POLLOUT : OutputGone;
    }
    if (outWatch_ >= 0) HostWatchEvents(outWatch_, output);
    else events |= output;
    HostWatchEvents(watch_, events);
}

bool FdWire::CanSend()
{
    // A dead line takes every byte and loses it.
    if (!Live()) return true;
    if (outEnd_ < OutputCapacity && !hostFull_) return true;
    // The host's queue shrinks without a readiness to tell: its timer asks.
    if (hostFull_) return false;
    Flush();
    return Live() && Room();
}

// Called while CanSend, so a plain byte always fits. A plain byte that
// leaves room needs neither growth nor a flush, and one that is no ESC
// needs no filter.
void FdWire::Send(uint8_t byte)
{
    if (plain_ && byte != Esc && outEnd_ + 1 < OutputCapacity) [[likely]] {
        out_[outEnd_++] = byte;
        Changed();
        return;
    }
    SendFilling(byte);
}

// Out of line: an encoded or filtered byte, the one that fills the output,
// or none.
[[gnu::noinline]] void FdWire::SendFilling(uint8_t byte)
{
    if (!Live()) return;
    Reserve(2);
    EncodeDoor(&byte, 1);
    KnowPlain();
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
        if (outEnd_ >= OutputCapacity && !hostFull_) {
            Flush();
            if (!Live()) return n;
        }
        if (!Room()) break;
        Reserve(2);
        taken += EncodeDoor(bytes + taken, n - taken);
        KnowPlain();
        Changed();
        if (outEnd_ >= OutputCapacity) Flush();
    }
    return taken;
}

// A code page 437 terminal's filter gives text up to an ESC back as it is,
// so that text skips it; UTF-8 text and sequences go through it.
size_t FdWire::EncodeDoor(const uint8_t* bytes, size_t n)
{
    if (!filters_) return Put(bytes, n);
    if (!utf8_ && !filter_.Holding()) {
        size_t look = std::min(n, std::max<size_t>(OutputRoom(), 1));
        const void* esc = std::memchr(bytes, Esc, look);
        size_t text = esc ? static_cast<size_t>(static_cast<const uint8_t*>(esc) - bytes) : look;
        if (text) return Put(bytes, text);
    }
    return EncodeFiltered(bytes, n);
}

size_t FdWire::Put(const uint8_t* bytes, size_t n)
{
    return encodes_ ? Encode(bytes, n) : Append(bytes, n);
}

// The filter may turn one byte into a held sequence's worth of text, more
// than the output's two spare bytes: text that does not fit waits in text_
// and goes out first when room comes back. Each piece taken is a third of
// the room, so its text (at most three bytes a byte, and the sequence it
// lets go) overshoots the room by no more than a sequence.
size_t FdWire::EncodeFiltered(const uint8_t* bytes, size_t n)
{
    size_t taken = 0;
    // At least one byte, as Encode promises: with text still waiting it
    // goes in behind that.
    while (taken < n && (taken == 0 || (PutText() && outEnd_ < OutputCapacity))) {
        size_t piece = std::min(n - taken, std::max<size_t>(1, OutputRoom() / 3));
        filter_.Filter(std::string_view(reinterpret_cast<const char*>(bytes + taken), piece), text_);
        taken += piece;
    }
    PutText();
    return taken;
}

bool FdWire::PutText()
{
    while (textAt_ < text_.size() && outEnd_ < OutputCapacity)
        textAt_ += Put(reinterpret_cast<const uint8_t*>(text_.data()) + textAt_, text_.size() - textAt_);
    if (textAt_ < text_.size()) return false;
    text_.clear();
    textAt_ = 0;
    return true;
}

void FdWire::SpeakUtf8()
{
    utf8_ = true;
    ChooseFilter();
}

void FdWire::PassEverySequence()
{
    everySequence_ = true;
    ChooseFilter();
}

// A UTF-8 terminal gets glyphs for the bytes it would not draw, whichever
// sequences pass; a code page 437 one that takes every sequence needs no
// filter at all.
void FdWire::ChooseFilter()
{
    AnsiFilter::Sequences sequences = everySequence_ ? AnsiFilter::Sequences::All : AnsiFilter::Sequences::AnsiSys;
    filter_ = AnsiFilter(utf8_ ? AnsiFilter::Terminal::Utf8 : AnsiFilter::Terminal::Cp437, AnsiFilter::Nul::Padding,
                         sequences);
    filters_ = utf8_ || !everySequence_;
    if (filters_) text_.reserve(OutputCapacity + 2 * AnsiFilter::MaxSequence);
    KnowPlain();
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
    if (bytes.empty()) return;
    Reserve(bytes.size());
    std::memcpy(out_.data() + outEnd_, bytes.data(), bytes.size());
    outEnd_ += bytes.size();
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

// A key never takes more bytes than its UTF-8 did, so what was read still
// fits.
void FdWire::Keep(const uint8_t* bytes, size_t n)
{
    if (!utf8_) {
        KeepKeys(bytes, n);
        return;
    }
    uint8_t keys[512];
    while (n > 0) {
        size_t part = std::min(n, sizeof keys);
        KeepKeys(keys, keys_.Decode(bytes, part, keys));
        bytes += part;
        n -= part;
    }
}

// The wire reads no more than it has room for, and a filter keeps no more
// than it read, so everything fits.
void FdWire::KeepKeys(const uint8_t* bytes, size_t n)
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
    while (done < outEnd_) {
        ssize_t w = HostWriteSome(outFd_, out_.data() + done, outEnd_ - done);
        if (w < 0) {
            // EPIPE, ECONNRESET, EIO: the caller is gone.
            LoseCarrier();
            return false;
        }
        if (w == 0) break;
        done += static_cast<size_t>(w);
    }
    if (done) std::memmove(out_.data(), out_.data() + done, outEnd_ - done);
    outEnd_ -= done;
    written_ += done;
    return true;
}

void FdWire::Flush()
{
    if (!Live() || (outEnd_ == 0 && !hostFull_)) return;
    bool roomless = !Room();
    size_t waiting = outEnd_;
    if (!WriteOut()) return;
    bool wentOut = outEnd_ < waiting;
    // What a filter held back takes the room before the door is told of it:
    // the kind's own bytes first, then the door's text that waits.
    if (outEnd_ < OutputCapacity) {
        bool refilled = Refill();
        if (textAt_ < text_.size()) {
            PutText();
            refilled = true;
        }
        waiting = outEnd_;
        if (refilled && !WriteOut()) return;
        wentOut = wentOut || outEnd_ < waiting;
    }
    if (wentOut || hostFull_) AskHost();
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
    for (FdWire* w = OpenLines; w;) {
        FdWire* next = w->nextLine_;
        if (w->unixOutput_ && w->Live() && w->outEnd_ == 0 &&
            send(w->outFd_, nullptr, 0, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EINTR && errno != EAGAIN)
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
    outEnd_ = 0;
    text_.clear();
    textAt_ = 0;
}

void FdWire::Drop()
{
    if (watch_ >= 0) HostUnwatch(watch_);
    if (outWatch_ >= 0) HostUnwatch(outWatch_);
    watch_ = outWatch_ = -1;
    HostTimerCancel(hostTimer_);
    hostTimer_ = -1;
    hostFull_ = false;
    if (fd_ >= 0) PutBack();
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
    // A sequence the filter still holds is text now: the BBS's next bytes
    // must not finish it into a command.
    if (filters_ && Live()) {
        text_ += filter_.Flush();
        PutText();
    }
    // The end's one deadline, which the FOSSIL driver's drain may have used
    // up already; what the peer has not taken by then is dropped. Room comes
    // back through the line's watch in the machine's loop. A round that ran
    // nothing brings none, and nor does one that neither moved the clock nor
    // took a byte: the loop only spins then (a stop pending, a clock that
    // moves only when told to).
    int64_t deadline = HostEndDeadlineMs();
    while (Carrier() && outEnd_ != 0) {
        Flush();
        if (outEnd_ == 0 || !Carrier()) break;
        int64_t left = deadline - PcClockMs();
        if (left <= 0) break;
        int64_t before = PcClockUs();
        uint64_t wrote = written_;
        if (!HostRun(static_cast<int>(left)) || (PcClockUs() == before && written_ == wrote)) break;
    }
    Release();
    Drop();
}
