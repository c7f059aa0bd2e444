// A socket wire on one end of a socket pair, the test holding the other end
// as the caller: blocks sent as the caller sees them, and the FOSSIL status
// following what the machine's poll brought between two sends.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "line_bench.h"
#include "platform/hw/uart8250.h"
#include "platform/hw/wire_socket.h"

namespace {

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
        std::unique_ptr<Wire> w = AdoptSocketWire(fd, telnet, "COM3");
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

TEST_F(SocketWireTest, AWireWhoseCallerHungUpLosesWhatItIsSent)
{
    std::unique_ptr<Wire> w = AdoptSocketWire(dup(fds[0]), false, "COM3");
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
    std::unique_ptr<Wire> w = AdoptSocketWire(dup(fds[0]), true, "COM3");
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
    std::unique_ptr<Wire> w = AdoptSocketWire(dup(fds[0]), false, "COM3");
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

}  // namespace
