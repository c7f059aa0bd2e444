// Share locks, the bounded wait for a lock another node holds, and the size
// of an open text file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "caller_fixture.h"
#include "dosfile/share.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/rtl/textfile.h"

namespace {

using Clock = std::chrono::steady_clock;

class ShareTest : public cfgtest::DoorFilesTest {
protected:
    void SetUp() override
    {
        cfgtest::DoorFilesTest::SetUp();
        WriteFile("tavrix.cfg", Config);
    }

    void TearDown() override
    {
        if (File.mode != TextMode::Closed) Close(File);
        cfgtest::DoorFilesTest::TearDown();
    }

    void OpenFile()
    {
        Assign(File, "tavrix.cfg");
        Reset(File);
    }

    static uint16_t OtherNodeLocks() { return DoorFilesTest::OtherNodeLocks("tavrix.cfg"); }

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

TEST_F(ShareTest, WaitsWhileAnotherNodeHoldsTheLock)
{
    OpenFile();
    pid_t Child = HoldLockElsewhere("tavrix.cfg", 2500);
    WaitForAccess(File, 0, Size, false, true);
    int Messages = CountOf(Screen, "Waiting to access file 33\r\n");
    EXPECT_GE(Messages, 2);
    EXPECT_LE(Messages, 4);
    EXPECT_EQ(static_cast<size_t>(Messages) * std::string("Waiting to access file 33\r\n").size(), Screen.size());
    EXPECT_EQ(OtherNodeLocks(), DosLockViolation);
    AwaitChild(Child);
}

}  // namespace
