// Handles a BBS names for the caller's line after closing descriptors 3 and
// 4: the door's own descriptors, made at its start, get those numbers, and a
// hand-over never takes them for the caller's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs_files.h"
#include "harness.h"
#include "remote_bbs.h"

using namespace e2e;

// The door starts with only descriptors 0 to 2 open. A DOOR32.SYS naming
// handle 3 or 4, or TAVRIX_COM1=fd:3,
// finds no open descriptor: the start of the question on the local screen,
// then "Carrier Dropped!", exit code 0, nothing stored, on either path.
TEST(EndToEndHandOver, TheDoorsOwnDescriptorsAreNoHandOver)
{
    struct Case {
        const char* What;
        int Handle;
        bool Door32;
        // What the local screen shows up to the failed send: the question
        // for a DOOR32.SYS caller without ANSI, the clear screen that opens
        // it for the DORINFO1.DEF caller with ANSI.
        std::string Shown;
    };
    const std::vector<Case> cases = {
        {"DOOR32.SYS handle 3", 3, true, QuestionBytes(false)},
        {"DOOR32.SYS handle 4", 4, true, QuestionBytes(false)},
        {"TAVRIX_COM1=fd:3", 3, false, "\x1b[2J"},
    };
    for (const PathCase& path : {kUart, kFossil}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + ", " + path.Name);
            BbsDir bbs;
            WriteRemoteBbs(bbs);
            DoorSetup setup;
            setup.Cwd = bbs.Path();
            setup.Args = path.Args;
            setup.Input = Console::DevNull;
            // The BBS closes descriptors 3 and 4, whatever the test's own
            // parent left open there, and starts the door.
            setup.Wrapper = {"/bin/sh", "-c", "exec 3>&- 4>&-; exec \"$@\"", "sh"};
            // No clock is faked: libfaketime keeps a descriptor of its own
            // open from before the door's start.
            if (c.Door32) {
                bbs.Write("tavrix.cfg", Config("DOOR32.SYS", "areas.lst", "", kSystem));
                bbs.Write("DOOR32.SYS",
                          DosLines({"2", std::to_string(c.Handle), "2400", kSystem, "17", "John Q. Smith",
                                    "John Smith", "100", "60", "0", "1"}));
            } else {
                setup.Env = {{"TAVRIX_COM1", "fd:" + std::to_string(c.Handle)}};
            }
            DoorResult r = RunDoor(setup);
            ASSERT_FALSE(r.TimedOut) << Visible(r.Out);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(Visible(r.Out), Visible(c.Shown + kCarrierDropped));
            EXPECT_EQ(r.Err, "tavrix: COM1: fd:" + std::to_string(c.Handle) + " is no open descriptor\n");
            EXPECT_FALSE(bbs.Exists("tavrix.dat"));
        }
    }
}
