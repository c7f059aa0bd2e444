// A door that a BBS starts with its standard descriptors closed: none of the
// door's own descriptors takes their numbers, so the run with a remote
// caller goes as it does with a console, and ends by itself.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

// The local date now, as the door's clock reads it.
std::tm Today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool StoredOn(const StoredScan& s, const std::tm& day)
{
    return s.Year == day.tm_year + 1900 && s.Month == day.tm_mon + 1 && s.Day == day.tm_mday;
}

} // namespace

// Descriptors 0 and 1 (and 2) closed, the caller on a TCP line: the caller
// gets the whole run byte for byte, answers it, and the door ends at once
// after the last key with exit code 0 and the date stored, on either path.
// The clock is the host's: libfaketime would open descriptors of its own in
// the free low numbers before the door starts. The caller's last scan is a
// fixed day in the past, so the entries shown are the same on any day after.
TEST(EndToEndStandardDescriptors, ClosedAtStartTheRunStillReachesTheCaller)
{
    struct Case {
        const char* What;
        const char* Closing;
    };
    const std::vector<Case> cases = {
        {"0 and 1 closed", "exec 0<&- 1>&-; exec \"$@\""},
        {"0, 1 and 2 closed", "exec 0<&- 1>&- 2>&-; exec \"$@\""},
    };
    for (const PathCase& path : {kUart, kFossil}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + ", " + path.Name);
            BbsDir bbs;
            WriteRemoteBbs(bbs);
            bbs.Write("tavrix.dat", LastScanBytes(2025, 12, 22, "JOHN SMITH"));
            Listener listening;
            DoorSetup setup;
            setup.Cwd = bbs.Path();
            setup.Args = path.Args;
            setup.Input = Console::DevNull;
            setup.TimeoutSeconds = 20;
            setup.Env = {{"TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(listening.Port())}};
            setup.Wrapper = {"/bin/sh", "-c", c.Closing, "sh"};
            std::tm before = Today();
            Door door(setup);
            LineEnd caller = listening.Accept(&door);
            ASSERT_TRUE(caller.IsOpen()) << door.ErrorOutput();
            DoorResult r = AnswerEverything(door, caller);
            ASSERT_FALSE(r.TimedOut) << Visible(caller.Received());
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_LT(r.Seconds, 10.0);
            EXPECT_TRUE(caller.WaitForEnd()) << "the line outlived the door";
            EXPECT_EQ(r.Out, "");
            EXPECT_EQ(r.Err, "");
            std::string shown = WithTitleOf(WholeRun(), caller.Received());
            EXPECT_EQ(Visible(caller.Received()), Visible(OnTheLine(shown, path.LineEnd)));
            std::string record = bbs.Read("tavrix.dat");
            ASSERT_EQ(record.size(), 67u);
            StoredScan stored = DecodeLastScan(record);
            EXPECT_EQ(stored.Name, "JOHN SMITH");
            EXPECT_TRUE(StoredOn(stored, before) || StoredOn(stored, Today()))
                << stored.Year << "-" << stored.Month << "-" << stored.Day;
        }
    }
}
