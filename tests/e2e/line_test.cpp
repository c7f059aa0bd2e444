// A remote caller end to end, through the door's UART driver and through the
// host FOSSIL driver: the bytes on the caller's line and on the local screen,
// the caller hanging up, the sysop's F2, a line that cannot be opened, the
// port handed back to the BBS at the end, and a local caller whose port is
// never touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

// How the caller reaches the door.
enum class Wiring {
    Listen,  // the door waits on listen:0 and the test connects
    Connect, // the door connects to a listener of the test (tcp:)
    Socket,  // the door inherits one end of a socket pair (fd:N)
};

const char* NameOf(Wiring w)
{
    switch (w) {
    case Wiring::Listen: return "listen:0";
    case Wiring::Connect: return "tcp:127.0.0.1";
    case Wiring::Socket: return "fd:N";
    }
    return "?";
}

// A door with a remote caller on its line.
struct Call {
    std::unique_ptr<Listener> Listening;
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;
    int Port = -1;    // the port a listening door reported
    int BbsCopy = -1; // the door's end of a socket pair, when the test keeps it

    ~Call()
    {
        if (BbsCopy >= 0)
            close(BbsCopy);
    }
};

// Starts the door on COM `com` with the given wiring and connects the
// caller. keepBbsCopy keeps the test's copy of an inherited socket open, as
// a BBS that hands the caller over would.
std::unique_ptr<Call> Dial(DoorSetup setup, Wiring wiring, int com = 1, bool keepBbsCopy = false,
                           const std::string& options = "")
{
    auto call = std::make_unique<Call>();
    std::string var = "TAVRIX_COM" + std::to_string(com);
    switch (wiring) {
    case Wiring::Listen:
        setup.Env.emplace_back(var, "listen:0" + options);
        call->TheDoor = std::make_unique<Door>(setup);
        call->Port = ListenPort(*call->TheDoor);
        if (call->Port > 0)
            call->Caller = ConnectTo(call->Port);
        break;
    case Wiring::Connect:
        call->Listening = std::make_unique<Listener>();
        setup.Env.emplace_back(var, "tcp:127.0.0.1:" + std::to_string(call->Listening->Port()) + options);
        call->TheDoor = std::make_unique<Door>(setup);
        call->Caller = call->Listening->Accept(call->TheDoor.get());
        break;
    case Wiring::Socket: {
        SocketPair pair = MakeSocketPair();
        setup.Env.emplace_back(var, "fd:" + std::to_string(pair.Door) + options);
        setup.Inherit = {pair.Door};
        call->TheDoor = std::make_unique<Door>(setup);
        if (keepBbsCopy)
            call->BbsCopy = pair.Door;
        else
            close(pair.Door);
        call->Caller = std::move(pair.Caller);
        break;
    }
    }
    return call;
}

class EndToEndLine : public ::testing::TestWithParam<PathCase> {};

} // namespace

// Question, listing, pager prompts and banner reach the caller byte for byte
// with the path's own line end (NUL CR LF from the UART driver, CR LF through
// FOSSIL), whichever way the line is wired and whichever COM port it is,
// while the local screen shows the same text with CR LF. COM5 is a card that
// port.dat places at 0x2E8 on IRQ 5 (which the FOSSIL path does not read).
// The caller's keys answer; the line ends with the door; the date is stored.
TEST_P(EndToEndLine, ScanReachesTheCallerByteForByte)
{
    const PathCase& path = GetParam();
    struct Case {
        Wiring How;
        int Com;
        std::string Options; // after the endpoint in TAVRIX_COMn
    };
    // Record 5 of 8: base "$2E8", IRQ "5"; the others change nothing.
    std::string portDat(48, '\0');
    for (int k = 0; k < 8; ++k)
        portDat[static_cast<size_t>(k) * 6 + 5] = ' ';
    portDat.replace(24, 6, std::string("\x04$2E85", 6));
    for (const Case& c : std::vector<Case>{{Wiring::Listen, 1, ""},
                                           {Wiring::Connect, 1, ""},
                                           {Wiring::Socket, 1, ""},
                                           {Wiring::Listen, 2, ""},
                                           {Wiring::Connect, 5, ",base=0x2E8,irq=5"}}) {
        SCOPED_TRACE(std::string(NameOf(c.How)) + " on COM" + std::to_string(c.Com));
        BbsDir bbs;
        WriteRemoteBbs(bbs, "COM" + std::to_string(c.Com));
        bbs.Write("port.dat", portDat);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = path.Args;
        setup.Input = Console::DevNull;
        setup.FakeTime = kToday;
        auto call = Dial(setup, c.How, c.Com, false, c.Options);
        ASSERT_TRUE(call->Caller.IsOpen()) << call->TheDoor->ErrorOutput();
        DoorResult r = AnswerEverything(*call->TheDoor, call->Caller);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(call->Caller.WaitForEnd()) << "the line outlived the door";

        std::string local = WithTitleOf(WholeRun(), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));
        EXPECT_EQ(Visible(call->Caller.Received()), Visible(OnTheLine(local, path.LineEnd)));
        if (c.How == Wiring::Listen) {
            EXPECT_EQ(r.Err, "tavrix: COM" + std::to_string(c.Com) + " waiting for a caller on 127.0.0.1:" +
                                 std::to_string(call->Port) + "\n");
        } else {
            EXPECT_EQ(r.Err, "");
        }
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    }
}

// A caller who hangs up while the door is sending the listing: the door has
// filled the line and waits for room in the middle of the second page when
// the line goes. It ends there at once with "Carrier Dropped!" on the local
// screen only, exit code 0, and the caller keeps the date stored before.
TEST_P(EndToEndLine, CallerClosingMidListingEndsTheDoor)
{
    const PathCase& path = GetParam();
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    // The first page fits into what the door and the host hold for a line
    // that takes nothing; the second does not.
    std::vector<std::string> shortRows, longRows;
    for (int n = 1; n <= 19; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "UTIL%02d.ZIP   03/%02d/26  ", n, n);
        shortRows.push_back(text + std::string(110, 'u'));
    }
    for (int n = 1; n <= 25; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "BIG%02d.ZIP    04/%02d/26  ", n, n);
        longRows.push_back(text + std::string(210, 'b'));
    }
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils", "2,10,Archive,archive"}));
    bbs.Write("utils/files.BBS", DosLines(shortRows));
    bbs.Write("archive/files.BBS", DosLines(longRows));
    std::string before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
    bbs.Write("tavrix.dat", before);

    std::string full = QuestionBytes(true) + TitleBytes(true, "Utilities");
    for (const auto& row : shortRows)
        full += EntryBytes(true, row);
    full += PromptBytes(true) + TitleBytes(true, "Archive");
    for (const auto& row : longRows)
        full += EntryBytes(true, row);

    SocketPair pair = MakeSocketPair();
    FillSendBuffer(pair.Door);
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = path.Args;
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    setup.Env = {{"TAVRIX_COM1", "fd:" + std::to_string(pair.Door)}};
    setup.Inherit = {pair.Door};
    setup.TimeoutSeconds = 8;
    Door door(setup);
    close(pair.Door);

    // The caller reads nothing; the local screen tells where the door is.
    ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output()) << door.ErrorOutput();
    pair.Caller.Send("y");
    ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
    pair.Caller.Send("c");
    ASSERT_TRUE(door.WaitForOutput(TitleBytes(true, "Archive"))) << Visible(door.Output());
    // Past the first prompt, a door that sleeps waits for room on the line.
    ASSERT_TRUE(door.WaitUntilAsleep()) << Visible(door.Output());
    pair.Caller.Close();
    auto closed = Clock::now();
    DoorResult r = door.Finish();
    double afterClose = std::chrono::duration<double>(Clock::now() - closed).count();

    ASSERT_FALSE(r.TimedOut) << "the door went on waiting for room on a dead line\n" << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(afterClose, 3.0);
    ASSERT_GE(r.Out.size(), kCarrierDropped.size());
    EXPECT_EQ(Visible(r.Out.substr(r.Out.size() - kCarrierDropped.size())), Visible(kCarrierDropped));
    std::string shown = r.Out.substr(0, r.Out.size() - kCarrierDropped.size());
    // Whole lines of the listing as far as it got, and not to the end of the page.
    EXPECT_EQ(Visible(shown), Visible(full.substr(0, shown.size())));
    EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n");
    EXPECT_NE(shown.find(TitleBytes(true, "Archive")), std::string::npos);
    EXPECT_EQ(shown.find("BIG19.ZIP"), std::string::npos) << Visible(shown);
    EXPECT_EQ(CountOf(shown, kPrompt), 1);
    EXPECT_EQ(bbs.Read("tavrix.dat"), before);
}

// A caller who hangs up while the pager prompt waits: the prompt sees the
// line go and the door ends at once with "Carrier Dropped!", long before the
// prompt's time limit and before any more of the listing; nothing is stored.
TEST_P(EndToEndLine, CallerHangingUpAtThePagerEndsTheDoorAtOnce)
{
    const PathCase& path = GetParam();
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    std::string before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
    bbs.Write("tavrix.dat", before);
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = path.Args;
    setup.Input = Console::DevNull;
    setup.FakeTime = kFastClock;
    auto call = Dial(setup, Wiring::Listen);
    ASSERT_TRUE(call->Caller.IsOpen()) << call->TheDoor->ErrorOutput();
    Door& door = *call->TheDoor;
    ASSERT_TRUE(call->Caller.WaitFor(kQuestion, &door)) << Visible(call->Caller.Received());
    call->Caller.Send("y");
    ASSERT_TRUE(call->Caller.WaitFor(kPrompt, &door)) << Visible(call->Caller.Received());
    call->Caller.Close();
    auto closed = Clock::now();
    DoorResult r = door.Finish();
    double ended = std::chrono::duration<double>(Clock::now() - closed).count();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(ended, 3.0);

    std::string page = FirstPage();
    EXPECT_EQ(Visible(Without(r.Out, kStatusCodes)), Visible(page + kCarrierDropped));
    size_t prompt = r.Out.find(kPrompt);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_LT(CountOf(r.Out.substr(prompt), kStatusCodes), 5) << "the prompt waited for its time limit";
    EXPECT_EQ(bbs.Read("tavrix.dat"), before);
}

// The sysop's F2 at the pager prompt: the caller's line is hung up at once,
// and the prompt, seeing the carrier gone, ends the door with "Carrier
// Dropped!" before any more of the listing; nothing is stored.
TEST_P(EndToEndLine, SysopF2AtThePagerHangsUpAndEndsTheDoor)
{
    const PathCase& path = GetParam();
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    std::string before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
    bbs.Write("tavrix.dat", before);
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = path.Args;
    setup.Input = Console::Pipe;
    setup.FakeTime = kFastClock;
    auto call = Dial(setup, Wiring::Connect);
    ASSERT_TRUE(call->Caller.IsOpen()) << call->TheDoor->ErrorOutput();
    Door& door = *call->TheDoor;
    ASSERT_TRUE(call->Caller.WaitFor(kQuestion, &door)) << Visible(call->Caller.Received());
    call->Caller.Send("y");
    ASSERT_TRUE(call->Caller.WaitFor(kPrompt, &door)) << Visible(call->Caller.Received());
    door.Send("\x1bOQ");
    auto pressed = Clock::now();
    ASSERT_TRUE(call->Caller.WaitForEnd(&door)) << "F2 did not hang up";
    double hungUp = std::chrono::duration<double>(Clock::now() - pressed).count();
    DoorResult r = door.Finish();
    double ended = std::chrono::duration<double>(Clock::now() - pressed).count();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(hungUp, 1.0);
    EXPECT_LT(ended, 3.0);

    std::string page = FirstPage();
    EXPECT_EQ(Visible(call->Caller.Received()), Visible(OnTheLine(page, path.LineEnd)));
    EXPECT_EQ(Visible(Without(r.Out, kStatusCodes)), Visible(page + kCarrierDropped));
    size_t prompt = r.Out.find(kPrompt);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_LT(CountOf(r.Out.substr(prompt), kStatusCodes), 5) << "the prompt waited for its time limit";
    EXPECT_EQ(bbs.Read("tavrix.dat"), before);
}

// A port whose line cannot be opened (nothing answers on its tcp: address,
// or its device does not exist): the door run goes on and its first byte for
// the caller, the clear-screen code before the question, ends it with
// "Carrier Dropped!". The host tells why on standard error.
TEST_P(EndToEndLine, LineThatCannotBeOpenedDropsAtTheFirstByte)
{
    const PathCase& path = GetParam();
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    int port = FreePort();
    struct Case {
        std::string Endpoint;
        std::string Error;
    };
    for (const Case& c : std::vector<Case>{
             {"tcp:127.0.0.1:" + std::to_string(port),
              "tavrix: COM1: connect(127.0.0.1:" + std::to_string(port) + "): Connection refused\n"},
             {bbs.Path("ttyGone"), "tavrix: COM1: open(" + bbs.Path("ttyGone") + "): No such file or directory\n"},
         }) {
        SCOPED_TRACE(c.Endpoint);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = path.Args;
        setup.Input = Console::DevNull;
        setup.FakeTime = kToday;
        setup.Env = {{"TAVRIX_COM1", c.Endpoint}};
        DoorResult r = RunDoor(setup);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible("\x1b[2J" + kCarrierDropped));
        EXPECT_EQ(r.Err, c.Error);
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndLine, ::testing::Values(kUart, kFossil),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.Name; });

// A BBS hands the caller over on an inherited socket and keeps its own copy.
// Through FOSSIL the port is left active at the end (FOSSIL) or deactivated
// (FOSSILU); with no FOSSIL driver installed a FOSSIL switch falls back to
// the door's UART driver, with its NUL CR LF line ends, which closes its port
// at the end either way. In every case the caller got every byte, the door
// let go of the line without hanging it up, and the BBS and the caller still
// talk on it afterwards.
TEST(EndToEndWire, PortHandedBackToTheBbsAtTheEnd)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::vector<std::pair<std::string, std::string>> Env;
        std::string LineEnd;
    };
    for (const Case& c : std::vector<Case>{
             {"FOSSIL", {"FOSSIL"}, {}, kFossilLineEnd},
             {"FOSSILU", {"FOSSILU"}, {}, kFossilLineEnd},
             {"fossil-u in lower case", {"fossil-u"}, {}, kFossilLineEnd},
             {"FOSSIL, no FOSSIL driver", {"FOSSIL"}, {{"TAVRIX_FOSSIL", "0"}}, kUartLineEnd},
             {"FOSSILU, no FOSSIL driver", {"FOSSILU"}, {{"TAVRIX_FOSSIL", "0"}}, kUartLineEnd},
             {"UART driver", {}, {{"TAVRIX_FOSSIL", "1"}}, kUartLineEnd},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.Env = c.Env;
        setup.Input = Console::DevNull;
        setup.FakeTime = kToday;
        auto call = Dial(setup, Wiring::Socket, 1, true);
        DoorResult r = AnswerEverything(*call->TheDoor, call->Caller);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        std::string local = WithTitleOf(WholeRun(), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));

        EXPECT_EQ(fcntl(call->BbsCopy, F_GETFL) & O_NONBLOCK, 0) << "the BBS's copy got its flags back";
        const std::string bbsText = "Back at the BBS.\r\n";
        ASSERT_EQ(write(call->BbsCopy, bbsText.data(), bbsText.size()), static_cast<ssize_t>(bbsText.size()))
            << "the door shut the line down";
        EXPECT_TRUE(call->Caller.WaitFor(bbsText));
        EXPECT_FALSE(call->Caller.Ended());
        EXPECT_EQ(Visible(call->Caller.Received()), Visible(OnTheLine(local, c.LineEnd) + bbsText));
        call->Caller.Send("G");
        LineEnd bbsSide(call->BbsCopy);
        call->BbsCopy = -1;
        EXPECT_TRUE(bbsSide.WaitFor("G"));
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    }
}

// A local caller (COM0 in the drop file) with COM1 wired all the same, with
// and without a FOSSIL switch: the wire is never opened. Nothing listens on
// a listen: port, no connection reaches a tcp: listener, an inherited socket
// gets no byte, a device path is not opened; the run is the local one.
TEST(EndToEndWire, LocalCallerNeverOpensTheWire)
{
    for (const char* wiring : {"listen", "tcp", "fd", "device"}) {
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{}, {"FOSSIL"}, {"FOSSILU"}}) {
            SCOPED_TRACE(std::string(wiring) + (args.empty() ? "" : " " + args[0]));
            BbsDir bbs;
            WriteRemoteBbs(bbs, "COM0");
            DoorSetup setup;
            setup.Cwd = bbs.Path();
            setup.Args = args;
            setup.FakeTime = kToday;
            Listener listener;
            int freePort = FreePort();
            SocketPair pair = MakeSocketPair();
            std::string endpoint;
            if (std::string(wiring) == "listen")
                endpoint = "listen:" + std::to_string(freePort);
            else if (std::string(wiring) == "tcp")
                endpoint = "tcp:127.0.0.1:" + std::to_string(listener.Port());
            else if (std::string(wiring) == "fd")
                endpoint = "fd:" + std::to_string(pair.Door);
            else
                endpoint = bbs.Path("ttyMissing");
            setup.Env = {{"TAVRIX_COM1", endpoint}};
            setup.Inherit = {pair.Door};
            Door door(setup);
            close(pair.Door);

            ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output()) << door.ErrorOutput();
            EXPECT_FALSE(ConnectTo(freePort).IsOpen()) << "something listens on " << freePort;
            EXPECT_FALSE(listener.Pending());
            door.Send("y");
            ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
            door.Send("c");
            ASSERT_TRUE(door.WaitForOutput(kPrompt, 2)) << Visible(door.Output());
            door.Send("c");
            DoorResult r = door.Finish();
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(r.Err, "");
            EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(WholeRun(), r.Out)));
            EXPECT_FALSE(listener.Pending());
            EXPECT_TRUE(pair.Caller.WaitForEnd());
            EXPECT_EQ(pair.Caller.Received(), "");
        }
    }
}
