// Real programs on the caller's side: Debian's telnet client on a terminal
// against a door on listen:0,telnet, and a socat pair of pseudo-terminals as
// the serial line between the door and the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace

// The telnet client gets character mode from the door's offer: on its
// terminal echo and line editing are off, so a single key without Enter
// reaches the door, nothing typed shows twice, and Enter at the last prompt
// continues. What the client shows after its own lines is the door's line
// exactly, through either path, the 0xFF of a listing included: doubled on
// the wire, so the client takes it for a byte and not for a command.
TEST(EndToEndClients, TelnetClientOnATerminal)
{
    if (std::string why = Missing(kTelnet); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string LineEnd;
    };
    for (const Case& c : std::vector<Case>{{"UART", {}, kUartLineEnd}, {"FOSSIL", {"FOSSIL"}, kFossilLineEnd}}) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.Input = Console::DevNull;
        setup.FakeTime = kToday;
        setup.Env = {{"TAVRIX_COM1", "listen:0,telnet"}};
        Door door(setup);
        int port = ListenPort(door);
        ASSERT_GT(port, 0) << door.ErrorOutput();

        Program telnet({kTelnet.Path, "127.0.0.1", std::to_string(port)}, true);
        LineEnd screen = telnet.TakeTerminal();
        ASSERT_TRUE(screen.WaitFor(kQuestion, &door)) << Visible(screen.Received()) << telnet.ErrorOutput();
        termios mode{};
        ASSERT_EQ(tcgetattr(screen.Fd(), &mode), 0);
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "the client is not in character mode";
        screen.Send("y");
        ASSERT_TRUE(screen.WaitFor(kPrompt, &door)) << Visible(screen.Received());
        screen.Send("c");
        ASSERT_TRUE(screen.WaitFor(kPrompt, &door, 2)) << Visible(screen.Received());
        screen.Send("\r");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        // The client leaves when the door hangs up.
        EXPECT_TRUE(screen.WaitForEnd()) << Visible(screen.Received());
        EXPECT_EQ(telnet.Finish(), 0);
        EXPECT_NE(telnet.ErrorOutput().find("Connection closed by foreign host."), std::string::npos)
            << telnet.ErrorOutput();

        std::string local = WithTitleOf(WholeRun(), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));
        const std::string& shown = screen.Received();
        const std::string connected = "Escape character is '^]'.\r\n";
        size_t from = shown.find(connected);
        ASSERT_NE(from, std::string::npos) << Visible(shown);
        EXPECT_EQ(Visible(shown.substr(from + connected.size())), Visible(OnTheLine(local, c.LineEnd)));
        EXPECT_NE(shown.find("Dragon quest, \xFF" "FF edition"), std::string::npos);
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    }
}

// socat joins two pseudo-terminals into a serial line: the door opens one as
// its COM1 device, the caller sits on the other. Through either path the
// caller gets the door's bytes exactly; while the door runs its end is raw
// at the drop file's 2400 bps, and afterwards it is as the door found it.
TEST(EndToEndClients, SocatPtyPairAsASerialLine)
{
    if (std::string why = Missing(kSocat); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string LineEnd;
    };
    for (const Case& c : std::vector<Case>{{"UART", {}, kUartLineEnd}, {"FOSSIL", {"FOSSILU"}, kFossilLineEnd}}) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        const std::string doorSide = bbs.Path("ttyDoor");
        const std::string callerSide = bbs.Path("ttyCaller");
        Program socat({kSocat.Path, "-d", "-d", "pty,raw,echo=0,link=" + doorSide, "pty,raw,echo=0,link=" + callerSide},
                      false);
        ASSERT_TRUE(socat.WaitForError("starting data transfer loop")) << socat.ErrorOutput();
        LineEnd caller(open(callerSide.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(caller.IsOpen());
        // A second look at the door's device, for its settings only.
        LineEnd device(open(doorSide.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(device.IsOpen());
        termios before{};
        ASSERT_EQ(tcgetattr(device.Fd(), &before), 0);
        ASSERT_NE(cfgetospeed(&before), static_cast<speed_t>(B2400));

        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.Input = Console::DevNull;
        setup.FakeTime = kToday;
        setup.Env = {{"TAVRIX_COM1", doorSide}};
        Door door(setup);
        ASSERT_TRUE(caller.WaitFor(kQuestion, &door)) << Visible(caller.Received()) << door.ErrorOutput();
        termios during{};
        ASSERT_EQ(tcgetattr(device.Fd(), &during), 0);
        EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));
        EXPECT_EQ(cfgetispeed(&during), static_cast<speed_t>(B2400));
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(during.c_oflag & OPOST, 0u);
        caller.Send("y");
        ASSERT_TRUE(caller.WaitFor(kPrompt, &door)) << Visible(caller.Received());
        caller.Send("c");
        ASSERT_TRUE(caller.WaitFor(kPrompt, &door, 2)) << Visible(caller.Received());
        caller.Send("c");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");

        std::string local = WithTitleOf(WholeRun(), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));
        caller.Drain();
        EXPECT_EQ(Visible(caller.Received()), Visible(OnTheLine(local, c.LineEnd)));
        termios after{};
        ASSERT_EQ(tcgetattr(device.Fd(), &after), 0);
        EXPECT_TRUE(SameSettings(before, after)) << "the device was not left as found";
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    }
}
