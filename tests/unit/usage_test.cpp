// The door's usage text: the drop-file kinds' entry as their table lists
// them, on standard output or standard error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "door/usage.h"
#include "platform/dos/dos.h"
#include "platform/rtl/textfile.h"

namespace {

// The lines of Text from the one that begins with Start, through those
// that carry on its entry (indented to the text's column).
std::string EntryOf(const std::string& Text, const std::string& Start)
{
    std::string Entry;
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);) {
        const bool Continues = Line.compare(0, 15, std::string(15, ' ')) == 0;
        if (Entry.empty() ? Line.compare(0, Start.size(), Start) != 0 : !Continues) {
            if (!Entry.empty()) break;
            continue;
        }
        Entry += Line + "\n";
    }
    return Entry;
}

TEST(UsageTest, DropFileEntryNamesEachKindAsLineOneGivesIt)
{
    std::string Out;
    DosCaptureStdOut(&Out);
    Assign(Output, "");
    Rewrite(Output);
    ShowUsage(false);
    DosCaptureStdOut(nullptr);
    EXPECT_EQ(EntryOf(Out, "  drop file"),
              "  drop file    DORINFO1.DEF, DOOR.SYS, DOOR32.SYS or CURRUSER.BBS (CURRUSER.n)\n");
    EXPECT_EQ(EntryOf(Out, "  area list"), "  area list    one area a line: number,level,title,directory\n");
}

}  // namespace
