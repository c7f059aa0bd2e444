// Shared set-up for the new-files scan tests: a scratch directory as the
// current directory, files written and read byte for byte, a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/keyboard.h"
#include "platform/rtl/runtime.h"
#include "records/reset.h"
#include "scan/areas.h"
#include "support/localtime.h"
#include "support/tempdir.h"
#include "term/output.h"
#include "term/prompts.h"

namespace scantest {

inline testsupport::LocalTime TestClock{1995, 6, 1, 12, 0, 0};
inline testsupport::LocalTime ReadTestClock() { return TestClock; }

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcResetForTest();
        Home = std::filesystem::current_path();
        std::string Template = testsupport::TempDirTemplate("scan_test_");
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Dir = Template;
        std::filesystem::current_path(Dir);
        RuntimeTrapHalt(true);
        TestClock = testsupport::LocalTime{1995, 6, 1, 12, 0, 0};
        testsupport::SetLocalTime(ReadTestClock);
    }

    void TearDown() override
    {
        // A test that ended the program halfway leaves the scan's files open,
        // holding DOS handles that later tests would run short of.
        DoorResetForTest();
        PcResetForTest();
        testsupport::SetLocalTime(nullptr);
        RuntimeTrapHalt(false);
        std::filesystem::current_path(Home);
        std::filesystem::remove_all(Dir);
    }

    static void WriteFile(const std::string& Name, const std::string& Bytes)
    {
        std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
        Out << Bytes;
    }

    static std::string ReadFile(const std::string& Name)
    {
        std::ifstream In(Name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    std::filesystem::path Home;
    std::filesystem::path Dir;
};

// A local caller's scan with standard output captured. Keys in PromptKeys
// are typed one at a time, each once the next pager prompt has been shown;
// keys typed before the call (KeyboardScript) reach the listing's own looks.
class ScanIo : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        KeyboardScript("");
        Polls = 0;
        Answered = 0;
        PromptKeys.clear();
        KeyboardSetPollHook([this] { Poll(); });
        CallerInfo = CallerRecord{};
        CallerInfo.LocalMode = true;
        UseFossil = false;
        StopFlag = false;
        LineCount = 0;
        Captured.clear();
        DosCaptureStdOut(&Captured);
        AttachStandardHandles();
    }

    void TearDown() override
    {
        DosCaptureStdOut(nullptr);
        KeyboardSetPollHook(nullptr);
        PcResetForTest();
        ScratchDir::TearDown();
    }

    void Poll()
    {
        size_t Prompts = 0;
        for (size_t At = Captured.find("(S)top?-"); At != std::string::npos; At = Captured.find("(S)top?-", At + 1))
            ++Prompts;
        if (Prompts > Answered && Answered < PromptKeys.size())
            KeyboardScript(std::string(1, PromptKeys[Answered++]));
        // A prompt left waiting for a key the test did not give times out
        // (the test then fails on its output) instead of hanging.
        if (++Polls % 100000 == 0) TestClock.minute = static_cast<uint16_t>((TestClock.minute + 1) % 60);
    }

    std::string Captured;
    std::string PromptKeys;
    size_t Answered = 0;
    long Polls = 0;
};

// One tavrix.dat record as the file holds it, built by hand: three
// little-endian words, the length byte, the name and a zero tail.
inline std::string RecordBytes(const std::string& Name, uint16_t Year, uint16_t Month, uint16_t Day)
{
    std::string R;
    for (uint16_t W : {Year, Month, Day}) {
        R += static_cast<char>(W & 0xFF);
        R += static_cast<char>(W >> 8);
    }
    R += static_cast<char>(Name.size());
    R += Name;
    R.resize(67, '\0');
    return R;
}

}  // namespace scantest
