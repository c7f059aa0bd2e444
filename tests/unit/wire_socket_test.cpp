// A socket wire on one end of a socket pair, the test holding the other end
// as the caller: blocks sent as the caller sees them, the FOSSIL status
// following what the machine's poll brought between two sends, the receive
// side's fixed size, telnet answers within the output's room, the connect
// inside the machine's wait, and keepalive on the connections the door makes.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "line_bench.h"
#include "platform/hw/ansifilter.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/telnet.h"
#include "platform/hw/uart8250.h"
#include "platform/hw/wire_socket.h"

namespace {

using namespace std::string_literals;

// A TCP listener on 127.0.0.1 at a port the kernel picked.
struct TcpListener {
    int fd = -1;
    int port = 0;
    explicit TcpListener(int backlog = 4)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, backlog), 0);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TcpListener() { close(fd); }
};

// A non-blocking connect to 127.0.0.1:port; true when it completed.
bool ConnectNow(int fd, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 200) == 1;
}

// A listener whose queue is full: the clients it keeps are connected but
// never taken, and a further connect stays pending.
struct FullListener {
    TcpListener listener{0};
    std::vector<int> clients;
    FullListener()
    {
        for (int i = 0; i < 8; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            clients.push_back(fd);
            if (!ConnectNow(fd, listener.port)) return;
        }
        ADD_FAILURE() << "the listen queue never filled";
    }
    ~FullListener()
    {
        for (int fd : clients) close(fd);
    }
};

// The descriptors this process has open.
int OpenDescriptors()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

class SocketWireTest : public LineBench {
protected:
    void SetUp() override
    {
        LineBench::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }

    void TearDown() override
    {
        if (fds[1] >= 0) close(fds[1]);
        LineBench::TearDown();
    }

    // The door's end of a socket as COM3's line, stacked as the wiring
    // stacks it for a code page 437 terminal: telnet when asked, and
    // ANSI.SYS's sequences only, unless every one passes.
    static std::unique_ptr<FdWire> Line(int fd, bool telnet, bool raw = false)
    {
        std::unique_ptr<FdWire> w = AdoptSocketWire(fd, "COM3");
        if (!w) return w;
        if (telnet) w->Stack(std::make_unique<TelnetFilter>());
        if (!raw)
            w->Stack(std::make_unique<AnsiLineFilter>(AnsiFilter::Terminal::Cp437, AnsiFilter::Sequences::AnsiSys));
        return w;
    }

    // Everything the caller can read now.
    std::string Caller()
    {
        std::string got;
        char buf[8192];
        ssize_t n;
        while ((n = read(fds[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }

    // Fills the socket from the door's end while the caller reads nothing;
    // the bytes it took.
    size_t FillSocket()
    {
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string fill(4096, 'f');
        size_t filled = 0;
        ssize_t n;
        while ((n = write(fds[0], fill.data(), fill.size())) > 0) filled += static_cast<size_t>(n);
        return filled;
    }

    // The caller's end on a TCP connection over the loopback instead of
    // the socket pair: fds[0] the door's end, fds[1] the caller's.
    void UseTcp()
    {
        close(fds[0]);
        close(fds[1]);
        TcpListener l;
        fds[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(l.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fds[1], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        fds[0] = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(fds[0], 0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }

    // Bytes the door's end of the socket holds that no one has read.
    int Unread()
    {
        int n = -1;
        ioctl(fds[0], FIONREAD, &n);
        return n;
    }

    // The caller sends all of bytes, the machine reading meanwhile.
    void CallerSends(const std::string& bytes)
    {
        size_t done = 0;
        for (int rounds = 0; done < bytes.size() && rounds < 100000; ++rounds) {
            ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            HostRun(0);
        }
        EXPECT_EQ(done, bytes.size()) << "the wire stopped taking the caller's bytes";
    }

    int fds[2] = {-1, -1};
};

TEST_F(SocketWireTest, BlockGoesOutAsByteWiseSendsWould)
{
    // 0xFF on both sides of the 4 KiB the wire holds before it writes.
    std::string block(5000, 'a');
    for (size_t i : {0u, 4088u, 4089u, 4999u}) block[i] = '\xff';
    std::string encoded;
    for (char c : block) encoded += c == '\xff' ? std::string(2, c) : std::string(1, c);

    for (bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "telnet" : "plain");
        int fd = dup(fds[0]);
        std::unique_ptr<FdWire> w = Line(fd, telnet);
        ASSERT_NE(w, nullptr);
        uint32_t before = w->Changes();
        EXPECT_EQ(w->SendSome(reinterpret_cast<const uint8_t*>(block.data()), block.size()), block.size());
        EXPECT_NE(w->Changes(), before);
        // The six bytes of the telnet offer go first, and the 0xFF at 4088
        // is the byte that fills the buffer, doubled.
        std::string early = Caller();
        EXPECT_EQ(early.size(), telnet ? 4097u : 4096u) << "one write when the buffer filled";
        w->Flush();
        std::string offer = telnet ? "\xff\xfb\x01\xff\xfb\x03" : "";
        EXPECT_EQ(early + Caller(), offer + (telnet ? encoded : block));
        EXPECT_TRUE(w->State().allSent);
        w->Close();
    }
    close(fds[0]);
}

// The door's bytes reach the caller's code page 437 terminal with the ESC
// of every sequence ANSI.SYS does not know as '?', and every byte with
// ,raw; alike whether they are sent a byte at a time or in one block, with
// sequences across the 4 KiB the wire holds before it writes, and under
// telnet's 0xFF doubling.
TEST_F(SocketWireTest, OnlyAnsiSysSequencesReachTheCaller)
{
    struct Piece {
        std::string sent, shown;
    };
    std::vector<Piece> pieces = {{"\x1b[1;36m", "\x1b[1;36m"}, {std::string(4085, 'a'), std::string(4085, 'a')},
                                 {"\x1b]52;c;aGk=\a", "?]52;c;aGk=\a"}, {"\xff\x9b" "6n", "\xff\x9b" "6n"},
                                 {"\x1bP$qm\x1b\\", "?P$qm?\\"}, {"\x1b[5i\x1b[6n", "?[5i?[6n"},
                                 {"\x1b[0m\0\r\n"s, "\x1b[0m\0\r\n"s}, {"\x1b", "?"}};
    std::string block;
    std::string filtered;
    for (const Piece& p : pieces) {
        block += p.sent;
        filtered += p.shown;
    }
    auto doubled = [](const std::string& bytes) {
        std::string out;
        for (char c : bytes) out += c == '\xff' ? std::string(2, c) : std::string(1, c);
        return out;
    };
    for (bool raw : {false, true}) {
        for (bool telnet : {false, true}) {
            for (bool bytewise : {false, true}) {
                SCOPED_TRACE(std::string(raw ? "raw, " : "") + (telnet ? "telnet, " : "") +
                             (bytewise ? "a byte at a time" : "one block"));
                std::unique_ptr<FdWire> w = Line(dup(fds[0]), telnet, raw);
                ASSERT_NE(w, nullptr);
                std::string got;
                if (bytewise) {
                    for (char c : block) {
                        ASSERT_TRUE(w->CanSend());
                        w->Send(static_cast<uint8_t>(c));
                        got += Caller();
                    }
                } else {
                    EXPECT_EQ(w->SendSome(reinterpret_cast<const uint8_t*>(block.data()), block.size()), block.size());
                }
                w->Close();
                got += Caller();
                std::string expected = raw ? block : filtered;
                if (telnet) expected = "\xff\xfb\x01\xff\xfb\x03" + doubled(expected);
                EXPECT_TRUE(got == expected) << "got " << got.size() << " bytes of " << expected.size();
            }
        }
    }
    close(fds[0]);
}

TEST_F(SocketWireTest, AWireWhoseCallerHungUpLosesWhatItIsSent)
{
    std::unique_ptr<FdWire> w = Line(dup(fds[0]), false);
    ASSERT_NE(w, nullptr);
    close(fds[1]);
    fds[1] = -1;
    HostRun(0);
    ASSERT_FALSE(w->Carrier());
    uint32_t before = w->Changes();
    for (uint8_t byte : {'l', 'o', 's', 't'}) {
        ASSERT_TRUE(w->CanSend());
        w->Send(byte);
    }
    EXPECT_TRUE(w->State().allSent) << "nothing waits for a caller who is gone";
    EXPECT_EQ(w->Changes(), before);
    w->Close();
    close(fds[0]);
}

TEST_F(SocketWireTest, UartSeesATelnetReplyFillTheWire)
{
    // The caller reads nothing until the end, so the socket is full and the
    // wire keeps all it is given.
    size_t filled = FillSocket();
    std::unique_ptr<FdWire> w = Line(dup(fds[0]), true);
    ASSERT_NE(w, nullptr);
    Uart8250 uart(4, 30);
    uart.Attach(w.get());

    // Six bytes of telnet offer and 4,089 sent: one short of full.
    for (int i = 0; i < 4089; ++i) uart.Write(0, 'a');
    EXPECT_EQ(uart.Read(5), 0x60);
    ASSERT_EQ(write(fds[1], "\xff\xfd\x18", 3), 3);
    HostRun(0);
    uart.Write(0, 'b');
    EXPECT_EQ(uart.Read(5), 0x00) << "the refusal filled the wire: THR holds the byte";

    std::string got = Caller();
    HostRun(0);
    w->Flush();
    got += Caller();
    EXPECT_EQ(uart.Read(5), 0x60);
    ASSERT_EQ(got.size(), filled + 6 + 4089 + 3 + 1);
    EXPECT_EQ(got.substr(filled), "\xff\xfb\x01\xff\xfb\x03" + std::string(4089, 'a') + "\xff\xfc\x18" + "b");
    uart.Attach(nullptr);
    w->Close();
    close(fds[0]);
}

TEST_F(SocketWireTest, UartSeesItsOwnByteFillTheWire)
{
    size_t filled = FillSocket();
    std::unique_ptr<FdWire> w = Line(dup(fds[0]), false);
    ASSERT_NE(w, nullptr);
    Uart8250 uart(4, 30);
    uart.Attach(w.get());

    for (int i = 0; i < 4095; ++i) uart.Write(0, 'a');
    EXPECT_EQ(uart.Read(6) & 0x10, 0x10) << "one short of full: CTS up";
    uart.Write(0, 'b');
    EXPECT_EQ(uart.Read(6) & 0x10, 0x00) << "the byte filled the wire: CTS fell";
    uart.Write(0, 'c');
    EXPECT_EQ(uart.Read(5), 0x00) << "THR holds the byte";

    std::string got = Caller();
    w->Flush();
    got += Caller();
    EXPECT_EQ(uart.Read(5), 0x60) << "the room that came back took the held byte";
    w->Flush();
    got += Caller();
    EXPECT_EQ(got.substr(filled), std::string(4095, 'a') + "bc");
    uart.Attach(nullptr);
    w->Close();
    close(fds[0]);
}

// What the kernel holds for the caller counts against the line's room: a
// TCP caller who reads nothing leaves the wire without room (CTS low) once
// more than 16 KiB wait unacknowledged, however little the wire's own
// output holds, and the machine's timer finds the room again once he reads,
// the bytes arriving whole and in order.
TEST_F(SocketWireTest, KernelQueuePastSixteenKiBLeavesNoRoom)
{
    UseTcp();
    std::unique_ptr<FdWire> w = Line(dup(fds[0]), false);
    ASSERT_NE(w, nullptr);
    Uart8250 uart(4, 30);
    uart.Attach(w.get());
    auto queued = [&] {
        int n = -1;
        ioctl(fds[0], SIOCOUTQ, &n);
        return n;
    };

    // Bytes through THR until it stays full: the last one waits there.
    std::string sent;
    while (sent.size() < (8u << 20) && (uart.Read(5) & 0x20)) {
        char byte = static_cast<char>('a' + sent.size() % 26);
        uart.Write(0, static_cast<uint8_t>(byte));
        sent += byte;
        if (sent.size() % 1000 == 0) HostRun(0);
    }
    EXPECT_LT(sent.size(), 1u << 20) << "the kernel took everything";
    EXPECT_GT(queued(), 16384);
    EXPECT_LE(queued(), 16384 + 2 * 4096 + 2);
    EXPECT_FALSE(w->CanSend());
    EXPECT_EQ(uart.Read(6) & 0x10, 0x00) << "CTS low";
    // A second of the machine's time: the caller still reads nothing.
    for (int i = 0; i < 10; ++i) HostRun(100);
    EXPECT_FALSE(w->CanSend());
    EXPECT_EQ(uart.Read(5) & 0x20, 0x00) << "THR still holds its byte";

    std::string got;
    for (int round = 0; round < 2000 && !((uart.Read(5) & 0x20) && got.size() == sent.size()); ++round) {
        got += Caller();
        pollfd p{fds[1], POLLIN, 0};
        poll(&p, 1, 10);
        HostRun(100);
        // As the machine's flushes would, for a wire behind no COM port.
        w->Flush();
    }
    EXPECT_TRUE(w->CanSend());
    EXPECT_EQ(uart.Read(6) & 0x10, 0x10) << "CTS up again";
    EXPECT_EQ(uart.Read(5) & 0x20, 0x20) << "THR's byte went";
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes came out of order";
    uart.Attach(nullptr);
    w->Close();
    close(fds[0]);
}

TEST_F(SocketWireTest, FossilSendStatusFollowsWhatThePollBrought)
{
    setenv("TAVRIX_COM3", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    PcResetForTest();
    unsetenv("TAVRIX_COM3");
    FossilPort = 2;

    FossilSend('a');
    FossilSend('b');
    EXPECT_EQ(FossilStatusWord, 0x2088);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    HostRun(0);
    FossilSend('c');
    EXPECT_EQ(FossilStatusWord, 0x2188) << "a key waits";
    HostFlushAll();
    EXPECT_EQ(Caller(), "abc") << "what the driver held goes out where the machine flushes its wires";

    close(fds[1]);
    fds[1] = -1;
    HostRun(0);
    FossilSend('d');
    EXPECT_EQ(FossilStatusWord, 0x6108) << "the caller hung up; the key still waits";
}

// The receive side holds 4 KiB: past that the wire leaves the socket
// unread, so the caller's bytes wait in the host; it reads again once the
// door has taken half, and every byte reaches the door in order.
TEST_F(SocketWireTest, ReceiveSideStopsReadingWhenFullAndResumes)
{
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "socket pair");
        if (tcp) UseTcp();
        std::unique_ptr<FdWire> w = Line(dup(fds[0]), false);
        ASSERT_NE(w, nullptr);
        std::string sent;
        for (int i = 0; i < 20000; ++i) sent += static_cast<char>('a' + i % 23);
        ASSERT_EQ(write(fds[1], sent.data(), sent.size()), 20000);
        for (int i = 0; i < 5; ++i) HostRun(0);

        std::string got;
        for (int i = 0; i < 2047; ++i) got += static_cast<char>(w->Take());
        for (int i = 0; i < 5; ++i) HostRun(0);
        EXPECT_EQ(Unread(), 20000 - 4096) << "full: the socket is not read";
        got += static_cast<char>(w->Take());
        for (int i = 0; i < 5; ++i) HostRun(0);
        EXPECT_EQ(Unread(), 20000 - 4096 - 2048) << "half taken: the wire read up to full again";

        while (got.size() < sent.size()) {
            while (w->HasInput()) got += static_cast<char>(w->Take());
            if (!HostRun(0) && !w->HasInput()) break;
        }
        EXPECT_EQ(got, sent);
        EXPECT_TRUE(w->Carrier());
        w->Close();
    }
    close(fds[0]);
}

// A caller who hangs up while the door has not taken what he sent: the wire
// is full and reads nothing, and the carrier drops all the same; the bytes
// it holds still wait.
TEST_F(SocketWireTest, CarrierDropsWhileTheReceiveSideIsFull)
{
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "socket pair");
        if (tcp) UseTcp();
        std::unique_ptr<FdWire> w = Line(dup(fds[0]), false);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(write(fds[1], std::string(10000, 'x').data(), 10000), 10000);
        for (int i = 0; i < 5; ++i) HostRun(0);
        ASSERT_TRUE(w->Carrier());
        close(fds[1]);
        fds[1] = -1;
        HostRun(0);
        EXPECT_FALSE(w->Carrier());
        EXPECT_TRUE(w->HasInput());
        w->Close();
        fds[1] = socket(AF_UNIX, SOCK_STREAM, 0);
    }
    close(fds[0]);
}

// A caller's stream of the same request for an option the door refuses is
// refused once, however long it goes on, and the keys between get through.
TEST_F(SocketWireTest, RepeatedTelnetRequestIsRefusedOnce)
{
    std::unique_ptr<FdWire> w = Line(dup(fds[0]), true);
    ASSERT_NE(w, nullptr);
    std::string flood;
    for (int i = 0; i < 100000; ++i) flood += "\xff\xfd\x63";
    std::string keys;
    for (const std::string& part : {flood, std::string("k"), flood}) {
        CallerSends(part);
        for (int i = 0; i < 5; ++i) HostRun(0);
        while (w->HasInput()) keys += static_cast<char>(w->Take());
    }
    w->Flush();
    EXPECT_EQ(Caller(), "\xff\xfb\x01\xff\xfb\x03\xff\xfc\x63");
    EXPECT_EQ(keys, "k");
    w->Close();
    close(fds[0]);
}

// With the output full and the caller reading nothing, the answers a
// caller's requests call for take no room past the output's: they wait, each
// side of an option once, and go out when room comes back, before the
// door's next bytes.
TEST_F(SocketWireTest, TelnetAnswersWaitForRoomInTheOutput)
{
    size_t filled = FillSocket();
    std::unique_ptr<FdWire> w = Line(dup(fds[0]), true);
    ASSERT_NE(w, nullptr);
    Uart8250 uart(4, 30);
    uart.Attach(w.get());
    for (int i = 0; i < 4090; ++i) uart.Write(0, 'a');
    EXPECT_EQ(uart.Read(6) & 0x10, 0x00) << "the output is full: CTS low";

    // Refusals of two options and toggles of ECHO, a thousand times over.
    std::string asks;
    for (int i = 0; i < 1000; ++i) asks += "\xff\xfd\x18\xff\xfe\x01\xff\xfd\x01\xff\xfb\x1f";
    ASSERT_EQ(write(fds[1], asks.data(), asks.size()), static_cast<ssize_t>(asks.size()));
    for (int i = 0; i < 5; ++i) HostRun(0);
    EXPECT_EQ(uart.Read(6) & 0x10, 0x00);
    EXPECT_FALSE(w->State().allSent);

    std::string got = Caller();
    w->Flush();
    got += Caller();
    uart.Write(0, 'b');
    w->Flush();
    got += Caller();
    EXPECT_EQ(got.substr(filled), "\xff\xfb\x01\xff\xfb\x03" + std::string(4090, 'a') +
                                      "\xff\xfc\x18\xff\xfb\x01\xff\xfe\x1f" + "b");
    uart.Attach(nullptr);
    w->Close();
    close(fds[0]);
}

// A connect that the far end neither takes nor refuses (its listen queue is
// full) gives up at 30 s on the machine's clock, with the address named; a
// stop while it waits ends the door at once. Either way the socket is gone.
TEST_F(SocketWireTest, ConnectGivesUpAfterThirtySecondsAndHonoursAStop)
{
    FullListener full;
    const std::string port = std::to_string(full.listener.port);
    int before = OpenDescriptors();
    int64_t start = PcClockMs();
    testing::internal::CaptureStderr();
    std::unique_ptr<Wire> w = ConnectSocketWire("127.0.0.1", port, "COM1");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(err, "tavrix: COM1: connect(127.0.0.1:" + port + "): timed out\n");
    EXPECT_EQ(PcClockMs() - start, 30000);
    EXPECT_EQ(OpenDescriptors(), before);

    Guard(5000);
    start = PcClockMs();
    EXPECT_EQ(HaltCode([&] { ConnectSocketWire("127.0.0.1", port, "COM1"); }), 0);
    EXPECT_EQ(PcClockMs() - start, 5000) << "the stop ended the wait where it came";
    EXPECT_EQ(OpenDescriptors(), before);
    close(fds[0]);
}

// The connections the door makes or takes itself probe a silent peer, so
// that one that vanished is carrier loss within two minutes; a socket the
// BBS handed over keeps its own options.
TEST_F(SocketWireTest, KeepaliveOnTheDoorsOwnConnectionsOnly)
{
    TcpListener l;
    std::unique_ptr<Wire> made = ConnectSocketWire("127.0.0.1", std::to_string(l.port), "COM1");
    ASSERT_NE(made, nullptr);
    int taken = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(taken, 0);
    // The door's end is the descriptor whose local port is the peer's of
    // the connection taken.
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    getpeername(taken, reinterpret_cast<sockaddr*>(&peer), &len);
    int door = -1;
    for (int fd = 3; fd < 1024 && door < 0; ++fd) {
        sockaddr_in local{};
        socklen_t n = sizeof local;
        if (fd != taken && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) == 0 &&
            local.sin_family == AF_INET && local.sin_port == peer.sin_port)
            door = fd;
    }
    ASSERT_GE(door, 0);
    auto option = [](int fd, int level, int name) {
        int v = -1;
        socklen_t n = sizeof v;
        getsockopt(fd, level, name, &v, &n);
        return v;
    };
    EXPECT_EQ(option(door, SOL_SOCKET, SO_KEEPALIVE), 1);
    int idle = option(door, IPPROTO_TCP, TCP_KEEPIDLE);
    int interval = option(door, IPPROTO_TCP, TCP_KEEPINTVL);
    int probes = option(door, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_LE(idle + interval * probes, 120) << idle << " + " << interval << " x " << probes;
    made->Close();

    EXPECT_EQ(option(taken, SOL_SOCKET, SO_KEEPALIVE), 0);
    std::unique_ptr<Wire> adopted = AdoptSocketWire(dup(taken), "COM1");
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(option(taken, SOL_SOCKET, SO_KEEPALIVE), 0) << "the BBS's socket as the BBS set it";
    adopted->Close();
    close(taken);
    close(fds[0]);
}

}  // namespace
