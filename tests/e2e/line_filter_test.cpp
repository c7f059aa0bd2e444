// A listing whose descriptions hold a terminal's other commands (the
// clipboard, a status string, the printer, a cursor report), shown to a TCP
// caller through either driver: by default only ANSI.SYS's sequences reach
// his terminal, and with ,raw every byte as the door sent it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

const std::vector<std::string> kHostileRows = {
    "OSC52.ZIP    03/01/26  Sets \x1b]52;c;SGVsbG8=\x07 the clipboard",
    "DCS.ZIP      03/02/26  Asks \x1bP$qm\x1b\\ a status string",
    "PRINT.ZIP    03/03/26  Printer \x1b[5i on, \x1b[4i off",
    "REPORT.ZIP   03/04/26  Reports \x1b[6n the cursor",
    "COLOUR.ZIP   03/05/26  Keeps \x1b[1;33mits colour\x1b[0m and \xc9\xcd\xbb",
};
// The same as a code page 437 line carries them by default.
const std::vector<std::string> kRowsOnTheLine = {
    "OSC52.ZIP    03/01/26  Sets ?]52;c;SGVsbG8=\x07 the clipboard",
    "DCS.ZIP      03/02/26  Asks ?P$qm?\\ a status string",
    "PRINT.ZIP    03/03/26  Printer ?[5i on, ?[4i off",
    "REPORT.ZIP   03/04/26  Reports ?[6n the cursor",
    "COLOUR.ZIP   03/05/26  Keeps \x1b[1;33mits colour\x1b[0m and \xc9\xcd\xbb",
};

// The whole run on a screen that shows these rows.
std::string RunOf(const std::vector<std::string>& rows)
{
    std::string out = QuestionBytes(true) + TitleBytes(true, "Hostile");
    for (const std::string& row : rows)
        out += EntryBytes(true, row);
    return out + BannerBytes(true, kSystem) + PromptBytes(true);
}

struct FilterCase {
    PathCase Path;
    std::string Options;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.Path.Name << c.Options; }

class EndToEndLineFilter : public ::testing::TestWithParam<FilterCase> {};

} // namespace

// The caller answers y and the last prompt. The local screen (a pipe) gets
// the door's bytes as they are; the caller gets them with the ESC of every
// sequence ANSI.SYS does not know as '?', or, wired with ,raw, exactly as
// the local screen.
TEST_P(EndToEndLineFilter, HostileListingReachesTheCaller)
{
    const FilterCase& c = GetParam();
    BbsDir bbs;
    WriteRemoteBbs(bbs);
    bbs.Write("areas.lst", DosLines({"1,10,Hostile,hostile"}));
    bbs.Write("hostile/files.BBS", DosLines(kHostileRows));
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = c.Path.Args;
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    setup.Env = {{"TAVRIX_COM1", "listen:0" + c.Options}};
    Door door(setup);
    int port = ListenPort(door);
    ASSERT_GT(port, 0) << door.ErrorOutput();
    LineEnd caller = ConnectTo(port);
    ASSERT_TRUE(caller.IsOpen());
    ASSERT_TRUE(caller.WaitFor(kQuestion, &door)) << Visible(caller.Received());
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor(kPrompt, &door)) << Visible(caller.Received());
    caller.Send("c");
    DoorResult r = door.Finish();
    ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(caller.WaitForEnd(&door));

    const std::string local = WithTitleOf(RunOf(kHostileRows), r.Out);
    EXPECT_EQ(Visible(r.Out), Visible(local));
    const bool raw = c.Options == ",raw";
    const std::string line = raw ? local : WithTitleOf(RunOf(kRowsOnTheLine), r.Out);
    EXPECT_EQ(Visible(caller.Received()), Visible(OnTheLine(line, c.Path.LineEnd)));
    EXPECT_EQ(r.Err, "tavrix: COM1 waiting for a caller on 127.0.0.1:" + std::to_string(port) + "\n");
    ExpectRecord(bbs.Read("tavrix.dat"), 2026, 12, 22);
}

INSTANTIATE_TEST_SUITE_P(PathsAndWirings, EndToEndLineFilter,
                         ::testing::Values(FilterCase{kUart, ""}, FilterCase{kFossil, ""}, FilterCase{kUart, ",raw"},
                                           FilterCase{kFossil, ",raw"}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) {
                             return std::string(info.param.Path.Name) + (info.param.Options.empty() ? "" : "_Raw");
                         });
