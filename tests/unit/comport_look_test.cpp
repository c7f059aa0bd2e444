// A sysop's dry run's look at a COM port's line: what stands behind each
// kind of TAVRIX_COMn value and a drop file's hand-over, asked of the host
// with nothing opened and no connection made, and the UART the door's
// driver looks for.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/boot.h"
#include "platform/hw/comports.h"
#include "support/tempdir.h"

namespace {

void ClearWiring()
{
    for (int n = 1; n <= 8; ++n) unsetenv(("TAVRIX_COM" + std::to_string(n)).c_str());
    unsetenv("TAVRIX_CONSOLE");
}

// A TCP socket on 127.0.0.1 at a port the kernel picked, listening.
int ListeningSocket(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 1);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

TEST(ComPortLook, EachKindOfLine)
{
    std::string file = testsupport::TempDirTemplate("tavrix-look-");
    ASSERT_NE(mkdtemp(file.data()), nullptr);
    const std::string dir = file;
    file += "/ttyFILE";
    std::ofstream(file) << "x";
    int busyPort = 0;
    const int listening = ListeningSocket(busyPort);
    const std::string busy = std::to_string(busyPort);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string socketFd = std::to_string(pair[0]);
    const std::string pipeFd = std::to_string(pipeFds[0]);
    const std::string terminalFd = std::to_string(slave);
    const std::string slavePath = ttyname(slave);
    const std::string listeningFd = std::to_string(listening);
    const std::string kinds = "a device path (/dev/ttyUSB0), tcp:HOST:PORT, listen:[HOST:]PORT, fd:N or stdio";
    const std::string correct = "correct TAVRIX_COM1: the path of the caller's serial device (/dev/ttyS0, "
                                "/dev/ttyUSB0), or another kind of line (tcp:HOST:PORT, listen:[HOST:]PORT, fd:N, "
                                "stdio), then its options";
    const std::string keepOpen = "the BBS must keep descriptor 999 open for the door it starts; a check run by hand "
                                 "cannot see the BBS's descriptors, so run it as the BBS runs the door, or wire "
                                 "TAVRIX_COM1 to the caller's line";
    const std::string handOverALine = "the BBS must hand over the caller's line: a connected stream socket or a terminal";

    struct Case {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Env;
        std::function<void()> HandOver;  // after the power-on, as a drop file's reader does
        int Port;
        int Base;
        bool Usable;
        std::string Found;
        std::string Change;
    };
    auto com1 = [](const std::string& value) { return std::vector<std::pair<std::string, std::string>>{{"TAVRIX_COM1", value}}; };
    const std::vector<Case> cases = {
        {"a device that is not there", com1("/dev/ttyNOPE"), nullptr, 1, -1, false,
         "/dev/ttyNOPE: No such file or directory", correct},
        {"a terminal", com1(slavePath + ",utf8"), nullptr, 1, -1, true,
         slavePath + ", a character device the door's user may read and write (not opened here)", ""},
        {"a character device that is no terminal", com1("/dev/null"), nullptr, 1, -1, false,
         "/dev/null is a character device of the kernel's mem class, not a terminal: the door would refuse it as "
         "the caller's line",
         correct},
        {"a regular file", com1(file), nullptr, 1, -1, false, file + " is a regular file, not a serial device",
         correct},
        {"a directory", com1(dir), nullptr, 1, -1, false, dir + " is a directory, not a serial device", correct},
        {"a kind mistyped", com1("lisen:2323"), nullptr, 1, -1, false,
         "\"lisen:2323\" is none of the kinds of line: " + kinds, correct},
        {"a descriptor that is no number", com1("fd:three"), nullptr, 1, -1, false,
         "\"fd:three\" is none of the kinds of line: " + kinds, correct},
        {"tcp: without a port", com1("tcp:nowhere"), nullptr, 1, -1, false,
         "\"tcp:nowhere\" is none of the kinds of line: " + kinds, correct},
        {"listen: on a port the system picks", com1("listen:0,telnet"), nullptr, 1, -1, true,
         "127.0.0.1:0 is free to listen on (bound and let go)", ""},
        {"listen: on a port that is taken", com1("listen:" + busy), nullptr, 1, -1, false,
         "cannot listen on 127.0.0.1:" + busy + ": Address already in use",
         "end what holds 127.0.0.1:" + busy + ", or give TAVRIX_COM1 another address or port"},
        {"listen: past 65535", com1("listen:99999"), nullptr, 1, -1, false,
         "listen:99999: port 99999 is outside 0 to 65535",
         "a port from 0 to 65535 in TAVRIX_COM1 (0: one the system picks)"},
        {"tcp: on port 0", com1("tcp:127.0.0.1:0"), nullptr, 1, -1, false,
         "tcp:127.0.0.1:0: port 0 is outside 1 to 65535", "a port from 1 to 65535 in TAVRIX_COM1"},
        {"tcp: to a service no one knows", com1("tcp:127.0.0.1:no-such-service"), nullptr, 1, -1, false,
         "127.0.0.1:no-such-service does not resolve: Servname not supported for ai_socktype",
         "a host and port in TAVRIX_COM1 that this machine's resolver knows"},
        {"tcp: to a listener", com1("tcp:[::1]:" + busy), nullptr, 1, -1, true,
         "[::1]:" + busy + " resolves; a run connects there (not tried here)", ""},
        {"a connected socket", com1("fd:" + socketFd), nullptr, 1, -1, true,
         "descriptor " + socketFd + ", a connected stream socket, open in this process", ""},
        {"a terminal", com1("fd:" + terminalFd), nullptr, 1, -1, true,
         "descriptor " + terminalFd + ", a terminal, open in this process", ""},
        {"a listening socket", com1("fd:" + listeningFd), nullptr, 1, -1, false,
         "descriptor " + listeningFd + " is a listening socket, not a connection", handOverALine},
        {"a pipe", com1("fd:" + pipeFd), nullptr, 1, -1, false,
         "descriptor " + pipeFd + " is a pipe, not a socket or a terminal", handOverALine},
        {"a descriptor not open here", com1("fd:999"), nullptr, 1, -1, false,
         "descriptor 999 is not open in this process", keepOpen},
        {"the console's own", com1("fd:0"), nullptr, 1, -1, false,
         "descriptor 0 is the console's: the console and the caller cannot share it",
         "the descriptor of the caller's line, or TAVRIX_CONSOLE=none for a door whose caller is on descriptors 0 "
         "and 1"},
        {"a hand-over", {}, [=] { ComPortHandOver(1, pair[0], true); }, 1, -1, true,
         "descriptor " + socketFd + ", the drop file's handle, a connected stream socket, open in this process", ""},
        {"a hand-over of descriptor 2", {{"TAVRIX_CONSOLE", "none"}}, [] { ComPortHandOver(1, 2, false); }, 1, -1,
         false, "descriptor 2, the drop file's handle, is the door's own standard error, not the caller's line",
         "have the BBS write the descriptor it keeps open for the caller's line (3 or above)"},
        {"a hand-over of -1", {}, [] { ComPortHandOver(1, -1, false); }, 1, -1, false,
         "-1, the drop file's handle, is no descriptor",
         "have the BBS write the descriptor it keeps open for the caller's line"},
        {"stdio beside the console", com1("stdio"), nullptr, 1, -1, false,
         "stdio needs TAVRIX_CONSOLE=none: the console and the caller cannot share descriptors 0 and 1",
         "TAVRIX_CONSOLE=none, for a door whose caller is on descriptors 0 and 1 (the BBS's terminal), or wire "
         "TAVRIX_COM1 to the caller's line"},
        {"stdio with no console", {{"TAVRIX_COM1", "stdio"}, {"TAVRIX_CONSOLE", "none"}}, nullptr, 1, -1, true,
         "descriptors 0 and 1, the caller's terminal (no local console)", ""},
        {"COM0", {}, nullptr, 0, -1, false, "COM0 is no port of this PC, which has COM1 to COM8",
         "a caller's port from 1 to 8"},
        {"COM9", {}, nullptr, 9, 0x3F8, false, "COM9 is no port of this PC, which has COM1 to COM8",
         "a caller's port from 1 to 8"},
        {"the UART at the driver's address", com1("listen:0"), nullptr, 1, 0x3F8, true,
         "127.0.0.1:0 is free to listen on (bound and let go)", ""},
        {"another port's UART at the driver's address", {{"TAVRIX_COM2", "listen:0"}, {"TAVRIX_COM5", "fd:999"}},
         nullptr, 5, 0x2F8, true, "the UART at 0x2F8 is COM2's: 127.0.0.1:0 is free to listen on (bound and let go)",
         ""},
        {"a UART moved by base=", com1("listen:0,base=0x2E8"), nullptr, 1, 0x3F8, false,
         "no UART answers at 0x3F8, where the door's UART driver looks for COM1; TAVRIX_COM1 puts its UART at 0x2E8",
         "give COM1's record in port.dat the base $2E8 and IRQ 4, or take base= off TAVRIX_COM1"},
        {"a card port.dat describes and the wiring does not", com1("listen:0"), nullptr, 1, 0x2A0, false,
         "no UART answers at 0x2A0, where the door's UART driver looks for COM1; its UART is at the usual 0x3F8",
         "give COM1's record in port.dat the base $3F8 and IRQ 4, or add ,base=0x2A0 to TAVRIX_COM1 for the card "
         "port.dat describes"},
        {"a port with no UART of its own", {{"TAVRIX_COM6", "listen:0"}}, nullptr, 6, 0x2A0, false,
         "no UART answers at 0x2A0, where the door's UART driver looks for COM6",
         "COM6 has no UART unless TAVRIX_COM6 gives it one: add ,base=0x2A0 and its ,irq= for the card port.dat "
         "describes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearWiring();
        for (const auto& [name, value] : c.Env) setenv(name.c_str(), value.c_str(), 1);
        testing::internal::CaptureStderr();
        PcResetForTest();
        testing::internal::GetCapturedStderr();
        ComPortsNameTable("port.dat");
        if (c.HandOver) c.HandOver();
        ComPortVerdict v = ComPortLook(c.Port, c.Base);
        EXPECT_EQ(v.Usable, c.Usable);
        EXPECT_EQ(v.Found, c.Found);
        EXPECT_EQ(v.Change, c.Change);
        EXPECT_FALSE(ComPortsInUse()) << "a line was opened";
    }
    // The look bound nothing it kept, and took nothing from the listener.
    int again = 0;
    int other = ListeningSocket(again);
    EXPECT_GT(again, 0);
    close(other);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    fcntl(listening, F_SETFL, O_NONBLOCK);
    EXPECT_LT(accept(listening, reinterpret_cast<sockaddr*>(&peer), &len), 0) << "the look connected to it";
    char byte = 0;
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    EXPECT_LT(read(pair[1], &byte, 1), 0) << "the look sent on the handed-over line";

    ClearWiring();
    PcResetForTest();
    for (int fd : {listening, pair[0], pair[1], pipeFds[0], pipeFds[1], master, slave}) close(fd);
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

// Only stdio beside a local console is refused at the power-on, on the
// port that has it.
TEST(ComPortLook, RefusedAtThePowerOn)
{
    ClearWiring();
    setenv("TAVRIX_COM3", "stdio", 1);
    testing::internal::CaptureStderr();
    PcResetForTest();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tavrix: COM3: stdio needs TAVRIX_CONSOLE=none"), std::string::npos) << said;
    for (int n = 0; n <= 9; ++n) EXPECT_EQ(ComPortRefused(n), n == 3) << n;
    setenv("TAVRIX_CONSOLE", "none", 1);
    PcResetForTest();
    EXPECT_FALSE(ComPortRefused(3));
    ClearWiring();
    PcResetForTest();
}

}  // namespace
