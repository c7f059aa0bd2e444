// A DOOR32.SYS caller end to end: a local one, one on a terminal the BBS
// hands over (comm type 1) through the UART driver and through FOSSIL, one on
// a TCP socket with telnet (type 2), and handles that carry no caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

// The remote BBS with DOOR32.SYS in place of DORINFO1.DEF.
void WriteDoor32Bbs(const BbsDir& bbs, int commType, long handle, int emulation = 1)
{
    WriteRemoteBbs(bbs);
    bbs.Write("tavrix.cfg", Config("DOOR32.SYS", "areas.lst", "", kSystem));
    bbs.Write("DOOR32.SYS", DosLines({std::to_string(commType), std::to_string(handle), "2400", kSystem, "17",
                                      "John Q. Smith", "John Smith", "100", "60", std::to_string(emulation),
                                      "1"}));
}

DoorSetup SetupIn(const BbsDir& bbs, std::vector<std::string> args = {})
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = std::move(args);
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    return setup;
}

} // namespace

// Comm type 0: the local screen shows the whole run, the handle of line 2 is
// never looked at (a live socket there gets nothing), the date is stored.
TEST(EndToEndDoor32, LocalCallerOnTheScreenOnly)
{
    BbsDir bbs;
    SocketPair pair = MakeSocketPair();
    WriteDoor32Bbs(bbs, 0, pair.Door);
    DoorSetup setup = SetupIn(bbs);
    setup.Input = Console::Pipe;
    setup.Inherit = {pair.Door};
    Door door(setup);
    close(pair.Door);
    ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
    door.Send("y");
    for (int prompt = 1; prompt <= 2 && door.WaitForOutput(kPrompt, prompt); ++prompt)
        door.Send("c");
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(WholeRun(), r.Out)));
    EXPECT_EQ(r.Err, "");
    ASSERT_TRUE(pair.Caller.WaitForEnd()) << "the door's copy of the socket outlived it";
    EXPECT_EQ(Visible(pair.Caller.Received()), "");
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
}

// Comm type 1 with a pseudo-terminal's slave as the handle, as a BBS on a
// serial line hands it over: the caller on the master side gets the local
// screen's bytes with the path's line end, through the door's UART driver
// and through FOSSIL, and answers every prompt. The terminal's settings are
// the BBS's again at the end.
TEST(EndToEndDoor32, SerialHandleIsTheCallersLine)
{
    struct Path {
        const char* Name;
        std::vector<std::string> Args;
        std::string LineEnd;
    };
    for (const Path& path : {Path{"UART driver", {}, kUartLineEnd}, Path{"FOSSIL", {"FOSSIL"}, kFossilLineEnd}}) {
        SCOPED_TRACE(path.Name);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        master = Kept(master);
        slave = Kept(slave);
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        LineEnd caller(master);

        BbsDir bbs;
        WriteDoor32Bbs(bbs, 1, slave);
        DoorSetup setup = SetupIn(bbs, path.Args);
        setup.Inherit = {slave};
        Door door(setup);
        DoorResult r = AnswerEverything(door, caller);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        caller.Drain();

        std::string local = WithTitleOf(WholeRun(), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));
        EXPECT_EQ(Visible(caller.Received()), Visible(OnTheLine(local, path.LineEnd)));
        EXPECT_EQ(r.Err, "");
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);

        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        close(slave);
    }
}

// Comm type 2 with a TCP connection the BBS accepted: the door speaks telnet
// on it (the offer first, 0xFF doubled), the caller gets the local screen's
// bytes and answers, and at the end the BBS's copy of the connection still
// reaches the caller.
TEST(EndToEndDoor32, TelnetHandleIsTheCallersLine)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"FOSSIL"}}) {
        const std::string lineEnd = args.empty() ? kUartLineEnd : kFossilLineEnd;
        SCOPED_TRACE(args.empty() ? "UART driver" : "FOSSIL");
        Listener bbsPort;
        LineEnd caller = ConnectTo(bbsPort.Port());
        ASSERT_TRUE(caller.IsOpen());
        LineEnd accepted = bbsPort.Accept();
        ASSERT_TRUE(accepted.IsOpen());
        int handle = accepted.Fd();

        BbsDir bbs;
        WriteDoor32Bbs(bbs, 2, handle);
        DoorSetup setup = SetupIn(bbs, args);
        setup.Inherit = {handle};
        Door door(setup);
        DoorResult r = AnswerEverything(door, caller);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        caller.Drain();

        std::string local = WithTitleOf(WholeRun(), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));
        EXPECT_EQ(Visible(caller.Received()), Visible(kTelnetOffer + TelnetData(OnTheLine(local, lineEnd))));
        EXPECT_EQ(r.Err, "");
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);

        size_t seen = caller.Received().size();
        accepted.Send("back at the BBS");
        EXPECT_TRUE(caller.WaitFor("back at the BBS")) << "the door's end shut the connection down";
        EXPECT_EQ(caller.Received().size(), seen + 15);
    }
}

// A handle that is no open descriptor, or one that is open but neither a
// socket nor a terminal: the question on the local screen, then "Carrier
// Dropped!" and exit code 0, through either path; the host tells why on
// standard error, and nothing is stored.
TEST(EndToEndDoor32, HandleThatCarriesNoCallerIsCarrierLoss)
{
    BbsDir scratch;
    scratch.Write("plain.txt", "not a line\r\n");
    int file = Kept(open(scratch.Path("plain.txt").c_str(), O_RDWR));
    int dir = Kept(open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int pipeRead = Kept(pipeEnds[0]);
    int pipeWrite = Kept(pipeEnds[1]);
    const std::string notTerminal = "tavrix: COM1: not a terminal: Inappropriate ioctl for device\n";
    struct Case {
        const char* What;
        int CommType;
        long Handle;
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"not open", 2, 250, "tavrix: COM1: fd:250 is no open descriptor\n"},
        {"beyond 16 bits", 1, 70000, "tavrix: COM1: fd:70000 is no open descriptor\n"},
        {"negative", 2, -1, "tavrix: COM1: fd:-1 is no open descriptor\n"},
        {"a regular file", 2, file, notTerminal},
        {"a directory", 1, dir, notTerminal},
        {"a pipe", 2, pipeWrite, notTerminal},
    };
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"FOSSIL"}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (args.empty() ? "" : ", FOSSIL"));
            BbsDir bbs;
            WriteDoor32Bbs(bbs, c.CommType, c.Handle, 0);
            DoorSetup setup = SetupIn(bbs, args);
            setup.Inherit = {file, dir, pipeRead, pipeWrite};
            DoorResult r = RunDoor(setup);
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(false) + kCarrierDropped));
            EXPECT_EQ(r.Err, c.Error);
            EXPECT_FALSE(bbs.Exists("tavrix.dat"));
        }
    }
    EXPECT_EQ(scratch.Read("plain.txt"), "not a line\r\n");
    for (int fd : {file, dir, pipeRead, pipeWrite})
        close(fd);
}
