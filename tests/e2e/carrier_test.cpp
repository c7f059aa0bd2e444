// A caller gone while a prompt waits, on the real door through its UART
// driver and through FOSSIL, on every kind of line that has a carrier: a
// socket handed over, a pseudo-terminal as the serial device, a stdio door's
// pipes. The caller hangs up at the question or at a pager prompt, or the
// sysop presses F2 there: the door ends at once, with "Carrier Dropped!" on
// the local screen, exit code 0 and tavrix.dat as it was. A stdio door whose
// standard output's reader goes stores no scan either; and F1 ends the door
// within a second whatever the caller takes, a caller who reads getting
// every byte the door sent him.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kF1 = "\x1bOP";
const std::string kF2 = "\x1bOQ";
const std::string kBefore = LastScanBytes(2026, 1, 2, "JOHN SMITH");

// The wires that have a carrier.
enum class LineKind {
    Socket,     // fd:N, one end of a socket pair handed to the door
    PtyDevice,  // a pseudo-terminal's slave as the serial device, by path
    Stdio,      // TAVRIX_COM1=stdio on two pipes, no local console
};

struct LineCase {
    LineKind Kind;
    PathCase Path;
};

const char* NameOf(LineKind k)
{
    switch (k) {
    case LineKind::Socket: return "Socket";
    case LineKind::PtyDevice: return "PtyDevice";
    case LineKind::Stdio: return "Stdio";
    }
    return "?";
}

void PrintTo(const LineCase& c, std::ostream* os) { *os << NameOf(c.Kind) << "_" << c.Path.Name; }

// A door with its remote caller on the line of one kind. For a stdio door
// the caller's side is the door's own standard input and output.
struct Call {
    BbsDir Bbs;
    LineKind Kind;
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;
    int Slave = -1;  // the test's copy of the pty's slave, until the door has its own

    Call(LineKind kind, const PathCase& path, Console console, const char* clock) : Kind(kind)
    {
        WriteRemoteBbs(Bbs);
        Bbs.Write("tavrix.dat", kBefore);
        DoorSetup setup;
        setup.Cwd = Bbs.Path();
        setup.Args = path.Args;
        setup.Input = console;
        setup.FakeTime = clock;
        switch (kind) {
        case LineKind::Socket: {
            SocketPair pair = MakeSocketPair();
            setup.Env = {{"TAVRIX_COM1", "fd:" + std::to_string(pair.Door)}};
            setup.Inherit = {pair.Door};
            TheDoor = std::make_unique<Door>(setup);
            close(pair.Door);
            Caller = std::move(pair.Caller);
            break;
        }
        case LineKind::PtyDevice: {
            int master = -1;
            char name[64];
            if (openpty(&master, &Slave, name, nullptr, nullptr) != 0) {
                ADD_FAILURE() << "openpty";
                return;
            }
            master = Kept(master);
            Slave = Kept(Slave);
            setup.Env = {{"TAVRIX_COM1", name}};
            TheDoor = std::make_unique<Door>(setup);
            Caller = LineEnd(master);
            break;
        }
        case LineKind::Stdio:
            setup.Input = Console::Pipe;
            setup.Env = {{"TAVRIX_CONSOLE", "none"}, {"TAVRIX_COM1", "stdio"}};
            TheDoor = std::make_unique<Door>(setup);
            break;
        }
    }

    ~Call()
    {
        if (Slave >= 0) close(Slave);
    }

    Door& D() { return *TheDoor; }

    // Waits until the caller has count copies of text.
    bool CallerGets(const std::string& text, int count = 1)
    {
        bool got = Kind == LineKind::Stdio ? D().WaitForOutput(text, count) : Caller.WaitFor(text, &D(), count);
        // The door has the device open by now; a hang-up by the door then
        // reaches the caller only with no other copy of the slave left.
        if (got && Slave >= 0) {
            close(Slave);
            Slave = -1;
        }
        return got;
    }

    void CallerSends(const std::string& keys)
    {
        if (Kind == LineKind::Stdio)
            D().Send(keys);
        else
            Caller.Send(keys);
    }

    // The caller hangs up: the socket or the pty's master closed, or the end
    // of the stdio door's input.
    void HangUp()
    {
        if (Kind == LineKind::Stdio)
            D().CloseInput();
        else
            Caller.Close();
    }

    // What the caller received up to the end.
    std::string Received(const DoorResult& r)
    {
        if (Kind == LineKind::Stdio)
            return r.Out;
        Caller.Drain();
        return Caller.Received();
    }
};

class EndToEndCarrier : public ::testing::TestWithParam<LineCase> {};

std::vector<LineCase> AllLines()
{
    std::vector<LineCase> cases;
    for (LineKind kind : {LineKind::Socket, LineKind::PtyDevice, LineKind::Stdio})
        for (const PathCase& path : {kUart, kFossil})
            cases.push_back({kind, path});
    return cases;
}

// A status-line redraw as a terminal console shows it: the DOS output's
// cursor save, then the screen's own drawing, which saves the terminal's
// cursor with ESC 7.
int TerminalRedraws(const std::string& shown) { return CountOf(shown, "\x1b" "7"); }

} // namespace

// At the question, and at the first pager prompt after a y, the caller hangs
// up or the sysop presses F2 (the console a terminal, F2 as it sends it; a
// stdio door has no sysop keys). The door ends at once: well within 3 s of
// wall time, and on its own fast clock before the prompt's time limit (at
// most three of its five minute changes) where a local screen shows that
// clock. The local screen ends with "Carrier Dropped!", nothing after the
// prompt reached the caller, the exit code is 0 and tavrix.dat is as it was.
TEST_P(EndToEndCarrier, CallerGoneAtAPromptEndsTheDoorAtOnce)
{
    const LineCase& line = GetParam();
    const bool stdio = line.Kind == LineKind::Stdio;
    for (bool pager : {false, true}) {
        for (bool f2 : {false, true}) {
            if (f2 && stdio)
                continue;
            SCOPED_TRACE(std::string(pager ? "pager prompt" : "question") + (f2 ? ", F2" : ", hang-up"));
            // A stdio door has no screen to show its clock: a real-time one
            // leaves the time limit five minutes away.
            Call call(line.Kind, line.Path, f2 ? Console::Pty : Console::DevNull, stdio ? kToday : kFastClock);
            ASSERT_FALSE(::testing::Test::HasFailure());
            Door& door = call.D();
            ASSERT_TRUE(call.CallerGets(kQuestion)) << Visible(door.Output()) << door.ErrorOutput();
            if (pager) {
                call.CallerSends("y");
                ASSERT_TRUE(call.CallerGets(kPrompt)) << Visible(door.Output()) << door.ErrorOutput();
            }
            auto at = Clock::now();
            if (f2) {
                door.Send(kF2);
                EXPECT_TRUE(call.Caller.WaitForEnd(&door, 3)) << "F2 did not hang up";
            } else {
                call.HangUp();
            }
            DoorResult r = door.Finish();
            double took = SecondsSince(at);

            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(r.Signal, 0);
            EXPECT_LT(took, 3.0);
            EXPECT_EQ(call.Bbs.Read("tavrix.dat"), kBefore);
            const std::string upTo = pager ? FirstPage() : QuestionBytes(true);
            EXPECT_EQ(Visible(call.Received(r)), Visible(OnTheLine(upTo, line.Path.LineEnd)))
                << "the caller got more than the prompt";
            std::printf("[   carrier] %s %s, %s%s: to the door's end %.3f s\n", NameOf(line.Kind), line.Path.Name,
                        pager ? "pager" : "question", f2 ? ", F2" : "", took);
            if (stdio)
                continue;
            ASSERT_TRUE(r.Out.ends_with(kCarrierDropped)) << Visible(r.Out);
            size_t prompt = r.Out.rfind(pager ? kPrompt : kQuestion);
            ASSERT_NE(prompt, std::string::npos);
            const std::string after = r.Out.substr(prompt);
            if (f2) {
                EXPECT_LE(TerminalRedraws(after), 3) << "the prompt waited on its clock";
            } else {
                EXPECT_EQ(Visible(Without(r.Out, kStatusCodes)), Visible(upTo + kCarrierDropped));
                EXPECT_LE(CountOf(after, kStatusCodes), 3) << "the prompt waited on its clock";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, EndToEndCarrier, ::testing::ValuesIn(AllLines()),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(NameOf(info.param.Kind)) + "_" + info.param.Path.Name;
                         });

namespace {

class EndToEndStdioReader : public ::testing::TestWithParam<PathCase> {};

} // namespace

// A stdio door whose standard output's reader goes while its input stays
// open, as the probe has it:
//   (sleep 1; printf y; sleep 600) | TAVRIX_CONSOLE=none TAVRIX_COM1=stdio
//       tavrix | head -c 1000
// in a BBS whose caller is remote on COM1 and whose listing is longer than
// 1,000 bytes. head leaves with the first page still in the pipe and the
// door at its pager prompt: the door ends within a second of it, with exit
// code 0, and tavrix.dat is as it was.
TEST_P(EndToEndStdioReader, OutputsReaderGoneStoresNoScan)
{
    const PathCase& path = GetParam();
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    bbs.Write("tavrix.dat", kBefore);
    ASSERT_GT(OnTheLine(FirstPage(), path.LineEnd).size(), 1000u);
    std::string switches;
    for (const std::string& a : path.Args)
        switches += " " + a;
    // The times at which head and the door ended, and the door's exit code;
    // then the pipeline's first stage is ended with the rest of it.
    const std::string command = "(sleep 1; printf y; sleep 600) | "
                                "(TAVRIX_CONSOLE=none TAVRIX_COM1=stdio " +
                                std::string(TAVRIX_BINARY) + switches +
                                "; echo $? >door.rc; date +%s.%N >door.end) | "
                                "(head -c 1000 >head.out; date +%s.%N >head.end)";
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Program = "/bin/sh";
    setup.Args = {"-c", command};
    setup.Input = Console::DevNull;
    setup.TimeoutSeconds = 20;
    Door shell(setup);
    for (int i = 0; i < 1500 && !bbs.Exists("door.end"); ++i) {
        shell.Poll(10);
        if (shell.Ended())
            break;
    }
    ASSERT_TRUE(bbs.Exists("door.end")) << "the door did not end\n" << shell.ErrorOutput();
    shell.Poll(50);
    const double headEnd = std::atof(bbs.Read("head.end").c_str());
    const double doorEnd = std::atof(bbs.Read("door.end").c_str());

    EXPECT_EQ(bbs.Read("door.rc"), "0\n") << shell.ErrorOutput();
    EXPECT_EQ(bbs.Size("head.out"), 1000);
    EXPECT_EQ(Visible(bbs.Read("head.out")), Visible(OnTheLine(FirstPage(), path.LineEnd).substr(0, 1000)));
    EXPECT_GT(headEnd, 0.0);
    EXPECT_LT(doorEnd - headEnd, 1.0) << "the door went on after its output's reader had gone";
    EXPECT_EQ(bbs.Read("tavrix.dat"), kBefore) << "a scan was stored for a caller who never saw it";
    std::printf("[   carrier] %s: head's end to the door's end %.3f s\n", path.Name, doorEnd - headEnd);
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndStdioReader, ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.Name; });

namespace {

// 2,000 entries of 230 bytes: the line is full long before the first page
// ends, through either driver.
std::vector<std::string> LongRows()
{
    std::vector<std::string> rows;
    for (int n = 1; n <= 2000; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "LONG%04d.ZIP 12/%02d/26  ", n, 1 + n % 22);
        rows.push_back(text + std::string(208, 'w'));
    }
    return rows;
}

// The remote caller on a socket handed over, whose way to him is full before
// the door starts (its buffer as small as the host allows); he answers y
// blind and reads nothing. The door fills what it and the host hold for him
// and waits for room.
struct BlockedCall {
    BbsDir Bbs;
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;
    size_t Filled = 0;   // bytes of the fill before the door's

    explicit BlockedCall(const PathCase& path)
    {
        WriteRemoteBbs(Bbs);
        Bbs.Write("areas.lst", DosLines({"1,10,Long,long"}));
        Bbs.Write("long/files.BBS", DosLines(LongRows()));
        Bbs.Write("tavrix.dat", kBefore);
        SocketPair pair = MakeSocketPair();
        FillSendBuffer(pair.Door);
        int queued = 0;
        Filled = SocketQueued(pair.Caller.Fd(), queued) ? static_cast<size_t>(queued) : 0;
        DoorSetup setup;
        setup.Cwd = Bbs.Path();
        setup.Args = path.Args;
        setup.Input = Console::Pipe;
        setup.FakeTime = kToday;
        setup.Env = {{"TAVRIX_COM1", "fd:" + std::to_string(pair.Door)}};
        setup.Inherit = {pair.Door};
        TheDoor = std::make_unique<Door>(setup);
        close(pair.Door);
        Caller = std::move(pair.Caller);
        Caller.Send("y");
    }

    static bool SocketQueued(int fd, int& bytes);

    // The listing has begun and the door sleeps with its local screen
    // standing still: it waits for room on the line.
    bool Blocked()
    {
        Door& door = *TheDoor;
        if (!door.WaitForOutput(TitleBytes(true, "Long")))
            return false;
        for (;;) {
            if (!door.WaitUntilAsleep())
                return false;
            size_t shown = door.Output().size();
            door.Poll(300);
            if (door.Output().size() == shown)
                return true;
        }
    }
};

bool BlockedCall::SocketQueued(int fd, int& bytes)
{
    // What waits to be read at the caller's end, before anyone reads.
    bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0;
}

class EndToEndF1 : public ::testing::TestWithParam<PathCase> {};

} // namespace

// F1 while the caller takes nothing: the door's end gives what it still
// holds for him one second in all, the FOSSIL driver's drain and the wire's
// together, and then drops it. The door is gone within a second of the key
// (1.5 s of wall time allowed for the key's way in and the process's end),
// with exit code 0, no "Carrier Dropped!" and nothing stored.
TEST_P(EndToEndF1, ClosesTheDoorWithinASecondWhateverTheCallerTakes)
{
    BlockedCall call(GetParam());
    Door& door = *call.TheDoor;
    ASSERT_TRUE(call.Blocked()) << Visible(door.Output()) << door.ErrorOutput();
    door.Send(kF1);
    auto pressed = Clock::now();
    DoorResult r = door.Finish();
    double took = SecondsSince(pressed);

    ASSERT_FALSE(r.TimedOut) << "F1 did nothing";
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Signal, 0);
    EXPECT_LT(took, 1.5);
    EXPECT_EQ(r.Out.find("Carrier Dropped!"), std::string::npos);
    EXPECT_EQ(call.Bbs.Read("tavrix.dat"), kBefore);
    std::printf("[   carrier] %s: F1 to the door's end, caller reading nothing %.2f s\n", GetParam().Name, took);
}

// F1 while the door waits for room, and the caller then reads, a little at a
// time but fast enough to take everything within the end's second: he gets
// every byte the door handed to its line, the local screen's text on the
// line as far as the line it was sending when F1 came, none lost at the end.
TEST_P(EndToEndF1, ACallerWhoReadsGetsTheLastScreenWhole)
{
    const PathCase& path = GetParam();
    BlockedCall call(path);
    Door& door = *call.TheDoor;
    ASSERT_TRUE(call.Blocked()) << Visible(door.Output()) << door.ErrorOutput();
    door.Send(kF1);
    auto pressed = Clock::now();
    // 1 KiB every 50 ms, about 20 KiB a second: the host's buffer, the
    // wire's and the FOSSIL driver's take him about half a second, so the
    // end begins long before he has taken them.
    std::string got;
    int fd = call.Caller.Fd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (bool open = true; open && SecondsSince(pressed) < 5;) {
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else if (n == 0)
            open = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        door.Poll(0);
    }
    DoorResult r = door.Finish();
    double took = SecondsSince(pressed);

    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(took, 3.0);
    ASSERT_GE(got.size(), call.Filled);
    EXPECT_EQ(got.substr(0, call.Filled), std::string(call.Filled, 'J'));
    const std::string line = got.substr(call.Filled);
    const std::string local = OnTheLine(r.Out, path.LineEnd);
    EXPECT_EQ(Visible(line), Visible(local.substr(0, line.size()))) << "the line differs from the screen";
    // The local screen shows a line whole before the caller's side takes
    // its bytes: the line being sent when F1 came may be cut, no other.
    size_t lastLine = local.rfind(path.LineEnd, local.size() - path.LineEnd.size() - 1);
    ASSERT_NE(lastLine, std::string::npos);
    EXPECT_GE(line.size(), lastLine + path.LineEnd.size())
        << "the end dropped bytes a reading caller would have taken: " << local.size() - line.size()
        << " bytes short";
    std::printf("[   carrier] %s: F1 to the door's end, caller reading %.2f s, %zu bytes of the door's\n",
                path.Name, took, line.size());
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndF1, ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.Name; });
