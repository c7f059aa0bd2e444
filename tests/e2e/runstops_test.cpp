// Runs that cannot reach their caller say why: a DOOR32.SYS comm type the
// door does not serve, a handle that is one of the door's own descriptors, a
// drop file that puts the caller on a port this PC has none of, a UART moved
// to a base the port table does not name; and without a console the BBS's
// log gets the door's text without screen codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

const std::string kNoConsole = "TAVRIX_CONSOLE";

// A DOOR32.SYS of the given comm type and handle as written, plain text.
std::string Door32(const std::string& type, const std::string& handle)
{
    return DosLines({type, handle, "2400", kSystem, "17", "John Q. Smith", "John Smith", "100", "60", "0", "1"});
}

// The configuration's line 1 names the drop file, which the door then opens
// as file (CURRUSER as CURRUSER.BBS).
void WriteBbs(const BbsDir& bbs, const std::string& line1, const std::string& file, const std::string& dropBytes)
{
    bbs.Write("tavrix.cfg", Config(line1, "areas.lst", "", kSystem));
    bbs.Write(file, dropBytes);
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils"}));
    bbs.Write("utils/files.BBS", DosLines({"NEW.ZIP      12/21/26  New"}));
}

DoorSetup SetupIn(const BbsDir& bbs, std::vector<std::string> args, Env env)
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = std::move(args);
    setup.Env = std::move(env);
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    setup.TimeoutSeconds = 10;
    return setup;
}

// Every COM port wired to a TCP listener: a door that used any port would
// connect to it.
Env AllPortsTo(const Listener& watch)
{
    Env env;
    for (int n = 1; n <= 8; ++n)
        env.emplace_back("TAVRIX_COM" + std::to_string(n), "tcp:127.0.0.1:" + std::to_string(watch.Port()));
    return env;
}

// The line of the check's report that begins with Label, "" when none does.
std::string ReportLine(const std::string& out, const std::string& label)
{
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(label, 0) == 0)
            return line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}

} // namespace

// A comm type other than 0, 1 and 2 ends the door right after the drop file's
// line 1, before the question and before any port: the line on standard
// output (standard error without a console, as the configuration messages),
// exit code 0, nothing stored; the log names the end. The socket the BBS
// handed over gets nothing, and no COM port's line is connected. The check
// stops there as well, with exit code 1.
TEST(EndToEndRunStops, Door32CommTypeTheDoorDoesNotServe)
{
    struct Case {
        std::string Type;
        bool Console;
        std::string Line;
    };
    const std::vector<Case> cases = {
        {"3", true, "DOOR32.SYS comm type 3: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
        {"-1", true, "DOOR32.SYS comm type -1: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
        {"65538", true, "DOOR32.SYS comm type 65538: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
        {"3", false, "DOOR32.SYS comm type 3: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{{}, {"FOSSIL"}}) {
            SCOPED_TRACE(c.Type + (c.Console ? "" : ", no console") + (path.empty() ? "" : ", FOSSIL"));
            Listener watch;
            SocketPair bbsLine = MakeSocketPair();
            BbsDir bbs;
            WriteBbs(bbs, "DOOR32.SYS", "DOOR32.SYS", Door32(c.Type, std::to_string(bbsLine.Door)));
            Env env = AllPortsTo(watch);
            env.emplace_back("TAVRIX_LOG", bbs.Path("tavrix.log"));
            if (!c.Console)
                env.emplace_back(kNoConsole, "none");
            DoorSetup setup = SetupIn(bbs, path, env);
            setup.Inherit = {bbsLine.Door};
            DoorResult r = RunDoor(setup);
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(Visible(r.Out), Visible(c.Console ? c.Line : ""));
            EXPECT_EQ(Visible(r.Err), Visible(c.Console ? "" : c.Line));
            EXPECT_FALSE(bbs.Exists("tavrix.dat"));
            std::string log = bbs.Read("tavrix.log");
            EXPECT_NE(log.find(" end=config:comm-type exit=0\n"), std::string::npos) << log;

            DoorSetup check = SetupIn(bbs, {"--check"}, env);
            check.Inherit = {bbsLine.Door};
            DoorResult k = RunDoor(check);
            ASSERT_FALSE(k.TimedOut) << Visible(k.Out);
            EXPECT_EQ(k.ExitCode, 1) << Visible(k.Out);
            // Without a console the report is the sysop's on standard error.
            const std::string report = c.Console ? k.Out : k.Err;
            std::string quoted = "\"" + c.Line.substr(0, c.Line.size() - 2) + "\"";
            EXPECT_NE(ReportLine(report, "Stop").find(quoted), std::string::npos) << Visible(report);
            EXPECT_NE(ReportLine(report, "Change").find("line 1 of DOOR32.SYS"), std::string::npos) << Visible(report);

            EXPECT_FALSE(watch.Pending()) << "a COM port's line was connected";
            close(bbsLine.Door);
            ASSERT_TRUE(bbsLine.Caller.WaitForEnd());
            EXPECT_EQ(Visible(bbsLine.Caller.Received()), "");
        }
    }
}

// DOOR32.SYS handles that carry no caller: the question on the local screen,
// then "Carrier Dropped!" with exit code 0, and the PC says why on standard
// error. The door's own descriptors 0 to 2 are refused as such whatever they
// are (without a console 0 and 1 are free, and 2 is the BBS's log), and a
// file that ends after line 1 reads handle 0.
TEST(EndToEndRunStops, Door32HandlesThatAreNoCallersLine)
{
    const std::string own = ", the drop file's handle, is the door's own standard ";
    const std::string write = ", not the caller's line: the BBS must write the descriptor it keeps open for the door";
    const std::string early = " (a drop file that ends before its handle line reads as 0)";
    struct Case {
        const char* What;
        std::string Drop;
        std::string Err;
    };
    const std::vector<Case> cases = {
        {"handle -1", Door32("2", "-1"), "tavrix: COM1: fd:-1 is no open descriptor\n"},
        {"handle 0", Door32("2", "0"), "tavrix: COM1: fd:0" + own + "input" + write + early + "\n"},
        {"handle 1", Door32("1", "1"), "tavrix: COM1: fd:1" + own + "output" + write + "\n"},
        {"handle 2", Door32("2", "2"), "tavrix: COM1: fd:2" + own + "error" + write + "\n"},
        {"handle 2147483647", Door32("2", "2147483647"), "tavrix: COM1: fd:2147483647 is no open descriptor\n"},
        {"Ctrl-Z after line 1", "2\r\n\x1a" + Door32("2", "5").substr(3),
         "tavrix: COM1: fd:0" + own + "input" + write + early + "\n"},
    };
    for (const Case& c : cases) {
        for (bool console : {true, false}) {
            for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{{}, {"FOSSIL"}}) {
                SCOPED_TRACE(std::string(c.What) + (console ? "" : ", no console") + (path.empty() ? "" : ", FOSSIL"));
                BbsDir bbs;
                WriteBbs(bbs, "DOOR32.SYS", "DOOR32.SYS", c.Drop);
                Env env;
                if (!console)
                    env.emplace_back(kNoConsole, "none");
                DoorResult r = RunDoor(SetupIn(bbs, path, env));
                ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
                EXPECT_EQ(r.ExitCode, 0) << r.Err;
                // Without a console the door's screen goes nowhere once it
                // has tried its caller's line.
                EXPECT_EQ(Visible(r.Out), Visible(console ? QuestionBytes(false) + kCarrierDropped : ""));
                EXPECT_EQ(Visible(r.Err), Visible(c.Err));
                EXPECT_FALSE(bbs.Exists("tavrix.dat"));
            }
        }
    }
}

// A remote caller on a port this PC has none of (CURRUSER's port 0 with a
// CONNECT line, DOOR.SYS's COM1 without its colon, DORINFO1.DEF's COM9):
// the door says so on standard error (a DOS line, CR LF) before "Carrier
// Dropped!", through either path, and no COM port's line is connected.
// Without a console the log gets that line, then the screen's text without
// its codes.
TEST(EndToEndRunStops, RemoteCallerOnNoPortOfThePc)
{
    auto noPort = [](const std::string& com) {
        return com + " is no port of this PC: the drop file puts a caller on a line on " + com +
               ", and the door serves COM1 to COM8; have the BBS write the caller's port (DORINFO1.DEF line 4 COMn, "
               "DOOR.SYS line 1 COMn: with its colon, CURRUSER line 6 n), or a local caller as one (COM0, COM0:, an "
               "empty or bare CONNECT on CURRUSER line 11)\r\n";
    };
    Caller dorinfo;
    dorinfo.Port = "COM9";
    dorinfo.Speed = "2400 BAUD,N,8,1";
    struct Case {
        const char* What;
        const char* Line1;
        const char* File;
        std::string Bytes;
        bool Ansi;
        std::string Com;
    };
    const std::vector<Case> cases = {
        {"CURRUSER port 0", "CURRUSER", "CURRUSER.BBS",
         DosLines({"John Smith", "100", "5", "555-0142", "Springfield", "0", "2400", "N", "8", "1", "CONNECT 2400",
                   "MAIN", "60", "ANSI"}),
         true, "COM0"},
        {"DOOR.SYS COM1 without its colon", "DOOR.SYS", "DOOR.SYS",
         DosLines({"COM1", "2400", "8", "1", "Y", "Y", "N", "Y", "Y", "JOHN SMITH", "Shelbyville", "555-0142",
                   "555-0143", "SECRET", "100", "17", "12/21/26", "3600", "60", "NG", "24", "N", "1", "1", "12/31/27",
                   "42"}),
         false, "COM0"},
        {"DORINFO1.DEF COM9", "DORINFO1.DEF", "DORINFO1.DEF", Dorinfo(dorinfo), true, "COM9"},
    };
    for (const Case& c : cases) {
        for (bool console : {true, false}) {
            for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{{}, {"FOSSIL"}}) {
                SCOPED_TRACE(std::string(c.What) + (console ? "" : ", no console") + (path.empty() ? "" : ", FOSSIL"));
                Listener watch;
                BbsDir bbs;
                WriteBbs(bbs, c.Line1, c.File, c.Bytes);
                Env env = AllPortsTo(watch);
                if (!console)
                    env.emplace_back(kNoConsole, "none");
                DoorResult r = RunDoor(SetupIn(bbs, path, env));
                ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
                EXPECT_EQ(r.ExitCode, 0) << r.Err;
                // An ANSI caller's question begins with the clear screen.
                std::string screen = c.Ansi ? "\x1b[2J" + kCarrierDropped : QuestionBytes(false) + kCarrierDropped;
                std::string text = c.Ansi ? "Carrier Dropped!\r\n" : kQuestion + "\r\nCarrier Dropped!\r\n";
                EXPECT_EQ(Visible(r.Out), Visible(console ? screen : ""));
                EXPECT_EQ(Visible(r.Err), Visible(noPort(c.Com) + (console ? "" : text)));
                EXPECT_FALSE(bbs.Exists("tavrix.dat"));
                EXPECT_FALSE(watch.Pending()) << "a COM port's line was connected";
            }
        }
    }
}

// COM1's UART at 0x2E8 (TAVRIX_COM1's base=) with no port.dat to tell the
// door's driver: it probes 0x3F8, where nothing answers, and the PC says so
// once before "Carrier Dropped!"; without a console the log holds no screen
// code. With port.dat describing the card the caller gets the question.
TEST(EndToEndRunStops, UartAtABaseThePortTableDoesNotName)
{
    const std::string told =
        "tavrix: no UART answers at 0x3F8, where COM1's UART would be: TAVRIX_COM1 puts it at 0x2E8, IRQ 4; give "
        "COM1's record in port.dat the base $2E8 and IRQ 4, or take base= off TAVRIX_COM1\n";
    for (bool console : {true, false}) {
        SCOPED_TRACE(console ? "console" : "no console");
        Listener caller;
        BbsDir bbs;
        WriteRemoteBbs(bbs);
        Env env = {{"TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(caller.Port()) + ",base=0x2E8"}};
        if (!console)
            env.emplace_back(kNoConsole, "none");
        DoorResult r = RunDoor(SetupIn(bbs, {}, env));
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(console ? "\x1b[2J" + kCarrierDropped : ""));
        EXPECT_EQ(Visible(r.Err), Visible(told + (console ? "" : "Carrier Dropped!\r\n")));
        EXPECT_FALSE(caller.Pending()) << "the line of a UART the driver never reached was connected";
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }

    // port.dat's record 1: "$2E8" and IRQ 4; the other seven keep the table.
    std::string portDat = std::string("\x04$2E84", 6);
    for (int k = 2; k <= 8; ++k)
        portDat += std::string("\0    ", 5) + " ";
    Listener line;
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    bbs.Write("port.dat", portDat);
    DoorSetup setup = SetupIn(bbs, {}, {{"TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(line.Port()) + ",base=0x2E8"}});
    Door door(setup);
    LineEnd caller = line.Accept(&door);
    ASSERT_TRUE(caller.IsOpen());
    ASSERT_TRUE(caller.WaitFor(kQuestion, &door)) << Visible(caller.Received());
    caller.Send("n");
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
}
