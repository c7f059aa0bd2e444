// The log of runs end to end: with TAVRIX_LOG set, the line each way of
// ending a run appends, sixteen nodes sharing one log, and a log that
// cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The clock of every run but the time-outs'; the log's date is its day.
const char* const kClock = "@2026-12-22 10:00:05";

// A local plain caller, John Smith, with the remote BBS's two areas: 17
// entries new in Utilities (and two description lines), 2 in Games.
void WriteLocalBbs(const BbsDir& bbs)
{
    Caller c;
    c.Ansi = false;
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils", "2,10,Games,games"}));
    bbs.Write("utils/files.BBS", DosLines(UtilityRows()));
    bbs.Write("games/files.BBS", DosLines(kGameRows));
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size())
        lines.push_back(text.substr(from)); // a line without its end
    return lines;
}

// A log line's date, its time (HH:MM:SS) and the fields after them.
struct Logged {
    std::string Date, Time, Fields;
};

Logged Split(const std::string& line)
{
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos)
        return {line, "", ""};
    return {line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
}

bool IsTimeOfDay(const std::string& t)
{
    return t.size() == 8 && t[2] == ':' && t[5] == ':' &&
           std::all_of(t.begin(), t.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

DoorSetup LocalSetup(const BbsDir& bbs, const std::string& log)
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.FakeTime = kClock;
    setup.Env = {{"TAVRIX_LOG", log}};
    return setup;
}

// The local caller answers y and each prompt as it comes: c, or s at the
// first one.
DoorResult AnswerLocally(Door& door, const char* firstPrompt)
{
    if (door.WaitForOutput(kQuestion)) {
        door.Send("y");
        if (door.WaitForOutput(kPrompt)) {
            door.Send(firstPrompt);
            if (door.WaitForOutput(kPrompt, 2))
                door.Send("c");
        }
    }
    return door.Finish();
}

DoorResult SignalAtTheQuestion(const BbsDir& bbs, const std::string& log, int sig)
{
    Door door(LocalSetup(bbs, log));
    if (door.WaitForOutput(kQuestion))
        door.Kill(sig);
    return door.Finish();
}

struct EndCase {
    const char* Name;
    // Writes the BBS and runs the door to its end with TAVRIX_LOG set.
    std::function<DoorResult(const BbsDir&, const std::string& log)> Run;
    int ExitCode;
    std::string Fields; // the line after its date and time
};

std::vector<EndCase> EndCases()
{
    return {
        {"answered no",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             return RunDoor(LocalSetup(bbs, log), "n");
         },
         0, R"(node="" caller="JOHN SMITH" areas=0 entries=0 end=no exit=0)"},
        {"the question timed out",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             DoorSetup setup = LocalSetup(bbs, log);
             setup.FakeTime = kFastClock;
             return RunDoor(setup);
         },
         0, R"(node="" caller="JOHN SMITH" areas=0 entries=0 end=timeout exit=0)"},
        {"finished",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             Door door(LocalSetup(bbs, log));
             return AnswerLocally(door, "c");
         },
         0, R"(node="" caller="JOHN SMITH" areas=2 entries=19 end=finished exit=0)"},
        {"stopped with S at the first prompt",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             Door door(LocalSetup(bbs, log));
             return AnswerLocally(door, "s");
         },
         0, R"(node="" caller="JOHN SMITH" areas=1 entries=17 end=stopped exit=0)"},
        // The caller hangs up at the first prompt; the door meets the dead
        // line with the next area's heading at the latest. The node is the
        // NODE switch's digit.
        {"carrier lost, node 2 from 2NODE",
         [](const BbsDir& bbs, const std::string& log) {
             WriteRemoteBbs(bbs);
             SocketPair pair = MakeSocketPair();
             DoorSetup setup;
             setup.Cwd = bbs.Path();
             setup.Args = {"2NODE"};
             setup.Input = Console::DevNull;
             setup.FakeTime = kFastClock;
             setup.Env = {{"TAVRIX_LOG", log}, {"TAVRIX_COM1", "fd:" + std::to_string(pair.Door)}};
             setup.Inherit = {pair.Door};
             Door door(setup);
             close(pair.Door);
             if (pair.Caller.WaitFor(kQuestion, &door)) {
                 pair.Caller.Send("y");
                 if (pair.Caller.WaitFor(kPrompt, &door))
                     pair.Caller.Close();
             }
             return door.Finish();
         },
         0, R"(node="2" caller="JOHN SMITH" areas=1 entries=17 end=carrier-lost exit=0)"},
        {"F1 on a terminal",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             DoorSetup setup = LocalSetup(bbs, log);
             setup.Input = Console::Pty;
             Door door(setup);
             if (door.WaitForOutput(kQuestion))
                 door.Send("\x1bOP");
             return door.Finish();
         },
         0, R"(node="" caller="JOHN SMITH" areas=0 entries=0 end=F1 exit=0)"},
        {"SIGTERM",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             return SignalAtTheQuestion(bbs, log, SIGTERM);
         },
         0, R"(node="" caller="JOHN SMITH" areas=0 entries=0 end=SIGTERM exit=0)"},
        {"SIGHUP",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             return SignalAtTheQuestion(bbs, log, SIGHUP);
         },
         0, R"(node="" caller="JOHN SMITH" areas=0 entries=0 end=SIGHUP exit=0)"},
        // The first area's heading is shown, then its listing is missing.
        {"run-time error: a missing listing",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             fs::remove(bbs.Path("utils/files.BBS"));
             return RunDoor(LocalSetup(bbs, log), "y");
         },
         2, R"(node="" caller="JOHN SMITH" areas=1 entries=0 end=runtime-error-2 exit=2)"},
        {"configuration stop: no tavrix.cfg",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             fs::remove(bbs.Path("tavrix.cfg"));
             return RunDoor(LocalSetup(bbs, log));
         },
         0, R"(node="" caller="" areas=0 entries=0 end=config:no-cfg exit=0)"},
        {"configuration stop: line 2 names no file",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "nowhere.lst"));
             return RunDoor(LocalSetup(bbs, log));
         },
         0, R"(node="" caller="JOHN SMITH" areas=0 entries=0 end=config:no-area-list exit=0)"},
        // The drop file's node wins over the switch's digit; the caller's
        // name, upper-cased a to z only, holds an escape sequence, a bell
        // and a C1 byte, none of which reach the log as they are.
        {"DOOR.SYS node 7 and a name with control bytes",
         [](const BbsDir& bbs, const std::string& log) {
             WriteLocalBbs(bbs);
             bbs.Write("tavrix.cfg", Config("DOOR.SYS", "areas.lst"));
             bbs.Write("DOOR.SYS", DosLines({"COM0:", "0", "8", "7", "Y", "Y", "N", "Y", "Y",
                                             "Ann\x1b]0;x\a\x9b\"Lee\\", "Shelbyville", "555-0142", "555-0143",
                                             "SECRET", "100", "17", "12/21/26", "3600", "60", "GR", "24", "N",
                                             "1", "1", "12/31/27", "42"}));
             DoorSetup setup = LocalSetup(bbs, log);
             setup.Args = {"3NODE"};
             return RunDoor(setup, "n");
         },
         0, R"(node="7" caller="ANN\e]0;X\a\x9b\"LEE\\" areas=0 entries=0 end=no exit=0)"},
    };
}

} // namespace

// Each way a run ends appends exactly one line: the run's date and time,
// its node, caller, areas and entries, how it ended and its exit code,
// which is the run's own.
TEST(EndToEndRunLog, OneLineForEachWayARunEnds)
{
    for (const EndCase& c : EndCases()) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        const std::string log = bbs.Path("logs/tavrix.log");
        fs::create_directories(bbs.Path("logs"));
        DoorResult r = c.Run(bbs, log);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        EXPECT_EQ(r.Err, "");
        std::string text = bbs.Read("logs/tavrix.log");
        ASSERT_EQ(text.empty() ? ' ' : text.back(), '\n') << Visible(text);
        std::vector<std::string> lines = LinesOf(text);
        ASSERT_EQ(lines.size(), 1u) << Visible(text);
        Logged l = Split(lines[0]);
        EXPECT_EQ(l.Date, "2026-12-22") << lines[0];
        EXPECT_TRUE(IsTimeOfDay(l.Time)) << lines[0];
        EXPECT_GE(l.Time, "10:00:00") << lines[0];
        EXPECT_LT(l.Time, "10:30:00") << lines[0];
        EXPECT_EQ(l.Fields, c.Fields);
    }
}

// A run's line goes after what the log holds; without the variable, or with
// it empty, nothing is written anywhere and nothing is said.
TEST(EndToEndRunLog, AppendedAndOnlyWhenAsked)
{
    BbsDir bbs;
    WriteLocalBbs(bbs);
    const std::string before = "2026-12-21 09:00:00 node=\"\" caller=\"X\" areas=0 entries=0 end=no exit=0\n";
    bbs.Write("tavrix.log", before);
    DoorResult r = RunDoor(LocalSetup(bbs, bbs.Path("tavrix.log")), "n");
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(false)));
    std::string text = bbs.Read("tavrix.log");
    ASSERT_EQ(text.rfind(before, 0), 0u) << Visible(text);
    ASSERT_EQ(LinesOf(text).size(), 2u) << Visible(text);
    EXPECT_EQ(Split(LinesOf(text)[1]).Fields, R"(node="" caller="JOHN SMITH" areas=0 entries=0 end=no exit=0)");

    for (bool set : {false, true}) {
        SCOPED_TRACE(set ? "TAVRIX_LOG empty" : "TAVRIX_LOG unset");
        BbsDir quiet;
        WriteLocalBbs(quiet);
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(quiet.Path()))
            files.insert(e.path().string());
        DoorSetup setup;
        setup.Cwd = quiet.Path();
        setup.FakeTime = kClock;
        if (set)
            setup.Env = {{"TAVRIX_LOG", ""}};
        DoorResult q = RunDoor(setup, "n");
        ASSERT_FALSE(q.TimedOut);
        EXPECT_EQ(q.ExitCode, 0);
        EXPECT_EQ(q.Err, "");
        std::set<std::string> after;
        for (const auto& e : fs::recursive_directory_iterator(quiet.Path()))
            after.insert(e.path().string());
        EXPECT_EQ(after, files);
    }
}

// Sixteen nodes end at the same moment into one log: sixteen whole lines,
// one for each caller, none split by another.
TEST(EndToEndRunLog, SixteenNodesShareOneLog)
{
    constexpr int kNodes = 16;
    BbsDir shared;
    const std::string log = shared.Path("tavrix.log");
    std::vector<std::unique_ptr<BbsDir>> nodes;
    std::vector<std::unique_ptr<Door>> doors;
    std::set<std::string> expected;
    for (int n = 0; n < kNodes; ++n) {
        nodes.push_back(std::make_unique<BbsDir>());
        const BbsDir& bbs = *nodes.back();
        Caller c;
        c.Ansi = false;
        // Long names, so that a split line would show; the door keeps 40
        // characters of them.
        char number[4];
        std::snprintf(number, sizeof number, "%02d", n);
        c.First = "Node" + std::string(number) + std::string(13, 'x');
        c.Last = std::string(21, 'y');
        bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst"));
        bbs.Write("DORINFO1.DEF", Dorinfo(c));
        bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils"}));
        bbs.Write("utils/files.BBS", DosLines({"A.ZIP  12/22/26  Today"}));
        std::string name = "NODE" + std::string(number) + std::string(13, 'X') + " " + std::string(20, 'Y');
        expected.insert("node=\"\" caller=\"" + name + "\" areas=0 entries=0 end=no exit=0");
    }
    for (int n = 0; n < kNodes; ++n)
        doors.push_back(std::make_unique<Door>(LocalSetup(*nodes[n], log)));
    for (auto& door : doors)
        ASSERT_TRUE(door->WaitForOutput(kQuestion)) << Visible(door->Output());
    for (auto& door : doors)
        door->Send("n");
    for (auto& door : doors) {
        DoorResult r = door->Finish();
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
    std::string text = shared.Read("tavrix.log");
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> lines = LinesOf(text);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kNodes)) << Visible(text);
    std::set<std::string> got;
    for (const std::string& line : lines) {
        Logged l = Split(line);
        EXPECT_EQ(l.Date, "2026-12-22") << line;
        EXPECT_TRUE(IsTimeOfDay(l.Time)) << line;
        got.insert(l.Fields);
    }
    EXPECT_EQ(got, expected);
}

// A log the door cannot append to is named once on standard error, and the
// run goes on to its own end and exit code, the screen as without a log.
TEST(EndToEndRunLog, LogThatCannotBeWritten)
{
    struct Case {
        const char* Name;
        const char* Log; // relative to the BBS directory, or absolute
        const char* Keys;
        int ExitCode;
        const char* Why;
    };
    for (const Case& c : std::vector<Case>{
             {"a directory, answered no", "logdir", "n", 0, "access denied"},
             {"a directory, a missing listing", "logdir", "y", 2, "access denied"},
             {"a directory on the way missing", "no/such/dir/tavrix.log", "n", 0,
              "path not found (a directory on the way is missing)"},
         }) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteLocalBbs(bbs);
        fs::create_directories(bbs.Path("logdir"));
        if (c.ExitCode == 2)
            fs::remove(bbs.Path("utils/files.BBS"));
        const std::string log = bbs.Path(c.Log);
        DoorResult r = RunDoor(LocalSetup(bbs, log), c.Keys);
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, c.ExitCode);
        EXPECT_EQ(r.Err, "tavrix: TAVRIX_LOG: cannot append to \"" + log + "\": " + c.Why +
                             "; this run is not logged\n");
        std::string shown = QuestionBytes(false);
        if (c.ExitCode == 2)
            shown += "Utilities\r\nRuntime error 2\r\n";
        EXPECT_EQ(Visible(r.Out), Visible(shown));
        EXPECT_TRUE(fs::is_directory(bbs.Path("logdir")));
        EXPECT_TRUE(fs::is_empty(bbs.Path("logdir")));
        EXPECT_FALSE(bbs.Exists("no"));
    }
}

// The door as nobody, the log root's and read-only: one line on standard
// error, the log as it was.
TEST(EndToEndRunLog, ReadOnlyLogAsNobody)
{
    if (std::string why = Missing(kSetpriv); !why.empty())
        GTEST_SKIP() << why;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the door as nobody";
    BbsDir bbs;
    WriteLocalBbs(bbs);
    ASSERT_EQ(chmod(bbs.Path().c_str(), 0755), 0);
    const std::string before = "2026-12-21 09:00:00 node=\"\" caller=\"X\" areas=0 entries=0 end=no exit=0\n";
    bbs.Write("tavrix.log", before);
    ASSERT_EQ(chmod(bbs.Path("tavrix.log").c_str(), 0444), 0);
    // No fake clock: its shared memory, made by root's setpriv, is not
    // nobody's to open.
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Env = {{"TAVRIX_LOG", bbs.Path("tavrix.log")}};
    setup.Wrapper = {kSetpriv.Path, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    DoorResult r = RunDoor(setup, "n");
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(false)));
    EXPECT_EQ(r.Err, "tavrix: TAVRIX_LOG: cannot append to \"" + bbs.Path("tavrix.log") +
                         "\": access denied; this run is not logged\n");
    EXPECT_EQ(bbs.Read("tavrix.log"), before);
}

// A FIFO named as the log, with nobody reading it or with a reader: the
// door never waits for it, never writes into it, names it once on standard
// error as access denied, and ends at once with its own exit code.
TEST(EndToEndRunLog, FifoAsTheLog)
{
    for (bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "a reader holds it open" : "nobody reads it");
        BbsDir bbs;
        WriteLocalBbs(bbs);
        const std::string log = bbs.Path("tavrix.log");
        ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
        int readFd = reader ? open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (reader) {
            ASSERT_GE(readFd, 0);
        }
        DoorSetup setup = LocalSetup(bbs, log);
        setup.TimeoutSeconds = 10;
        DoorResult r = RunDoor(setup, "n");
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_LT(r.Seconds, 5.0);
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(Visible(r.Out), Visible(QuestionBytes(false)));
        EXPECT_EQ(r.Err, "tavrix: TAVRIX_LOG: cannot append to \"" + log +
                             "\": access denied; this run is not logged\n");
        struct stat st;
        ASSERT_EQ(stat(log.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (reader) {
            char buf[16];
            EXPECT_EQ(read(readFd, buf, sizeof buf), 0) << "the door wrote into the FIFO";
            close(readFd);
        }
    }
}
