// The log of runs' line and the visible form of the texts in it: what each
// ending state gives, which comes first when several hold, and every byte
// of a caller's name as the log shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/dropfile.h"
#include "door/config.h"
#include "door/runlog.h"
#include "door/visible.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "records/run.h"
#include "support/localtime.h"

namespace {

testsupport::LocalTime FixedClock() { return testsupport::LocalTime{2027, 3, 4, 5, 6, 7}; }

// The door-wide state the line is made of, as at the program's start, and
// put back after each test.
class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    static void Clear()
    {
        CallerInfo = CallerRecord{};
        ThisRun = RunRecord{};
        CommandSettings = CommandLine();
        ConfigReached = ConfigStep::Search;
        DropFileName = "";
        ErrorCode = 0;
        ExitCode = 0;
        HostStopSignal = "";
        testsupport::SetLocalTime(nullptr);
    }
};

} // namespace

TEST(QuotedVisible, EveryByteOfANameAsTheLogShowsIt)
{
    struct Case {
        std::string Text;
        std::string Shown;
    };
    for (const Case& c : std::vector<Case>{
             {"", R"("")"},
             {"JOHN SMITH", R"("JOHN SMITH")"},
             {" SPACES  ", R"(" SPACES  ")"},
             {"SAY \"HI\"", R"("SAY \"HI\"")"},
             {"C:\\BBS", R"("C:\\BBS")"},
             {"\a\b\t\n\v\f\r\x1b", R"("\a\b\t\n\v\f\r\e")"},
             {std::string("\0\x01\x1a\x1f", 4), R"("\x00\x01\x1a\x1f")"},
             {"~\x7f\x80\x9b\xff", R"("~\x7f\x80\x9b\xff")"},
             {"\x1b]0;TITLE\a", R"("\e]0;TITLE\a")"},
         }) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(QuotedVisible(c.Text), c.Shown);
    }
}

// A run-time error tells the end first, then a host stop, then what an
// ending point noted, then the configuration step where it stopped.
TEST_F(RunLogTest, EndingWords)
{
    struct Case {
        const char* Name;
        int Error;
        const char* Stop;
        RunEnd Noted;
        ConfigStep Reached;
        const char* DropFile;
        const char* Word;
    };
    for (const Case& c : std::vector<Case>{
             {"no", 0, "", RunEnd::AnsweredNo, ConfigStep::Done, "", "no"},
             {"time-out", 0, "", RunEnd::TimeOut, ConfigStep::Done, "", "timeout"},
             {"stopped", 0, "", RunEnd::Stopped, ConfigStep::Done, "", "stopped"},
             {"finished", 0, "", RunEnd::Finished, ConfigStep::Done, "", "finished"},
             {"carrier", 0, "", RunEnd::CarrierLost, ConfigStep::Done, "", "carrier-lost"},
             {"F1", 0, "", RunEnd::SysopClosed, ConfigStep::Done, "", "F1"},
             {"run-time error over a note", 106, "", RunEnd::CarrierLost, ConfigStep::Done, "", "runtime-error-106"},
             {"run-time error in the configuration", 2, "", RunEnd::Unnoted, ConfigStep::DropFile, "DOOR.SYS",
              "runtime-error-2"},
             {"SIGTERM", 0, "SIGTERM", RunEnd::Unnoted, ConfigStep::Done, "", "SIGTERM"},
             {"SIGHUP during a lock wait", 0, "SIGHUP", RunEnd::Unnoted, ConfigStep::Open, "", "SIGHUP"},
             {"no configuration file", 0, "", RunEnd::Unnoted, ConfigStep::Search, "", "config:no-cfg"},
             {"configuration file locked", 0, "", RunEnd::Unnoted, ConfigStep::Open, "", "config:lock-refused"},
             {"no drop file", 0, "", RunEnd::Unnoted, ConfigStep::DropFile, "", "config:no-drop-file"},
             {"drop file locked", 0, "", RunEnd::Unnoted, ConfigStep::DropFile, "DORINFO1.DEF", "config:lock-refused"},
             {"no area list", 0, "", RunEnd::Unnoted, ConfigStep::AreaList, "DORINFO1.DEF", "config:no-area-list"},
             {"nothing noted", 0, "", RunEnd::Unnoted, ConfigStep::Done, "", "other"},
         }) {
        SCOPED_TRACE(c.Name);
        ErrorCode = c.Error;
        HostStopSignal = c.Stop;
        ThisRun.Ending = c.Noted;
        ConfigReached = c.Reached;
        DropFileName = c.DropFile;
        EXPECT_EQ(RunEndingText(), c.Word);
    }
}

// The fields in their order: the node from the drop file (blanks round it
// dropped), else from the NODE switch's digit; the exit code the program
// ends with.
TEST_F(RunLogTest, LineFields)
{
    testsupport::SetLocalTime(FixedClock);
    ConfigReached = ConfigStep::Done;
    CallerInfo.Name = "JOHN \"JJ\" SMITH";
    ThisRun = RunRecord{RunEnd::Finished, 3, 41};
    EXPECT_EQ(RunLogLine(),
              R"(2027-03-04 05:06:07 node="" caller="JOHN \"JJ\" SMITH" areas=3 entries=41 end=finished exit=0)");

    CommandSettings.NodeExtension = ".4";
    EXPECT_EQ(RunLogLine(),
              R"(2027-03-04 05:06:07 node="4" caller="JOHN \"JJ\" SMITH" areas=3 entries=41 end=finished exit=0)");

    CallerInfo.Node = " 12 ";
    ErrorCode = 100;
    ExitCode = 0;
    EXPECT_EQ(RunLogLine(), R"(2027-03-04 05:06:07 node="12" caller="JOHN \"JJ\" SMITH" areas=3 entries=41 )"
                            R"(end=runtime-error-100 exit=100)");

    CallerInfo.Node = "\x1b[1m";
    ErrorCode = 0;
    ExitCode = 0;
    ThisRun = RunRecord{RunEnd::SysopClosed, 0, 0};
    EXPECT_EQ(RunLogLine(), R"(2027-03-04 05:06:07 node="\e[1m" caller="JOHN \"JJ\" SMITH" areas=0 entries=0 )"
                            R"(end=F1 exit=0)");
}
