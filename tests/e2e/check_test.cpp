// tavrix --check, the sysop's dry run: its report on the example BBS and on
// trees that a door run would stop on, beside what the run does there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

const std::string kExampleBbs = std::string(TAVRIX_EXAMPLES) + "/bbs";
const char* const kCheckDay = "@2026-12-22 12:00:05";
const std::string kHeading = "Tavrix --check: what a door run here would read; no port is opened, nothing is written\n";

// Every path of the tree with its size and modification time.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> Snapshot(const BbsDir& bbs)
{
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.Path())) {
        uintmax_t size = entry.is_regular_file() ? entry.file_size() : 0;
        seen[entry.path().string()] = {size, entry.symlink_status().type() == std::filesystem::file_type::symlink
                                                 ? std::filesystem::file_time_type{}
                                                 : entry.last_write_time()};
    }
    seen[bbs.Path()] = {0, std::filesystem::last_write_time(bbs.Path())};
    return seen;
}

DoorResult Check(const BbsDir& bbs, std::vector<std::string> args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}, const std::vector<int>& inherit = {})
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    args.insert(args.begin(), "--check");
    setup.Args = args;
    setup.Env = env;
    setup.Input = Console::DevNull;
    setup.FakeTime = kCheckDay;
    setup.Inherit = inherit;
    return RunDoor(setup);
}

// The report is Linux text a terminal and a log show as it is: lines that
// end in LF, every other byte printable ASCII.
void ExpectLinuxText(const std::string& out)
{
    for (char c : out) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b == '\n' || (b >= 32 && b < 127)) continue;
        ADD_FAILURE() << "byte " << static_cast<int>(b) << " in the report\n" << Visible(out);
        return;
    }
}

void ExpectLines(const std::string& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\nin\n" << out;
    ExpectLinuxText(out);
}

// Each line of standard error that the PC says for itself ends in LF alone.
void ExpectPcLinesEndInLf(const std::string& err)
{
    size_t from = 0;
    while (from < err.size()) {
        size_t end = err.find('\n', from);
        std::string line = err.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
        if (line.rfind("tavrix:", 0) == 0) {
            EXPECT_EQ(line.back(), '\n') << Visible(line);
            EXPECT_EQ(line.find('\r'), std::string::npos) << Visible(line);
        }
        if (end == std::string::npos) break;
        from = end + 1;
    }
}

// The text with line n (from 1) of its CR LF lines in place of what it was.
std::string WithLine(const std::string& text, int n, const std::string& line)
{
    size_t from = 0;
    for (int at = 1; at < n; ++at) from = text.find("\r\n", from) + 2;
    size_t end = text.find("\r\n", from);
    return text.substr(0, from) + line + text.substr(end);
}

// The text as a Linux editor saves it: LF line ends.
std::string LinuxLines(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// A port.dat of eight records, COM1's base and IRQ as given, the rest the
// PC's usual ones.
std::string PortDat(const std::string& com1Base, char com1Irq)
{
    auto record = [](const std::string& base, char irq) {
        std::string r(6, '\0');
        r[0] = static_cast<char>(base.size());
        r.replace(1, base.size(), base);
        r[5] = irq;
        return r;
    };
    std::string dat = record(com1Base, com1Irq) + record("$2F8", '3') + record("$3E8", '4') + record("$2E8", '3');
    for (int n = 5; n <= 8; ++n) dat += record("$3F8", '4');
    return dat;
}

} // namespace

// The example BBS as four of its callers find it, one of them known from a
// scan on 12/01/2026 and one handed over by the BBS on a descriptor it keeps
// open: a run would get through, so the check ends with 0, and the tree is
// as it was, tavrix.dat neither created nor touched.
TEST(EndToEndCheck, TheExampleBbsWouldScan)
{
    SocketPair handed = MakeSocketPair();
    const std::string handle = std::to_string(handed.Door);
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::pair<std::string, std::string>> Env;
        std::string Dat;  // tavrix.dat; none when empty
        std::vector<std::string> Lines;
    };
    const std::string known = LastScanBytes(2026, 1, 5, "DANA KIM") + LastScanBytes(2026, 12, 1, "MARY JONES");
    const std::vector<Case> cases = {
        {{},
         {},
         "",
         {"Configuration       tavrix.cfg", "  host path         tavrix.cfg", "  switches          none",
          "  line 1 drop file  DORINFO1.DEF", "  line 2 area list  areas.lst", "  line 3 selection  (empty: every area)",
          "  line 4 BBS name   The Tavrix Demo BBS", "Drop file           DORINFO1.DEF, read as DORINFO1.DEF",
          "  host path         DORINFO1.DEF", "  caller            JOHN SMITH", "  security level    100",
          "  minutes left      60", "  connection        local: no port is opened", "  speed             0 bps",
          "  ANSI              yes", "Areas               areas.lst (host areas.lst)",
          "  area 1            General Utilities", "    level           10", "    directory       UTILS\\ (host Utils)",
          "    files.BBS       Utils/files.BBS: 19 entries, 15 new for this caller (19 lines shown)",
          "  area 2            Games and Amusements", "    level           20",
          "    directory       games\\ (host GAMES)",
          "    files.BBS       GAMES/FILES.BBS: 11 entries, 8 new for this caller (11 lines shown)",
          "  area 3            Sysop Tools", "    directory       SysOp\\ (host sysop)",
          "    files.BBS       sysop/files.bbs: 3 entries, 2 new for this caller (3 lines shown)",
          "COM port            none: a local caller's run opens no port",
          "tavrix.dat          tavrix.dat: not there yet; the scan creates it",
          "  caller's record   none yet: a year back, entries dated from 12/22/2025 on are new",
          "  the scan writes   12/22/2026 in a new record at the end",
          "Result              a door run here gets to the question and through the scan"}},
        {{"rdoor32.cfg", "2NODE", "FOSSIL"},
         {},
         "",
         {"Configuration       RDOOR32.CFG", "  switches          multi-node, share locks, node extension .2; FOSSIL: the FOSSIL driver",
          "Drop file           REMOTE\\DOOR32.SYS, read as DOOR32.SYS", "  host path         remote/DOOR32.SYS",
          "  caller            NIGHT OWL", "  security level    20", "  minutes left      30",
          "  connection        remote on COM1", "  speed             38400 bps",
          "  comm type         2 (telnet), handle " + handle, "  area 3            Sysop Tools",
          "    skipped: its level 100 is above the caller's 20",
          "COM port            COM1 at 38400 bps, through the FOSSIL driver, or the door's UART driver when none answers",
          "  wiring            fd:" + handle + ",telnet, the drop file's handle (TAVRIX_COM1 unset)",
          "                    descriptor " + handle +
              ", a socket or terminal the BBS keeps open for the caller, speaking telnet",
          "                    UART at 0x3F8, IRQ 4",
          "  line              descriptor " + handle +
              ", the drop file's handle, a connected stream socket, open in this process",
          "Result              a door run here gets to the question and through the scan"}},
        {{"DOORSYS.CFG"},
         {{"TAVRIX_COM1", "listen:0,telnet"}},
         known,
         {"  caller            MARY JONES", "  area 3            Sysop Tools",
          "    skipped: not in the selection \"1,2\"",
          "    files.BBS       GAMES/FILES.BBS: 11 entries, 2 new for this caller (4 lines shown)",
          "tavrix.dat          tavrix.dat",
          "  caller's record   last scan 12/01/2026: entries dated from then on are new",
          "  the scan writes   12/22/2026 into this record",
          "Result              a door run here gets to the question and through the scan"}},
        {{"REMOTE.CFG"},
         {{"TAVRIX_COM1", "listen:0,telnet"}},
         known,
         {"  caller            DANA KIM", "COM port            COM1 at 38400 bps, through the door's UART driver",
          "  wiring            TAVRIX_COM1=listen:0,telnet",
          "                    waits for one caller on 127.0.0.1, at a port the system picks, speaking telnet",
          "  port table        0x3F8, IRQ 4, vector 0x0C (built in: no port.dat)",
          "  line              127.0.0.1:0 is free to listen on (bound and let go)",
          "Result              a door run here gets to the question and through the scan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.empty() ? "tavrix.cfg" : c.Args.front());
        BbsDir bbs;
        bbs.CopyTree(kExampleBbs);
        bbs.Write("remote/DOOR32.SYS", WithLine(bbs.Read("remote/DOOR32.SYS"), 2, handle));
        if (!c.Dat.empty())
            bbs.Write("tavrix.dat", c.Dat);
        auto before = Snapshot(bbs);
        DoorResult r = Check(bbs, c.Args, c.Env, {handed.Door});
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(r.Out.rfind(kHeading, 0), 0u) << r.Out;
        ExpectLines(r.Out, c.Lines);
        EXPECT_EQ(r.Out.find(kQuestion), std::string::npos);
        EXPECT_TRUE(Snapshot(bbs) == before) << "the tree changed";
    }
    handed.Caller.Drain();
    EXPECT_EQ(handed.Caller.Received(), "") << "the check sent nothing on the line";
    EXPECT_FALSE(handed.Caller.Ended()) << "the check left the line as it was";
    close(handed.Door);
}

// One tree for each stop of a run, and for each way a set-up written on
// Linux goes wrong: the check names it, says what to change and ends with
// 1 (0 where the run gets through as meant); the run itself, with a yes and
// a key at every page, and a caller on the line where it has one, does
// what the check says. Where the run says why, the check's stop says so in
// the run's first words. An area that the caller does not get is never
// read: its missing directory matters to no one.
TEST(EndToEndCheck, EachStopOfARun)
{
    namespace fs = std::filesystem;
    using Env = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* Name;
        std::function<void(const BbsDir&)> Break;
        std::vector<std::string> Args;
        std::vector<std::string> Lines;  // of the check
        int CheckExit;
        std::string RunShows;  // on the run's console (standard error too without one)
        int RunExit;
        Env Wiring = {};       // for the check and the run
        std::string RunSays = "";    // on the run's standard error
        std::string RunHides = "";   // nowhere in what the run shows
        Env RunEnv = {};             // for the run only
        bool AsNobody = false;       // both run as nobody (no fake clock: root made its memory)
        bool CallerListens = false;  // COM1 is a TCP connection to a caller of the test
    };
    const std::string carrier = "Carrier Dropped!";
    const std::string noLine = "Stop              \"Carrier Dropped!\" at the question, exit code 0: ";
    const std::string beforeQuestion = "Result              a door run here stops before the question";
    const std::string inTheScan = "Result              a door run here gets to the question, and on a yes stops in the scan";
    const std::string through = "Result              a door run here gets to the question and through the scan";
    const std::string noDrop = "Stop                \"Door file not found. Check your .CFG file\"; the door ends with exit code 0";
    auto door32Handle = [](const std::string& handle) {
        return [handle](const BbsDir& b) {
            b.Write("remote/DOOR32.SYS", WithLine(b.Read("remote/DOOR32.SYS"), 2, handle));
        };
    };
    auto door32Type = [](const std::string& type) {
        return [type](const BbsDir& b) {
            b.Write("remote/DOOR32.SYS", WithLine(b.Read("remote/DOOR32.SYS"), 1, type));
        };
    };
    auto commType = [&](const char* name, const std::string& type) {
        return Case{name, door32Type(type), {"rdoor32.cfg"},
                    {"Stop                \"DOOR32.SYS comm type " + type +
                         ": the door takes 0 (local), 1 (serial) or 2 (telnet)\"; the door ends with exit code 0",
                     beforeQuestion},
                    1, "DOOR32.SYS comm type " + type + ": the door takes 0 (local), 1 (serial) or 2 (telnet)", 0,
                    // Wired, so that no run reaches the host's own serial port.
                    {{"TAVRIX_COM1", "/dev/null"}}};
    };
    auto ownHandle = [&](const char* name, const std::string& handle, const char* standard) {
        return Case{name, door32Handle(handle), {"rdoor32.cfg"},
                    {noLine + "descriptor " + handle + ", the drop file's handle, is the door's own standard " + standard +
                         ", not the caller's line",
                     beforeQuestion},
                    1, carrier, 0, {}, std::string("is the door's own standard ") + standard};
    };
    Listener busy;
    const std::string busyPort = std::to_string(busy.Port());
    const bool ttyS1 = fs::exists("/dev/ttyS1");

    std::vector<Case> cases = {
        {"no configuration file", [](const BbsDir& b) { fs::remove(b.Path("tavrix.cfg")); }, {},
         {".CFG File not found!", "Configuration       none found",
          "Stop                \".CFG File not found!\"; the door ends with exit code 0",
          "Change              put tavrix.cfg in the current directory or in a directory of PATH, or name an "
          "existing file with a NAME.CFG switch",
          beforeQuestion},
         1, ".CFG File not found!\r\n", 0},
        {"no drop file", [](const BbsDir& b) { fs::remove(b.Path("DORINFO1.DEF")); }, {},
         {"Door file not found. Check your .CFG file", "Drop file           DORINFO1.DEF: no such file", noDrop,
          beforeQuestion},
         1, "Door file not found. Check your .CFG file\r\n", 0},
        {"line 2 names no file",
         [](const BbsDir& b) { b.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lsx")); }, {},
         {"Check line 2 of .CFG file. Incorrect format!", "  line 2 area list  areas.lsx",
          "Stop                \"Check line 2 of .CFG file. Incorrect format!\"; the door ends with exit code 0",
          "Change              line 2 of tavrix.cfg names the area list file; \"areas.lsx\" is none (host areas.lsx)",
          beforeQuestion},
         1, "Check line 2 of .CFG file. Incorrect format!\r\n", 0},
        {"a security level that is no number",
         [](const BbsDir& b) {
             b.Write("DORINFO1.DEF", DosLines({"The Tavrix Demo BBS", "SYSOP", "ONE", "COM0", "0 BAUD,N,8,1", "0",
                                               "John", "Smith", "Springfield, IL", "1", "fifty", "60", "-1"}));
         },
         {},
         {"Drop file           DORINFO1.DEF, read as DORINFO1.DEF",
          "Stop                Runtime error 106 (invalid numeric format) at line 11 of DORINFO1.DEF: \"fifty\" where "
          "the reader takes a whole number",
          beforeQuestion},
         1, "Runtime error 106\r\n", 106},
        {"a drop file of no known kind",
         [](const BbsDir& b) {
             b.Write("tavrix.cfg", Config("EXITINFO", "areas.lst"));
             b.Write("EXITINFO.BBS", b.Read("DORINFO1.DEF"));
         },
         {},
         {"Drop file           EXITINFO.BBS, no known kind",
          "Stop                Runtime error 103 (file not open): the door tells a drop file's kind by its name, and "
          "EXITINFO.BBS holds none of CURRUSER, DORINFO1.DEF, DOOR.SYS, DOOR32.SYS",
          beforeQuestion},
         1, "Runtime error 103\r\n", 103},
        {"a shown area's listing missing", [](const BbsDir& b) { fs::remove(b.Path("GAMES/FILES.BBS")); }, {},
         {"    files.BBS       none: the directory holds no files.BBS",
          "    Stop            Runtime error 2 (file not found) at area 2 of areas.lst; the scan ends there",
          "    Change          put the area's files.BBS there (an empty one lists nothing), or correct the fourth "
          "field of area 2 of areas.lst",
          "    files.BBS       sysop/files.bbs: 3 entries, 2 new for this caller (3 lines shown)", inTheScan},
         1, "Runtime error 2\r\n", 2},
        {"a shown area's directory missing", [](const BbsDir& b) { fs::remove_all(b.Path("GAMES")); }, {},
         {"    files.BBS       none: no such directory",
          "    Stop            Runtime error 3 (path not found) at area 2 of areas.lst; the scan ends there",
          "    Change          create the directory, or correct the fourth field of area 2 of areas.lst", inTheScan},
         1, "Runtime error 3\r\n", 3},
        {"the directory of an area above the caller missing", [](const BbsDir& b) { fs::remove_all(b.Path("GAMES")); },
         {"door32.cfg"},
         {"  area 2            Games and Amusements", "    skipped: its level 20 is above the caller's 10", through},
         0, "The Tavrix Demo BBS \r\n", 0},
        {"tavrix.dat with a stray tail",
         [](const BbsDir& b) { b.Write("tavrix.dat", LastScanBytes(2026, 1, 5, "DANA KIM") + "abc"); }, {},
         {"Stop                Runtime error 100 (short read) reading tavrix.dat at the scan",
          "Change              a tavrix.dat of whole 67-byte records: restore it from a backup", inTheScan},
         1, "Runtime error 100\r\n", 100},
        {"a short port.dat for a remote caller", [](const BbsDir& b) { b.Write("port.dat", std::string(47, '\0')); },
         {"REMOTE.CFG"},
         {"  connection        remote on COM1",
          "Stop                Runtime error 100 (short read) reading port.dat as the port is opened", beforeQuestion},
         1, "Runtime error 100\r\n", 100},

        // The caller's line.
        {"a device that does not exist", nullptr, {"REMOTE.CFG"},
         {"  wiring            TAVRIX_COM1=/dev/ttyNOPE",
          "  " + noLine + "/dev/ttyNOPE: No such file or directory",
          "  Change            correct TAVRIX_COM1: the path of the caller's serial device (/dev/ttyS0, /dev/ttyUSB0), "
          "or another kind of line (tcp:HOST:PORT, listen:[HOST:]PORT, fd:N, stdio), then its options",
          beforeQuestion},
         1, carrier, 0, {{"TAVRIX_COM1", "/dev/ttyNOPE"}}, "open(/dev/ttyNOPE): No such file or directory"},
        {"a device that is no terminal", nullptr, {"REMOTE.CFG"},
         {"  wiring            TAVRIX_COM1=/dev/null",
          "  " + noLine + "/dev/null is a character device of the kernel's mem class, not a terminal: the door would "
          "refuse it as the caller's line",
          beforeQuestion},
         1, carrier, 0, {{"TAVRIX_COM1", "/dev/null"}}, "tavrix: COM1 /dev/null: not a terminal"},
        {"a line of no kind (lisen: for listen:)", nullptr, {"REMOTE.CFG"},
         {"                    cannot read the endpoint \"lisen:2323\"",
          "  " + noLine + "\"lisen:2323\" is none of the kinds of line: a device path (/dev/ttyUSB0), tcp:HOST:PORT, "
          "listen:[HOST:]PORT, fd:N or stdio",
          beforeQuestion},
         1, carrier, 0, {{"TAVRIX_COM1", "lisen:2323"}}, "open(lisen:2323)"},
        {"a descriptor that is no number", nullptr, {"REMOTE.CFG"},
         {"  " + noLine + "\"fd:three\" is none of the kinds of line: a device path (/dev/ttyUSB0), tcp:HOST:PORT, "
          "listen:[HOST:]PORT, fd:N or stdio",
          beforeQuestion},
         1, carrier, 0, {{"TAVRIX_COM1", "fd:three"}}, "fd:three is no open descriptor"},
        {"a DOOR32.SYS handle the BBS did not keep open", door32Handle("9"), {"rdoor32.cfg"},
         {"  " + noLine + "descriptor 9, the drop file's handle, is not open in this process",
          "  Change            the BBS must keep descriptor 9 open for the door it starts; a check run by hand cannot "
          "see the BBS's descriptors, so run it as the BBS runs the door, or wire TAVRIX_COM1 to the caller's line",
          beforeQuestion},
         1, carrier, 0, {}, "fd:9 is no open descriptor"},
        {"a listen: port another program holds", nullptr, {"REMOTE.CFG"},
         {"  " + noLine + "cannot listen on 127.0.0.1:" + busyPort + ": Address already in use",
          "  Change            end what holds 127.0.0.1:" + busyPort +
              ", or give TAVRIX_COM1 another address or port",
          beforeQuestion},
         1, carrier, 0, {{"TAVRIX_COM1", "listen:" + busyPort}}, "Address already in use"},
        {"a tcp: service that does not resolve", nullptr, {"REMOTE.CFG"},
         {"  " + noLine + "127.0.0.1:no-such-service does not resolve: Servname not supported for ai_socktype",
          beforeQuestion},
         1, carrier, 0, {{"TAVRIX_COM1", "tcp:127.0.0.1:no-such-service"}},
         "connect(127.0.0.1:no-such-service): Servname not supported for ai_socktype"},
        {"a tcp: caller who answers", nullptr, {"REMOTE.CFG"},
         {"  line              127.0.0.1:PORT resolves; a run connects there (not tried here)", through},
         0, "The Tavrix Demo BBS \r\n", 0, {}, "", "", {}, false, true},
        {"stdio beside the local console", nullptr, {},
         {"Stop                COM1: stdio needs TAVRIX_CONSOLE=none: the console and the caller cannot share "
          "descriptors 0 and 1; the door ends at its start, exit code 0",
          beforeQuestion},
         1, "", 0, {{"TAVRIX_COM1", "stdio"}}, "stdio needs TAVRIX_CONSOLE=none"},
        {"a remote CURRUSER caller on port 0",
         [](const BbsDir& b) {
             std::string user = WithLine(b.Read("remote/CURRUSER.BBS"), 6, "0");
             b.Write("remote/CURRUSER.BBS", WithLine(user, 11, "CONNECT 2400"));
         },
         {"rcurrusr.cfg"},
         {"COM port            COM0 at 38400 bps, through the door's UART driver",
          "  " + noLine + "COM0 is no port of this PC, which has COM1 to COM8",
          "  Change            line 6 of REMOTE\\CURRUSER.BBS gives the port 0 for a caller whom line 11, \"CONNECT "
          "2400\", makes remote: a port from 1 to 8, or an empty or bare CONNECT line 11 for a local caller; the BBS "
          "writes the drop file for each caller, so see how it writes it",
          beforeQuestion},
         1, carrier, 0, {}, "COM0 is no port of this PC"},
        {"a DOOR.SYS port without its colon",
         [](const BbsDir& b) { b.Write("remote/DOOR.SYS", WithLine(b.Read("remote/DOOR.SYS"), 1, "COM1")); },
         {"rdoorsys.cfg"},
         {"  " + noLine + "COM0 is no port of this PC, which has COM1 to COM8",
          "  Change            line 1 of REMOTE\\DOOR.SYS is \"COM1\", and the character before its last is the port: "
          "COM1: to COM8: with the colon for a remote caller, COM0: for a local one; the BBS writes the drop file for "
          "each caller, so see how it writes it",
          beforeQuestion},
         1, carrier, 0, {}, "COM0 is no port of this PC"},
        {"a port.dat IRQ past the first 8259", [](const BbsDir& b) { b.Write("port.dat", PortDat("$3F8", '9')); },
         {"REMOTE.CFG"},
         {"  port table        0x3F8, IRQ 9, vector 0x71 (with port.dat)",
          "  Stop              Runtime error 201 (range check) as the port is opened: the port table gives COM1 IRQ 9, "
          "which the door's UART driver cannot program",
          beforeQuestion},
         1, "Runtime error 201\r\n", 201, {{"TAVRIX_COM1", "listen:0"}}},
        {"a UART moved where port.dat does not look", nullptr, {"REMOTE.CFG"},
         {"  " + noLine + "no UART answers at 0x3F8, where the door's UART driver looks for COM1; TAVRIX_COM1 puts its "
          "UART at 0x2E8",
          "  Change            give COM1's record in port.dat the base $2E8 and IRQ 4, or take base= off TAVRIX_COM1",
          beforeQuestion},
         1, carrier, 0, {{"TAVRIX_COM1", "listen:0,base=0x2E8"}}, "tavrix: no UART answers at 0x3F8", "\x1b",
         {{"TAVRIX_CONSOLE", "none"}}},
        ownHandle("a DOOR32.SYS handle 0", "0", "input"),
        ownHandle("a DOOR32.SYS handle 1", "1", "output"),
        ownHandle("a DOOR32.SYS handle 2", "2", "error"),
        {"a DOOR32.SYS handle -1", door32Handle("-1"), {"rdoor32.cfg"},
         {"  " + noLine + "-1, the drop file's handle, is no descriptor", beforeQuestion}, 1, carrier, 0, {},
         "fd:-1 is no open descriptor"},
        {"a DOOR32.SYS handle past every descriptor", door32Handle("2147483647"), {"rdoor32.cfg"},
         {"  " + noLine + "descriptor 2147483647, the drop file's handle, is not open in this process", beforeQuestion},
         1, carrier, 0, {}, "fd:2147483647 is no open descriptor"},
        {"a DOOR32.SYS that ends after line 1",
         [](const BbsDir& b) { b.Write("remote/DOOR32.SYS", "2\r\n\x1a" "3\r\n38400\r\n"); }, {"rdoor32.cfg"},
         {"  comm type         2 (telnet), handle 0",
          "  " + noLine + "descriptor 0, the drop file's handle, is the door's own standard input, not the caller's line",
          "  Change            have the BBS write the descriptor it keeps open for the caller's line (3 or above); a "
          "drop file that ends before its handle line reads as 0",
          beforeQuestion},
         1, carrier, 0, {}, "is the door's own standard input"},
        commType("a DOOR32.SYS comm type 3", "3"),
        commType("a DOOR32.SYS comm type -1", "-1"),
        commType("a DOOR32.SYS comm type 65538", "65538"),
        {"tavrix.dat a link that leads nowhere",
         [](const BbsDir& b) { fs::create_symlink("gone/tavrix.dat", b.Path("tavrix.dat")); }, {},
         {"tavrix.dat          tavrix.dat: a link to nothing, and the scan cannot create it",
          "  Stop              Runtime error 2 (file not found) at the scan, which creates tavrix.dat",
          "  Change            the link at tavrix.dat leads into a directory that is not there: remove the link, or "
          "create that directory",
          inTheScan},
         1, "Runtime error 2\r\n", 2},
        {"no tavrix.dat, and the door's directory not the door's user's to write",
         [](const BbsDir& b) {
             for (const auto& entry : fs::recursive_directory_iterator(b.Path()))
                 chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
             chmod(b.Path().c_str(), 0755);
         },
         {},
         {"tavrix.dat          tavrix.dat: not there yet, and the scan cannot create it",
          "  Stop              Runtime error 5 (access denied) at the scan, which creates tavrix.dat",
          "  Change            let the user the door runs as create files in the door's directory, or create an "
          "empty tavrix.dat there that the user may write",
          inTheScan},
         1, "Runtime error 5\r\n", 5, {}, "", "", {}, true},

        // Files saved by a Linux editor, and other slips.
        {"tavrix.cfg with LF line ends", [](const BbsDir& b) { b.Write("tavrix.cfg", LinuxLines(b.Read("tavrix.cfg"))); },
         {},
         {"  line 1 drop file  DORINFO1.DEF\\nareas.lst\\n\\nThe Tavrix Demo BBS\\n", noDrop,
          "Change              tavrix.cfg: its lines end in LF alone, from line 1 on, and a run, which ends a line at CR as DOS does, "
          "reads on into the next line: unix2dos tavrix.cfg (it writes CR LF line ends)",
          beforeQuestion},
         1, "Door file not found. Check your .CFG file\r\n", 0},
        {"DORINFO1.DEF with LF line ends",
         [](const BbsDir& b) { b.Write("DORINFO1.DEF", LinuxLines(b.Read("DORINFO1.DEF"))); }, {},
         {"  caller            (none: the name is empty)",
          "  Stop              DORINFO1.DEF: its lines end in LF alone, from line 1 on, and a run, which ends a line at CR as DOS does, "
          "reads on into the next line",
          "  Change            unix2dos DORINFO1.DEF (it writes CR LF line ends)", beforeQuestion},
         1, "The Tavrix Demo BBS \r\n", 0},
        {"CURRUSER.BBS with LF line ends",
         [](const BbsDir& b) { b.Write("CURRUSER.BBS", LinuxLines(b.Read("CURRUSER.BBS"))); }, {"curruser.cfg"},
         {"  Stop              CURRUSER.BBS: its lines end in LF alone, from line 1 on, and a run, which ends a line at CR as DOS does, "
          "reads on into the next line",
          beforeQuestion},
         1, "The Tavrix Demo BBS \r\n", 0},
        {"DOOR32.SYS with LF line ends, as BBSes on Linux write it",
         [](const BbsDir& b) { b.Write("DOOR32.SYS", LinuxLines(b.Read("DOOR32.SYS"))); }, {"door32.cfg"},
         {"  caller            LEE PARK", through}, 0, "The Tavrix Demo BBS \r\n", 0},
        {"areas.lst with LF line ends", [](const BbsDir& b) { b.Write("areas.lst", LinuxLines(b.Read("areas.lst"))); },
         {},
         {"    Stop            Runtime error 3 (path not found) at area 1 of areas.lst; the scan ends there",
          "    Change          areas.lst: its lines end in LF alone, from line 1 on, and a run, which ends a line at CR as DOS does, "
          "reads on into the next line: unix2dos areas.lst (it writes CR LF line ends)",
          inTheScan},
         1, "Runtime error 3\r\n", 3},
        {"a listing with LF line ends",
         [](const BbsDir& b) { b.Write("Utils/files.BBS", LinuxLines(b.Read("Utils/files.BBS"))); }, {},
         {"    files.BBS       Utils/files.BBS: 1 entry, 0 new for this caller (0 lines shown)",
          "    Note            Utils/files.BBS: its lines end in LF alone, from line 1 on, and a run, which ends a line at CR as DOS "
          "does, reads on into the next line",
          "    Change          unix2dos Utils/files.BBS (it writes CR LF line ends)", through},
         0, "The Tavrix Demo BBS \r\n", 0, {}, "", "SQZ204"},
        {"a listing that is a directory",
         [](const BbsDir& b) {
             fs::remove(b.Path("GAMES/FILES.BBS"));
             fs::create_directory(b.Path("GAMES/FILES.BBS"));
         },
         {},
         {"    files.BBS       GAMES/FILES.BBS: a directory, not a regular file",
          "    Stop            Runtime error 5 (access denied) at area 2 of areas.lst; the scan ends there",
          "    Change          replace the directory at GAMES/FILES.BBS with the area's listing as a regular file (an "
          "empty one lists nothing)",
          inTheScan},
         1, "Runtime error 5\r\n", 5},
        {"tavrix.cfg a directory",
         [](const BbsDir& b) {
             fs::remove(b.Path("tavrix.cfg"));
             fs::create_directory(b.Path("tavrix.cfg"));
         },
         {},
         {"  passed over       tavrix.cfg (host tavrix.cfg): a directory, not a regular file",
          "Change              replace the directory at tavrix.cfg with the configuration as a regular file, or put "
          "tavrix.cfg in the current directory or in a directory of PATH, or name an existing file with a NAME.CFG "
          "switch",
          beforeQuestion},
         1, ".CFG File not found!\r\n", 0},
        {"line 1 on a drive with no host directory",
         [](const BbsDir& b) { b.Write("tavrix.cfg", Config("C:\\DORINFO1.DEF", "areas.lst")); }, {},
         {"  host path         none: TAVRIX_DRIVE_C is unset, so drive C: stands for no host directory", noDrop,
          "Change              line 1 of tavrix.cfg names drive C:, which stands for no host directory: set "
          "TAVRIX_DRIVE_C to the directory that holds what C:\\ holds (TAVRIX_DRIVE_C=/srv/bbs, where the BBS starts "
          "the door)",
          beforeQuestion},
         1, "Door file not found. Check your .CFG file\r\n", 0},
        {"tavrix.cfg with a byte-order mark",
         [](const BbsDir& b) { b.Write("tavrix.cfg", "\xef\xbb\xbf" + b.Read("tavrix.cfg")); }, {},
         {"  line 1 drop file  \\xef\\xbb\\xbfDORINFO1.DEF", noDrop,
          "Change              tavrix.cfg begins with a UTF-8 byte-order mark, \"\\xef\\xbb\\xbf\", which a run reads "
          "as part of line 1: save it without the mark: sed -i '1s/^\\xEF\\xBB\\xBF//' tavrix.cfg",
          beforeQuestion},
         1, "Door file not found. Check your .CFG file\r\n", 0},
        {"a blank after a name",
         [](const BbsDir& b) {
             b.Write("tavrix.cfg", Config("NODE1\\DORINFO1.DEF ", "areas.lst"));
             b.Write("NODE1/DORINFO1.DEF", b.Read("DORINFO1.DEF"));
         },
         {},
         {noDrop,
          "Change              line 1 of tavrix.cfg ends in a blank, which a run keeps as part of the name: "
          "\"NODE1/DORINFO1.DEF \" is no file; take the blank off",
          beforeQuestion},
         1, "Door file not found. Check your .CFG file\r\n", 0},
        {"an area on a drive with no host directory",
         [](const BbsDir& b) { b.Write("areas.lst", DosLines({"1,10,General Utilities,E:\\UTILS"})); }, {},
         {"    directory       E:\\UTILS\\ (host none: TAVRIX_DRIVE_E is unset, so drive E: stands for no host "
          "directory)",
          "    Stop            Runtime error 3 (path not found) at area 1 of areas.lst; the scan ends there",
          "    Change          the fourth field of area 1 of areas.lst names drive E:, which stands for no host "
          "directory: set TAVRIX_DRIVE_E to the directory that holds what E:\\ holds (TAVRIX_DRIVE_E=/srv/bbs, where "
          "the BBS starts the door)",
          inTheScan},
         1, "Runtime error 3\r\n", 3},
        {"a blank after a directory",
         [](const BbsDir& b) { b.Write("areas.lst", DosLines({"1,10,General Utilities,UTILS "})); }, {},
         {"    Stop            Runtime error 3 (path not found) at area 1 of areas.lst; the scan ends there",
          "    Change          the fourth field of area 1 of areas.lst ends in a blank, which a run keeps as part of "
          "the directory: \"UTILS \" is no directory; take the blank off",
          inTheScan},
         1, "Runtime error 3\r\n", 3},
        {"a date with a one-digit day",
         [](const BbsDir& b) {
             b.Write("Utils/files.BBS", b.Read("Utils/files.BBS") + DosLines({"NEWYEAR.ZIP   1111  1/2/2027  New"}));
         },
         {},
         {"    Note            line 29 of Utils/files.BBS, \"NEWYEAR.ZIP   1111  1/2/2027  New\", has a \"/\" and reads "
          "as the date 01/00/2002, which is none: it is never new, and the lines under it are never shown",
          "    Change          write dates mm/dd/yy or mm/dd/yyyy, both digits of month and day (01/02/2027), and "
          "keep \"/\" out of descriptions",
          through},
         0, "The Tavrix Demo BBS \r\n", 0, {}, "", "NEWYEAR.ZIP"},
    };
    if (ttyS1)
        std::cout << "/dev/ttyS1 is there: the unwired COM2 is left out\n";
    else
        cases.push_back({"a caller on COM2 with only COM1 wired",
                         [](const BbsDir& b) {
                             b.Write("remote/DORINFO1.DEF", WithLine(b.Read("remote/DORINFO1.DEF"), 4, "COM2"));
                         },
                         {"REMOTE.CFG"},
                         {"  wiring            TAVRIX_COM2 unset: /dev/ttyS1",
                          "  " + noLine + "/dev/ttyS1: No such file or directory",
                          "  Change            COM2 is not wired, so it is its default device /dev/ttyS1: wire it with "
                          "TAVRIX_COM2 (a device path (/dev/ttyUSB0), tcp:HOST:PORT, listen:[HOST:]PORT, fd:N or "
                          "stdio), or have the drop file name the port that is wired",
                          beforeQuestion},
                         1, carrier, 0, {{"TAVRIX_COM1", "listen:0"}}, "open(/dev/ttyS1): No such file or directory"});

    const bool canDrop = Missing(kSetpriv).empty() && geteuid() == 0;
    const std::vector<std::string> nobody = {kSetpriv.Path, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.AsNobody && !canDrop) {
            std::cout << c.Name << ": left out, since only root can run the door as nobody\n";
            continue;
        }
        BbsDir bbs;
        bbs.CopyTree(kExampleBbs);
        if (c.Break)
            c.Break(bbs);
        Listener caller;
        if (c.CallerListens) {
            const std::string at = "tcp:127.0.0.1:" + std::to_string(caller.Port());
            c.Wiring.push_back({"TAVRIX_COM1", at});
            for (std::string& line : c.Lines) {
                size_t port = line.find("PORT");
                if (port != std::string::npos) line.replace(port, 4, std::to_string(caller.Port()));
            }
        }
        auto before = Snapshot(bbs);
        DoorSetup check;
        check.Cwd = bbs.Path();
        check.Args = c.Args;
        check.Args.insert(check.Args.begin(), "--check");
        check.Env = c.Wiring;
        check.Input = Console::DevNull;
        if (c.AsNobody)
            check.Wrapper = nobody;
        else
            check.FakeTime = kCheckDay;
        DoorResult r = RunDoor(check);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, c.CheckExit) << r.Out << r.Err;
        EXPECT_EQ(r.Out.rfind(kHeading, 0), 0u) << r.Out;
        ExpectLines(r.Out, c.Lines);
        ExpectPcLinesEndInLf(r.Err);
        EXPECT_EQ(r.Out.find("Runtime error " + std::to_string(c.RunExit) + "\n"), std::string::npos)
            << "the run-time's own report";
        EXPECT_TRUE(Snapshot(bbs) == before) << "the tree changed";
        EXPECT_FALSE(caller.Pending()) << "the check made no connection";

        // The run, with a yes and a key at every page.
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.Env = c.Wiring;
        setup.Env.insert(setup.Env.end(), c.RunEnv.begin(), c.RunEnv.end());
        if (c.AsNobody)
            setup.Wrapper = nobody;
        else
            setup.FakeTime = kCheckDay;
        Door door(setup);
        DoorResult run;
        if (c.CallerListens) {
            LineEnd line = caller.Accept(&door);
            ASSERT_TRUE(line.IsOpen()) << Visible(door.Output()) << door.ErrorOutput();
            ASSERT_TRUE(line.WaitFor(kQuestion, &door)) << Visible(line.Received());
            line.Send("y");
            for (int prompt = 1; line.WaitFor(kPrompt, &door, prompt); ++prompt)
                line.Send("c");
            run = door.Finish();
        } else {
            door.Send("y");
            for (int prompt = 1; door.WaitForOutput(kPrompt, prompt); ++prompt)
                door.Send("c");
            run = door.Finish();
        }
        ASSERT_FALSE(run.TimedOut) << Visible(run.Out);
        EXPECT_EQ(run.ExitCode, c.RunExit) << run.Err;
        const std::string shown = run.Out + run.Err;
        EXPECT_NE(shown.find(c.RunShows), std::string::npos) << Visible(shown);
        if (!c.RunSays.empty()) {
            EXPECT_NE(run.Err.find(c.RunSays), std::string::npos) << Visible(run.Err);
        }
        if (!c.RunHides.empty()) {
            EXPECT_EQ(shown.find(c.RunHides), std::string::npos) << Visible(shown);
        }
        ExpectPcLinesEndInLf(run.Err);
        // Where the run stops, the check's stop holds the run's first words
        // on its console (on standard error where it shows nothing).
        std::string words = c.RunShows.empty() ? c.RunSays : c.RunShows;
        words = words.substr(0, words.find("\r\n"));
        if (words.find("Tavrix") != std::string::npos) continue;
        bool held = false;
        for (size_t at = r.Out.find("Stop  "); at != std::string::npos && !held; at = r.Out.find("Stop  ", at + 1))
            held = r.Out.substr(at, r.Out.find('\n', at) - at).find(words) != std::string::npos;
        EXPECT_TRUE(held) << words << "\nin no stop of\n" << r.Out;
    }
}

// A coloured caller's listing line is dated where the run dates it, in the
// shown line that its lead of eleven characters and the cut at 255 make: a
// "/" at column 245 of the text is cut away, so the line is a description
// under the entry above it, and one at column 244 is the shown line's last
// character, with no day or year after it.
TEST(EndToEndCheck, DatesALongLineAsAColouredCallerSeesIt)
{
    BbsDir bbs;
    bbs.CopyTree(kExampleBbs);
    bbs.Write("Utils/files.BBS", DosLines({"NEW.ZIP       1000  12/01/26  New", std::string(244, 'x') + "/02/2027",
                                           std::string(243, 'y') + "/02/2027"}));
    DoorResult r = Check(bbs, {});
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    ExpectLines(r.Out, {"  ANSI              yes",
                        "    files.BBS       Utils/files.BBS: 2 entries, 1 new for this caller (2 lines shown)",
                        "    Note            line 3 of Utils/files.BBS, \"" + std::string(60, 'y') +
                            "\"..., has a \"/\" and reads as the date 00/00/0000, which is none: it is never new, "
                            "and the lines under it are never shown"});
    EXPECT_EQ(r.Out.find("line 2 of Utils/files.BBS"), std::string::npos) << r.Out;

    // The run shows the entry and the line cut short under it, not the
    // line it reads as undated.
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.FakeTime = kCheckDay;
    Door door(setup);
    door.Send("y");
    for (int prompt = 1; door.WaitForOutput(kPrompt, prompt); ++prompt)
        door.Send("c");
    DoorResult run = door.Finish();
    ASSERT_FALSE(run.TimedOut) << Visible(run.Out);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("NEW.ZIP       1000  12/01/26  New"), std::string::npos) << Visible(run.Out);
    EXPECT_NE(run.Out.find("\x1b[1m\x1b[36m  " + std::string(244, 'x') + "\r\n"), std::string::npos)
        << Visible(run.Out);
    EXPECT_EQ(run.Out.find("yyy"), std::string::npos) << Visible(run.Out);
}

// A node's dry run that waits for another node's lock on tavrix.cfg, on a
// terminal: the terminal keeps its mode while the check waits, and no status
// line is drawn.
TEST(EndToEndCheck, WaitsForALockAndLeavesTheTerminalAlone)
{
    BbsDir bbs;
    bbs.CopyTree(kExampleBbs);
    LockHolder other(bbs.Path("tavrix.cfg"), 3.0);
    ASSERT_TRUE(other.Locked());
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = {"--check", "NODE"};
    setup.Input = Console::Pty;
    setup.FakeTime = kCheckDay;
    setup.TimeoutSeconds = 20;
    Door door(setup);
    ASSERT_TRUE(door.WaitForOutput("Waiting to access file 33")) << Visible(door.Output());
    termios now = door.PtySettings();
    EXPECT_EQ(now.c_lflag, door.PtySettingsAtStart().c_lflag);
    EXPECT_EQ(now.c_iflag, door.PtySettingsAtStart().c_iflag);
    EXPECT_EQ(now.c_oflag, door.PtySettingsAtStart().c_oflag);
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("switches          multi-node, share locks"), std::string::npos) << Visible(r.Out);
    EXPECT_NE(r.Out.find("Result              a door run here gets to the question and through the scan"),
              std::string::npos)
        << Visible(r.Out);
    EXPECT_EQ(r.Out.find("\x1b"), std::string::npos) << Visible(r.Out);
    EXPECT_FALSE(bbs.Exists("tavrix.dat"));
}
