// Share locks, the bounded wait for a lock another node holds, and the size
// of an open text file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "caller_fixture.h"
#include "dosfile/share.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/pc.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"

namespace {

using Clock = std::chrono::steady_clock;

class ShareTest : public cfgtest::DoorFilesTest {
protected:
    void SetUp() override
    {
        cfgtest::DoorFilesTest::SetUp();
        WriteFile("tavrix.cfg", Config);
        // The same pauses on every run of the tests.
        RandSeed = 1;
    }

    void TearDown() override
    {
        if (File.mode != TextMode::Closed) Close(File);
        if (Watched) {
            PcResetForTest();
            Watched = nullptr;
        }
        cfgtest::DoorFilesTest::TearDown();
    }

    void OpenFile()
    {
        Assign(File, "tavrix.cfg");
        Reset(File);
    }

    static uint16_t OtherNodeLocks() { return DoorFilesTest::OtherNodeLocks("tavrix.cfg"); }

    // The clock each time the screen has grown when a wait begins: when each
    // waiting line was shown.
    static void NoteShownAtWait()
    {
        if (Watched->size() == WatchedSize) return;
        WatchedSize = Watched->size();
        Shown.push_back(PcClockMs());
    }
    void WatchWhenShown()
    {
        Watched = &Screen;
        WatchedSize = Screen.size();
        Shown.clear();
        HostAddFlush(NoteShownAtWait);
    }
    static inline std::string* Watched = nullptr;
    static inline size_t WatchedSize = 0;
    static inline std::vector<int64_t> Shown;

    const std::string Config = "DOOR.SYS\r\nAREAS.LST\r\n\r\nFile Heaven\r\n";
    const uint32_t Size = static_cast<uint32_t>(Config.size());
    TextFile File;
};

TEST_F(ShareTest, LockAndUnlockRegions)
{
    EXPECT_EQ(DosMajor, 6);
    OpenFile();
    uint16_t H = FileHandle(File);
    EXPECT_EQ(LockRegion(H, 0, 5), DosOk);
    EXPECT_EQ(OtherNodeLocks(), DosLockViolation);
    EXPECT_EQ(UnlockRegion(H, 0, 5), DosOk);
    EXPECT_EQ(OtherNodeLocks(), DosOk);
}

TEST_F(ShareTest, BeforeDos3NothingIsLocked)
{
    DosSetVersionForTest(2, 11);
    InitShare();
    EXPECT_EQ(DosMajor, 2);
    OpenFile();
    uint16_t H = FileHandle(File);
    EXPECT_EQ(LockRegion(H, 0, 5), DosInvalidFunction);
    EXPECT_EQ(UnlockRegion(H, 0, 5), DosInvalidFunction);
    // Back on a DOS with locks, the range turns out free.
    DosSetVersionForTest(0, 0);
    EXPECT_EQ(OtherNodeLocks(), DosOk);
}

TEST_F(ShareTest, TextFileSizeKeepsThePosition)
{
    OpenFile();
    EXPECT_EQ(TextFileSize(File), static_cast<int32_t>(Size));
    Str255 Line;
    ReadLn(File, Line);
    EXPECT_EQ(Line.Std(), "DOOR.SYS");
    ReadLn(File, Line);
    EXPECT_EQ(Line.Std(), "AREAS.LST");

    WriteFile("empty.cfg", "");
    TextFile Empty;
    Assign(Empty, "empty.cfg");
    Reset(Empty);
    EXPECT_EQ(TextFileSize(Empty), 0);
    Close(Empty);
}

TEST_F(ShareTest, FreeFileIsLockedAtOnce)
{
    OpenFile();
    Clock::time_point Start = Clock::now();
    WaitForAccess(File, 0, Size, false, true);
    EXPECT_LT(Clock::now() - Start, std::chrono::milliseconds(500));
    EXPECT_EQ(Screen, "");
    EXPECT_EQ(OtherNodeLocks(), DosLockViolation);
}

TEST_F(ShareTest, Dos2GivesNineMessagesThenExitCode0)
{
    DosSetVersionForTest(2, 0);
    InitShare();
    OpenFile();
    PcSetTestClock(true);
    int64_t Start = PcClockMs();
    EXPECT_EQ(ExitCodeOf([&] { WaitForAccess(File, 0, Size, false, true); }), 0);
    std::string Nine;
    for (int I = 0; I < 9; ++I) Nine += "Waiting to access file 1\r\n";
    EXPECT_EQ(Screen, Nine);
    EXPECT_EQ(PcClockMs() - Start, 9000);
    PcResetForTest();
}

// Nodes that lost a try together part at once: each pause is drawn from 750
// to 1250 ms, and the nine pauses of a wait take 9 s in all.
TEST_F(ShareTest, PausesBetweenTriesAreSpreadOverTheirRange)
{
    DosSetVersionForTest(2, 0);
    InitShare();
    OpenFile();
    PcSetTestClock(true);
    std::vector<std::vector<int64_t>> Waits;
    for (uint32_t Seed : {1u, 2u, 3u, 1000u, 65536u, 0x12345678u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        RandSeed = Seed;
        Screen.clear();
        WatchWhenShown();
        int64_t Start = PcClockMs();
        EXPECT_EQ(ExitCodeOf([&] { WaitForAccess(File, 0, Size, false, true); }), 0);
        int64_t End = PcClockMs();
        std::string Nine;
        for (int I = 0; I < 9; ++I) Nine += "Waiting to access file 1\r\n";
        EXPECT_EQ(Screen, Nine);
        ASSERT_EQ(Shown.size(), 9u);
        EXPECT_EQ(Shown.front(), Start);
        Shown.push_back(End);
        std::vector<int64_t> Pauses;
        for (size_t I = 1; I < Shown.size(); ++I) {
            Pauses.push_back(Shown[I] - Shown[I - 1]);
            EXPECT_GE(Pauses.back(), 750) << "seed " << Seed;
            EXPECT_LE(Pauses.back(), 1250) << "seed " << Seed;
        }
        EXPECT_EQ(End - Start, 9000);
        Waits.push_back(Pauses);
    }
    std::vector<int64_t> All;
    for (const std::vector<int64_t>& W : Waits) {
        EXPECT_EQ(std::count(Waits.begin(), Waits.end(), W), 1);
        All.insert(All.end(), W.begin(), W.end());
    }
    EXPECT_LT(*std::min_element(All.begin(), All.end()), 800);
    EXPECT_GT(*std::max_element(All.begin(), All.end()), 1200);
}

// Ten tries whatever the pauses: the ninth comes at most 7.5 s after the
// first and the tenth 7.75 to 8.25 s after it. A tenth try that is granted
// ends the wait at once; one that fails ends the door after its line and
// pause, 9 s after the first.
TEST_F(ShareTest, TheTenthTryIsTheLast)
{
    struct Case {
        uint32_t Seed;
        int HeldMs;
        int ExitCode;
        int64_t EndedMs;
    };
    const Case Cases[] = {
        {1, 7600, -1, 7776}, {0xDEADBEEF, 7600, -1, 8194}, {1, 8300, 0, 9000}, {0xDEADBEEF, 8300, 0, 9000}};
    for (const Case& C : Cases) {
        OpenFile();
        Screen.clear();
        RandSeed = C.Seed;
        pid_t Child = HoldLockElsewhere("tavrix.cfg", C.HeldMs);
        int64_t Start = PcClockMs();
        EXPECT_EQ(ExitCodeOf([&] { WaitForAccess(File, 0, Size, false, true); }), C.ExitCode) << C.HeldMs;
        EXPECT_EQ(PcClockMs() - Start, C.EndedMs);
        std::string Nine;
        for (int I = 0; I < 9; ++I) Nine += "Waiting to access file 33\r\n";
        EXPECT_EQ(Screen, Nine);
        AwaitChild(Child);
        EXPECT_EQ(OtherNodeLocks(), C.ExitCode == -1 ? DosLockViolation : DosOk);
        Close(File);
    }
}

// The retry that is granted is shown and ends the wait: no pause with the lock
// held keeps the other nodes out.
TEST_F(ShareTest, WaitsWhileAnotherNodeHoldsTheLock)
{
    OpenFile();
    pid_t Child = HoldLockElsewhere("tavrix.cfg", 2500);
    WatchWhenShown();
    int64_t Start = PcClockMs();
    WaitForAccess(File, 0, Size, false, true);
    int64_t Ended = PcClockMs() - Start;
    int Messages = CountOf(Screen, "Waiting to access file 33\r\n");
    EXPECT_GE(Messages, 3);
    EXPECT_LE(Messages, 5);
    EXPECT_EQ(static_cast<size_t>(Messages) * std::string("Waiting to access file 33\r\n").size(), Screen.size());
    ASSERT_EQ(Shown.size(), static_cast<size_t>(Messages - 1));
    EXPECT_LT(Shown.back() - Start, 2500);
    EXPECT_GE(Ended, 2500);
    EXPECT_GE(Ended - (Shown.back() - Start), 750);
    EXPECT_LE(Ended - (Shown.back() - Start), 1250);
    EXPECT_EQ(OtherNodeLocks(), DosLockViolation);
    AwaitChild(Child);
}

}  // namespace
