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
#include "platform/hw/hostloop.h"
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
    Close(File);
    PcResetForTest();
}

// The tries' times, all refused (DOS 2.x): the first retry 20 to 250 ms
// after the first try, each later one after a pause drawn anew for every
// wait, the tenth at 9 s exactly, and no pause after it: the door ends at 9 s.
TEST_F(ShareTest, TriesComeAtTheirTimes)
{
    DosSetVersionForTest(2, 0);
    InitShare();
    OpenFile();
    PcSetTestClock(true);
    std::vector<std::vector<int64_t>> Waits;
    std::vector<int64_t> FirstRetries;
    for (uint32_t I = 0; I < 40; ++I) {
        uint32_t Seed = I * 2654435761u + 7u;
        RandSeed = Seed;
        Screen.clear();
        WatchWhenShown();
        int64_t Start = PcClockMs();
        EXPECT_EQ(ExitCodeOf([&] { WaitForAccess(File, 0, Size, false, true); }), 0);
        int64_t End = PcClockMs();
        HostFlushAll();
        std::string Nine;
        for (int L = 0; L < 9; ++L) Nine += "Waiting to access file 1\r\n";
        EXPECT_EQ(Screen, Nine) << "seed " << Seed;
        // Each line follows its retry at once: the lines' times are the
        // retries' times.
        ASSERT_EQ(Shown.size(), 9u) << "seed " << Seed;
        std::vector<int64_t> Tries;
        for (int64_t At : Shown) Tries.push_back(At - Start);
        EXPECT_GE(Tries[0], 20) << "seed " << Seed;
        EXPECT_LE(Tries[0], 250) << "seed " << Seed;
        for (size_t T = 1; T < Tries.size(); ++T) EXPECT_GT(Tries[T], Tries[T - 1] + 250) << "seed " << Seed;
        EXPECT_EQ(Tries.back(), 9000) << "seed " << Seed;
        EXPECT_EQ(End - Start, 9000) << "seed " << Seed;
        FirstRetries.push_back(Tries[0]);
        Waits.push_back(Tries);
    }
    // Drawn, not fixed: the first retry over its whole range, and no two
    // waits alike.
    EXPECT_LE(*std::min_element(FirstRetries.begin(), FirstRetries.end()), 50);
    EXPECT_GE(*std::max_element(FirstRetries.begin(), FirstRetries.end()), 220);
    for (const std::vector<int64_t>& W : Waits) EXPECT_EQ(std::count(Waits.begin(), Waits.end(), W), 1);
}

// Another node lets go of its lock at a time: the first try at or after it
// gets the lock and ends the wait at once, its line shown; every try before
// it is refused with 33. A lock let go after the tenth try ends the door at
// 9 s, with no pause after the tenth.
TEST_F(ShareTest, TheFirstTryAfterTheOtherNodeLetsGoGetsTheLock)
{
    struct Case {
        uint32_t Seed;
        int HeldMs;
        int ExitCode;     // -1: the wait returned with the lock
        int Lines;        // 0: as many as the tries before the release
        int64_t EndedMs;  // 0: at the granted try, whenever that is
    };
    const Case Cases[] = {
        {1, 10, -1, 1, 0},  // granted at the 2nd try
        {0xDEADBEEF, 10, -1, 1, 0},
        {1, 2500, -1, 0, 0},
        {0x12345678, 2500, -1, 0, 0},
        {1, 6000, -1, 0, 0},
        {0xDEADBEEF, 6000, -1, 0, 0},
        {1, 8990, -1, 9, 9000},  // granted at the 10th try
        {0xDEADBEEF, 8990, -1, 9, 9000},
        {1, 9500, 0, 9, 9000},  // refused to the end
        {0xDEADBEEF, 9500, 0, 9, 9000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE("seed " + std::to_string(C.Seed) + ", held " + std::to_string(C.HeldMs) + " ms");
        OpenFile();
        Screen.clear();
        RandSeed = C.Seed;
        pid_t Child = HoldLockElsewhere("tavrix.cfg", C.HeldMs);
        WatchWhenShown();
        int64_t Start = PcClockMs();
        EXPECT_EQ(ExitCodeOf([&] { WaitForAccess(File, 0, Size, false, true); }), C.ExitCode);
        int64_t Ended = PcClockMs() - Start;
        HostFlushAll();
        int Lines = CountOf(Screen, "Waiting to access file 33\r\n");
        EXPECT_EQ(static_cast<size_t>(Lines) * std::string("Waiting to access file 33\r\n").size(), Screen.size());
        if (C.Lines) {
            EXPECT_EQ(Lines, C.Lines);
        }
        if (C.EndedMs) {
            EXPECT_EQ(Ended, C.EndedMs);
        }
        ASSERT_EQ(Shown.size(), static_cast<size_t>(Lines));
        // The retries' times: the last one ended the wait.
        EXPECT_EQ(Shown.back() - Start, Ended);
        if (C.ExitCode == -1) {
            EXPECT_GE(Ended, C.HeldMs);
            if (Lines > 1) {
                EXPECT_LT(Shown[Shown.size() - 2] - Start, C.HeldMs);
            }
            if (Lines == 1) {
                EXPECT_GE(Ended, 20);
                EXPECT_LE(Ended, 250);
            }
            EXPECT_EQ(OtherNodeLocks(), DosLockViolation);
        }
        AwaitChild(Child);
        if (C.ExitCode == 0) {
            EXPECT_EQ(OtherNodeLocks(), DosOk);
        }
        Close(File);
    }
}

}  // namespace
