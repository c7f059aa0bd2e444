// The caller's byte stream on the whole line: a socket the caller writes
// into, the host wire's buffering (telnet or plain), the emulated 8250 with
// the door's UART driver or the host FOSSIL driver with the door's FOSSIL
// layer, and the door's key handling at the opening question, in the pager
// and in a plain key loop, all on the test clock.
//
// Input: a byte of switches (telnet, FOSSIL, the caller reads what the door
// sends as it comes, the caller hangs up after its last byte, ANSI, the
// listing's pager after a yes, the door busy for a while after the answer);
// a byte for the line (speed in bits 0-2, the caller's largest write in bits
// 3-5, its pauses in bits 6-7); a seed for the writes and pauses; a repeat
// count and a length: that many bytes follow and are sent count times over
// (a flood of up to 64 KiB), then the rest of the input once.
//
// Holds: the door ends only by returning or, once the caller has hung up,
// with "Carrier Dropped!", and never stops polling for keys for long while
// the caller reads what it sends; the question's answer is the first Y or N the
// caller sent, unless the call ended or the line's time ran past the time
// limit first; the keys the door takes at the end are the tail of what the
// caller sent after telnet filtering (every one of them, in order, while the
// door keeps taking them; only a subsequence on the UART path once the door
// was busy, since its ring drops what is not taken in time), never one once
// the carrier is seen gone; with the caller on the line, everything it sent
// reaches the door; what the caller got from the door is what the local
// screen got but the status line; and however much the caller sends, read
// or not, the FOSSIL driver holds no more than its buffers' sizes and the
// heap grows by no more than a fixed amount (which covers the wire's and the
// telnet filter's holdings, and anything else a flood could make grow).
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "comm/porttable.h"
#include "comm/uart.h"
#include "fuzz_support.h"
#include "platform/bios/fossil_driver.h"
#include "platform/bios/keyboard.h"
#include "platform/hw/comports.h"
#include "platform/hw/telnet.h"
#include "records/reset.h"
#include "term/input.h"
#include "term/prompts.h"

namespace {

constexpr uint16_t Speeds[8] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600};
constexpr size_t WriteLimits[8] = {1, 3, 16, 64, 256, 1024, 4096, 16384};
// The caller's pauses add up to no more than this.
constexpr int64_t PausesLimitMs = 60000;
// Every wait of the machine lasts at most 100 ms, so a timer this often
// moves the test clock on through any of them.
constexpr int64_t TickMs = 100;
// A door that polls no key for this many ticks is stuck in a send; the
// caller then gives up and hangs up.
constexpr int StuckTicks = 300;
// Once the line is quiet, time passes this fast at every key poll, so that
// a prompt's time limit runs out in a few polls.
constexpr int64_t QuietStepMs = 20000;
constexpr int QuietPolls = 8;
// The question's answer is exact when the caller's bytes all arrive well
// within its five minutes.
constexpr int64_t AnswerWithinMs = 180000;
// What a call may allocate whatever the caller sends: about 11 KiB (the
// wire and its buffers) with room to spare, well short of a flood.
constexpr size_t HeapBound = 24 * 1024;
// Small socket buffers, so that a flood fills the host's part soon and the
// wire's own limits are what hold the caller back.
constexpr int SocketBuffer = 8192;
constexpr int Pages = 3;

enum Switch : uint8_t {
    Telnet = 1,
    Fossil = 2,
    Reads = 4,
    HangsUp = 8,
    Ansi = 16,
    Listing = 32,
    Busy = 64,
};

struct Write {
    size_t size;
    int64_t pauseMs;  // before it
};

struct Plan {
    uint8_t switches = 0;
    uint16_t speed = 0;
    std::string stream;
    std::vector<Write> writes;
    int64_t busyMs = 0;
    int64_t hangUpAfterMs = 0;
    int64_t lineMs = 0;  // the pauses and, on the UART, the line's pace
    bool Has(Switch S) const { return (switches & S) != 0; }
};

Plan MakePlan(const uint8_t* Data, size_t Size)
{
    std::array<uint8_t, 5> Head = fuzz::TakeHead<5>(Data, Size);
    Plan P;
    P.switches = Head[0];
    P.speed = Speeds[Head[1] & 7];
    size_t WriteLimit = WriteLimits[(Head[1] >> 3) & 7];
    int Pauses = Head[1] >> 6;
    size_t Copies = Head[3];
    size_t UnitSize = std::min<size_t>(Head[4], Size);
    std::string_view Unit(reinterpret_cast<const char*>(Data), UnitSize);
    std::string_view Rest(reinterpret_cast<const char*>(Data) + UnitSize, Size - UnitSize);
    for (size_t I = 0; I < Copies; ++I) P.stream += Unit;
    P.stream += Rest;

    uint32_t R = Head[2] * 2654435761u + 1;
    auto Next = [&R] {
        R = R * 1103515245u + 12345u;
        return R >> 8;
    };
    int64_t PausesMs = 0;
    for (size_t At = 0; At < P.stream.size();) {
        Write W{std::min<size_t>(1 + Next() % WriteLimit, P.stream.size() - At), 0};
        uint32_t Roll = Next();
        if (Pauses == 1 && Roll % 8 == 0) W.pauseMs = 1 + (Roll >> 3) % 20;
        if (Pauses == 2) W.pauseMs = (Roll >> 3) % 200;
        if (Pauses == 3 && Roll % 16 == 0) W.pauseMs = 500 + (Roll >> 4) % 1500;
        W.pauseMs = std::min(W.pauseMs, PausesLimitMs - PausesMs);
        PausesMs += W.pauseMs;
        P.writes.push_back(W);
        At += W.size;
    }
    P.busyMs = 250 * (1 + Next() % 16);
    P.hangUpAfterMs = Next() % 1000;
    P.lineMs = PausesMs;
    if (!P.Has(Fossil)) P.lineMs += static_cast<int64_t>(P.stream.size()) * 10 * 1000 / P.speed;
    return P;
}

// The caller's keys as the door should see them: through the wire's telnet
// filter when the line speaks telnet, as sent otherwise.
std::string KeysOf(const Plan& P)
{
    if (!P.Has(Telnet)) return P.stream;
    TelnetFilter F;
    std::string Keys, Replies;
    F.Receive(P.stream, Keys, Replies);
    return Keys;
}

// What a telnet client shows of the door's bytes: the option commands
// dropped, IAC IAC one 0xFF; NULs (the UART driver's line end) dropped too.
class ClientView {
public:
    explicit ClientView(bool Telnet) : telnet_(Telnet) { text_.reserve(TextLimit); }
    void Take(const char* Bytes, size_t N)
    {
        for (size_t I = 0; I < N; ++I) {
            uint8_t B = static_cast<uint8_t>(Bytes[I]);
            if (state_ == 1) {
                state_ = B >= 251 && B <= 254 ? 2 : 0;
                if (B == 255) Keep(B);
                continue;
            }
            if (state_ == 2) {
                state_ = 0;
                continue;
            }
            if (telnet_ && B == 255) state_ = 1;
            else if (B != 0) Keep(B);
        }
    }
    const std::string& Text() const { return text_; }

private:
    // The door's own text is a few lines; the rest (telnet answers) is not
    // kept, so that the caller's side takes no memory a flood could grow.
    void Keep(uint8_t B)
    {
        if (text_.size() < TextLimit) text_ += static_cast<char>(B);
    }
    static constexpr size_t TextLimit = 16384;
    bool telnet_;
    int state_ = 0;
    std::string text_;
};

// The caller at the far end of the socket, as one more party in the
// machine's loop: writes the stream as the plan cuts it (waiting for room
// when the socket is full), reads what the door sends when it reads at all,
// hangs up when told.
struct Caller {
    const Plan* plan = nullptr;
    int fd = -1;
    int doorFd = -1;
    int watch = -1;
    size_t write = 0;      // the write under way
    size_t sent = 0;       // bytes of the stream gone into the socket
    size_t writeEnd = 0;   // where the write under way ends
    bool writing = false;  // a write is due and waits for room
    bool done = false;
    bool hungUp = false;
    bool gaveUp = false;   // hung up because the door was stuck
    int ticksWithoutPoll = 0;
    size_t heapBase = 0;
    size_t heapPeak = 0;
    ClientView* view = nullptr;
};
Caller Line;

size_t Heap() { return __sanitizer_get_current_allocated_bytes(); }

void NoteHeap()
{
    Line.heapPeak = std::max(Line.heapPeak, Heap());
}

void Watch()
{
    if (Line.watch < 0) return;
    short Events = 0;
    if (Line.plan->Has(Reads)) Events |= POLLIN;
    if (Line.writing) Events |= POLLOUT;
    HostWatchEvents(Line.watch, Events);
}

// Everything the socket has for the caller now; how many bytes that was.
size_t Read()
{
    char Buf[8192];
    size_t Got = 0;
    ssize_t N;
    while ((N = read(Line.fd, Buf, sizeof Buf)) > 0) {
        Line.view->Take(Buf, static_cast<size_t>(N));
        Got += static_cast<size_t>(N);
    }
    return Got;
}

void HangUp()
{
    if (Line.hungUp) return;
    Line.hungUp = true;
    HostUnwatch(Line.watch);
    Line.watch = -1;
    close(Line.fd);
    Line.fd = -1;
}

void WriteDue(void*);

void Finished()
{
    Line.done = true;
    if (Line.plan->Has(HangsUp)) HostTimerAt(PcClockMs() + Line.plan->hangUpAfterMs, [](void*) { HangUp(); }, nullptr);
}

void WriteOn()
{
    const Plan& P = *Line.plan;
    while (Line.writing) {
        ssize_t N = write(Line.fd, P.stream.data() + Line.sent, Line.writeEnd - Line.sent);
        if (N <= 0) break;
        Line.sent += static_cast<size_t>(N);
        if (Line.sent < Line.writeEnd) continue;
        Line.writing = false;
        if (++Line.write == P.writes.size()) {
            Finished();
            break;
        }
        if (P.writes[Line.write].pauseMs > 0) {
            HostTimerAt(PcClockMs() + P.writes[Line.write].pauseMs, WriteDue, nullptr);
            break;
        }
        Line.writing = true;
        Line.writeEnd = Line.sent + P.writes[Line.write].size;
    }
    Watch();
}

void WriteDue(void*)
{
    if (Line.hungUp) return;
    Line.writing = true;
    Line.writeEnd = Line.sent + Line.plan->writes[Line.write].size;
    WriteOn();
}

void OnCallerReady(void*, short Events)
{
    if (Events & POLLIN) Read();
    if (Line.writing && (Events & (POLLOUT | POLLERR | POLLHUP))) WriteOn();
}

void Tick(void*)
{
    NoteHeap();
    if (++Line.ticksWithoutPoll >= StuckTicks && !Line.hungUp) {
        Line.gaveUp = true;
        HangUp();
    }
    HostTimerAt(PcClockMs() + TickMs, Tick, nullptr);
}

// Bytes in the socket that the wire has not read.
int Unread()
{
    int N = 0;
    return ioctl(Line.doorFd, FIONREAD, &N) == 0 ? N : 0;
}

// Nothing more will come for the door to take: the caller has sent
// everything and the door has taken it from every buffer on the way, or the
// door's end has seen the caller hang up.
bool Quiet()
{
    Wire* W = ComPortWire(1);
    if (Line.hungUp) return !W || !W->Carrier();
    if (!Line.done) return false;
    if (Unread() != 0 || !W || W->HasInput()) return false;
    return UseFossil ? FossilDriver::PortOf[0].rxCount == 0 : UartRxEmpty();
}

void OnPoll()
{
    Line.ticksWithoutPoll = 0;
    NoteHeap();
    const FossilDriver::Port& Driver = FossilDriver::PortOf[0];
    fuzz::Require(Driver.rxCount <= FossilDriver::RxBufferSize && Driver.Held() <= FossilDriver::TxBufferSize,
                  "the FOSSIL driver holds more than its buffers", std::to_string(Driver.rxCount));
    if (Quiet()) PcAdvanceTestClock(QuietStepMs);
}

// The DOS clock runs with the machine's from noon on.
int64_t ClockStartMs = 0;
testsupport::LocalTime ReadClock()
{
    int64_t Seconds = (PcClockMs() - ClockStartMs) / 1000;
    testsupport::LocalTime C{1995, 6, 1, 12, 0, 0};
    int64_t Day = (12 * 3600 + Seconds) % 86400;
    C.hour = static_cast<uint16_t>(Day / 3600);
    C.minute = static_cast<uint16_t>(Day / 60 % 60);
    C.second = static_cast<uint16_t>(Day % 60);
    return C;
}

bool EndsWith(const std::string& Text, std::string_view Tail)
{
    return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

bool IsSubsequence(std::string_view Part, std::string_view Whole)
{
    size_t At = 0;
    for (char C : Whole)
        if (At < Part.size() && Part[At] == C) ++At;
    return At == Part.size();
}

char UpCase(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }

const std::string_view Dropped = "Carrier Dropped!\a\r\n";

// The local screen as the caller should have had it: without the status
// line's cursor save and restore and without the message of a lost carrier.
std::string CallerPartOf(std::string Screen)
{
    for (size_t At; (At = Screen.find("\x1b[s\x1b[u")) != std::string::npos;) Screen.erase(At, 6);
    if (EndsWith(Screen, Dropped)) Screen.resize(Screen.size() - Dropped.size());
    return Screen;
}

std::string Screen;

// What the door did with the call: how each of its parts ended (-1 for a
// return), the question's answer and when it came, whether the pager was
// told to stop, and the keys the last part took.
struct Door {
    int askEnd = -1;
    int listingEnd = -1;
    int keysEnd = -1;
    bool answer = false;
    int64_t answeredMs = 0;
    bool stop = false;
    std::string keys;
    int Ended() const { return askEnd != -1 ? askEnd : listingEnd != -1 ? listingEnd : keysEnd; }
};

// The caller's keys taken one by one until the line has been quiet a while.
void TakeKeys(const Plan& P, Door& D)
{
    int64_t Limit = PcClockMs() + P.lineMs + 600000;
    for (int QuietRounds = 0; QuietRounds < QuietPolls;) {
        bool LocalKey = false;
        if (!KeyWaiting(UseFossil, LocalKey)) {
            QuietRounds = Quiet() ? QuietRounds + 1 : 0;
            fuzz::Require(PcClockMs() < Limit, "the caller's bytes never reached the door",
                          std::to_string(Line.sent) + " sent, " + std::to_string(D.keys.size()) + " taken");
            continue;
        }
        fuzz::Require(!LocalKey, "a local key nobody typed");
        bool Carrier = ComPortWire(1)->Carrier();
        char Key = GetKey(UseFossil, false);
        fuzz::Require(Carrier, "a key taken after the carrier was gone", fuzz::Hex(std::string(1, Key)));
        D.keys += Key;
        QuietRounds = 0;
    }
}

// The door's part of the call: the question; a while busy elsewhere; the
// pager over a few pages after a yes; then a plain key loop.
void RunDoor(const Plan& P, Door& D)
{
    D.askEnd = fuzz::ExitCodeOf([&] { D.answer = AskScan(); });
    D.answeredMs = PcClockMs() - ClockStartMs;
    if (D.askEnd != -1) return;
    if (P.Has(Busy)) D.listingEnd = fuzz::ExitCodeOf([&] { DosDelay(static_cast<uint32_t>(P.busyMs)); });
    if (D.listingEnd == -1 && D.answer && P.Has(Listing))
        D.listingEnd = fuzz::ExitCodeOf([&] {
            for (int16_t Lines = 1; Lines <= Pages * PageLines && !D.stop; ++Lines)
                PagerPrompt(Lines, UseFossil, false, true, P.Has(Ansi), D.stop);
        });
    if (D.listingEnd == -1) D.keysEnd = fuzz::ExitCodeOf([&] { TakeKeys(P, D); });
}

void CheckEnds(const Plan& P, const Door& D, bool HungUp)
{
    fuzz::RequireKnownEnd(D.askEnd, {0}, "the question");
    fuzz::RequireKnownEnd(D.listingEnd, {0}, "the listing");
    fuzz::RequireKnownEnd(D.keysEnd, {0}, "the key loop");
    if (D.Ended() == 0) {
        fuzz::Require(HungUp, "carrier lost with the caller on the line");
        fuzz::Require(EndsWith(Screen, Dropped), "a lost carrier without its message", Screen);
    }
    fuzz::Require(!(Line.gaveUp && P.Has(Reads)), "the door stopped taking keys from a caller who reads");
}

// The question's answer is the caller's first Y or N, given as soon as it
// came, unless the call ended first or the caller's bytes took too long.
void CheckAnswer(const Plan& P, const Door& D, const std::string& Sent, bool InTime)
{
    if (D.askEnd != -1) return;
    size_t First = Sent.find_first_of("YyNn");
    char Expected = First == std::string::npos ? 0 : UpCase(Sent[First]);
    if (D.answer) fuzz::Require(Expected == 'Y', "yes without a Y", std::string(1, Expected));
    if (D.stop) fuzz::Require(Sent.find_first_of("Ss", First + 1) != std::string::npos, "stopped without an S");
    if (!InTime) return;
    fuzz::Require(D.answer == (Expected == 'Y'), "the caller's Y was lost");
    if (Expected)
        fuzz::Require(D.answeredMs <= P.lineMs + 60000, "the answer came late", std::to_string(D.answeredMs) + " ms");
}

// The keys the loop took, against what the caller sent after the answer
// when the question took its keys up to it (otherwise after what the
// question took before its time ran out): all of them in order when no
// prompt took any since and the call lasted, the first of them when it
// ended, the last when the pager took some; on the UART path after the
// door was busy, only keys that were sent.
void CheckKeys(const Plan& P, const Door& D, const std::string& Sent, bool InTime, bool HungUp)
{
    if (D.askEnd != -1 || D.listingEnd != -1) return;
    size_t First = Sent.find_first_of("YyNn");
    bool StartKnown = First != std::string::npos && (D.answer || InTime);
    std::string_view Base(Sent);
    if (StartKnown) Base.remove_prefix(First + 1);
    const std::string& Keys = D.keys;
    bool PagerTook = D.answer && P.Has(Listing);
    std::string Info = std::to_string(Keys.size()) + " of " + std::to_string(Base.size());
    if (!P.Has(Fossil) && P.Has(Busy)) {
        fuzz::Require(IsSubsequence(Keys, Base), "keys the caller never sent", Info);
    } else if (StartKnown && !PagerTook) {
        fuzz::Require(Base.substr(0, Keys.size()) == Keys, "keys lost or out of order after the answer", Info);
        if (!HungUp) fuzz::Require(Keys.size() == Base.size(), "keys lost after the answer", Info);
    } else if (!HungUp) {
        fuzz::Require(Base.size() >= Keys.size() && Base.substr(Base.size() - Keys.size()) == Keys,
                      "the keys are not the end of what the caller sent", Info);
    } else {
        fuzz::Require(IsSubsequence(Keys, Base), "keys the caller never sent", Info);
    }
}

// The caller saw what the sysop saw, up to the end of the call.
void CheckScreens(const ClientView& View, bool HungUp)
{
    std::string Local = CallerPartOf(Screen);
    const std::string& Remote = View.Text();
    std::string Both = fuzz::Hex(Remote.substr(0, 200)) + " / " + fuzz::Hex(Local.substr(0, 200));
    if (HungUp) fuzz::Require(Local.compare(0, Remote.size(), Remote) == 0, "the caller got other bytes", Both);
    else fuzz::Require(Remote == Local, "the caller got other bytes than the screen", Both);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("callerline", Argc, Argv);
    unsetenv("TAVRIX_FOSSIL");
    for (int N = 1; N <= 8; ++N) unsetenv(("TAVRIX_COM" + std::to_string(N)).c_str());
    fuzz::StartRuntime();
    // As the door has it: a caller gone is an error on the write, no signal.
    std::signal(SIGPIPE, SIG_IGN);
    Screen.reserve(1 << 16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const Plan P = MakePlan(Data, Size);
    const std::string Sent = KeysOf(P);
    fuzz::InScratch Scratch;

    int Fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds) != 0) fuzz::Fail("no socket pair");
    for (int Fd : Fds) {
        setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &SocketBuffer, sizeof SocketBuffer);
        setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &SocketBuffer, sizeof SocketBuffer);
    }
    fcntl(Fds[1], F_SETFL, O_NONBLOCK);
    std::string Wiring = "fd:" + std::to_string(Fds[0]) + (P.Has(Telnet) ? ",telnet" : "");
    setenv("TAVRIX_COM1", Wiring.c_str(), 1);

    ExitProc = nullptr;
    DoorResetForTest();
    PcResetForTest();
    unsetenv("TAVRIX_COM1");
    PcSetTestClock(true);
    ClockStartMs = PcClockMs();
    testsupport::SetLocalTime(ReadClock);
    Screen.clear();
    DosCaptureStdOut(&Screen);
    AttachStandardHandles();

    ClientView View(P.Has(Telnet));
    Line = Caller{};
    Line.plan = &P;
    Line.fd = Fds[1];
    Line.doorFd = Fds[0];
    Line.view = &View;
    Line.watch = HostWatch(Line.fd, 0, OnCallerReady, nullptr);
    KeyboardSetPollHook(OnPoll);
    Door D;
    D.keys.reserve(Sent.size());

    CallerInfo = CallerRecord{};
    CallerInfo.Name = "FUZZ CALLER";
    CallerInfo.MinutesAtStart = 60;
    CallerInfo.PortSpeed = P.speed;
    CallerInfo.Port = 1;
    CallerInfo.LocalMode = false;
    CallerInfo.UseAnsi = P.Has(Ansi);
    UseFossil = P.Has(Fossil);
    DeinitFossil = false;
    StartHour = 12;
    StartMinute = 0;
    WaitLimit = 5;
    StopFlag = false;
    LineCount = 0;

    Line.heapBase = Line.heapPeak = Heap();
    uint16_t Status = 0;
    OpenComm(UseFossil, 1, P.speed, 0, Status);
    fuzz::Require(UseFossil == P.Has(Fossil) && Status == 0, "the caller's port did not open");
    HostTimerAt(PcClockMs() + TickMs, Tick, nullptr);
    if (P.writes.empty()) Finished();
    else HostTimerAt(PcClockMs() + P.writes[0].pauseMs, WriteDue, nullptr);

    RunDoor(P, D);

    // What the door sent reaches the caller, who hangs up if it has not.
    for (int Idle = 0; Idle < 4 && !Line.hungUp;) {
        HostFlushAll();
        HostRun(0);
        PcSafePoint();
        Idle = Read() ? 0 : Idle + 1;
    }
    bool HungUp = Line.hungUp;
    HangUp();
    NoteHeap();

    bool InTime = !HungUp && P.lineMs < AnswerWithinMs;
    CheckEnds(P, D, HungUp);
    CheckAnswer(P, D, Sent, InTime);
    CheckKeys(P, D, Sent, InTime, HungUp);
    CheckScreens(View, HungUp);
    fuzz::Require(Line.heapPeak - Line.heapBase <= HeapBound, "the heap grew with what the caller sent",
                  std::to_string(Line.heapPeak - Line.heapBase) + " bytes for " + std::to_string(P.stream.size()));

    UartClose();
    PcResetForTest();
    testsupport::SetLocalTime(nullptr);
    DosCaptureStdOut(nullptr);
    return 0;
}
