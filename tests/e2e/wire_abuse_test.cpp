// The caller's line under abuse, on the real door: floods that must not grow
// the door's memory, a connect that never completes, every end with every
// kind of line putting the line back as it was, and wirings that carry no
// caller.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

// A door run for the remote caller of the remote BBS, with a clock that
// stays inside one minute and no keys from the console.
DoorSetup RemoteSetup(const BbsDir& bbs, const std::vector<std::string>& args, const std::string& com1)
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = args;
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    setup.Env = {{"TAVRIX_COM1", com1}};
    return setup;
}

// ---- floods -------------------------------------------------------------------

struct FloodCase {
    PathCase Path;
    bool Telnet;   // IAC DO 99 over and over on a telnet wire; else plain bytes
    bool Reading;  // the caller reads what the door sends meanwhile
};

void PrintTo(const FloodCase& c, std::ostream* os)
{
    *os << c.Path.Name << (c.Telnet ? "_TelnetDo99" : "_Plain") << (c.Reading ? "_Reading" : "_NotReading");
}

class EndToEndFlood : public ::testing::TestWithParam<FloodCase> {};

// 200 MB in whole three-byte requests, so that a key after them is a key.
constexpr long kFloodBytes = 200L * 1024 * 1024 / 3 * 3;

// A door on listen:0 (telnet or not) with the caller connected and the
// question on the line.
struct FloodCall {
    BbsDir Bbs;
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;

    explicit FloodCall(const FloodCase& c)
    {
        WriteRemoteBbs(Bbs);
        DoorSetup setup = RemoteSetup(Bbs, c.Path.Args, std::string("listen:0") + (c.Telnet ? ",telnet" : ""));
        setup.TimeoutSeconds = 100;
        TheDoor = std::make_unique<Door>(setup);
        int port = ListenPort(*TheDoor);
        if (port > 0)
            Caller = ConnectTo(port);
    }
};

} // namespace

// A caller floods the question with 200 MB, plain bytes or telnet's IAC DO
// 99, reading what the door sends or not: the door's peak memory stays
// within 1 MiB of a run where the caller only waits. Plain bytes go as fast
// as the door takes them, the line holding the caller back; a caller who
// resets his line behind them is carrier loss at once all the same. The
// telnet requests are refused once, and the caller's "n" after them still
// ends the run.
TEST_P(EndToEndFlood, MemoryStaysBounded)
{
    const FloodCase& c = GetParam();
    long idleKb = -1;
    {
        FloodCall call(c);
        Door& door = *call.TheDoor;
        ASSERT_TRUE(call.Caller.WaitFor(kQuestion, &door)) << door.ErrorOutput();
        ASSERT_TRUE(door.WaitUntilAsleep());
        idleKb = door.PeakMemoryKb();
        call.Caller.Send("n");
        DoorResult r = door.Finish();
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    ASSERT_GT(idleKb, 0);

    FloodCall call(c);
    Door& door = *call.TheDoor;
    ASSERT_TRUE(call.Caller.WaitFor(kQuestion, &door)) << door.ErrorOutput();
    int fd = call.Caller.Fd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string chunk;
    while (chunk.size() + 3 <= 65536)
        chunk += c.Telnet ? std::string("\xff\xfd\x63") : std::string("xxx");
    std::string heard;
    long sent = 0;
    auto start = Clock::now();
    auto progress = start;
    // Plain bytes go only as fast as the door takes them: the flood ends
    // when the line has held the caller back for three seconds.
    while (sent < kFloodBytes && SecondsSince(start) < 40 && SecondsSince(progress) < 3 && !door.Ended()) {
        pollfd p{fd, static_cast<short>(POLLOUT | (c.Reading ? POLLIN : 0)), 0};
        poll(&p, 1, 100);
        if (p.revents & POLLOUT) {
            size_t n = static_cast<size_t>(std::min<long>(static_cast<long>(chunk.size()), kFloodBytes - sent));
            ssize_t w = write(fd, chunk.data(), n);
            if (w > 0) {
                sent += w;
                progress = Clock::now();
            }
        }
        if (p.revents & POLLIN) {
            char buf[4096];
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0)
                heard.append(buf, static_cast<size_t>(got));
        }
        door.Poll(0);
    }
    long floodKb = door.PeakMemoryKb();
    std::printf("[ flood    ] %s %s: %ld bytes in %.1f s, peak %ld KiB against %ld KiB idle\n", c.Path.Name,
                c.Telnet ? "IAC DO 99" : "plain", sent, SecondsSince(start), floodKb, idleKb);
    ASSERT_FALSE(door.Ended()) << Visible(door.Output()) << door.ErrorOutput();
    ASSERT_GT(floodKb, 0);
    EXPECT_LT(floodKb - idleKb, 1024) << "peak " << floodKb << " KiB against " << idleKb << " KiB";

    if (c.Telnet) {
        EXPECT_EQ(sent, kFloodBytes) << "the requests are taken as fast as they come";
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        call.Caller.Send("n");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(true)));
        call.Caller.WaitForEnd(nullptr, 5);
        heard += call.Caller.Received();
        EXPECT_EQ(CountOf(heard, "\xff\xfc\x63"), 1) << "refused once";
    } else {
        // The caller's close would wait behind what his side still holds
        // for the door, so his line is reset.
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        auto hangUp = Clock::now();
        call.Caller.Close();
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(true) + kCarrierDropped));
        EXPECT_LT(SecondsSince(hangUp), 5.0) << "the reset behind a full line was seen at once";
    }
}

INSTANTIATE_TEST_SUITE_P(Floods, EndToEndFlood,
                         ::testing::Values(FloodCase{kUart, false, false}, FloodCase{kUart, false, true},
                                           FloodCase{kUart, true, false}, FloodCase{kUart, true, true},
                                           FloodCase{kFossil, false, false}, FloodCase{kFossil, false, true},
                                           FloodCase{kFossil, true, false}, FloodCase{kFossil, true, true}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                             std::string name = info.param.Path.Name;
                             name += info.param.Telnet ? "_TelnetDo99" : "_Plain";
                             name += info.param.Reading ? "_Reading" : "_NotReading";
                             return name;
                         });

// ---- a connect that never completes ---------------------------------------------

namespace {

// A listener whose queue is full: the connections it keeps are made but
// never taken, and the next connect to it stays pending.
struct FullListener {
    int fd = -1;
    int port = 0;
    std::vector<int> clients;

    FullListener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 0);
        port = BoundPort(fd);
        for (int i = 0; i < 8; ++i) {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            clients.push_back(c);
            sockaddr_in to = Loopback(port);
            if (connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
                break;
            pollfd p{c, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0)
                return;
        }
        ADD_FAILURE() << "the listen queue never filled";
    }
    ~FullListener()
    {
        for (int c : clients)
            close(c);
        close(fd);
    }
};

} // namespace

// The door's tcp: connect to a peer that neither takes nor refuses it is a
// wait like any other: SIGTERM or SIGHUP end the door at once, in order.
TEST(EndToEndConnect, AStopDuringTheConnectIsHonouredAtOnce)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        FullListener full;
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        Door door(RemoteSetup(bbs, {}, "tcp:127.0.0.1:" + std::to_string(full.port)));
        ASSERT_TRUE(door.WaitUntilAsleep());
        EXPECT_EQ(door.Output(), "") << "the port is still being opened";
        auto sent = Clock::now();
        door.Kill(sig);
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_LT(SecondsSince(sent), 3.0) << "the stop was not honoured at once";
        EXPECT_EQ(r.Err, "");
    }
}

// Left alone, the connect gives up after 30 s with one line naming the
// address, and the door's first byte for the caller is carrier loss.
TEST(EndToEndConnect, GivesUpAfterThirtySeconds)
{
    FullListener full;
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    DoorSetup setup = RemoteSetup(bbs, {}, "tcp:127.0.0.1:" + std::to_string(full.port));
    setup.TimeoutSeconds = 60;
    DoorResult r = RunDoor(setup);
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "tavrix: COM1: connect(127.0.0.1:" + std::to_string(full.port) + "): timed out\n");
    EXPECT_EQ(Visible(r.Out), Visible("\x1b[2J" + kCarrierDropped));
    EXPECT_GT(r.Seconds, 29.0);
    EXPECT_LT(r.Seconds, 40.0);
}

// ---- keepalive -------------------------------------------------------------------

namespace {

struct Keepalive {
    int On = -1, Idle = -1, Interval = -1, Probes = -1;
};

Keepalive KeepaliveOf(int fd)
{
    auto get = [fd](int level, int name) {
        int v = -1;
        socklen_t n = sizeof v;
        getsockopt(fd, level, name, &v, &n);
        return v;
    };
    return {get(SOL_SOCKET, SO_KEEPALIVE), get(IPPROTO_TCP, TCP_KEEPIDLE), get(IPPROTO_TCP, TCP_KEEPINTVL),
            get(IPPROTO_TCP, TCP_KEEPCNT)};
}

// The door's socket whose peer is the test's end `mine`, taken out of the
// door with pidfd_getfd; -1 when the host does not allow that.
int DoorsSocketFacing(pid_t pid, int mine)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return -1;
    int found = -1;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        int number = atoi(e->d_name);
        if (e->d_name[0] == '.' || found >= 0)
            continue;
        int copy = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, number, 0));
        if (copy < 0)
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == BoundPort(mine))
            found = copy;
        else
            close(copy);
    }
    if (d)
        closedir(d);
    close(pidfd);
    return found;
}

} // namespace

// The connections the door makes (tcp:) or takes (listen:) probe a silent
// peer, so that one that vanished is carrier loss within two minutes; a
// TCP socket the BBS hands over (fd:N) keeps the options the BBS gave it.
TEST(EndToEndConnect, KeepaliveOnTheDoorsOwnConnectionsOnly)
{
    for (const char* wiring : {"tcp", "listen", "fd"}) {
        SCOPED_TRACE(wiring);
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        Listener listener;
        std::unique_ptr<Door> door;
        LineEnd caller;
        int bbsCopy = -1;
        if (std::string(wiring) == "tcp") {
            door = std::make_unique<Door>(RemoteSetup(bbs, {}, "tcp:127.0.0.1:" + std::to_string(listener.Port())));
            caller = listener.Accept(door.get());
        } else if (std::string(wiring) == "listen") {
            door = std::make_unique<Door>(RemoteSetup(bbs, {}, "listen:0"));
            caller = ConnectTo(ListenPort(*door));
        } else {
            caller = ConnectTo(listener.Port());
            LineEnd taken = listener.Accept();
            bbsCopy = dup(taken.Fd());
            DoorSetup setup = RemoteSetup(bbs, {}, "fd:" + std::to_string(bbsCopy));
            setup.Inherit = {bbsCopy};
            door = std::make_unique<Door>(setup);
        }
        ASSERT_TRUE(caller.WaitFor(kQuestion, door.get())) << door->ErrorOutput();
        if (bbsCopy >= 0) {
            EXPECT_EQ(KeepaliveOf(bbsCopy).On, 0) << "the BBS's socket as the BBS set it";
            close(bbsCopy);
        } else {
            int doors = DoorsSocketFacing(door->Pid(), caller.Fd());
            if (doors < 0)
                GTEST_SKIP() << "pidfd_getfd is not allowed here";
            Keepalive k = KeepaliveOf(doors);
            close(doors);
            EXPECT_EQ(k.On, 1);
            EXPECT_GT(k.Idle, 0);
            EXPECT_LE(k.Idle + k.Interval * k.Probes, 120)
                << k.Idle << " s idle, then " << k.Probes << " probes " << k.Interval << " s apart";
        }
        caller.Send("n");
        DoorResult r = door->Finish();
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
}

// ---- every end restores every line ---------------------------------------------------

namespace {

enum class LineKind {
    InheritedSocket,   // fd:N, a TCP connection whose other copy the BBS keeps
    InheritedTerminal, // fd:N, the slave side of a pseudo-terminal
    TerminalByPath,    // /dev/pts/N opened by the door itself
};

struct EndCase {
    const char* Name;
    int Signal;        // 0: the caller answers n and the door ends by itself
};

// No core files from the signals whose default dumps one.
struct NoCores {
    rlimit before{};
    NoCores()
    {
        getrlimit(RLIMIT_CORE, &before);
        rlimit none = before;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCores() { setrlimit(RLIMIT_CORE, &before); }
};

} // namespace

// However the door ends (by itself, SIGTERM, SIGHUP, SIGINT, SIGQUIT, an
// abort, a crash signal another process sent, which ends it as the signal
// would or as a sanitizer reports it), the line it was given is as it was
// found: an inherited socket or
// terminal gets its file status flags back (O_NONBLOCK off), a terminal its
// settings (cooked, at its own speed, not raw at 2400 bps). An inherited
// socket is never shut down by the door's end: the BBS still reaches the
// caller on it.
TEST(EndToEndRestore, EveryEndPutsTheLineBack)
{
    NoCores noCores;
    const std::vector<EndCase> ends = {{"the door's own end", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
                                       {"SIGINT", SIGINT},         {"SIGQUIT", SIGQUIT}, {"SIGABRT", SIGABRT},
                                       {"SIGSEGV", SIGSEGV}};
    for (LineKind kind : {LineKind::InheritedSocket, LineKind::InheritedTerminal, LineKind::TerminalByPath}) {
        for (const EndCase& end : ends) {
            const char* kindName = kind == LineKind::InheritedSocket     ? "inherited socket"
                                   : kind == LineKind::InheritedTerminal ? "inherited terminal"
                                                                         : "terminal by path";
            SCOPED_TRACE(std::string(kindName) + ", " + end.Name);
            BbsDir bbs;
            WriteRemoteBbs(bbs);
            LineEnd caller;
            int held = -1;  // the test's copy of the door's line: the BBS's socket, or the terminal
            termios found{};
            std::string com1;
            std::vector<int> inherit;
            Listener listener;
            if (kind == LineKind::InheritedSocket) {
                caller = ConnectTo(listener.Port());
                LineEnd taken = listener.Accept();
                held = dup(taken.Fd());
                com1 = "fd:" + std::to_string(held);
                inherit = {held};
            } else {
                int master = -1;
                char path[64];
                ASSERT_EQ(openpty(&master, &held, path, nullptr, nullptr), 0);
                fcntl(master, F_SETFD, FD_CLOEXEC);
                fcntl(held, F_SETFD, FD_CLOEXEC);
                tcgetattr(held, &found);
                caller = LineEnd(master);
                com1 = kind == LineKind::TerminalByPath ? std::string(path) : "fd:" + std::to_string(held);
                if (kind == LineKind::InheritedTerminal)
                    inherit = {held};
            }
            int flags = fcntl(held, F_GETFL);
            DoorSetup setup = RemoteSetup(bbs, {}, com1);
            setup.Inherit = inherit;
            Door door(setup);
            ASSERT_TRUE(caller.WaitFor(kQuestion, &door)) << door.ErrorOutput();
            ASSERT_TRUE(door.WaitUntilAsleep());
            if (kind != LineKind::InheritedSocket) {
                termios raw{};
                tcgetattr(held, &raw);
                EXPECT_EQ(raw.c_lflag & ICANON, 0u) << "raw while the door has it";
            }
            if (end.Signal)
                door.Kill(end.Signal);
            else
                caller.Send("n");
            DoorResult r = door.Finish();
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            if (end.Signal == 0 || end.Signal == SIGTERM || end.Signal == SIGHUP) {
                EXPECT_EQ(r.Signal, 0);
                EXPECT_EQ(r.ExitCode, 0) << r.Err;
            } else if (end.Signal == SIGSEGV && r.Err.find("AddressSanitizer") != std::string::npos) {
                EXPECT_NE(r.ExitCode, 0);
            } else {
                EXPECT_EQ(r.Signal, end.Signal) << r.ExitCode << r.Err;
            }
            EXPECT_EQ(fcntl(held, F_GETFL), flags) << "file status flags";
            if (kind != LineKind::InheritedSocket) {
                termios now{};
                tcgetattr(held, &now);
                EXPECT_TRUE(SameFlagsAndSpeeds(found, now)) << "terminal settings";
            } else {
                const std::string back = "Back at the BBS.\r\n";
                EXPECT_EQ(write(held, back.data(), back.size()), static_cast<ssize_t>(back.size()));
                EXPECT_TRUE(caller.WaitFor(back)) << "the door's end shut the BBS's line down";
            }
            close(held);
        }
    }
}

// ---- wirings that carry no caller -------------------------------------------------

namespace {

class EndToEndWiring : public ::testing::TestWithParam<PathCase> {};

} // namespace

// A port number out of range, or an inherited descriptor that is a socket
// but no connection, is one clear line on standard error and no line for
// the port: the door's first byte for the caller, the clear-screen code
// before the question, is carrier loss. An inherited connection whose far
// end has already closed is carrier loss at once too, without a message.
// None of them waits out the question.
TEST_P(EndToEndWiring, WiringsThatCarryNoCaller)
{
    const PathCase& path = GetParam();
    Listener listener;
    int wrapped = listener.Port() + 65536;
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Loopback(0);
    bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any);
    listen(listening, 1);
    int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    SocketPair pair = MakeSocketPair();
    pair.Caller.Close();
    LineEnd tcpCaller = ConnectTo(listener.Port());
    LineEnd tcpTaken = listener.Accept();
    tcpCaller.Close();
    struct Case {
        std::string Endpoint;
        std::string Error;
        int Fd;
    };
    auto fd = [](int n) { return "fd:" + std::to_string(n); };
    for (const Case& c : std::vector<Case>{
             {"listen:99999", "tavrix: COM1: listen:99999: port 99999 is outside 0 to 65535\n", -1},
             {"listen:65536", "tavrix: COM1: listen:65536: port 65536 is outside 0 to 65535\n", -1},
             {"tcp:127.0.0.1:" + std::to_string(wrapped),
              "tavrix: COM1: tcp:127.0.0.1:" + std::to_string(wrapped) + ": port " + std::to_string(wrapped) +
                  " is outside 1 to 65535\n",
              -1},
             {fd(listening), "tavrix: COM1: " + fd(listening) + " is a listening socket, not a connection\n", listening},
             {fd(unconnected), "tavrix: COM1: " + fd(unconnected) + " is a socket with no connection\n", unconnected},
             {fd(datagram), "tavrix: COM1: " + fd(datagram) + " is a datagram socket, not a connection\n", datagram},
             {fd(pair.Door), "", pair.Door},
             {fd(tcpTaken.Fd()), "", tcpTaken.Fd()},
         }) {
        SCOPED_TRACE(c.Endpoint);
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        DoorSetup setup = RemoteSetup(bbs, path.Args, c.Endpoint);
        if (c.Fd >= 0)
            setup.Inherit = {c.Fd};
        DoorResult r = RunDoor(setup);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible("\x1b[2J" + kCarrierDropped));
        EXPECT_EQ(r.Err, c.Error);
        EXPECT_LT(r.Seconds, 5.0);
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }
    EXPECT_FALSE(listener.Pending()) << "a port taken modulo 65536 reached the listener";
    for (int n : {listening, unconnected, datagram, pair.Door})
        close(n);
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndWiring, ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.Name; });
