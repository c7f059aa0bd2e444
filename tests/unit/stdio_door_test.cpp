// A PC without a local console, and a COM port wired to descriptors 0 and 1:
// what reaches the host's descriptors, the terminal's settings on the way in
// and out, the sysop's messages on standard error, and the line's hang-ups.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bios/keyboard.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/comports.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/keyboard.h"
#include "platform/hw/signals.h"
#include "platform/hw/video.h"
#include "platform/rtl/runtime.h"
#include "support/testwire.h"

namespace {

// Descriptors 0, 1 and 2 of the test process put on what a test names and
// given back at the end; a pseudo-terminal for the BBS's side.
class StdioDoorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int fd = 0; fd <= 2; ++fd) saved_[fd] = dup(fd);
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        tcgetattr(slave, &found);
        slaveFlags = fcntl(slave, F_GETFL);
    }

    void TearDown() override
    {
        unsetenv("TAVRIX_CONSOLE");
        unsetenv("TAVRIX_COM1");
        PcResetForTest();
        GiveBack();
        for (int fd = 0; fd <= 2; ++fd) close(saved_[fd]);
        for (int fd : {master, slave, errPipe[0], errPipe[1]})
            if (fd >= 0) close(fd);
    }

    // The door's descriptors 0 and 1 are these, and 2 a fresh pipe the test
    // reads.
    void Put(int in, int out)
    {
        for (int& fd : errPipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        ASSERT_EQ(pipe2(errPipe, O_NONBLOCK | O_CLOEXEC), 0);
        dup2(in, 0);
        dup2(out, 1);
        dup2(errPipe[1], 2);
    }

    // The test's own descriptors again, so that what it reports is seen.
    void GiveBack()
    {
        for (int fd = 0; fd <= 2; ++fd) dup2(saved_[fd], fd);
    }

    static std::string ReadNow(int fd)
    {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }

    std::string Err() { return ReadNow(errPipe[0]); }

    // The terminal's bytes reach the other side through the kernel's own
    // work: waits until what the master wrote is readable on the slave.
    void Typed(const std::string& keys)
    {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        pollfd p{slave, POLLIN, 0};
        poll(&p, 1, 5000);
    }

    // The wire's bytes that have reached the master, up to count of them.
    std::string AtMaster(size_t count)
    {
        std::string got;
        while (got.size() < count) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            got += ReadNow(master);
        }
        return got;
    }

    static bool Same(const termios& a, const termios& b)
    {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
               cfgetospeed(&a) == cfgetospeed(&b);
    }

    termios Now() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }

    int master = -1;
    int slave = -1;
    int errPipe[2] = {-1, -1};
    termios found{};
    int slaveFlags = -1;

private:
    int saved_[3] = {-1, -1, -1};
};

// With TAVRIX_CONSOLE=none the keyboard, the screen and DOS handles 0 and 1
// leave the terminal on descriptors 0 and 1 as it was: not raw, nothing read
// from it, nothing drawn or written on it. The screen keeps its cells.
TEST_F(StdioDoorTest, NoConsoleLeavesTheTerminalAlone)
{
    // The BBS's terminal passes a key without a line end and shows no echo.
    found.c_lflag &= ~(ICANON | ECHO);
    tcsetattr(slave, TCSANOW, &found);
    setenv("TAVRIX_CONSOLE", "none", 1);
    Put(slave, slave);
    PcResetForTest();
    PcSetTestClock(true);
    KeyboardInit();
    VideoInit();
    TestWire line;
    ComPortAttachForTest(1, &line);
    termios during = Now();
    Typed("k");
    HostRun(1);
    bool key = KeyPressed();
    char buf[8];
    uint32_t got = 99;
    uint16_t readError = DosRead(DosStdIn, buf, sizeof buf, got);
    GotoXY(1, 24);
    VideoWrite("status");
    uint32_t written = 0;
    uint16_t writeError = DosWrite(DosStdOut, "listing\r\n", 9, written);
    HostRun(1);
    HostShutdown();
    GiveBack();

    EXPECT_TRUE(Same(during, found)) << "the terminal was put in raw mode";
    EXPECT_FALSE(key);
    EXPECT_EQ(readError, 0);
    EXPECT_EQ(got, 0u) << "standard input is NUL";
    EXPECT_EQ(writeError, 0);
    EXPECT_EQ(written, 9u);
    EXPECT_EQ(VideoCellAt(1, 24).ch, 's');
    EXPECT_EQ(ReadNow(master), "");
    EXPECT_EQ(Err(), "");
    fcntl(slave, F_SETFL, slaveFlags | O_NONBLOCK);
    EXPECT_EQ(ReadNow(slave), "k") << "the typed key is still the terminal's";
}

// Without a console the sysop reads standard error: what the door writes to
// standard output before it first uses a COM port goes there (the messages
// of its configuration), what it writes once it serves a caller goes
// nowhere, and a run-time error's report goes there whenever it comes.
// Standard output, a pipe here, gets nothing.
TEST_F(StdioDoorTest, WithoutAConsoleTheSysopsLinesGoToStandardError)
{
    setenv("TAVRIX_CONSOLE", "none", 1);
    int outPipe[2];
    ASSERT_EQ(pipe2(outPipe, O_NONBLOCK | O_CLOEXEC), 0);
    Put(slave, outPipe[1]);
    PcResetForTest();
    ExitProc = nullptr;
    RuntimeTrapHalt(true);
    uint32_t written = 0;
    DosWrite(DosStdOut, ".CFG File not found!\r\n", 22, written);
    std::string before = Err();
    TestWire line;
    ComPortAttachForTest(1, &line);
    DosWrite(DosStdOut, "Carrier Dropped!\a\r\n", 19, written);
    HostRun(1);
    std::string serving = Err();
    int code = -1;
    try {
        RunError(106);
    } catch (const ProgramHalted& h) {
        code = h.code;
    }
    RuntimeTrapHalt(false);
    std::string report = Err();
    GiveBack();
    std::string out = ReadNow(outPipe[0]);
    close(outPipe[0]);
    close(outPipe[1]);

    EXPECT_EQ(before, ".CFG File not found!\r\n");
    EXPECT_EQ(serving, "");
    EXPECT_EQ(code, 106);
    EXPECT_EQ(report, "Runtime error 106\r\n");
    EXPECT_EQ(out, "");
}

// TAVRIX_COM1=stdio on a terminal: raw while the door has it, so that the
// door's bytes reach the caller as sent (NUL CR LF and escapes, no LF made
// CR LF) and the caller's keys reach the door as typed (CR stays CR, Ctrl-C
// and Ctrl-S are keys). A pseudo-terminal's speed is none of the door's. At
// the end the terminal's settings and flags are as found, and descriptors 0
// and 1 stay open.
TEST_F(StdioDoorTest, StdioOnATerminalIsRawAndPutBack)
{
    setenv("TAVRIX_CONSOLE", "none", 1);
    setenv("TAVRIX_COM1", "stdio", 1);
    Put(slave, slave);
    PcResetForTest();
    Wire* w = ComPortWire(1);
    ASSERT_NE(w, nullptr);
    termios raw = Now();
    w->SetSpeed(2400);
    termios sped = Now();
    const std::string sent("\x1b[1mline\x1b[0m\0\r\n\n", 17);
    w->SendSome(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
    w->Flush();
    std::string atMaster = AtMaster(sent.size());
    Typed("y\r\x03\x13");
    std::string keys;
    for (int pass = 0; pass < 50 && keys.size() < 4; ++pass) {
        HostRun(100);
        while (w->HasInput()) keys += static_cast<char>(w->Take());
    }
    bool carrier = w->Carrier();
    ComPortsShutdown();
    termios after = Now();
    int flagsAfter = fcntl(slave, F_GETFL);
    bool open0 = fcntl(0, F_GETFD) >= 0;
    bool open1 = fcntl(1, F_GETFD) >= 0;
    GiveBack();

    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(cfgetospeed(&sped), cfgetospeed(&found));
    EXPECT_EQ(atMaster, sent);
    EXPECT_EQ(keys, "y\r\x03\x13");
    EXPECT_TRUE(carrier);
    EXPECT_TRUE(Same(after, found));
    EXPECT_EQ(flagsAfter, slaveFlags);
    EXPECT_TRUE(open0);
    EXPECT_TRUE(open1);
    EXPECT_EQ(Err(), "");
}

// Two descriptors, one wire: keys from the pipe on 0, the door's bytes on
// the pipe on 1, both given back non-blocking as they were not; the end of
// the keys' pipe is the caller gone.
TEST_F(StdioDoorTest, StdioOnTwoPipesReadsOneAndWritesTheOther)
{
    setenv("TAVRIX_CONSOLE", "none", 1);
    setenv("TAVRIX_COM1", "stdio", 1);
    int keys[2], shown[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(shown, O_CLOEXEC), 0);
    Put(keys[0], shown[1]);
    PcResetForTest();
    Wire* w = ComPortWire(1);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(keys[1], "yc", 2), 2);
    HostRun(0);
    std::string got;
    while (w->HasInput()) got += static_cast<char>(w->Take());
    w->SendSome(reinterpret_cast<const uint8_t*>("Press\r\n"), 7);
    w->Flush();
    close(keys[1]);
    keys[1] = -1;
    HostRun(0);
    bool carrier = w->Carrier();
    int inFlags = fcntl(0, F_GETFL);
    ComPortsShutdown();
    int inAfter = fcntl(0, F_GETFL);
    int outAfter = fcntl(1, F_GETFL);
    GiveBack();
    fcntl(shown[0], F_SETFL, O_NONBLOCK);
    std::string out = ReadNow(shown[0]);
    for (int fd : {keys[0], shown[0], shown[1]}) close(fd);

    EXPECT_EQ(got, "yc");
    EXPECT_EQ(out, "Press\r\n");
    EXPECT_FALSE(carrier) << "the end of the keys is the caller gone";
    EXPECT_NE(inFlags & O_NONBLOCK, 0);
    EXPECT_EQ(inAfter & O_NONBLOCK, 0);
    EXPECT_EQ(outAfter & O_NONBLOCK, 0);
}

// Standard output's reader goes while nothing waits to be written and the
// caller's input stays open: a pipe's reader closes, a socket's peer closes
// or only shuts down reading. The next round of the machine's loop finds the
// carrier gone, and the loop has nothing more to do for the dead line. A
// reader that stays leaves the carrier up, and an idle line gives the loop
// nothing to do either.
TEST_F(StdioDoorTest, AnIdleOutputWhoseReaderGoesIsCarrierLoss)
{
    setenv("TAVRIX_CONSOLE", "none", 1);
    setenv("TAVRIX_COM1", "stdio", 1);
    struct Case {
        const char* name;
        bool socket;
        int gone;    // -1: the reader stays; SHUT_RD; 0: the reader closes
    };
    for (const Case& c : std::vector<Case>{{"pipe, reader stays", false, -1},
                                           {"pipe, reader closes", false, 0},
                                           {"socket, peer stays", true, -1},
                                           {"socket, peer closes", true, 0},
                                           {"socket, peer shuts down reading", true, SHUT_RD}}) {
        SCOPED_TRACE(c.name);
        int keys[2], shown[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        if (c.socket)
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, shown), 0);
        else
            ASSERT_EQ(pipe2(shown, O_CLOEXEC), 0);
        // A socket's door end is shown[0], a pipe's write end shown[1].
        int& doorEnd = c.socket ? shown[0] : shown[1];
        int& reader = c.socket ? shown[1] : shown[0];
        Put(keys[0], doorEnd);
        PcResetForTest();
        PcSetTestClock(true);
        Wire* w = ComPortWire(1);
        ASSERT_NE(w, nullptr);
        w->SendSome(reinterpret_cast<const uint8_t*>("Press\r\n"), 7);
        HostRun(100);
        bool before = w->Carrier();
        bool allSent = w->AllSent();
        if (c.gone == 0) {
            close(reader);
            reader = -1;
        } else if (c.gone == SHUT_RD) {
            shutdown(reader, SHUT_RD);
        }
        HostRun(100);
        bool after = w->Carrier();
        bool busy = HostRun(100);
        PcResetForTest();
        GiveBack();
        for (int fd : {keys[0], keys[1], shown[0], shown[1]})
            if (fd >= 0) close(fd);

        EXPECT_TRUE(before);
        EXPECT_TRUE(allSent) << "the output was idle";
        EXPECT_EQ(after, c.gone < 0);
        EXPECT_FALSE(busy) << "the loop keeps finding work";
    }
}

// The BBS hangs up: it closes the pseudo-terminal's master (the slave's
// input ends), or it sends SIGHUP. Either drops the carrier; from SIGHUP on
// the wire writes nothing more, not even what it held, and the crash
// restores still give the terminal back.
TEST_F(StdioDoorTest, HangUpsDropTheCarrierAndSIGHUPStopsTheOutput)
{
    setenv("TAVRIX_CONSOLE", "none", 1);
    setenv("TAVRIX_COM1", "stdio", 1);
    for (bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGHUP" : "master closed");
        if (master < 0) {
            close(slave);
            ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
            fcntl(master, F_SETFL, O_NONBLOCK);
            tcgetattr(slave, &found);
        }
        Put(slave, slave);
        PcResetForTest();
        Wire* w = ComPortWire(1);
        ASSERT_NE(w, nullptr);
        // A stop handler would end the test at a stop point; none is met.
        StopHandler handler = PcSetStopHandler(nullptr);
        if (signal) {
            w->SendSome(reinterpret_cast<const uint8_t*>("held"), 4);
            raise(SIGHUP);
            HostFlushAll();
        } else {
            close(master);
            master = -1;
            for (int pass = 0; pass < 50 && w->Carrier(); ++pass) HostRun(100);
        }
        bool carrier = w->Carrier();
        std::string atMaster = master >= 0 ? ReadNow(master) : "";
        HostRunRestores();
        termios after = Now();
        PcRearmRestores();
        PcResetForTest();
        PcSetStopHandler(handler);
        GiveBack();

        EXPECT_FALSE(carrier);
        EXPECT_EQ(atMaster, "");
        if (signal) {
            EXPECT_TRUE(Same(after, found));
        }
    }
}

// stdio beside a local console is refused at power-on with one line on
// standard error, whatever else TAVRIX_CONSOLE says: the port has no line,
// and the terminal on descriptors 0 and 1 is left as it was.
TEST_F(StdioDoorTest, StdioBesideAConsoleIsRefused)
{
    struct Case {
        const char* console; // nullptr: unset
        std::string error;
    };
    const std::string refused =
        "tavrix: COM1: stdio needs TAVRIX_CONSOLE=none: the console and the caller cannot share descriptors 0 and 1\n";
    for (const Case& c : std::vector<Case>{
             {nullptr, refused},
             {"NONE", "tavrix: TAVRIX_CONSOLE: \"NONE\" ignored (none is the only setting)\n" + refused},
         }) {
        SCOPED_TRACE(c.console ? c.console : "unset");
        if (c.console) setenv("TAVRIX_CONSOLE", c.console, 1);
        else unsetenv("TAVRIX_CONSOLE");
        setenv("TAVRIX_COM1", "stdio", 1);
        Put(slave, slave);
        PcResetForTest();
        Wire* w = ComPortWire(1);
        termios after = Now();
        std::string error = Err();
        GiveBack();

        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(Same(after, found));
    }
}

}  // namespace
