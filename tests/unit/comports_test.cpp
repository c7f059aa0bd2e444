// The PC's COM ports: a UART's line opened from TAVRIX_COMn at first use,
// and the bench wire put in its place.
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "line_bench.h"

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

}  // namespace
