// The lines a COM port opens are put back as they were found on every way
// out: a terminal's settings and the open file's flags, by the host's
// restores as a signal or a crash runs them, exactly once.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "line_bench.h"
#include "platform/hw/signals.h"
#include "platform/hw/wire_device.h"
#include "platform/hw/wire_socket.h"

namespace {

class LineRestoreTest : public LineBench {
protected:
    void SetUp() override
    {
        LineBench::SetUp();
        ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
        termios mode{};
        tcgetattr(slave, &mode);
        cfsetispeed(&mode, B9600);
        cfsetospeed(&mode, B9600);
        tcsetattr(slave, TCSANOW, &mode);
        tcgetattr(slave, &found);
    }

    void TearDown() override
    {
        close(master);
        close(slave);
        LineBench::TearDown();
    }

    termios Now() const
    {
        termios mode{};
        tcgetattr(slave, &mode);
        return mode;
    }

    static bool Same(const termios& a, const termios& b)
    {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
               cfgetospeed(&a) == cfgetospeed(&b);
    }

    int master = -1;
    int slave = -1;
    char path[64] = {};
    termios found{};
};

TEST_F(LineRestoreTest, TerminalOpenedByPathPutBackByTheRestores)
{
    std::unique_ptr<Wire> w = OpenDeviceWire(path, "COM1");
    ASSERT_NE(w, nullptr);
    w->SetSpeed(2400);
    EXPECT_EQ(Now().c_lflag & ICANON, 0u) << "raw while the door has it";
    termios raw = Now();
    EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400));

    HostRunRestores();
    EXPECT_TRUE(Same(Now(), found));

    // Put back once: the close that follows leaves the terminal as it is.
    termios other = found;
    cfmakeraw(&other);
    tcsetattr(slave, TCSANOW, &other);
    w->Close();
    EXPECT_TRUE(Same(Now(), other));
    PcRearmRestores();
}

TEST_F(LineRestoreTest, InheritedTerminalGetsItsSettingsAndFlagsBack)
{
    int flags = fcntl(slave, F_GETFL);
    ASSERT_EQ(flags & O_NONBLOCK, 0);
    std::unique_ptr<Wire> w = AdoptDeviceWire(dup(slave), "COM1");
    ASSERT_NE(w, nullptr);
    EXPECT_NE(fcntl(slave, F_GETFL) & O_NONBLOCK, 0) << "the BBS's copy shares the open file";

    HostRunRestores();
    EXPECT_EQ(fcntl(slave, F_GETFL), flags);
    EXPECT_TRUE(Same(Now(), found));
    w->Close();
    EXPECT_EQ(fcntl(slave, F_GETFL), flags);
    PcRearmRestores();
}

TEST_F(LineRestoreTest, InheritedSocketGetsItsFlagsBack)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    int flags = fcntl(fds[0], F_GETFL);
    std::unique_ptr<Wire> w = AdoptSocketWire(dup(fds[0]), "COM1");
    ASSERT_NE(w, nullptr);
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    HostRunRestores();
    EXPECT_EQ(fcntl(fds[0], F_GETFL), flags);
    w->Close();
    PcRearmRestores();
    close(fds[0]);
    close(fds[1]);
}

// A line the door closed in order is no longer the restores' to touch, even
// where its descriptor's number is in use again.
TEST_F(LineRestoreTest, ALineClosedIsNotPutBackAgain)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    int number = dup(fds[0]);
    std::unique_ptr<Wire> w = AdoptSocketWire(number, "COM1");
    ASSERT_NE(w, nullptr);
    w->Close();
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(pipeFds[0], number) << "the number is taken again";
    HostRunRestores();
    EXPECT_NE(fcntl(pipeFds[0], F_GETFL) & O_NONBLOCK, 0);
    PcRearmRestores();
    for (int fd : {fds[0], fds[1], pipeFds[0], pipeFds[1]}) close(fd);
}

}  // namespace
