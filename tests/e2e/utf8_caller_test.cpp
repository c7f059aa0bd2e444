// A caller on a modern terminal: a TCP line wired with ,utf8 (alone and
// with ,telnet) gets the door's code page 437 as UTF-8 and only the escape
// sequences ANSI.SYS acts on, and the keys it types in UTF-8 reach the
// prompts as one code page 437 key each; without ,utf8 the same listing
// goes out byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"
#include "support/cp437_rows.h"

using namespace e2e;

namespace {

const std::string kIndent = "             ";

// The listing's lines as the door reads them, or as a UTF-8 terminal is to
// show them: every byte from 128 to 255 on eight description lines, then an
// entry whose text would set the terminal's title and ask it for a report.
std::vector<std::string> ListingRows(bool utf8, const std::string& esc)
{
    std::vector<std::string> rows = {"CP437.ZIP    03/01/26  Every byte from 128 to 255"};
    for (int row = 0; row < 8; ++row)
        rows.push_back(kIndent + (utf8 ? testsupport::HighRows[row] : testsupport::HighBytes(row)));
    rows.push_back("TITLE.ZIP    03/02/26  Titles " + esc + "]0;owned\a and asks " + esc + "[6n");
    return rows;
}

void WriteBbs(const BbsDir& bbs, const std::vector<std::string>& rows)
{
    Caller c;
    c.Port = "COM1";
    c.Speed = "2400 BAUD,N,8,1";
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst", "", kSystem));
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
    bbs.Write("areas.lst", DosLines({"1,10,Code page 437,cp437"}));
    bbs.Write("cp437/files.BBS", DosLines(rows));
}

// The whole run on a screen: question, heading, the rows, banner, prompt.
std::string RunOf(const std::vector<std::string>& rows)
{
    std::string out = QuestionBytes(true) + TitleBytes(true, "Code page 437");
    for (const std::string& row : rows)
        out += EntryBytes(true, row);
    return out + BannerBytes(true, kSystem) + PromptBytes(true);
}

// A door with its caller on a TCP line: the door connects to the test
// (tcp:) or waits for it (listen:0).
struct Call {
    std::unique_ptr<Listener> Listening;
    std::unique_ptr<Door> TheDoor;
    LineEnd Caller;
};

std::unique_ptr<Call> Dial(DoorSetup setup, bool listen, const std::string& options)
{
    auto call = std::make_unique<Call>();
    if (listen) {
        setup.Env.emplace_back("TAVRIX_COM1", "listen:0" + options);
        call->TheDoor = std::make_unique<Door>(setup);
        int port = ListenPort(*call->TheDoor);
        if (port > 0)
            call->Caller = ConnectTo(port);
    } else {
        call->Listening = std::make_unique<Listener>();
        setup.Env.emplace_back("TAVRIX_COM1", "tcp:127.0.0.1:" + std::to_string(call->Listening->Port()) + options);
        call->TheDoor = std::make_unique<Door>(setup);
        call->Caller = call->Listening->Accept(call->TheDoor.get());
    }
    return call;
}

DoorSetup RemoteSetup(const BbsDir& bbs, const std::vector<std::string>& args)
{
    DoorSetup setup;
    setup.Cwd = bbs.Path();
    setup.Args = args;
    setup.Input = Console::DevNull;
    setup.FakeTime = kToday;
    return setup;
}

struct WireCase {
    const char* Name;
    bool Listen;
    std::string Options;
    std::vector<std::string> Args;
    std::string LineEnd;
};

} // namespace

// The listing holds every byte from 128 to 255: a caller wired with ,utf8
// gets each as its glyph in UTF-8 and the title set and the report request
// as text, while the colours pass; one wired without gets every byte as the
// door sent it (0xFF doubled by telnet) but the ESC of the title set and of
// the report request, which goes as '?'. The local screen, a pipe, gets the
// door's bytes in both runs. Through both drivers, on tcp: and listen:.
TEST(EndToEndUtf8Caller, EveryHighByteInBothForms)
{
    const std::vector<WireCase> cases = {
        {"UART tcp: utf8", false, ",utf8", {}, kUartLineEnd},
        {"FOSSIL tcp: telnet utf8", false, ",telnet,utf8", {"FOSSIL"}, kFossilLineEnd},
        {"UART listen: telnet utf8", true, ",telnet,utf8", {}, kUartLineEnd},
        {"FOSSIL listen: utf8", true, ",utf8", {"FOSSIL"}, kFossilLineEnd},
        {"UART tcp: as it is", false, "", {}, kUartLineEnd},
        {"FOSSIL listen: telnet as it is", true, ",telnet", {"FOSSIL"}, kFossilLineEnd},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteBbs(bbs, ListingRows(false, "\x1b"));
        std::unique_ptr<Call> call = Dial(RemoteSetup(bbs, c.Args), c.Listen, c.Options);
        Door& door = *call->TheDoor;
        ASSERT_TRUE(call->Caller.IsOpen()) << door.ErrorOutput();
        ASSERT_TRUE(call->Caller.WaitFor(kQuestion, &door)) << Visible(call->Caller.Received());
        call->Caller.Send("y");
        ASSERT_TRUE(call->Caller.WaitFor(kPrompt, &door)) << Visible(call->Caller.Received());
        call->Caller.Send("c");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(call->Caller.WaitForEnd()) << Visible(call->Caller.Received());

        std::string local = WithTitleOf(RunOf(ListingRows(false, "\x1b")), r.Out);
        EXPECT_EQ(Visible(r.Out), Visible(local));
        bool utf8 = c.Options.find("utf8") != std::string::npos;
        bool telnet = c.Options.find("telnet") != std::string::npos;
        std::string line = OnTheLine(WithTitleOf(RunOf(ListingRows(utf8, utf8 ? "\xe2\x86\x90" : "?")), r.Out),
                                     c.LineEnd);
        std::string expected = telnet ? kTelnetOffer + TelnetData(line) : line;
        EXPECT_EQ(Visible(call->Caller.Received()), Visible(expected));
    }
}

// "é" typed together with the answer and an S is one key: the heading's
// pager call takes it, the first entry's takes the S, and the listing
// stops there. Without ,utf8 its two bytes are two keys, and the S stops
// the listing one entry later. The FOSSIL driver takes what the line holds
// at once, so the keys wait for the pager calls in the order typed.
TEST(EndToEndUtf8Caller, AKeyTypedInUtf8IsOneKey)
{
    const std::vector<std::string> rows = {
        "FIRST.ZIP    03/01/26  First",
        "SECOND.ZIP   03/02/26  Second",
        "THIRD.ZIP    03/03/26  Third",
    };
    struct Case {
        const char* Name;
        std::string Options;
        size_t Shown;
    };
    for (const Case& c : std::vector<Case>{{"utf8", ",telnet,utf8", 1}, {"as it is", ",telnet", 2}}) {
        SCOPED_TRACE(c.Name);
        BbsDir bbs;
        WriteBbs(bbs, rows);
        std::unique_ptr<Call> call = Dial(RemoteSetup(bbs, {"FOSSIL"}), false, c.Options);
        Door& door = *call->TheDoor;
        ASSERT_TRUE(call->Caller.IsOpen()) << door.ErrorOutput();
        ASSERT_TRUE(call->Caller.WaitFor(kQuestion, &door)) << Visible(call->Caller.Received());
        call->Caller.Send("y\xc3\xa9S");
        ASSERT_TRUE(call->Caller.WaitFor(kPrompt, &door)) << Visible(call->Caller.Received());
        call->Caller.Send("c");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;

        std::vector<std::string> shown(rows.begin(), rows.begin() + static_cast<long>(c.Shown));
        EXPECT_EQ(Visible(r.Out), Visible(WithTitleOf(RunOf(shown), r.Out)));
        EXPECT_TRUE(call->Caller.WaitForEnd()) << Visible(call->Caller.Received());
        EXPECT_EQ(Visible(call->Caller.Received()),
                  Visible(kTelnetOffer + OnTheLine(WithTitleOf(RunOf(shown), r.Out), kFossilLineEnd)));
    }
}
