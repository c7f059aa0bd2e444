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

}  // namespace
