// The PC's COM ports: a UART's line opened from TAVRIX_COMn at first use, a
// descriptor a drop file hands over, and the bench wire put in its place.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "line_bench.h"
#include "platform/hw/hostloop.h"

namespace {

using ComPortTest = LineBench;

TEST_F(ComPortTest, BenchWireTakesOverALineTheUartHadOpened)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    setenv("TAVRIX_COM3", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    PcResetForTest();
    unsetenv("TAVRIX_COM3");

    // The first access plugs the socket in: a live line, carrier up.
    EXPECT_EQ(inportb(0x3EE) & 0x80, 0x80);
    ASSERT_EQ(write(fds[1], "s", 1), 1);
    HostRun(0);
    EXPECT_EQ(inportb(0x3ED) & 0x01, 0x01);
    EXPECT_EQ(inportb(0x3E8), 's');

    ComPortAttachForTest(3, &other);
    other.Inject("b");
    EXPECT_EQ(inportb(0x3ED) & 0x01, 0x01) << "the UART hears the bench wire";
    EXPECT_EQ(inportb(0x3E8), 'b');
    outportb(0x3E8, 'o');
    EXPECT_EQ(other.Sent(), "o");
    other.DropCarrier();
    EXPECT_EQ(inportb(0x3EE) & 0x80, 0x00);

    PcResetForTest();
    close(fds[1]);
}

TEST_F(ComPortTest, AUartAtAnyBaseAnswersOnItsEightRegistersOnly)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    setenv("TAVRIX_COM5", ("fd:" + std::to_string(fds[0]) + ",base=0x2A3,irq=5").c_str(), 1);
    PcResetForTest();
    unsetenv("TAVRIX_COM5");

    EXPECT_EQ(inportb(0x2A9) & 0x80, 0x80) << "the first access plugs the line in";
    outportb(0x2AA, 0x5A);
    EXPECT_EQ(inportb(0x2AA), 0x5A);
    outportb(0x2A6, 0x83);
    outport(0x2A3, 0x0180);
    EXPECT_EQ(inportb(0x2A3), 0x80);
    EXPECT_EQ(inportb(0x2A4), 0x01);
    outportb(0x2A6, 0x03);
    outportb(0x2A4, 0x0F);
    EXPECT_EQ(inportb(0x2A4), 0x0F);
    EXPECT_EQ(inportb(0x2A2), 0xFF);
    EXPECT_EQ(inportb(0x2AB), 0xFF);

    ASSERT_EQ(write(fds[1], "k", 1), 1);
    HostRun(0);
    EXPECT_EQ(inportb(0x2A8) & 0x01, 0x01);
    EXPECT_EQ(inportb(0x2A3), 'k');
    outportb(0x2A3, 'o');
    HostFlushAll();
    char sent = 0;
    EXPECT_EQ(read(fds[1], &sent, 1), 1);
    EXPECT_EQ(sent, 'o');

    PcResetForTest();
    close(fds[1]);
}

// The wire COM3 gets from a value of TAVRIX_COM3, and what the host said
// on standard error meanwhile.
struct Wiring {
    Wire* wire;
    std::string error;
};
Wiring WireFor(const std::string& value)
{
    setenv("TAVRIX_COM3", value.c_str(), 1);
    PcResetForTest();
    unsetenv("TAVRIX_COM3");
    testing::internal::CaptureStderr();
    Wire* wire = ComPortWire(3);
    return {wire, testing::internal::GetCapturedStderr()};
}

// A port number outside 1 to 65535 (0 too for listen:, where the kernel
// picks one) is refused as written, never taken modulo 65536, and the port
// has no line; 65535 is used as it is. A name is the resolver's to know.
TEST_F(ComPortTest, PortNumbersOutsideTheRangeAreRefusedAsWritten)
{
    struct Case {
        std::string value;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"listen:99999", "tavrix: COM3: listen:99999: port 99999 is outside 0 to 65535\n"},
        {"listen:65536,telnet", "tavrix: COM3: listen:65536: port 65536 is outside 0 to 65535\n"},
        {"listen:127.0.0.1:-1", "tavrix: COM3: listen:127.0.0.1:-1: port -1 is outside 0 to 65535\n"},
        {"tcp:127.0.0.1:65537", "tavrix: COM3: tcp:127.0.0.1:65537: port 65537 is outside 1 to 65535\n"},
        {"tcp:127.0.0.1:0", "tavrix: COM3: tcp:127.0.0.1:0: port 0 is outside 1 to 65535\n"},
        {"tcp:[::1]:18446744073709551639",
         "tavrix: COM3: tcp:[::1]:18446744073709551639: port 18446744073709551639 is outside 1 to 65535\n"},
        {"tcp:127.0.0.1:0000065536", "tavrix: COM3: tcp:127.0.0.1:0000065536: port 0000065536 is outside 1 to 65535\n"},
        {"tcp:127.0.0.1:65535", "tavrix: COM3: connect(127.0.0.1:65535): Connection refused\n"},
        {"tcp:127.0.0.1:no-such-service",
         "tavrix: COM3: connect(127.0.0.1:no-such-service): Servname not supported for ai_socktype\n"},
    };
    for (const Case& c : cases) {
        Wiring w = WireFor(c.value);
        EXPECT_EQ(w.wire, nullptr) << c.value;
        EXPECT_EQ(w.error, c.error) << c.value;
    }
    PcResetForTest();
}

// An inherited descriptor takes a connected stream socket; a listening, an
// unconnected or a datagram socket is said so and gives no line. A socket
// whose peer has gone already is a line without carrier from the start.
TEST_F(ComPortTest, InheritedSocketsThatCarryNoCaller)
{
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    close(pair[1]);
    struct Case {
        int fd;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {listening, "is a listening socket, not a connection"},
             {unconnected, "is a socket with no connection"},
             {datagram, "is a datagram socket, not a connection"},
         }) {
        std::string value = "fd:" + std::to_string(c.fd);
        Wiring w = WireFor(value);
        EXPECT_EQ(w.wire, nullptr) << value;
        EXPECT_EQ(w.error, "tavrix: COM3: " + value + " " + c.error + "\n");
    }
    Wiring gone = WireFor("fd:" + std::to_string(dup(pair[0])));
    ASSERT_NE(gone.wire, nullptr);
    EXPECT_EQ(gone.error, "");
    EXPECT_FALSE(gone.wire->Carrier()) << "the peer had closed before the door looked";
    PcResetForTest();
    for (int fd : {listening, unconnected, datagram, pair[0]}) close(fd);
}

// What the socket's far side holds once the machine has flushed its wires.
std::string Arrived(int fd)
{
    HostFlushAll();
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
}

// A descriptor handed over for COM3 is its line while TAVRIX_COM3 is unset,
// speaking telnet when asked; the sysop's TAVRIX_COM3 wins, a line opened
// already stays, and a handle that is no open descriptor (any 32-bit value,
// as a drop file holds it) or one that was not open when the machine
// started leaves the port without a line.
TEST_F(ComPortTest, HandedOverDescriptor)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    unsetenv("TAVRIX_COM3");

    for (bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "telnet" : "plain");
        // The wire closes its descriptor at the machine's reset; the BBS's
        // handle is open when the machine starts.
        int handle = dup(pair[0]);
        PcResetForTest();
        ComPortHandOver(3, handle, telnet);
        Wire* wire = ComPortWire(3);
        ASSERT_NE(wire, nullptr);
        EXPECT_TRUE(wire->Carrier());
        wire->Send('o');
        EXPECT_EQ(Arrived(pair[1]), telnet ? "\xff\xfb\x01\xff\xfb\x03o" : "o");
        // Once opened, a second hand-over changes nothing.
        ComPortHandOver(3, 12345, false);
        EXPECT_EQ(ComPortWire(3), wire);
    }

    int closed = dup(pair[0]);
    close(closed);
    struct Case {
        int32_t handle;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {closed, "tavrix: COM3: fd:" + std::to_string(closed) + " is no open descriptor\n"},
             {70000, "tavrix: COM3: fd:70000 is no open descriptor\n"},
             {2147483647, "tavrix: COM3: fd:2147483647 is no open descriptor\n"},
             {-1, "tavrix: COM3: fd:-1 is no open descriptor\n"},
             {0, "tavrix: COM3: fd:0, the drop file's handle, is the door's own standard input, not the caller's "
                 "line: the BBS must write the descriptor it keeps open for the door (a drop file that ends before "
                 "its handle line reads as 0)\n"},
             {1, "tavrix: COM3: fd:1, the drop file's handle, is the door's own standard output, not the caller's "
                 "line: the BBS must write the descriptor it keeps open for the door\n"},
             {2, "tavrix: COM3: fd:2, the drop file's handle, is the door's own standard error, not the caller's "
                 "line: the BBS must write the descriptor it keeps open for the door\n"},
         }) {
        PcResetForTest();
        ComPortHandOver(3, c.handle, true);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ComPortWire(3), nullptr) << c.handle;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    }

    // A descriptor opened after the machine started (as the PC opens its
    // own) was not handed over, though it is a live connection.
    PcResetForTest();
    int late = dup(pair[0]);
    ComPortHandOver(3, late, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ComPortWire(3), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tavrix: COM3: fd:" + std::to_string(late) + " is no open descriptor\n");
    close(late);

    // TAVRIX_COM3 names the line: the hand-over is not taken.
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
    setenv("TAVRIX_COM3", ("fd:" + std::to_string(other[0])).c_str(), 1);
    PcResetForTest();
    ComPortHandOver(3, pair[0], true);
    Wire* wired = ComPortWire(3);
    unsetenv("TAVRIX_COM3");
    ASSERT_NE(wired, nullptr);
    wired->Send('w');
    EXPECT_EQ(Arrived(other[1]), "w");
    EXPECT_EQ(Arrived(pair[1]), "");

    PcResetForTest();
    for (int fd : {pair[0], pair[1], other[1]}) close(fd);
}

}  // namespace
