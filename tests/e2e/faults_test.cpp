// Faults end to end on the real door: a full disk, nodes that start
// together, host signals at every stage, hostile text in the BBS's files,
// terminal replies as keys, a caller who hangs up, a read-only last-scan
// file, files that vanish during the walk, broken drop files and a huge
// listing line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kRuntimeError101 = "Runtime error 101\r\n";

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// y at the question, then c at every prompt as it comes, to the end.
DoorResult AnswerYesAndContinue(Door& door)
{
    if (door.WaitForOutput(kQuestion)) {
        door.Send("y");
        for (int prompt = 1; door.WaitForOutput(kPrompt, prompt); ++prompt)
            door.Send("c");
    }
    return door.Finish();
}

// Records of other callers, as many as asked for.
std::string OtherCallers(int count)
{
    std::string dat;
    for (int i = 0; i < count; ++i)
        dat += LastScanBytes(2026, 1, static_cast<uint16_t>(1 + i % 28), "CALLER " + std::to_string(i));
    return dat;
}

// A local plain caller and one area with one entry of today.
void WriteSmallBbs(const BbsDir& bbs, const std::string& dir)
{
    Caller c;
    c.Ansi = false;
    bbs.Write(dir + "/tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
    bbs.Write(dir + "/DORINFO1.DEF", Dorinfo(c));
    bbs.Write(dir + "/areas.lst", DosLines({"1,10,Utilities,utils"}));
    bbs.Write(dir + "/utils/files.BBS", DosLines({"A.ZIP  12/22/26  Today"}));
}

const std::string kSmallScan = QuestionBytes(false) + "Utilities\r\n" + "  A.ZIP  12/22/26  Today\r\n";

} // namespace

// ---- a full disk ------------------------------------------------------------

// The BBS directory on a small disk with no block left. A new caller's
// record cannot be appended: the door ends with run-time error 101 after the
// listing, and tavrix.dat keeps every byte it had, whether the write got no
// byte out (a file that ends on a block boundary, or one this run created)
// or part of the record (a file whose last block has 9 bytes free). A known
// caller's record is rewritten in place, which needs no new block. With room
// made, the next run stores the new caller behind the others.
TEST(EndToEndFaults, FullDiskLeavesTavrixDatAsItWas)
{
    struct Case {
        const char* Name;
        bool Exists;
        std::string Dat;
        bool Known; // JOHN SMITH is in the file
    };
    const std::string known = OtherCallers(3) + LastScanBytes(2026, 12, 1, "JOHN SMITH") + OtherCallers(2);
    for (const Case& c : std::vector<Case>{
             {"4096 records, ending on a block boundary", true, OtherCallers(4096), false},
             {"61 records, 9 bytes free in the last block", true, OtherCallers(61), false},
             {"no tavrix.dat yet", false, "", false},
             {"empty tavrix.dat", true, "", false},
             {"the caller is known", true, known, true},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        SmallDisk disk(bbs.Path("disk"), 1024 * 1024);
        if (!disk.Mounted())
            GTEST_SKIP() << "no private tmpfs here: " << disk.Why();
        WriteSmallBbs(bbs, "disk");
        if (c.Exists)
            bbs.Write("disk/tavrix.dat", c.Dat);
        ASSERT_TRUE(disk.Fill("filler"));

        DoorSetup setup;
        setup.Cwd = bbs.Path("disk");
        setup.FakeTime = kToday;
        Door door(setup);
        DoorResult r = AnswerYesAndContinue(door);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        if (c.Known) {
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            std::string dat = bbs.Read("disk/tavrix.dat");
            ASSERT_EQ(dat.size(), known.size());
            EXPECT_EQ(dat.substr(0, 201), known.substr(0, 201));
            ExpectRecord(dat.substr(201, 67), 2026, 12, 22);
            EXPECT_EQ(dat.substr(268), known.substr(268));
            continue;
        }
        EXPECT_EQ(r.ExitCode, 101) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(kSmallScan + kRuntimeError101));
        EXPECT_EQ(r.Err, "");
        ASSERT_TRUE(bbs.Exists("disk/tavrix.dat")) << "created before the scan";
        EXPECT_EQ(bbs.Size("disk/tavrix.dat"), static_cast<long long>(c.Dat.size()));
        EXPECT_TRUE(bbs.Read("disk/tavrix.dat") == c.Dat) << "tavrix.dat changed";

        ASSERT_EQ(std::remove(bbs.Path("disk/filler").c_str()), 0);
        Door again(setup);
        r = AnswerYesAndContinue(again);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(CountOf(r.Out, "Runtime error"), 0) << Visible(r.Out);
        std::string dat = bbs.Read("disk/tavrix.dat");
        ASSERT_EQ(dat.size(), c.Dat.size() + 67);
        EXPECT_TRUE(dat.substr(0, c.Dat.size()) == c.Dat);
        ExpectRecord(dat.substr(c.Dat.size()), 2026, 12, 22);
    }
}

// ---- nodes that start together ----------------------------------------------

// Eight nodes of one BBS with no tavrix.dat yet, each with its own caller:
// all wait at the question, then all are answered at the same moment, so
// that they look for the file, create it and append to it together. Every
// caller's record is there exactly once, whole, with today's date. Three
// rounds, each on a fresh BBS.
TEST(EndToEndFaults, NodesStartingTogetherKeepEveryRecord)
{
    constexpr int Nodes = 8;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        BbsDir bbs;
        bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils"}));
        bbs.Write("utils/files.BBS", DosLines({"A.ZIP  12/22/26  Today"}));
        std::vector<std::string> names;
        std::vector<std::unique_ptr<Door>> doors;
        for (int n = 1; n <= Nodes; ++n) {
            Caller c;
            c.Ansi = false;
            c.First = "Node";
            c.Last = "Caller" + std::to_string(n);
            names.push_back("NODE CALLER" + std::to_string(n));
            std::string dir = "NODE" + std::to_string(n);
            bbs.Write(dir + "/DORINFO1.DEF", Dorinfo(c));
            bbs.Write(dir + ".cfg", Config(dir + "\\DORINFO1.DEF", "areas.lst"));
            DoorSetup setup;
            setup.Cwd = bbs.Path();
            setup.Args = {dir + ".CFG", "NODE"};
            setup.FakeTime = kToday;
            doors.push_back(std::make_unique<Door>(setup));
        }
        for (auto& d : doors)
            ASSERT_TRUE(d->WaitForOutput(kQuestion)) << Visible(d->Output()) << d->ErrorOutput();
        ASSERT_FALSE(bbs.Exists("tavrix.dat"));
        for (auto& d : doors)
            d->Send("y");
        for (auto& d : doors)
            ASSERT_TRUE(d->WaitForOutput(kPrompt)) << Visible(d->Output());
        for (auto& d : doors)
            d->Send("c");
        for (auto& d : doors) {
            DoorResult r = d->Finish();
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << Visible(r.Out) << r.Err;
        }
        std::string dat = bbs.Read("tavrix.dat");
        ASSERT_EQ(dat.size(), size_t{Nodes} * 67);
        std::vector<std::string> stored;
        for (size_t at = 0; at < dat.size(); at += 67) {
            StoredScan s = DecodeLastScan(dat.substr(at, 67));
            EXPECT_EQ(s.Year, 2026);
            EXPECT_EQ(s.Month, 12);
            EXPECT_EQ(s.Day, 22);
            stored.push_back(s.Name);
        }
        std::sort(stored.begin(), stored.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(stored, names);
    }
}

// ---- host signals -----------------------------------------------------------

namespace {

// Where the door is when the signal comes.
enum class Stage {
    Pager,        // waiting at the first forced prompt of the scan
    ConsoleFull,  // in the listing, its console taking nothing more
    PipeFull,     // the same with a pipe for the console
    UartLineFull, // in the listing, the caller's line (UART driver) taking nothing
    FossilLineFull, // the same through FOSSIL
    FinalPrompt,  // waiting at the last prompt, the date stored
};

struct StageCase {
    std::string Name;
    Stage Where;
    int Signal;
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.Name; }

std::vector<StageCase> StageCases()
{
    const std::pair<const char*, Stage> stages[] = {{"Pager", Stage::Pager},
                                                    {"ConsoleFull", Stage::ConsoleFull},
                                                    {"PipeFull", Stage::PipeFull},
                                                    {"UartLineFull", Stage::UartLineFull},
                                                    {"FossilLineFull", Stage::FossilLineFull},
                                                    {"FinalPrompt", Stage::FinalPrompt}};
    const std::pair<const char*, int> signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    std::vector<StageCase> cases;
    for (const auto& [stage, where] : stages)
        for (const auto& [name, sig] : signals)
            cases.push_back({std::string(stage) + "_" + name, where, sig});
    return cases;
}

// A listing far longer than a console or a line holds while nobody reads.
std::vector<std::string> BigRows()
{
    std::vector<std::string> rows;
    for (int n = 1; n <= 600; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "BIG%04d.ZIP  12/%02d/26  ", n, 1 + n % 22);
        rows.push_back(text + std::string(180, 'b'));
    }
    return rows;
}

// One key for each listing line and two for each forced prompt, with room
// to spare: typed ahead, they keep the door from waiting at any prompt.
const std::string kKeysThroughTheListing = std::string(700, 'c');

class EndToEndSignals : public ::testing::TestWithParam<StageCase> {};

} // namespace

// SIGTERM and SIGHUP end the door in order with exit code 0 wherever it is:
// at a prompt, and in the listing while its console (a terminal or a pipe)
// or the caller's line takes nothing more, there without the test reading
// the console. SIGINT ends it as SIGINT would. Each way a terminal is left
// as it was found, and tavrix.dat is untouched before the date is stored
// and whole after.
TEST_P(EndToEndSignals, EndWhereverTheDoorIs)
{
    const Stage where = GetParam().Where;
    const int sig = GetParam().Signal;
    const bool remote = where == Stage::UartLineFull || where == Stage::FossilLineFull;
    const bool big = where != Stage::Pager && where != Stage::FinalPrompt;
    BbsDir bbs;
    WriteRemoteBbs(bbs, remote ? "COM1" : "COM0");
    if (big) {
        bbs.Write("areas.lst", DosLines({"1,10,Big,big"}));
        bbs.Write("big/files.BBS", DosLines(BigRows()));
    }
    const std::string before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
    bbs.Write("tavrix.dat", before);

    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Input = where == Stage::PipeFull ? Console::Pipe : Console::Pty;
    setup.FakeTime = kToday;
    if (where == Stage::FossilLineFull)
        setup.Args = {"FOSSIL"};
    SocketPair pair;
    if (remote) {
        pair = MakeSocketPair();
        FillSendBuffer(pair.Door);
        setup.Env = {{"TAVRIX_COM1", "fd:" + std::to_string(pair.Door)}};
        setup.Inherit = {pair.Door};
    }
    Door door(setup);
    if (remote)
        close(pair.Door);
    const termios& found = door.PtySettingsAtStart();
    ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output()) << door.ErrorOutput();

    switch (where) {
    case Stage::Pager:
        door.Send("y");
        ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
        ASSERT_TRUE(door.WaitUntilAsleep());
        break;
    case Stage::ConsoleFull:
    case Stage::PipeFull:
        door.Send("y" + kKeysThroughTheListing);
        ASSERT_TRUE(door.WaitUntilConsoleHoldsItUp()) << Visible(door.Output());
        break;
    case Stage::UartLineFull:
    case Stage::FossilLineFull:
        door.Send("y" + kKeysThroughTheListing);
        ASSERT_TRUE(door.WaitForOutput(TitleBytes(true, "Big"))) << Visible(door.Output());
        ASSERT_TRUE(door.WaitUntilAsleep());
        break;
    case Stage::FinalPrompt:
        door.Send("y");
        ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
        door.Send("c");
        ASSERT_TRUE(door.WaitForOutput(kPrompt, 2)) << Visible(door.Output());
        ASSERT_TRUE(door.WaitUntilAsleep());
        break;
    }
    const bool terminal = where != Stage::PipeFull;
    if (terminal) {
        EXPECT_EQ(door.PtySettings().c_lflag & (ICANON | ECHO | ISIG), 0u) << "not in raw mode";
    }
    auto sent = Clock::now();
    door.Kill(sig);
    if (where == Stage::ConsoleFull || where == Stage::PipeFull) {
        EXPECT_TRUE(door.WaitForEndUnread(3.0)) << "the door waits for its console after the signal";
    }
    DoorResult r = door.Finish();
    double took = SecondsSince(sent);
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    if (sig == SIGINT) {
        EXPECT_EQ(r.Signal, SIGINT) << r.ExitCode << r.Err;
    } else {
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
    // A line that takes nothing gets its last bytes a moment at the end.
    EXPECT_LT(took, remote ? 5.0 : 3.0);
    if (big) {
        EXPECT_EQ(r.Out.find(kSystem), std::string::npos) << "the listing ran to its end";
    }
    if (terminal) {
        EXPECT_TRUE(SameSettings(found, door.PtySettings())) << "terminal not restored";
    }
    if (where == Stage::FinalPrompt) {
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    } else {
        EXPECT_EQ(bbs.Read("tavrix.dat"), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, EndToEndSignals, ::testing::ValuesIn(StageCases()),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return info.param.Name; });

// ---- a file's text and the sysop's terminal ----------------------------------

namespace {

// Text that would command a terminal: set its title, fill its clipboard,
// ask it for reports (which it answers as keys), switch its screen, reset
// it, and the same through the 8-bit C1 controls.
const std::string kHostileTitle = "Evil\x1b]0;owned\x07" "Area\x1b[6n";
const std::string kHostileSystem = "Night\x1b]52;c;SGVsbG8=\x07Owl\x9b" "6n\x9d" "0;t\x07";
const std::vector<std::string> kHostileRows = {
    "EVIL.ZIP     12/22/26  \x1b]0;x\x07 title set",
    "             \x1bP$qm\x1b\\ status string",
    "             \x1b[6n report \x1b[?1049h alternate screen",
    "             \x9b" "6n C1 report \x9d" "0;y\x07 C1 title",
    "             \x1b]52;c;SGVsbG8=\x07 clipboard",
    "             \x1b" "c reset \x1b[1;31mred\x1b[0m kept \x0e shift out",
    "             ends in an escape \x1b",
};

// The same on a caller's code page 437 line: the ESC of every sequence
// ANSI.SYS does not know is '?', every other byte as the door sent it.
const std::string kHostileTitleOnTheLine = "Evil?]0;owned\x07" "Area?[6n";
const std::string kHostileSystemOnTheLine = "Night?]52;c;SGVsbG8=\x07Owl\x9b" "6n\x9d" "0;t\x07";
const std::string kHostileRowsOnTheLine =
    EntryBytes(true, "EVIL.ZIP     12/22/26  ?]0;x\x07 title set") +
    EntryBytes(true, "             ?P$qm?\\ status string") +
    EntryBytes(true, "             ?[6n report ?[?1049h alternate screen") +
    EntryBytes(true, "             \x9b" "6n C1 report \x9d" "0;y\x07 C1 title") +
    EntryBytes(true, "             ?]52;c;SGVsbG8=\x07 clipboard") +
    EntryBytes(true, "             ?" "c reset \x1b[1;31mred\x1b[0m kept \x0e shift out") +
    EntryBytes(true, "             ends in an escape ?");

void WriteHostileBbs(const BbsDir& bbs, const std::string& port)
{
    WriteRemoteBbs(bbs, port);
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst", "", kHostileSystem));
    bbs.Write("areas.lst", DosLines({"1,10," + kHostileTitle + ",evil"}));
    bbs.Write("evil/files.BBS", DosLines(kHostileRows));
}

// The whole run as the door writes it, byte for byte.
std::string HostileRun()
{
    std::string out = QuestionBytes(true) + TitleBytes(true, kHostileTitle);
    for (const std::string& row : kHostileRows)
        out += EntryBytes(true, row);
    return out + BannerBytes(true, kHostileSystem) + PromptBytes(true);
}

// What in bytes that reached a terminal would command it: every escape that
// does not begin one of ANSI.SYS's sequences (CSI, digits and semicolons, a
// final of m H f A B C D s u J K), every control byte other than BEL, BS,
// TAB, LF and CR, and (UTF-8) any C1 control or broken sequence, or (any
// other locale) any byte above 127. Empty when there is nothing.
std::string TerminalCommands(const std::string& bytes, bool utf8)
{
    std::string found;
    auto report = [&](size_t at, const std::string& what) {
        found += "at " + std::to_string(at) + ": " + what + " in ..." +
                 Visible(bytes.substr(at > 10 ? at - 10 : 0, 30)) + "...\n";
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b) {
            size_t j = i + 1;
            bool csi = j < bytes.size() && bytes[j] == '[';
            if (csi) {
                ++j;
                while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'))
                    ++j;
            }
            if (!csi || j >= bytes.size() || std::string("mHfABCDsuJK").find(bytes[j]) == std::string::npos) {
                report(i, "escape");
                continue;
            }
            i = j;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            if (c != 7 && c != 8 && c != 9 && c != 10 && c != 13)
                report(i, "control byte");
            continue;
        }
        if (c < 0x80)
            continue;
        if (!utf8) {
            report(i, "byte above 127");
            continue;
        }
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (more < 0 || i + static_cast<size_t>(more) >= bytes.size()) {
            report(i, "broken UTF-8");
            continue;
        }
        uint32_t cp = c & (0x3F >> more);
        bool ok = true;
        for (int k = 1; k <= more; ++k) {
            unsigned char n = static_cast<unsigned char>(bytes[i + k]);
            ok = ok && (n & 0xC0) == 0x80;
            cp = cp << 6 | (n & 0x3F);
        }
        if (!ok)
            report(i, "broken UTF-8");
        else if (cp >= 0x80 && cp <= 0x9F)
            report(i, "C1 control");
        i += static_cast<size_t>(more);
    }
    return found;
}

} // namespace

// The listing, an area title and the BBS name hold terminal commands. On a
// terminal console (UTF-8 or not) none of them reaches the sysop's terminal
// as a command: what arrives holds no escape but ANSI.SYS's own sequences and
// no C1 control, and the text is still shown (an escape as its PC glyph). A
// pipe console gets the bytes unchanged, and a remote caller gets every byte
// as the door sent it but the ESC of each sequence ANSI.SYS does not know,
// which is '?', through the UART driver and through FOSSIL.
TEST(EndToEndFaults, FileTextNeverCommandsTheSysopsTerminal)
{
    struct Case {
        const char* Name;
        Console Screen;
        bool Utf8;
        bool Remote;
        std::vector<std::string> Args;
        std::string LineEnd;
    };
    for (const Case& c : std::vector<Case>{
             {"terminal, UTF-8, caller on the UART driver", Console::Pty, true, true, {}, kUartLineEnd},
             {"terminal, C locale, caller through FOSSIL", Console::Pty, false, true, {"FOSSIL"}, kFossilLineEnd},
             {"terminal, UTF-8, local caller", Console::Pty, true, false, {}, ""},
             {"pipe, local caller", Console::Pipe, true, false, {}, ""},
             {"pipe, caller on the UART driver", Console::Pipe, false, true, {}, kUartLineEnd},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteHostileBbs(bbs, c.Remote ? "COM1" : "COM0");
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.Input = c.Screen;
        setup.FakeTime = kToday;
        const char* locale = c.Utf8 ? "C.UTF-8" : "C";
        setup.Env = {{"LANG", locale}, {"LC_ALL", locale}};
        std::unique_ptr<Listener> listener;
        if (c.Remote) {
            listener = std::make_unique<Listener>();
            setup.Env.emplace_back("TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(listener->Port()));
        }
        Door door(setup);
        LineEnd caller;
        if (c.Remote) {
            caller = listener->Accept(&door);
            ASSERT_TRUE(caller.IsOpen()) << door.ErrorOutput();
            ASSERT_TRUE(caller.WaitFor(kQuestion, &door)) << Visible(caller.Received());
            caller.Send("y");
            ASSERT_TRUE(caller.WaitFor(kPrompt, &door)) << Visible(caller.Received());
            caller.Send("c");
        } else {
            ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
            door.Send("y");
            ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
            door.Send("c");
        }
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        const std::string sent = WithTitleOf(HostileRun(), r.Out);
        if (c.Screen == Console::Pipe) {
            EXPECT_EQ(Visible(r.Out), Visible(sent));
        } else {
            EXPECT_EQ(TerminalCommands(r.Out, c.Utf8), "") << Visible(r.Out);
            EXPECT_EQ(TerminalCommands(sent, c.Utf8).empty(), false) << "the files hold no command";
            const std::string esc = c.Utf8 ? "\xE2\x86\x90" : "?";
            for (const std::string& shown : {esc + "]0;x\x07 title set", esc + "[6n report " + esc + "[?1049h",
                                             esc + "P$qm" + esc + "\\ status string", esc + "c reset ",
                                             std::string("\x1b[1;31mred\x1b[0m kept "),
                                             "ends in an escape " + esc + "\x1b[0m\r\n"})
                EXPECT_NE(r.Out.find(shown), std::string::npos) << Visible(shown) << " in\n" << Visible(r.Out);
            const std::string csi = c.Utf8 ? "\xC2\xA2" : "?";
            EXPECT_NE(r.Out.find(csi + "6n C1 report "), std::string::npos) << Visible(r.Out);
        }
        if (c.Remote) {
            EXPECT_TRUE(caller.WaitForEnd());
            const std::string line = WithTitleOf(QuestionBytes(true) + TitleBytes(true, kHostileTitleOnTheLine) +
                                                     kHostileRowsOnTheLine + BannerBytes(true, kHostileSystemOnTheLine) +
                                                     PromptBytes(true),
                                                 r.Out);
            EXPECT_EQ(Visible(caller.Received()), Visible(OnTheLine(line, c.LineEnd)));
        }
        ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
    }
}

// A terminal's answers to reports arrive on the sysop's keyboard as if
// typed: a colour (OSC, ended by ST or BEL), the cursor position, device
// attributes (ending in c), a status string (DCS), a clipboard reply holding
// c, a graphics reply ending in S. Typed during the listing they neither
// stop it nor count as keys; at a prompt they leave it waiting. The run is
// the one without them, byte for byte.
TEST(EndToEndFaults, TerminalRepliesAreNoKeys)
{
    const std::string replies = std::string("\x1b]11;rgb:0000/0000/0000\x1b\\") + "\x1b]10;rgb:ffff/ffff/ffff\x07" +
                                "\x1b[12;40R" + "\x1b[?64;1;2;6;9;15;18;21;22c" + "\x1b[>41;380;0c" +
                                "\x1bP1$r0m\x1b\\" + "\x1b]52;c;cw==\x07" + "\x1b[?2;0;1024;768S";
    BbsDir bbs;
    WriteRemoteBbs(bbs, "COM0");
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Input = Console::Pty;
    setup.FakeTime = kToday;
    setup.Env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    Door door(setup);
    ASSERT_TRUE(door.WaitForOutput(kQuestion)) << Visible(door.Output());
    door.Send("y" + replies);
    ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
    for (int prompt = 1; prompt <= 2; ++prompt) {
        SCOPED_TRACE("prompt " + std::to_string(prompt));
        ASSERT_TRUE(door.WaitUntilAsleep());
        std::string shown = door.Output();
        door.Send(replies);
        ASSERT_TRUE(door.WaitUntilAsleep());
        door.Poll(50);
        ASSERT_TRUE(door.WaitUntilAsleep());
        EXPECT_EQ(Visible(door.Output()), Visible(shown)) << "a reply answered the prompt";
        EXPECT_FALSE(door.Ended());
        door.Send("c");
        if (prompt == 1) {
            ASSERT_TRUE(door.WaitForOutput(kPrompt, 2)) << Visible(door.Output());
        }
    }
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The terminal shows the listing's byte 255 as its PC glyph.
    std::string run = WithTitleOf(WholeRun(), r.Out);
    run.replace(run.find('\xFF'), 1, "\xC2\xA0");
    EXPECT_EQ(Visible(r.Out), Visible(run));
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
}

// ---- the caller hangs up ------------------------------------------------------

namespace {

struct LinePath {
    const char* Name;
    std::vector<std::string> Args;
};

void PrintTo(const LinePath& p, std::ostream* os) { *os << p.Name; }

class EndToEndHangUp : public ::testing::TestWithParam<LinePath> {};

// A remote caller on an inherited socket, with a fast clock and the last
// scan stored before.
struct HungUpCall {
    BbsDir Bbs;
    std::string Before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;

    explicit HungUpCall(const LinePath& path)
    {
        WriteRemoteBbs(Bbs);
        Bbs.Write("tavrix.dat", Before);
        SocketPair pair = MakeSocketPair();
        DoorSetup setup;
        setup.Cwd = Bbs.Path();
        setup.Args = path.Args;
        setup.Input = Console::DevNull;
        setup.FakeTime = kFastClock;
        setup.Env = {{"TAVRIX_COM1", "fd:" + std::to_string(pair.Door)}};
        setup.Inherit = {pair.Door};
        TheDoor = std::make_unique<Door>(setup);
        close(pair.Door);
        Caller = std::move(pair.Caller);
    }
};

// A run that ended because its caller went away: exit code 0, and either
// the whole run up to the point shown and "Carrier Dropped!" (a byte was
// sent or taken for the dead line), or everything to a prompt that then
// gave up. tavrix.dat is as it was, or holds the whole new record.
void ExpectDefinedEnd(const DoorResult& r, const std::string& whole, const std::string& dat,
                      const std::string& before)
{
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Signal, 0);
    std::string shown = Without(r.Out, kStatusCodes);
    bool dropped = shown.size() >= kCarrierDropped.size() &&
                   shown.compare(shown.size() - kCarrierDropped.size(), kCarrierDropped.size(), kCarrierDropped) == 0;
    if (dropped)
        shown.resize(shown.size() - kCarrierDropped.size());
    EXPECT_EQ(Visible(shown), Visible(whole.substr(0, shown.size())));
    if (!dropped) {
        EXPECT_EQ(shown.substr(shown.size() - PromptBytes(true).size()), PromptBytes(true))
            << "neither dropped nor at a prompt";
    }
    if (dat != before) {
        ExpectRecord(dat, 2026, 12, 22);
    }
}

} // namespace

// The caller hangs up while the question waits. With no key from him the
// question sees the line go: the door ends at once with "Carrier Dropped!",
// long before the question's time limit, and without scanning. With a y
// sent just before the hang-up the end is wherever the door meets the dead
// line.
TEST_P(EndToEndHangUp, AtTheQuestion)
{
    {
        SCOPED_TRACE("no key");
        HungUpCall call(GetParam());
        Door& door = *call.TheDoor;
        ASSERT_TRUE(call.Caller.WaitFor(kQuestion, &door)) << Visible(call.Caller.Received());
        call.Caller.Close();
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(Without(r.Out, kStatusCodes)), Visible(QuestionBytes(true) + kCarrierDropped));
        EXPECT_LT(CountOf(r.Out, kStatusCodes), 5) << "the question waited for its time limit";
        EXPECT_EQ(call.Bbs.Read("tavrix.dat"), call.Before);
    }
    {
        SCOPED_TRACE("y, then the hang-up");
        HungUpCall call(GetParam());
        Door& door = *call.TheDoor;
        ASSERT_TRUE(call.Caller.WaitFor(kQuestion, &door)) << Visible(call.Caller.Received());
        call.Caller.Send("y");
        call.Caller.Close();
        DoorResult r = door.Finish();
        ExpectDefinedEnd(r, WithTitleOf(WholeRun(), r.Out), call.Bbs.Read("tavrix.dat"), call.Before);
    }
}

// The caller hangs up at the door's last prompt, the date already stored.
// With no key the prompt sees the line go and the door ends at once with
// exit code 0 and "Carrier Dropped!"; with a c sent just before, the door
// ends there too, whichever it meets first, the key or the dead line.
TEST_P(EndToEndHangUp, AtTheFinalPrompt)
{
    for (bool key : {false, true}) {
        SCOPED_TRACE(key ? "c, then the hang-up" : "no key");
        HungUpCall call(GetParam());
        Door& door = *call.TheDoor;
        ASSERT_TRUE(call.Caller.WaitFor(kQuestion, &door)) << Visible(call.Caller.Received());
        call.Caller.Send("y");
        ASSERT_TRUE(call.Caller.WaitFor(kPrompt, &door)) << Visible(call.Caller.Received());
        call.Caller.Send("c");
        ASSERT_TRUE(call.Caller.WaitFor(kPrompt, &door, 2)) << Visible(call.Caller.Received());
        if (key)
            call.Caller.Send("c");
        call.Caller.Close();
        DoorResult r = door.Finish();
        std::string whole = WithTitleOf(WholeRun(), r.Out);
        if (!key) {
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            ASSERT_TRUE(r.Out.starts_with(whole)) << Visible(r.Out);
            const std::string after = r.Out.substr(whole.size());
            EXPECT_EQ(Visible(Without(after, kStatusCodes)), Visible(kCarrierDropped));
            EXPECT_LT(CountOf(after, kStatusCodes), 5) << "the prompt waited for its time limit";
        } else {
            ExpectDefinedEnd(r, whole, call.Bbs.Read("tavrix.dat"), call.Before);
            EXPECT_LT(r.Seconds, 2.0) << "the key or the dead line ends it at once";
        }
        ExpectRecord(call.Bbs.Read("tavrix.dat"), 2026, 12, 22);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndHangUp,
                         ::testing::Values(LinePath{"Uart", {}}, LinePath{"Fossil", {"FOSSIL"}}),
                         [](const ::testing::TestParamInfo<LinePath>& info) { return info.param.Name; });

// ---- a last-scan file the door may not write ----------------------------------

// The door runs as nobody in a BBS directory it may read: a tavrix.dat it
// cannot open for writing (another user's, or its own but read-only), or
// none and a directory it cannot create one in, ends the scan at its start
// with run-time error 5, access denied, and the file is left as it was. A
// directory in tavrix.dat's place is refused the same way.
TEST(EndToEndFaults, TavrixDatTheDoorMayNotWrite)
{
    if (std::string why = Missing(kSetpriv); !why.empty())
        GTEST_SKIP() << why;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the door as nobody";
    struct Case {
        const char* Name;
        bool AsNobody;
        const char* Kind; // "file", "none" or "directory"
        bool OwnedByNobody;
        mode_t Mode;
    };
    const std::string before = OtherCallers(2) + LastScanBytes(2026, 1, 2, "JOHN SMITH");
    for (const Case& c : std::vector<Case>{
             {"root's tavrix.dat, 0644", true, "file", false, 0644},
             {"nobody's tavrix.dat, 0444", true, "file", true, 0444},
             {"no tavrix.dat, directory not writable", true, "none", false, 0},
             {"a directory named tavrix.dat", false, "directory", false, 0755},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteSmallBbs(bbs, ".");
        ASSERT_EQ(chmod(bbs.Path().c_str(), 0755), 0);
        std::string dat = bbs.Path("tavrix.dat");
        if (std::string(c.Kind) == "file") {
            bbs.Write("tavrix.dat", before);
            ASSERT_EQ(chmod(dat.c_str(), c.Mode), 0);
            if (c.OwnedByNobody) {
                ASSERT_EQ(chown(dat.c_str(), 65534, 65534), 0);
            }
        } else if (std::string(c.Kind) == "directory") {
            ASSERT_TRUE(fs::create_directory(dat));
        }
        struct stat was{};
        stat(dat.c_str(), &was);

        // No fake clock: its shared memory, made by root's setpriv, is not
        // nobody's to open.
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        if (c.AsNobody)
            setup.Wrapper = {kSetpriv.Path, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        DoorResult r = RunDoor(setup, "y");
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 5) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(false) + "Runtime error 5\r\n"));
        EXPECT_EQ(r.Err, "");
        struct stat is{};
        bool exists = stat(dat.c_str(), &is) == 0;
        if (std::string(c.Kind) == "none") {
            EXPECT_FALSE(exists);
            continue;
        }
        ASSERT_TRUE(exists);
        EXPECT_EQ(is.st_mode, was.st_mode);
        EXPECT_EQ(is.st_uid, was.st_uid);
        if (std::string(c.Kind) == "file") {
            EXPECT_TRUE(bbs.Read("tavrix.dat") == before);
            EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
        }
    }
}

// ---- files that vanish during the walk ---------------------------------------

// While the door waits at the first forced prompt in the first area, a file
// or directory of the walk goes. The next area's listing gone (2, file not
// found), its directory gone (3, path not found), or a directory in its
// place (5, access denied): its title is shown, then the run-time error
// ends the door and the last-scan date is not stored. The listing being read
// or the area list itself deleted: the door has them open and goes on to its
// normal end.
TEST(EndToEndFaults, FilesVanishingDuringTheWalk)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Remove; // removed with everything in them
        std::string MakeDir;             // then created as a directory
        int Error;                       // 0: the normal end
    };
    for (const Case& c : std::vector<Case>{
             {"next area's listing", {"games/files.BBS"}, "", 2},
             {"next area's directory", {"games"}, "", 3},
             {"a directory for the next listing", {"games/files.BBS"}, "games/files.BBS", 5},
             {"the listing being read and its directory", {"utils"}, "", 0},
             {"the area list", {"areas.lst"}, "", 0},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteRemoteBbs(bbs, "COM0");
        const std::string before = LastScanBytes(2026, 1, 2, "JOHN SMITH");
        bbs.Write("tavrix.dat", before);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.FakeTime = kToday;
        Door door(setup);
        door.Send("y");
        ASSERT_TRUE(door.WaitForOutput(kPrompt)) << Visible(door.Output());
        ASSERT_EQ(Visible(door.Output()), Visible(FirstPage()));
        for (const std::string& path : c.Remove) {
            ASSERT_GT(fs::remove_all(bbs.Path(path)), 0u) << path;
        }
        if (!c.MakeDir.empty()) {
            ASSERT_TRUE(fs::create_directory(bbs.Path(c.MakeDir)));
        }
        door.Send("c");
        if (c.Error == 0 && door.WaitForOutput(kPrompt, 2))
            door.Send("c");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, c.Error) << r.Err;
        EXPECT_EQ(r.Err, "");
        if (c.Error) {
            std::string report = "Runtime error " + std::to_string(c.Error) + "\r\n";
            EXPECT_EQ(Visible(r.Out), Visible(FirstPage() + TitleBytes(true, "Games") + report));
            EXPECT_EQ(bbs.Read("tavrix.dat"), before);
        } else {
            EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(WholeRun(), r.Out)));
            ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
        }
    }
}

// ---- drop files that are no drop files ------------------------------------------

namespace {

const std::string kDropMissing = "Door file not found. Check your .CFG file\r\n";

// Every COM port wired to a device that is not there, so that a drop file
// that makes the caller remote opens nothing of the host's.
std::vector<std::pair<std::string, std::string>> NoSerialPorts(const BbsDir& bbs)
{
    std::vector<std::pair<std::string, std::string>> env;
    for (int n = 1; n <= 8; ++n)
        env.emplace_back("TAVRIX_COM" + std::to_string(n), bbs.Path("no-such-tty"));
    return env;
}

struct DropKind {
    const char* Line1; // configuration line 1
    const char* File;  // the name the door then opens
};

const DropKind kDropKinds[] = {{"DORINFO1.DEF", "DORINFO1.DEF"}, {"DOOR.SYS", "DOOR.SYS"}, {"CURRUSER", "CURRUSER.BBS"}};

DoorResult RunWithDropFile(const BbsDir& bbs, const DropKind& kind)
{
    bbs.Write("tavrix.cfg", Config(kind.Line1, "areas.lst"));
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils"}));
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.FakeTime = kToday;
    setup.Env = NoSerialPorts(bbs);
    setup.TimeoutSeconds = 10;
    return RunDoor(setup, "n");
}

} // namespace

// An empty drop file is read as one whose lines are all empty: DORINFO1.DEF
// and CURRUSER leave the caller local (no port line, no connect message),
// so the question is asked on the local screen; DOOR.SYS's empty first line
// is not "COM0:", so the caller is remote on port 0, which no UART driver
// opens: standard error names it, and the question's first byte for him
// drops the carrier. A
// directory, a FIFO or a link to a device under the drop file's name is no
// file: "Door file not found". DORINFO1.DEF without a comma after the speed
// ends the comma search at the end of the file.
TEST(EndToEndFaults, DropFilesThatAreNoDropFiles)
{
    struct Case {
        const char* Name;
        int Kind;
        const char* Make; // "empty", "directory", "fifo", "zero" or "text"
        std::string Text;
        std::string Out;
        std::string Err = "";
    };
    const std::string noPort =
        "COM0 is no port of this PC: the drop file puts a caller on a line on COM0, and the door serves COM1 to "
        "COM8; have the BBS write the caller's port (DORINFO1.DEF line 4 COMn, DOOR.SYS line 1 COMn: with its "
        "colon, CURRUSER line 6 n), or a local caller as one (COM0, COM0:, an empty or bare CONNECT on CURRUSER "
        "line 11)\r\n";
    for (const Case& c : std::vector<Case>{
             {"empty DORINFO1.DEF", 0, "empty", "", QuestionBytes(false)},
             {"empty DOOR.SYS", 1, "empty", "", QuestionBytes(false) + kCarrierDropped, noPort},
             {"empty CURRUSER.BBS", 2, "empty", "", QuestionBytes(false)},
             {"DORINFO1.DEF is a directory", 0, "directory", "", kDropMissing},
             {"DOOR.SYS is a directory", 1, "directory", "", kDropMissing},
             {"CURRUSER.BBS is a directory", 2, "directory", "", kDropMissing},
             {"DORINFO1.DEF is a FIFO", 0, "fifo", "", kDropMissing},
             {"DOOR.SYS is a link to /dev/zero", 1, "zero", "", kDropMissing},
             {"DORINFO1.DEF without a comma after the speed", 0, "text",
              DosLines({"BBS", "SYSOP", "ONE", "COM0", "2400 BAUD", "0", "John", "Smith", "Town", "1", "100", "60"}),
              QuestionBytes(false)},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        const DropKind& kind = kDropKinds[c.Kind];
        std::string path = bbs.Path(kind.File);
        std::string make = c.Make;
        if (make == "empty" || make == "text")
            bbs.Write(kind.File, c.Text);
        else if (make == "directory")
            ASSERT_TRUE(fs::create_directory(path));
        else if (make == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else
            fs::create_symlink("/dev/zero", path);
        DoorResult r = RunWithDropFile(bbs, kind);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Visible(r.Out), Visible(c.Out));
        EXPECT_EQ(Visible(r.Err), Visible(c.Err));
        EXPECT_FALSE(bbs.Exists("tavrix.dat"));
    }
}

// Drop files of random bytes, a few seeds for each kind: each run ends in
// one of the ways a drop file can end it, soon, without a crash or a
// sanitizer's report: a bad number ends it with run-time error 106 before
// anything is shown; otherwise the question is asked (plain or in colour)
// and answered no, or its first byte for a remote caller on a port that
// cannot be opened drops the carrier.
TEST(EndToEndFaults, DropFilesOfRandomBytes)
{
    for (int k = 0; k < 3; ++k) {
        const DropKind& kind = kDropKinds[k];
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(kind.File) + " seed " + std::to_string(seed));
            std::mt19937 bits(seed);
            std::string bytes(1000 + seed * 500, '\0');
            for (char& b : bytes)
                b = static_cast<char>(bits() & 0xFF);
            BbsDir bbs;
            bbs.Write(kind.File, bytes);
            DoorResult r = RunWithDropFile(bbs, kind);
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.Signal, 0);
            EXPECT_LT(r.Seconds, 5.0);
            const std::vector<std::string> ends = {
                "Runtime error 106\r\n",     QuestionBytes(false), QuestionBytes(true),
                QuestionBytes(false) + kCarrierDropped, "\x1b[2J" + kCarrierDropped,
            };
            bool known = std::find(ends.begin(), ends.end(), r.Out) != ends.end();
            EXPECT_TRUE(known) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, r.Out == ends[0] ? 106 : 0) << r.Err;
            // The host may say that a port's device is not there; nothing else.
            std::string err = r.Err;
            for (size_t at = err.find("tavrix: COM"); at != std::string::npos; at = err.find("tavrix: COM"))
                err.erase(at, err.find('\n', at) + 1 - at);
            EXPECT_EQ(err, "");
        }
    }
}

// ---- a 10 MB listing line ---------------------------------------------------------

// A files.BBS of one line of 10 MB, with no CR at all or with one CR at the
// very end: the line is cut as every long line is (to 255 characters with
// its two-space indent, the colour code in front taking its share, so the
// reset is lost), its rest is skipped, the walk goes on to the next area,
// and the run takes well under the time limit. The door's peak memory stays
// that of a run over a small listing: the line is never held whole.
TEST(EndToEndFaults, TenMegabyteListingLine)
{
    const std::string head = "HUGE.ZIP     12/22/26  ";
    std::string line = head;
    for (int i = 0; line.size() < 10u * 1024 * 1024; ++i)
        line += static_cast<char>('a' + i % 26);

    // Peak memory at the final prompt, and the run.
    auto run = [](const BbsDir& bbs, bool ansi, long& peakKb) {
        Caller c;
        c.Ansi = ansi;
        bbs.Write("DORINFO1.DEF", Dorinfo(c));
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.FakeTime = kToday;
        Door door(setup);
        door.Send("y");
        peakKb = -1;
        if (door.WaitForOutput(kPrompt)) {
            peakKb = door.PeakMemoryKb();
            door.Send("c");
        }
        return door.Finish();
    };
    for (bool ansi : {true, false}) {
        long smallKb = 0;
        {
            BbsDir bbs;
            bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
            bbs.Write("areas.lst", DosLines({"1,10,Huge,huge", "2,10,After,after"}));
            bbs.Write("huge/files.BBS", head + "short\r\n");
            bbs.Write("after/files.BBS", DosLines({"NEXT.ZIP     12/22/26  After the huge one"}));
            DoorResult r = run(bbs, ansi, smallKb);
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            ASSERT_GT(smallKb, 0);
        }
        for (const char* end : {"", "\r"}) {
            SCOPED_TRACE(std::string(ansi ? "ANSI" : "plain") + (*end ? ", CR at the end" : ", no CR"));
            BbsDir bbs;
            bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
            bbs.Write("areas.lst", DosLines({"1,10,Huge,huge", "2,10,After,after"}));
            bbs.Write("huge/files.BBS", line + end);
            bbs.Write("after/files.BBS", DosLines({"NEXT.ZIP     12/22/26  After the huge one"}));
            long hugeKb = 0;
            DoorResult r = run(bbs, ansi, hugeKb);
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out.substr(0, 2000));
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_LT(r.Seconds, 5.0);
            std::string cut = ansi ? "\x1b[1m\x1b[36m  " + line.substr(0, 244) + "\r\n" : "  " + line.substr(0, 253) + "\r\n";
            std::string expected = QuestionBytes(ansi) + TitleBytes(ansi, "Huge") + cut + TitleBytes(ansi, "After") +
                                   EntryBytes(ansi, "NEXT.ZIP     12/22/26  After the huge one") +
                                   BannerBytes(ansi, "Test BBS") + PromptBytes(ansi);
            EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(expected, r.Out)));
            ASSERT_GT(hugeKb, 0);
            EXPECT_LT(hugeKb - smallKb, 1024) << "peak " << hugeKb << " KiB against " << smallKb << " KiB";
        }
    }
}
