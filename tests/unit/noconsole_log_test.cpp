// A PC without a local console: what the door shows before it first serves a
// caller's line reaches standard error, the BBS's log, as text without the
// screen's codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/boot.h"
#include "platform/dos/dos.h"

namespace {

class NoConsoleLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TAVRIX_CONSOLE", "none", 1);
        PcResetForTest();
    }
    void TearDown() override
    {
        unsetenv("TAVRIX_CONSOLE");
        PcResetForTest();
    }
};

}  // namespace

// Escape sequences (ESC [ with its parameters and final byte, or ESC and one
// byte) and the bell are left out, a sequence cut between two writes
// included; every other byte, line ends and tabs among them, stays.
TEST_F(NoConsoleLog, TextWithoutScreenCodes)
{
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"the question's clear screen, then the carrier's loss", {"\x1b[2J", "Carrier Dropped!\a\r\n"},
         "Carrier Dropped!\r\n"},
        {"colours and a cursor position", {"\x1b[2J\x1b[10;15H\x1b[1m\x1b[36mDo you?\x1b[0m\r\n"}, "Do you?\r\n"},
        {"a sequence cut between writes", {"a\x1b", "[1", "0;15Hb\x1b[", "0mc\r\n"}, "abc\r\n"},
        {"ESC and one byte", {"x\x1b" "7y\x1b" "8z\r\n"}, "xyz\r\n"},
        {"a private sequence", {"\x1b[?25lshown\r\n"}, "shown\r\n"},
        {"ESC before a line end", {"end\x1b\r\n"}, "end\r\n"},
        {"ESC ESC [", {"\x1b\x1b[1mk\r\n"}, "k\r\n"},
        {"tabs and other bytes stay", {"a\tb\x01\xb0\r\n"}, "a\tb\x01\xb0\r\n"},
        {"a bracket alone is text", {"[1m] x\r\n"}, "[1m] x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcResetForTest();
        testing::internal::CaptureStderr();
        for (const std::string& w : c.writes) {
            uint32_t written = 0;
            EXPECT_EQ(DosWrite(DosStdOut, w.data(), static_cast<uint32_t>(w.size()), written), 0);
            EXPECT_EQ(written, w.size());
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    }
}
