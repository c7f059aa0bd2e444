// The shipped example BBS: DOS text files, and a scan for each of its
// configurations, a local and a remote caller of each drop-file kind, late
// in 2026 as the demo runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"
#include "remote_bbs.h"

using namespace e2e;

namespace {

// Root of the shipped tree, from a path set at build time. The first test reads it in place; the
// second works on a copy, since the door writes tavrix.dat into its directory.
const std::string kExampleBbs = std::string(TAVRIX_EXAMPLES) + "/bbs";

} // namespace

TEST(EndToEndExamples, TextFilesUseDosLineEnds)
{
    // Counted so that a tree with files missing cannot pass merely because the loop had little to
    // check.
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kExampleBbs)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        // Binary mode, so the CR and LF bytes are compared as stored.
        std::ifstream f(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Must hold before the next line: with fewer than two bytes, size() - 2 would wrap round
        // and substr would throw. An empty file therefore fails here and ends the test.
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        // Both directions are checked, so a lone LF, a lone CR and a reversed LF CR pair all fail.
        // The index tests come first in each condition and keep the neighbour's lookup inside the
        // string.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "LF without CR at " << i;
            }
            if (bytes[i] == '\r') {
                EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "CR without LF at " << i;
            }
        }
    }
    EXPECT_GE(files, 8);
}

// Each example configuration as the README shows it: the local callers on
// this console, the remote ones on COM1 wired to listen:PORT,telnet (as
// ./run-demo --telnet does), a TCP caller there. Each caller is new, so a
// year of entries is listed: from 12/22/2025 on.
TEST(EndToEndExamples, EachConfigurationScans)
{
    // Args is the door's command line, Remote picks who types the keys, and Ansi picks the
    // expected bytes. Every title in the table further down must be in either Shown or Hidden.
    struct Case {
        std::vector<std::string> Args;
        bool Remote;
        std::string Caller;
        bool Ansi;
        std::vector<std::string> Shown;   // area titles
        std::vector<std::string> Hidden;
    };
    const std::string Utils = "General Utilities", Games = "Games and Amusements", Sysop = "Sysop Tools";
    // Each caller may appear once only: a repeated name would no longer be new, and the record
    // count checked at the end of each round would not fit.
    const std::vector<Case> cases = {
        {{}, false, "JOHN SMITH", true, {Utils, Games, Sysop}, {}},
        {{"DOORSYS.CFG"}, false, "MARY JONES", true, {Utils, Games}, {Sysop}},
        {{"door32.cfg"}, false, "LEE PARK", true, {Utils}, {Games, Sysop}},
        {{"curruser.cfg", "NODE"}, false, "PAT MILLER", true, {Utils, Games}, {Sysop}},
        {{"REMOTE.CFG"}, true, "DANA KIM", true, {Utils, Games}, {Sysop}},
        {{"rdoorsys.cfg"}, true, "SAM RIVERA", true, {Utils, Games}, {Sysop}},
        {{"rdoor32.cfg"}, true, "NIGHT OWL", true, {Utils, Games}, {Sysop}},
        {{"rcurrusr.cfg"}, true, "CHRIS ORTEGA", false, {Utils, Games}, {Sysop}},
    };
    // What each area lists for a new caller, and what it keeps back: older
    // than a year (12/21/25 is one day too old), a header above the first
    // entry, the description lines of an old entry.
    const std::vector<std::pair<std::string, std::vector<std::string>>> listed = {
        {Utils,
         {"TAVRIX12.ZIP  54220  01/30/26  New-files scan door for your BBS",
          "                               Removes temporary files"}},
        {Games,
         {"Door games, arcade and puzzles - listing checked 12/01/2026",
          "-----------------------------------------------------------",
          "SNOWBALL.ZIP   24002  12/15/2026  Winter arcade game",
          "                                  Two players on one keyboard"}},
        {Sysop,
         {"NODEMON.ZIP    41002  11/20/2026  Multi-node monitor",
          "                                  One line a node: caller, door, time left"}},
    };
    // Looked for as plain substrings of the whole output. The blanks before "Games and Amusements"
    // tell the listing's own header from the area title, which may rightly be shown.
    const std::vector<std::string> keptBack = {"QEDIT30.ZIP", "VIEW95.ZIP", "Self-extracting archive", "PKLITE2.ZIP",
                                               "Compresses EXE and COM files", "LANDER.ZIP", "BACKUP3.ZIP",
                                               "uploads checked by the sysop", "=====",
                                               "                    Games and Amusements"};
    // One directory serves all the cases, so tavrix.dat gains a record each round and the loop
    // index doubles as the number of records already there.
    BbsDir bbs;
    bbs.CopyTree(kExampleBbs);
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.Caller);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.FakeTime = "@2026-12-22 12:00:05";
        // Port 0 lets the system choose a free port, which ListenPort then finds out.
        if (c.Remote)
            setup.Env = {{"TAVRIX_COM1", "listen:0,telnet"}};
        Door door(setup);
        // Stays unconnected for a local caller, so each later use of it is guarded by c.Remote.
        LineEnd line;
        if (c.Remote) {
            int port = ListenPort(door);
            ASSERT_GT(port, 0) << door.ErrorOutput();
            line = ConnectTo(port);
            ASSERT_TRUE(line.WaitFor(kQuestion, &door)) << Visible(line.Received());
            line.Send("y");
            // Waits for the first prompt, then the second, and so on, answering each with c. With
            // two prompts in a run, the wait for a third fails and ends the loop.
            for (int prompt = 1; line.WaitFor(kPrompt, &door, prompt); ++prompt)
                line.Send("c");
        } else {
            door.Send("y");
            for (int prompt = 1; door.WaitForOutput(kPrompt, prompt); ++prompt)
                door.Send("c");
        }
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(r.Out.rfind(QuestionBytes(c.Ansi), 0), 0u) << Visible(r.Out);
        if (c.Remote) {
            // The line's copy is searched anywhere, not just at the start, and with the line ends
            // the UART path gives it.
            EXPECT_NE(line.Received().find(OnTheLine(QuestionBytes(c.Ansi), kUartLineEnd)), std::string::npos)
                << Visible(line.Received());
            EXPECT_NE(line.Received().find("The Tavrix Demo BBS " + kUartLineEnd), std::string::npos)
                << Visible(line.Received());
        }
        for (const auto& [title, lines] : listed) {
            // Presence must equal this flag, so one check covers both outcomes. For DOORSYS.CFG it
            // is true for the first two areas and false for Sysop Tools, whose title and entries
            // must then be absent.
            bool shown = std::find(c.Shown.begin(), c.Shown.end(), title) != c.Shown.end();
            EXPECT_EQ(r.Out.find(TitleBytes(c.Ansi, title)) != std::string::npos, shown) << title;
            for (const std::string& entry : lines) {
                EXPECT_EQ(r.Out.find(EntryBytes(c.Ansi, entry)) != std::string::npos, shown) << entry;
                if (c.Remote) {
                    EXPECT_EQ(line.Received().find(OnTheLine(EntryBytes(c.Ansi, entry), kUartLineEnd)) !=
                                  std::string::npos,
                              shown)
                        << entry;
                }
            }
        }
        // The bare title is sought here, without its colour codes, so a hidden area showing up in
        // another form is caught too.
        for (const std::string& title : c.Hidden)
            EXPECT_EQ(r.Out.find(title), std::string::npos) << title;
        for (const std::string& old : keptBack)
            EXPECT_EQ(r.Out.find(old), std::string::npos) << old;
        // One forced prompt during the scan and the last one; an extra pause or a missing one
        // fails.
        EXPECT_EQ(CountOf(r.Out, kPrompt), 2);
        EXPECT_NE(r.Out.find("The Tavrix Demo BBS \r\n"), std::string::npos);

        std::string dat = bbs.Read("tavrix.dat");
        // Records are 67 bytes and new callers go at the end: 67 bytes after the first case, 536
        // after the eighth. A wrong size stops the test before the slice below is taken.
        ASSERT_EQ(dat.size(), 67 * (n + 1));
        // Skips the n records of earlier cases; for the third case the new one is bytes 134 to
        // 200.
        StoredScan s = DecodeLastScan(std::string_view(dat).substr(67 * n, 67));
        EXPECT_EQ(s.Name, c.Caller);
        // The stored date is the day of the faked clock, not that of the newest file listed.
        EXPECT_EQ(s.Year, 2026);
        EXPECT_EQ(s.Month, 12);
        EXPECT_EQ(s.Day, 22);
    }
}
