// The shipped example BBS: DOS text files, and a scan for each of its four
// drop-file kinds late in 2026, as the demo runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"

using namespace e2e;

namespace {

const std::string kExampleBbs = std::string(TAVRIX_EXAMPLES) + "/bbs";

} // namespace

TEST(EndToEndExamples, TextFilesUseDosLineEnds)
{
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kExampleBbs)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        std::ifstream f(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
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

TEST(EndToEndExamples, EachDropFileKindScans)
{
    struct Case {
        std::vector<std::string> Args;
        std::string Caller;
        bool Ansi;
    };
    BbsDir bbs;
    bbs.CopyTree(kExampleBbs);
    std::vector<Case> cases = {
        {{}, "JOHN SMITH", true},
        {{"DOORSYS.CFG"}, "MARY JONES", true},
        {{"curruser.cfg", "NODE"}, "PAT MILLER", true},
        {{"door32.cfg"}, "LEE PARK", true},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.Caller);
        DoorSetup setup;
        setup.Cwd = bbs.Path();
        setup.Args = c.Args;
        setup.FakeTime = "@2026-11-15 12:00:05";
        Door door(setup);
        door.Send("y");
        for (int prompt = 1; door.WaitForOutput(kPrompt, prompt); ++prompt)
            door.Send("c");
        DoorResult r = door.Finish();
        ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out.rfind(QuestionBytes(c.Ansi), 0), 0u) << Visible(r.Out);
        EXPECT_NE(r.Out.find(TitleBytes(c.Ansi, "General Utilities")), std::string::npos);
        EXPECT_NE(r.Out.find(TitleBytes(c.Ansi, "Games and Amusements")), std::string::npos);
        EXPECT_EQ(r.Out.find("Sysop Tools"), std::string::npos);
        // A year back from the scan date, and nothing older.
        EXPECT_NE(r.Out.find("TAVRIX12.ZIP"), std::string::npos);
        EXPECT_NE(r.Out.find("SNOWBALL.ZIP"), std::string::npos);
        EXPECT_NE(r.Out.find("Two players on one keyboard"), std::string::npos);
        EXPECT_EQ(r.Out.find("QEDIT30.ZIP"), std::string::npos);
        EXPECT_EQ(r.Out.find("VIEW95.ZIP"), std::string::npos);
        EXPECT_EQ(r.Out.find("Self-extracting archive"), std::string::npos);
        EXPECT_EQ(CountOf(r.Out, kPrompt), 2);
        EXPECT_NE(r.Out.find("The Tavrix Demo BBS \r\n"), std::string::npos);

        std::string dat = bbs.Read("tavrix.dat");
        ASSERT_EQ(dat.size(), 67 * (n + 1));
        StoredScan s = DecodeLastScan(std::string_view(dat).substr(67 * n, 67));
        EXPECT_EQ(s.Name, c.Caller);
        EXPECT_EQ(s.Year, 2026);
        EXPECT_EQ(s.Month, 11);
        EXPECT_EQ(s.Day, 15);
    }
}
