// The wrappers of examples/wrappers, each started as the kind of BBS it is
// written for starts it: a BBS that accepts the caller and hands the socket
// over with DOOR32.SYS, or names it to the wrapper beside a DOOR.SYS; one
// that waits for the door to connect back to its temporary server and
// passes the bytes on; one that runs the door on a pty as a stdio door; one
// on a serial line (a socat pair of ptys); and the door waiting for a telnet
// caller of its own. The built door is on PATH as the sysop's tavrix.
//
// In each, the caller gets the question, the listing, the pager prompts and
// the banner byte for byte as the local screen shows them, and the BBS has
// its line back afterwards; a caller who hangs up while the door waits for
// room in the middle of the listing ends it at once, and nothing is stored;
// the sysop's F2 hangs up even a line that the BBS still holds. Two nodes
// that share one door directory share its dates: a caller who scanned on
// one is shown nothing again on the other, and callers on both at once keep
// their records. What the BBS hands a wrapper that could run the door
// elsewhere, or wire the caller's line to the BBS's own descriptors or to
// what is no line, is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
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

// The door's directory and the nodes' as the BBS names them, from its own
// directory: names that a shell would split or take for an option, and the
// door's one that cd would look up along CDPATH.
const std::string kDoorDir = "-door dir";

std::string NodeDir(int node)
{
    return "-node " + std::to_string(node);
}
const std::string kBackAtTheBbs = "Back at the BBS.\r\n";
const std::string kTelnetClientReady = "Escape character is '^]'.\r\n";
const std::string kF2 = "\x1bOQ";

// The end of a long output, for a failure's message.
std::string Tail(const std::string& text)
{
    return Visible(text.size() > 800 ? text.substr(text.size() - 800) : text);
}

// A caller that keeps little in flight (a small segment size and receive
// buffer), so that a door sending to it while it reads nothing soon waits
// for room.
LineEnd NarrowCaller(int port)
{
    int fd = Kept(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int segment = 536, buffer = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return LineEnd();
    }
    return LineEnd(fd);
}

// The BBS's side of a door that connects back: a temporary server on the
// loopback that takes the door's one connection, and the bytes passed both
// ways between it and the BBS's connection to the caller, a little at a
// time, until the door's connection ends. When the caller goes first, the
// BBS hangs the door's connection up. It keeps little in flight either way,
// so that a caller who reads nothing soon holds the door back.
class ConnectBack {
public:
    explicit ConnectBack(int caller) : caller_(caller)
    {
        int least = 1;
        setsockopt(caller_, SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
        server_ = Kept(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int segment = 536, buffer = 1;
        setsockopt(server_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        setsockopt(server_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in a = Loopback(0);
        if (bind(server_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(server_, 1) != 0)
            throw std::runtime_error(std::string("temporary server: ") + std::strerror(errno));
        port_ = BoundPort(server_);
        if (pipe2(stop_, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        thread_ = std::thread([this] { Run(); });
    }

    ~ConnectBack()
    {
        [[maybe_unused]] ssize_t n = write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : {server_, door_, stop_[0], stop_[1]})
            if (fd >= 0)
                close(fd);
    }

    int Port() const { return port_; }

    // Waits until the door's connection has ended and what came on it has
    // gone on to the caller; the BBS has the caller to itself then.
    bool DoorLineEnded(double seconds = 10)
    {
        auto until = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        while (!done_ && Clock::now() < until)
            poll(nullptr, 0, 10);
        return done_;
    }

private:
    static constexpr size_t kRoom = 512;

    void Run()
    {
        pollfd wait[2] = {{server_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(wait, 2, 15000) != 1 || !(wait[0].revents & POLLIN))
            return;
        door_ = accept4(server_, nullptr, nullptr, SOCK_CLOEXEC);
        if (door_ < 0)
            return;
        std::string toCaller, toDoor;
        bool doorOpen = true;
        char buf[kRoom];
        while (doorOpen || !toCaller.empty()) {
            short doorEvents = doorOpen ? static_cast<short>((toCaller.size() < kRoom ? POLLIN : 0) |
                                                             (toDoor.empty() ? 0 : POLLOUT))
                                        : 0;
            short callerEvents = static_cast<short>((doorOpen && toDoor.size() < kRoom ? POLLIN : 0) |
                                                    (toCaller.empty() ? 0 : POLLOUT));
            pollfd f[3] = {{stop_[0], POLLIN, 0}, {doorEvents ? door_ : -1, doorEvents, 0},
                           {callerEvents ? caller_ : -1, callerEvents, 0}};
            if (poll(f, 3, -1) < 0 && errno != EINTR)
                break;
            if (f[0].revents)
                break;
            if (f[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = recv(door_, buf, kRoom - toCaller.size(), MSG_DONTWAIT);
                if (n > 0)
                    toCaller.append(buf, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    doorOpen = false;
            }
            if (doorOpen && (f[1].revents & POLLOUT)) {
                ssize_t n = send(door_, toDoor.data(), toDoor.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    toDoor.erase(0, static_cast<size_t>(n));
            }
            bool callerGone = false;
            if ((callerEvents & POLLIN) && (f[2].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = recv(caller_, buf, kRoom - toDoor.size(), MSG_DONTWAIT);
                if (n > 0)
                    toDoor.append(buf, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    callerGone = true;
            }
            if (!callerGone && (callerEvents & POLLOUT) && f[2].revents) {
                ssize_t n = send(caller_, toCaller.data(), toCaller.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    toCaller.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    callerGone = true;
            }
            if (callerGone)
                break;
        }
        shutdown(door_, SHUT_RDWR);
        close(door_);
        door_ = -1;
        done_ = true;
    }

    int caller_;
    int server_ = -1;
    int door_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The caller's end of the line: a socket or terminal of the test's, or the
// pty that a stdio door has as its standard input and output.
class CallerEnd {
public:
    CallerEnd() = default;
    explicit CallerEnd(LineEnd line) : line_(std::move(line)) {}
    explicit CallerEnd(Door* onItsTerminal) : door_(onItsTerminal) {}

    bool IsOpen() const { return door_ || line_.IsOpen(); }
    void Send(std::string_view keys)
    {
        if (door_)
            door_->Send(keys);
        else
            line_.Send(keys);
    }
    bool WaitFor(std::string_view text, Door& door, int count = 1)
    {
        return door_ ? door.WaitForOutput(text, count) : line_.WaitFor(text, &door, count);
    }
    bool WaitForEnd(Door& door) { return !door_ && line_.WaitForEnd(&door); }
    bool Ended() const { return !door_ && line_.Ended(); }
    void Drain()
    {
        if (!door_)
            line_.Drain();
    }
    const std::string& Received() const { return door_ ? door_->Output() : line_.Received(); }
    // The caller hangs up; on a stdio door's pty the BBS closes its side.
    void HangUp()
    {
        if (door_)
            door_->HangUpTerminal();
        else
            line_.Close();
    }

private:
    LineEnd line_;
    Door* door_ = nullptr;
};

// How a test has the BBS start the wrapper.
struct Launch {
    std::vector<std::string> Switches;
    Console Sysop = Console::DevNull;
    std::string FakeTime = kToday;
    // The caller keeps little in flight and reads nothing: a listing of
    // many long pages.
    bool HangUp = false;
    // The BBS holds the caller's line (its copy of the socket, its own open
    // device) while the door runs.
    bool BbsHoldsTheLine = true;
    int Node = 1;
    // A switch nNODE that the BBS adds, which names CURRUSER.n.
    std::string NodeSwitch = "";
    std::string First = "John";
    std::string Last = "Smith";
    // The BBS's own environment, which its door inherits.
    std::vector<std::pair<std::string, std::string>> Env = {};
};

// A door run through a wrapper, with everything the BBS holds for it.
struct Session {
    std::unique_ptr<Program> Helper; // socat between the two ptys, or the caller's telnet client
    std::unique_ptr<Listener> BbsPort;
    LineEnd Bbs; // what the BBS keeps of the caller's line
    bool Device = false;
    termios DeviceBefore{};
    std::unique_ptr<ConnectBack> Relay;
    std::unique_ptr<Door> TheDoor;
    CallerEnd Caller;
    std::string Error;     // what the door says on standard error
    bool Framed = false;   // the caller gets the telnet protocol's bytes as they are
    std::string Preamble;  // the caller's program's own text before the door's
    std::string Skip;

    // What the caller got from the door onwards.
    std::string Seen() const
    {
        const std::string& all = Caller.Received();
        if (Preamble.empty())
            return all;
        size_t at = all.find(Preamble);
        return at == std::string::npos ? "(no \"" + Preamble + "\") " + all : all.substr(at + Preamble.size());
    }
    // What the caller gets for these bytes of the door's.
    std::string OnTheWire(const std::string& line) const { return Framed ? kTelnetOffer + TelnetData(line) : line; }
};

// The listing of a hang-up: a short first page that the door holds
// whole for a line that takes nothing, then far more long pages than any
// of the lines holds.
std::vector<std::string> ShortRows()
{
    std::vector<std::string> rows;
    for (int n = 1; n <= 19; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "UTIL%02d.ZIP   03/%02d/26  Utility", n, n);
        rows.push_back(text);
    }
    return rows;
}

std::vector<std::string> LongRows()
{
    std::vector<std::string> rows;
    for (int n = 1; n <= 1200; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "BIG%04d.ZIP  04/%02d/26  ", n, n % 28 + 1);
        rows.push_back(text + std::string(200, 'b'));
    }
    return rows;
}

// The whole hang-up listing on the local screen, a prompt after every
// twentieth counted line.
std::string HangUpListing()
{
    std::string out = QuestionBytes(true);
    int counted = 0;
    auto line = [&](const std::string& bytes) {
        out += bytes;
        if (++counted % 20 == 0)
            out += PromptBytes(true);
    };
    line(TitleBytes(true, "Utilities"));
    for (const std::string& row : ShortRows())
        line(EntryBytes(true, row));
    line(TitleBytes(true, "Archive"));
    for (const std::string& row : LongRows())
        line(EntryBytes(true, row));
    return out;
}

const std::string kStoredBefore = LastScanBytes(2026, 1, 2, "JOHN SMITH");

// The sysop's tavrix on PATH, and the door's directory with tavrix.cfg, the
// areas and a date stored before; a directory of the same name along
// CDPATH, which is not the door's. The nodes' directories are the BBS's.
void WriteDoorDir(const BbsDir& bbs, const std::string& dropFile, const Launch& launch)
{
    bbs.Write("bin/.keep", "");
    bbs.Write("elsewhere/" + kDoorDir + "/.keep", "");
    if (symlink(TAVRIX_BINARY, bbs.Path("bin/tavrix").c_str()) != 0)
        throw std::runtime_error(std::string("symlink: ") + std::strerror(errno));
    const std::string door = kDoorDir + "/";
    bbs.Write(door + "tavrix.cfg", Config(dropFile, "areas.lst", "", kSystem));
    bbs.Write(door + "tavrix.dat", kStoredBefore);
    if (launch.HangUp) {
        bbs.Write(door + "areas.lst", DosLines({"1,10,Utilities,utils", "2,10,Archive,archive"}));
        bbs.Write(door + "utils/files.BBS", DosLines(ShortRows()));
        bbs.Write(door + "archive/files.BBS", DosLines(LongRows()));
    } else {
        bbs.Write(door + "areas.lst", DosLines({"1,10,Utilities,utils", "2,10,Games,games"}));
        bbs.Write(door + "utils/files.BBS", DosLines(UtilityRows()));
        bbs.Write(door + "games/files.BBS", DosLines(kGameRows));
    }
    for (int node = 1; node <= 2; ++node)
        bbs.Write(NodeDir(node) + "/.keep", "");
}

// The drop file as the BBS writes it in the node's directory; a CURRUSER
// file carries the node digit of the BBS's nNODE switch, or .BBS.
void WriteDropFile(const BbsDir& bbs, const Launch& launch, const std::string& kind, const std::string& bytes)
{
    std::string name = kind;
    if (kind == "CURRUSER")
        name += launch.NodeSwitch.empty() ? ".BBS" : "." + launch.NodeSwitch.substr(0, 1);
    bbs.Write(NodeDir(launch.Node) + "/" + name, bytes);
}

std::string CallerName(const Launch& launch)
{
    return launch.First + " " + launch.Last;
}

// The caller on COM1 at 2400 bps with ANSI.
std::string RemoteDorinfo(const Launch& launch)
{
    Caller c;
    c.First = launch.First;
    c.Last = launch.Last;
    c.Port = "COM1";
    c.Speed = "2400 BAUD,N,8,1";
    return Dorinfo(c);
}

std::string RemoteDoorSys(const Launch& launch)
{
    return DosLines({"COM1:", "2400", "8", "1", "Y", "Y", "N", "Y", "Y", CallerName(launch), "Springfield",
                     "555-0142", "555-0143", "SECRET", "100", "17", "12/21/26", "3600", "60", "GR", "24", "N", "1",
                     "1", "12/31/27", "42"});
}

// Line 11 the modem's connect message: the caller is on the line.
std::string RemoteCurrUser(const Launch& launch)
{
    return DosLines({CallerName(launch), "100", "42", "555-0142", "Springfield", "1", "2400", "N", "8", "1",
                     "CONNECT 2400", "MAIN", "60", "ANSI"});
}

// The wrapper of examples/wrappers as the BBS runs it from its own
// directory, with these arguments and the door's switches after them.
DoorSetup WrapperRun(const BbsDir& bbs, const std::string& script, std::vector<std::string> args,
                     const Launch& launch)
{
    DoorSetup setup;
    setup.Program = std::string(TAVRIX_EXAMPLES) + "/wrappers/" + script;
    setup.Cwd = bbs.Path();
    args.insert(args.end(), launch.Switches.begin(), launch.Switches.end());
    if (!launch.NodeSwitch.empty())
        args.push_back(launch.NodeSwitch);
    setup.Args = std::move(args);
    setup.Input = launch.Sysop;
    setup.FakeTime = launch.FakeTime;
    setup.Env = launch.Env;
    setup.Env.emplace_back("PATH", bbs.Path("bin") + ":/usr/bin:/bin");
    setup.Env.emplace_back("CDPATH", bbs.Path("elsewhere"));
    return setup;
}

// The door's and the node's directories, then the wrapper's own values.
std::vector<std::string> Dirs(const Launch& launch, std::vector<std::string> values = {})
{
    values.insert(values.begin(), {kDoorDir, NodeDir(launch.Node)});
    return values;
}

// The BBS takes the caller on its port, as it takes every caller.
void TakeCaller(Session& s, const Launch& launch)
{
    s.BbsPort = std::make_unique<Listener>();
    s.Caller = CallerEnd(launch.HangUp ? NarrowCaller(s.BbsPort->Port()) : ConnectTo(s.BbsPort->Port()));
    s.Bbs = s.BbsPort->Accept();
    ASSERT_TRUE(s.Bbs.IsOpen());
}

void LetGoUnlessHeld(Session& s, const Launch& launch)
{
    if (!launch.BbsHoldsTheLine)
        s.Bbs.Close();
}

// DOOR32.SYS of comm type 2 naming the accepted socket, which the BBS
// keeps; its environment still wires COM1 to something else.
void StartDoor32(Session& s, const BbsDir& bbs, const Launch& launch)
{
    TakeCaller(s, launch);
    if (::testing::Test::HasFatalFailure())
        return;
    int handle = s.Bbs.Fd();
    WriteDropFile(bbs, launch, "DOOR32.SYS",
                  DosLines({"2", std::to_string(handle), "2400", kSystem, "17", launch.First + " Q. " + launch.Last,
                            CallerName(launch), "100", "60", "1", std::to_string(launch.Node)}));
    DoorSetup setup = WrapperRun(bbs, "tavrix-door32.sh", Dirs(launch), launch);
    setup.Env.emplace_back("TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(FreePort()));
    setup.Inherit = {handle};
    s.TheDoor = std::make_unique<Door>(setup);
    s.Framed = true;
    LetGoUnlessHeld(s, launch);
}

// CURRUSER with the caller on COM1, and the socket's number for the
// wrapper.
void StartInheritedSocket(Session& s, const BbsDir& bbs, const Launch& launch)
{
    TakeCaller(s, launch);
    if (::testing::Test::HasFatalFailure())
        return;
    int handle = s.Bbs.Fd();
    WriteDropFile(bbs, launch, "CURRUSER", RemoteCurrUser(launch));
    DoorSetup setup = WrapperRun(bbs, "tavrix-fd.sh", Dirs(launch, {std::to_string(handle)}), launch);
    setup.Inherit = {handle};
    s.TheDoor = std::make_unique<Door>(setup);
    s.Framed = true;
    LetGoUnlessHeld(s, launch);
}

// DORINFO1.DEF with the caller on COM1, and the port of the BBS's
// temporary server for the wrapper.
void StartConnectBack(Session& s, const BbsDir& bbs, const Launch& launch)
{
    TakeCaller(s, launch);
    if (::testing::Test::HasFatalFailure())
        return;
    s.Relay = std::make_unique<ConnectBack>(s.Bbs.Fd());
    WriteDropFile(bbs, launch, "DORINFO1.DEF", RemoteDorinfo(launch));
    DoorSetup setup = WrapperRun(bbs, "tavrix-connect.sh", Dirs(launch, {std::to_string(s.Relay->Port())}), launch);
    s.TheDoor = std::make_unique<Door>(setup);
    s.Framed = true;
}

// DOOR.SYS with the caller on COM1, the door on a pty of its own as its
// standard input and output, the caller at the pty's other side.
void StartStdioDoor(Session& s, const BbsDir& bbs, const Launch& launch)
{
    WriteDropFile(bbs, launch, "DOOR.SYS", RemoteDoorSys(launch));
    DoorSetup setup = WrapperRun(bbs, "tavrix-stdio.sh", Dirs(launch), launch);
    setup.Input = Console::Pty;
    s.TheDoor = std::make_unique<Door>(setup);
    s.Caller = CallerEnd(s.TheDoor.get());
}

// Waits until a path exists.
bool Appears(const std::string& path)
{
    for (int look = 0; look < 1000; ++look) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        poll(nullptr, 0, 10);
    }
    return false;
}

// A pty's slave side opened through socat's link: the link can stand
// before socat has unlocked the pty, and an open then fails (EIO) for a
// moment.
int OpenSlave(const std::string& path)
{
    for (int look = 0; look < 1000; ++look) {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != EIO)
            return fd;
        poll(nullptr, 0, 10);
    }
    return -1;
}

// DORINFO1.DEF with the caller on COM1 at 2400 bps; socat joins the
// door's device and the caller's as a null-modem cable: it holds neither
// pty's slave side (wait-slave), so that either side's last close hangs the
// other up, and passes a byte at a time, so that keys still go through while
// the caller reads nothing. The BBS holds the door's device open, as the
// program that answered the call would.
void StartSerialLine(Session& s, const BbsDir& bbs, const Launch& launch)
{
    if (std::string why = Missing(kSocat); !why.empty()) {
        s.Skip = why;
        return;
    }
    const std::string device = bbs.Path("ttyS" + std::to_string(launch.Node - 1));
    const std::string callerSide = bbs.Path("ttyCaller" + std::to_string(launch.Node));
    const std::string pty = "pty,raw,echo=0,wait-slave,pty-interval=0.02,link=";
    // Now and then socat sees neither slave side opened and never starts
    // its loop, before any door is involved: the cable is laid again.
    for (int attempt = 1;; ++attempt) {
        s.Helper = std::make_unique<Program>(
            std::vector<std::string>{kSocat.Path, "-b", "1", "-t", "0.1", "-d", "-d", pty + callerSide, pty + device},
            false);
        ASSERT_TRUE(Appears(callerSide)) << s.Helper->ErrorOutput();
        s.Caller = CallerEnd(LineEnd(Kept(OpenSlave(callerSide))));
        ASSERT_TRUE(Appears(device)) << s.Helper->ErrorOutput();
        if (!launch.BbsHoldsTheLine)
            break;
        s.Bbs = LineEnd(Kept(OpenSlave(device)));
        ASSERT_EQ(tcgetattr(s.Bbs.Fd(), &s.DeviceBefore), 0);
        s.Device = true;
        if (s.Helper->WaitForError("starting data transfer loop", 3))
            break;
        ASSERT_LT(attempt, 3) << s.Helper->ErrorOutput();
        s.Helper.reset();
        s.Bbs = LineEnd();
        s.Caller = CallerEnd(LineEnd());
        unlink(callerSide.c_str());
        unlink(device.c_str());
    }
    WriteDropFile(bbs, launch, "DORINFO1.DEF", RemoteDorinfo(launch));
    s.TheDoor = std::make_unique<Door>(WrapperRun(bbs, "tavrix-serial.sh", Dirs(launch, {device}), launch));
}

// DORINFO1.DEF with the caller on COM1; the door waits on a port the
// system chooses and says which; the caller is Debian's telnet client,
// or a narrow socket of its own for a hang-up.
void StartListening(Session& s, const BbsDir& bbs, const Launch& launch)
{
    if (std::string why = Missing(kTelnet); !why.empty() && !launch.HangUp) {
        s.Skip = why;
        return;
    }
    WriteDropFile(bbs, launch, "DORINFO1.DEF", RemoteDorinfo(launch));
    s.TheDoor = std::make_unique<Door>(WrapperRun(bbs, "tavrix-listen.sh", Dirs(launch, {"0"}), launch));
    int port = ListenPort(*s.TheDoor);
    ASSERT_GT(port, 0) << s.TheDoor->ErrorOutput();
    s.Error = "tavrix: COM1 waiting for a caller on 127.0.0.1:" + std::to_string(port) + "\n";
    if (launch.HangUp) {
        s.Caller = CallerEnd(NarrowCaller(port));
        s.Framed = true;
        return;
    }
    s.Helper = std::make_unique<Program>(std::vector<std::string>{kTelnet.Path, "127.0.0.1", std::to_string(port)},
                                         true);
    s.Caller = CallerEnd(s.Helper->TakeTerminal());
    s.Preamble = kTelnetClientReady;
}

struct Recipe {
    const char* Name;
    std::function<void(Session&, const BbsDir&, const Launch&)> Start;
    const char* DropFile; // line 1 of tavrix.cfg
    std::vector<std::string> Switches;
    std::string LineEnd;
    bool Console = true; // the sysop's screen is there
    // A pty has no DTR: the door's letting go of it is the hang-up, which
    // the caller sees only when nobody else holds the device.
    bool F2NeedsTheLineFree = false;
};

void PrintTo(const Recipe& r, std::ostream* os) { *os << r.Name; }

const Recipe kDoor32 = {"Door32Socket", StartDoor32, "DOOR32.SYS", {"FOSSIL"}, kFossilLineEnd};
const Recipe kInheritedSocket = {"InheritedSocket", StartInheritedSocket, "CURRUSER", {}, kUartLineEnd};
const Recipe kConnectBack = {"ConnectBack", StartConnectBack, "DORINFO1.DEF", {"FOSSIL"}, kFossilLineEnd};
const Recipe kStdioDoor = {"StdioDoor", StartStdioDoor, "DOOR.SYS", {}, kUartLineEnd, false};
const Recipe kSerialLine = {"SerialLine", StartSerialLine, "DORINFO1.DEF", {"FOSSIL"}, kFossilLineEnd, true, true};
const Recipe kListening = {"Listening", StartListening, "DORINFO1.DEF", {}, kUartLineEnd};

// Answers every pager prompt that the local screen shows, through the
// caller's line, until the door sleeps in the middle of a page with its
// screen standing still: the line takes nothing more. False when the door
// ends or gets to its banner first.
bool ListUntilTheLineIsFull(Door& door, CallerEnd& caller)
{
    const std::string prompt = PromptBytes(true);
    int answered = 0;
    size_t seen = 0;
    int stillLooks = 0;
    for (;;) {
        if (!door.WaitUntilAsleep())
            return false;
        const std::string& out = door.Output();
        if (out.find("presents ") != std::string::npos)
            return false;
        int prompts = CountOf(out, kPrompt);
        if (prompts > answered) {
            caller.Send("c");
            answered = prompts;
        } else if (out.ends_with(prompt)) {
            stillLooks = 0; // the key is on its way
        } else if (out.size() == seen) {
            if (++stillLooks == 25)
                return true;
        } else {
            seen = out.size();
            stillLooks = 0;
        }
        door.Poll(20);
    }
}

// A caller for whom nothing is new: each area's title alone.
std::string NothingNew()
{
    return QuestionBytes(true) + TitleBytes(true, "Utilities") + TitleBytes(true, "Games") +
           BannerBytes(true, kSystem) + PromptBytes(true);
}

// Settings of a BBS's own environment that would run the door on another
// PC than its wrapper wires: no console, no FOSSIL driver, COM1 on a port
// where nobody answers, drive N: elsewhere.
std::vector<std::pair<std::string, std::string>> BbsSettings(const BbsDir& bbs)
{
    return {{"TAVRIX_CONSOLE", "none"},
            {"TAVRIX_FOSSIL", "0"},
            {"TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(FreePort())},
            {"TAVRIX_DRIVE_N", bbs.Path("elsewhere")}};
}

class EndToEndRecipe : public ::testing::TestWithParam<Recipe> {};
class EndToEndRecipeF2 : public ::testing::TestWithParam<Recipe> {};

} // namespace

// The caller answers every prompt as it arrives and gets the whole scan
// byte for byte as the local screen shows it (the telnet protocol's offer
// and doubled 0xFF on a telnet line, the path's own line ends); the date is
// stored. Afterwards the BBS has what it holds as it was: its copy of the
// socket, its connection to the caller or the device, each still carrying
// both ways; a stdio door's pty has its settings back; a door that took its
// caller itself hangs up.
TEST_P(EndToEndRecipe, TheCallerGetsTheScanAndTheBbsItsLineBack)
{
    const Recipe& recipe = GetParam();
    BbsDir bbs;
    Session s;
    WriteDoorDir(bbs, recipe.DropFile, Launch{});
    recipe.Start(s, bbs, Launch{recipe.Switches});
    if (!s.Skip.empty()) {
        GTEST_SKIP() << s.Skip;
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(s.Caller.IsOpen());
    Door& door = *s.TheDoor;
    ASSERT_TRUE(s.Caller.WaitFor(kQuestion, door)) << Visible(s.Caller.Received()) << door.ErrorOutput();
    s.Caller.Send("y");
    for (int prompt = 1; prompt <= 2; ++prompt) {
        ASSERT_TRUE(s.Caller.WaitFor(kPrompt, door, prompt)) << Visible(s.Caller.Received());
        s.Caller.Send("c");
    }
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, s.Error);
    ExpectRecord(bbs.Read(kDoorDir + "/tavrix.dat"), 2026, 12, 22);

    const std::string local = WithTitleOf(WholeRun(), r.Out);
    if (recipe.Console) {
        EXPECT_EQ(Visible(r.Out), Visible(local));
    }
    s.Caller.Drain();
    const std::string line = s.OnTheWire(OnTheLine(local, recipe.LineEnd));
    EXPECT_EQ(Visible(s.Seen()), Visible(line));

    if (!recipe.Console) {
        EXPECT_TRUE(SameFlagsAndSpeeds(door.PtySettings(), door.PtySettingsAtStart()));
        return;
    }
    if (!s.Bbs.IsOpen()) {
        EXPECT_TRUE(s.Caller.WaitForEnd(door)) << "the door's own line outlived it";
        return;
    }
    if (s.Relay) {
        ASSERT_TRUE(s.Relay->DoorLineEnded()) << "the door's connection to the BBS outlived it";
    }
    if (s.Device) {
        termios after{};
        ASSERT_EQ(tcgetattr(s.Bbs.Fd(), &after), 0);
        EXPECT_TRUE(SameFlagsAndSpeeds(s.DeviceBefore, after)) << "the device was not left as found";
    }
    EXPECT_EQ(fcntl(s.Bbs.Fd(), F_GETFL) & O_NONBLOCK, 0);
    s.Bbs.Send(kBackAtTheBbs);
    EXPECT_TRUE(s.Caller.WaitFor(kBackAtTheBbs, door)) << "the door hung the BBS's line up";
    EXPECT_FALSE(s.Caller.Ended());
    EXPECT_EQ(Visible(s.Seen()), Visible(line + kBackAtTheBbs));
    s.Caller.Send("G");
    EXPECT_TRUE(s.Bbs.WaitFor("G"));
}

// The caller reads nothing after the question; the door fills the line and
// waits for room in the middle of a page when the caller hangs up (on a
// stdio door's pty, the BBS closes its side). The door ends at once with
// exit code 0, "Carrier Dropped!" on the local screen after whole lines of
// the listing, and the date stored before unchanged.
TEST_P(EndToEndRecipe, HangingUpMidListingEndsTheDoorAtOnce)
{
    const Recipe& recipe = GetParam();
    BbsDir bbs;
    Session s;
    Launch launch{recipe.Switches};
    launch.HangUp = true;
    WriteDoorDir(bbs, recipe.DropFile, launch);
    recipe.Start(s, bbs, launch);
    if (!s.Skip.empty()) {
        GTEST_SKIP() << s.Skip;
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(s.Caller.IsOpen());
    Door& door = *s.TheDoor;
    if (recipe.Console) {
        ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output()) << door.ErrorOutput();
        s.Caller.Send("y");
        ASSERT_TRUE(ListUntilTheLineIsFull(door, s.Caller))
            << Tail(door.Output()) << door.ErrorOutput();
    } else {
        // No screen tells where the door is: the terminal is filled first,
        // so that the first page waits in the door and the second stops it.
        ASSERT_TRUE(door.WaitForOutput(OnTheLine(QuestionBytes(true), recipe.LineEnd)))
            << Visible(door.Output()) << door.ErrorOutput();
        int tty = Kept(open(door.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(tty, 0);
        ASSERT_GT(FillTerminal(tty), 0u);
        for (const char* key : {"y", "c"}) {
            door.Send(key);
            ASSERT_TRUE(KeysTaken(tty));
            ASSERT_TRUE(door.WaitUntilConsoleHoldsItUp()) << door.ErrorOutput();
        }
        close(tty);
    }

    auto hungUp = Clock::now();
    s.Caller.HangUp();
    DoorResult r = door.Finish();
    double seconds = SecondsSince(hungUp);
    ASSERT_FALSE(r.TimedOut) << "the door went on waiting for room on a dead line";
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(r.Err, s.Error);
    EXPECT_EQ(bbs.Read(kDoorDir + "/tavrix.dat"), kStoredBefore);
    if (!recipe.Console)
        return;
    ASSERT_TRUE(r.Out.ends_with(kCarrierDropped)) << Tail(r.Out);
    const std::string shown = r.Out.substr(0, r.Out.size() - kCarrierDropped.size());
    const std::string whole = HangUpListing();
    EXPECT_EQ(Visible(shown), Visible(whole.substr(0, shown.size())));
    EXPECT_TRUE(shown.ends_with("\r\n"));
    EXPECT_NE(shown.find(TitleBytes(true, "Archive")), std::string::npos);
    EXPECT_LT(shown.size(), whole.size());
}

// The sysop's F2 at the first pager prompt hangs the caller up at once,
// though the BBS holds its copy of the socket; the prompt sees the carrier
// go and ends the door with "Carrier Dropped!" before any more of the
// listing. Nothing is stored.
TEST_P(EndToEndRecipeF2, SysopF2HangsTheCallerUp)
{
    const Recipe& recipe = GetParam();
    BbsDir bbs;
    Session s;
    Launch launch{recipe.Switches};
    launch.Sysop = Console::Pipe;
    launch.FakeTime = kFastClock;
    launch.BbsHoldsTheLine = !recipe.F2NeedsTheLineFree;
    WriteDoorDir(bbs, recipe.DropFile, launch);
    recipe.Start(s, bbs, launch);
    if (!s.Skip.empty()) {
        GTEST_SKIP() << s.Skip;
    }
    ASSERT_FALSE(HasFatalFailure());
    Door& door = *s.TheDoor;
    ASSERT_TRUE(s.Caller.WaitFor(kQuestion, door)) << Visible(s.Caller.Received()) << door.ErrorOutput();
    s.Caller.Send("y");
    ASSERT_TRUE(s.Caller.WaitFor(kPrompt, door)) << Visible(s.Caller.Received());
    door.Send(kF2);
    auto pressed = Clock::now();
    ASSERT_TRUE(s.Caller.WaitForEnd(door)) << "F2 did not hang up";
    double hungUp = SecondsSince(pressed);
    DoorResult r = door.Finish();
    double ended = SecondsSince(pressed);
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(hungUp, 1.0);
    EXPECT_LT(ended, 3.0);
    EXPECT_EQ(r.Err, s.Error);

    const std::string page = FirstPage();
    EXPECT_EQ(Visible(s.Seen()), Visible(s.OnTheWire(OnTheLine(page, recipe.LineEnd))));
    EXPECT_EQ(Visible(Without(r.Out, kStatusCodes)), Visible(page + kCarrierDropped));
    const std::string afterPrompt = r.Out.substr(r.Out.find(kPrompt));
    EXPECT_LT(CountOf(afterPrompt, kStatusCodes), 5) << "the prompt waited for its time limit";
    EXPECT_EQ(bbs.Read(kDoorDir + "/tavrix.dat"), kStoredBefore);
}

// Two nodes of one BBS share the door's directory, and the BBS's
// environment holds TAVRIX_ settings of its own. John Smith on node 1 and
// Mary Jones on node 2 are in the door at the same time, each shown the
// whole listing as the wrapper wires the line; both records are stored side by side in
// the door's tavrix.dat, and none in a node's directory. John then calls on
// node 2, where nothing is new for him.
TEST_P(EndToEndRecipe, NodesShareTheDoorsDates)
{
    const Recipe& recipe = GetParam();
    BbsDir bbs;
    WriteDoorDir(bbs, recipe.DropFile, Launch{});
    auto on = [&](int node, const std::string& first, const std::string& last) {
        Launch launch{recipe.Switches};
        launch.Node = node;
        launch.NodeSwitch = std::to_string(node) + "NODE";
        launch.First = first;
        launch.Last = last;
        launch.Env = BbsSettings(bbs);
        return launch;
    };
    const std::string both = LastScanBytes(2026, 12, 22, "JOHN SMITH") + LastScanBytes(2026, 12, 22, "MARY JONES");
    {
        Session nodes[2];
        recipe.Start(nodes[0], bbs, on(1, "John", "Smith"));
        if (!nodes[0].Skip.empty()) {
            GTEST_SKIP() << nodes[0].Skip;
        }
        ASSERT_FALSE(HasFatalFailure());
        // Node 2 starts once node 1 has let go of the files it locks while it
        // reads them: no waiting lines.
        ASSERT_TRUE(nodes[0].Caller.WaitFor(kQuestion, *nodes[0].TheDoor))
            << Visible(nodes[0].Caller.Received()) << nodes[0].TheDoor->ErrorOutput();
        recipe.Start(nodes[1], bbs, on(2, "Mary", "Jones"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(nodes[1].Caller.WaitFor(kQuestion, *nodes[1].TheDoor))
            << Visible(nodes[1].Caller.Received()) << nodes[1].TheDoor->ErrorOutput();
        for (Session& s : nodes)
            s.Caller.Send("y");
        for (int prompt = 1; prompt <= 2; ++prompt) {
            for (Session& s : nodes) {
                ASSERT_TRUE(s.Caller.WaitFor(kPrompt, *s.TheDoor, prompt)) << Visible(s.Caller.Received());
                s.Caller.Send("c");
            }
        }
        for (Session& s : nodes) {
            DoorResult r = s.TheDoor->Finish();
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(r.Err, s.Error);
            const std::string local = WithTitleOf(WholeRun(), r.Out);
            if (recipe.Console) {
                EXPECT_EQ(Visible(r.Out), Visible(local));
            }
            s.Caller.Drain();
            EXPECT_EQ(Visible(s.Seen()), Visible(s.OnTheWire(OnTheLine(local, recipe.LineEnd))));
        }
    }
    EXPECT_EQ(Visible(bbs.Read(kDoorDir + "/tavrix.dat")), Visible(both));
    EXPECT_FALSE(bbs.Exists(NodeDir(1) + "/tavrix.dat"));
    EXPECT_FALSE(bbs.Exists(NodeDir(2) + "/tavrix.dat"));

    Session again;
    recipe.Start(again, bbs, on(2, "John", "Smith"));
    ASSERT_FALSE(HasFatalFailure());
    Door& door = *again.TheDoor;
    ASSERT_TRUE(again.Caller.WaitFor(kQuestion, door)) << Visible(again.Caller.Received()) << door.ErrorOutput();
    again.Caller.Send("y");
    ASSERT_TRUE(again.Caller.WaitFor(kPrompt, door)) << Visible(again.Caller.Received());
    again.Caller.Send("c");
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::string nothing = WithTitleOf(NothingNew(), r.Out);
    if (recipe.Console) {
        EXPECT_EQ(Visible(r.Out), Visible(nothing));
    }
    again.Caller.Drain();
    EXPECT_EQ(Visible(again.Seen()), Visible(again.OnTheWire(OnTheLine(nothing, recipe.LineEnd))));
    EXPECT_EQ(Visible(bbs.Read(kDoorDir + "/tavrix.dat")), Visible(both));
}

// What the BBS hands a wrapper that could run the door elsewhere or wire
// the line to something else is refused with a line on standard error and
// exit code 2, and the door does not start: a directory that is an empty
// name (the BBS's own) or none; a descriptor or port that is no number,
// and descriptors 0 to 2, the door's console and log; a device that is no
// absolute path, holds a comma, is no character device or no terminal, or
// is the BBS's own terminal by any name.
TEST(EndToEndRecipeArguments, WhatCouldRewireTheLineIsRefused)
{
    BbsDir bbs;
    WriteDoorDir(bbs, "DORINFO1.DEF", Launch{});
    WriteDropFile(bbs, Launch{}, "DORINFO1.DEF", RemoteDorinfo(Launch{}));
    bbs.Write("plain", "");
    if (symlink("/dev/tty", bbs.Path("line").c_str()) != 0)
        throw std::runtime_error(std::string("symlink: ") + std::strerror(errno));
    const std::string dir = std::string(TAVRIX_EXAMPLES) + "/wrappers/";
    const std::string node = NodeDir(1);
    struct Case {
        const char* Script;
        std::vector<std::string> Args;
        std::string Error; // after the script's path
        Console Bbs = Console::DevNull; // the BBS's standard input and output
    };
    std::vector<Case> cases = {
        {"tavrix-door32.sh", {}, "usage: %s DOOR_DIR NODE_DIR [SWITCH...]\n"},
        {"tavrix-door32.sh", {kDoorDir}, "usage: %s DOOR_DIR NODE_DIR [SWITCH...]\n"},
        {"tavrix-door32.sh", {"", node}, "%s: the door's directory is an empty name\n"},
        {"tavrix-door32.sh", {kDoorDir, ""}, "%s: the node's directory is an empty name\n"},
        {"tavrix-stdio.sh", {kDoorDir, ""}, "%s: the node's directory is an empty name\n"},
        {"tavrix-stdio.sh", {"-door 9", node}, "%s: no such directory: -door 9\n"},
        {"tavrix-connect.sh", {kDoorDir, "-node 9", "2323"}, "%s: no such directory: -node 9\n"},
        {"tavrix-listen.sh", {kDoorDir, "plain", "0"}, "%s: no such directory: plain\n"},
        {"tavrix-fd.sh", {kDoorDir, node}, "usage: %s DOOR_DIR NODE_DIR FD [SWITCH...]\n"},
        {"tavrix-fd.sh", {kDoorDir, node, "3,base=0x2E8"}, "%s: the descriptor is no number: 3,base=0x2E8\n"},
        {"tavrix-fd.sh", {kDoorDir, node, "3 FOSSIL"}, "%s: the descriptor is no number: 3 FOSSIL\n"},
        {"tavrix-fd.sh", {kDoorDir, node, ""}, "%s: the descriptor is no number: \n"},
        {"tavrix-fd.sh", {kDoorDir, node, "0"},
         "%s: descriptor 0 is standard input, output or error, not the caller's line\n"},
        {"tavrix-fd.sh", {kDoorDir, node, "1"},
         "%s: descriptor 1 is standard input, output or error, not the caller's line\n"},
        {"tavrix-fd.sh", {kDoorDir, node, "002"},
         "%s: descriptor 2 is standard input, output or error, not the caller's line\n"},
        {"tavrix-fd.sh", {"", node, "3"}, "%s: the door's directory is an empty name\n"},
        {"tavrix-connect.sh", {kDoorDir, node, "2323,utf8"}, "%s: the port is no number: 2323,utf8\n"},
        {"tavrix-connect.sh", {kDoorDir, node, "10.0.0.1:23"}, "%s: the port is no number: 10.0.0.1:23\n"},
        {"tavrix-listen.sh", {kDoorDir, node, "0.0.0.0:2323"}, "%s: the port is no number: 0.0.0.0:2323\n"},
        {"tavrix-listen.sh", {kDoorDir, node, "-1"}, "%s: the port is no number: -1\n"},
        {"tavrix-serial.sh", {kDoorDir, node, "ttyS0"}, "%s: the device is no absolute path: ttyS0\n"},
        {"tavrix-serial.sh", {kDoorDir, node, "/dev/null,telnet"}, "%s: a comma in the device name: /dev/null,telnet\n"},
        {"tavrix-serial.sh", {kDoorDir, node, "tcp:10.0.0.1:23"},
         "%s: the device is no absolute path: tcp:10.0.0.1:23\n"},
        {"tavrix-serial.sh", {kDoorDir, node, bbs.Path("plain")},
         "%s: no such character device: " + bbs.Path("plain") + "\n"},
        {"tavrix-serial.sh", {kDoorDir, node, "/dev/null"}, "%s: the device is no terminal: /dev/null\n"},
        {"tavrix-serial.sh", {kDoorDir, node, "/dev/tty"}, "%s: the device is the BBS's own terminal: /dev/tty\n"},
        {"tavrix-serial.sh", {kDoorDir, node, bbs.Path("line")},
         "%s: the device is the BBS's own terminal: " + bbs.Path("line") + "\n"},
        {"tavrix-serial.sh", {kDoorDir, node, "/proc/self/fd/0"},
         "%s: the device is the BBS's own terminal: /proc/self/fd/0\n", Console::Pty},
        {"tavrix-serial.sh", {kDoorDir, node, "/dev/stdout"},
         "%s: the device is the BBS's own terminal: /dev/stdout\n", Console::Pty},
        {"tavrix-serial.sh", {"", node, "/dev/ttyS0"}, "%s: the door's directory is an empty name\n"},
    };
    // Where the host has a system console.
    struct stat console {};
    if (stat("/dev/console", &console) == 0 && S_ISCHR(console.st_mode))
        cases.push_back(
            {"tavrix-serial.sh", {kDoorDir, node, "/dev/console"}, "%s: the device is the BBS's own terminal: /dev/console\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Script) + " " + (c.Args.empty() ? "" : c.Args.back()));
        Launch launch;
        launch.Sysop = c.Bbs;
        DoorSetup setup = WrapperRun(bbs, c.Script, c.Args, launch);
        DoorResult r = RunDoor(setup);
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(Visible(r.Out), "");
        std::string error = c.Error;
        error.replace(error.find("%s"), 2, dir + c.Script);
        EXPECT_EQ(r.Err, error);
    }
    EXPECT_EQ(bbs.Read(kDoorDir + "/tavrix.dat"), kStoredBefore);
}

// Each wrapper runs the door in the door's directory with the node's
// directory as drive N:, FPATHN:\ and NODE ahead of the BBS's switches, and
// no TAVRIX_ setting of the BBS's environment but those it wires itself. A
// stand-in for tavrix on PATH shows what it was given.
TEST(EndToEndRecipeArguments, TheDoorGetsItsDirectoriesAndNoneOfTheBbsSettings)
{
    BbsDir bbs;
    bbs.Write(kDoorDir + "/.keep", "");
    bbs.Write(NodeDir(1) + "/.keep", "");
    bbs.Write("bin/tavrix", "#!/bin/sh\npwd\nenv | grep '^TAVRIX_' | LC_ALL=C sort\nprintf '%s\\n' \"$@\"\n");
    ASSERT_EQ(chmod(bbs.Path("bin/tavrix").c_str(), 0755), 0);
    int pty = Kept(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(pty, 0);
    ASSERT_EQ(grantpt(pty), 0);
    ASSERT_EQ(unlockpt(pty), 0);
    const std::string line = ptsname(pty);
    char* real = realpath(bbs.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string tree = real;
    free(real);

    Launch launch;
    launch.Switches = {"FOSSIL", "door.cfg"};
    launch.NodeSwitch = "2NODE";
    launch.Env = {{"TAVRIX_COM1", "tcp:10.0.0.1:23"}, {"TAVRIX_COM2", "/dev/ttyS9"}, {"TAVRIX_FOSSIL", "0"},
                  {"TAVRIX_CONSOLE", "none"},         {"TAVRIX_DRIVE_C", "/"},       {"TAVRIX_DRIVE_N", "/"},
                  {"TAVRIX_LOG", bbs.Path("log")},    {"TAVRIX_OTHER_1", "1"}};
    const std::string drive = "TAVRIX_DRIVE_N=" + tree + "/" + NodeDir(1) + "\n";
    struct Case {
        const char* Script;
        std::vector<std::string> Values;
        std::string Settings; // the door's TAVRIX_ environment, sorted
    };
    for (const Case& c : std::vector<Case>{
             {"tavrix-door32.sh", {}, drive},
             {"tavrix-fd.sh", {"03"}, "TAVRIX_COM1=fd:3,telnet\n" + drive},
             {"tavrix-connect.sh", {"2323"}, "TAVRIX_COM1=tcp:127.0.0.1:2323,telnet\n" + drive},
             {"tavrix-listen.sh", {"0"}, "TAVRIX_COM1=listen:0,telnet\n" + drive},
             {"tavrix-serial.sh", {line}, "TAVRIX_COM1=" + line + "\n" + drive},
             {"tavrix-stdio.sh", {}, "TAVRIX_COM1=stdio\nTAVRIX_CONSOLE=none\n" + drive},
         }) {
        SCOPED_TRACE(c.Script);
        DoorResult r = RunDoor(WrapperRun(bbs, c.Script, Dirs(launch, c.Values), launch));
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(r.Out, tree + "/" + kDoorDir + "\n" + c.Settings + "FPATHN:\\\nNODE\nFOSSIL\ndoor.cfg\n2NODE\n");
    }
    close(pty);
}

INSTANTIATE_TEST_SUITE_P(Wrappers, EndToEndRecipe,
                         ::testing::Values(kDoor32, kInheritedSocket, kConnectBack, kStdioDoor, kSerialLine,
                                           kListening),
                         [](const ::testing::TestParamInfo<Recipe>& info) { return info.param.Name; });

// A stdio door has no sysop keys; a door that connects back hangs up only
// its own connection, as on any tcp: line, and the BBS keeps the caller.
INSTANTIATE_TEST_SUITE_P(Wrappers, EndToEndRecipeF2,
                         ::testing::Values(kDoor32, kInheritedSocket, kSerialLine, kListening),
                         [](const ::testing::TestParamInfo<Recipe>& info) { return info.param.Name; });
