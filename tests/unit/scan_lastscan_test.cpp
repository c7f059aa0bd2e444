// Tests of the last-scan file tavrix.dat: lookup, default record, write-back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scan/lastscan.h"
#include "scan_fixture.h"

using scantest::RecordBytes;

namespace {

class LastScanTest : public scantest::ScratchDir {};

TEST_F(LastScanTest, RecordImageIsLittleEndianWithLengthPrefixedName)
{
    LastScanRecord R{};
    R.Year = 1995;
    R.Month = 3;
    R.Day = 15;
    R.CallerName = "JOHN DOE";
    uint8_t Image[LastScanRecordSize];
    EncodeLastScan(R, Image);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Image), LastScanRecordSize), RecordBytes("JOHN DOE", 1995, 3, 15));

    // Bytes past the name are not significant; a length past 60 is cut.
    std::string Stored = RecordBytes("JO", 0x1234, 0xFFFF, 1);
    Stored.replace(9, 5, "HNXYZ");
    LastScanRecord D{};
    DecodeLastScan(reinterpret_cast<const uint8_t*>(Stored.data()), D);
    EXPECT_EQ(D.Year, 0x1234);
    EXPECT_EQ(D.Month, 0xFFFF);
    EXPECT_EQ(D.Day, 1);
    EXPECT_EQ(D.CallerName, "JO");
    Stored[6] = static_cast<char>(200);
    DecodeLastScan(reinterpret_cast<const uint8_t*>(Stored.data()), D);
    EXPECT_EQ(D.CallerName.Length(), 60);
}

struct LookupCase {
    const char* What;
    std::optional<std::string> Before;   // no value: no tavrix.dat
    const char* Name;
    uint16_t TodayYear, TodayMonth, TodayDay;
    uint16_t WantYear, WantMonth, WantDay;
    std::string After;
};

TEST_F(LastScanTest, LookupAndWriteBack)
{
    const std::string Ann = RecordBytes("ANN", 2020, 1, 2);
    std::string JoTail = RecordBytes("JO", 2019, 7, 8);
    JoTail.replace(9, 5, "HNXYZ");
    std::string Damaged = RecordBytes("JOHN", 2019, 7, 8);
    Damaged[6] = static_cast<char>(200);
    const std::vector<LookupCase> Cases = {
        {"missing file: created, default a year back", std::nullopt, "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("JOHN", 2026, 12, 22)},
        {"empty file: like a missing one", std::string(), "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("JOHN", 2026, 12, 22)},
        {"found last: rewritten in place", Ann + RecordBytes("JOHN", 2024, 5, 6), "JOHN", 2026, 12, 22, 2024, 5, 6,
         Ann + RecordBytes("JOHN", 2026, 12, 22)},
        {"found first of two", RecordBytes("JOHN", 2021, 3, 4) + Ann, "JOHN", 2026, 12, 22, 2021, 3, 4,
         RecordBytes("JOHN", 2026, 12, 22) + Ann},
        {"case differs: a record of its own", RecordBytes("John", 2024, 5, 6), "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("John", 2024, 5, 6) + RecordBytes("JOHN", 2026, 12, 22)},
        {"trailing space differs", RecordBytes("JOHN ", 2024, 5, 6), "JOHN", 2026, 12, 22, 2025, 12, 22,
         RecordBytes("JOHN ", 2024, 5, 6) + RecordBytes("JOHN", 2026, 12, 22)},
        {"empty name appended", Ann, "", 2026, 12, 22, 2025, 12, 22, Ann + RecordBytes("", 2026, 12, 22)},
        {"empty name found", Ann + RecordBytes("", 2021, 2, 3), "", 2026, 12, 22, 2021, 2, 3,
         Ann + RecordBytes("", 2026, 12, 22)},
        {"same name twice: only the first", RecordBytes("JOHN", 2021, 1, 1) + RecordBytes("JOHN", 2022, 2, 2), "JOHN",
         2026, 12, 22, 2021, 1, 1, RecordBytes("JOHN", 2026, 12, 22) + RecordBytes("JOHN", 2022, 2, 2)},
        {"29 February: default kept as plain numbers", std::nullopt, "JOHN", 1996, 2, 29, 1995, 2, 29,
         RecordBytes("JOHN", 1996, 2, 29)},
        {"name tail ignored", JoTail, "JO", 2026, 12, 22, 2019, 7, 8, RecordBytes("JO", 2026, 12, 22)},
        {"damaged length byte never matches", Damaged, "JOHN", 2026, 12, 22, 2025, 12, 22,
         Damaged + RecordBytes("JOHN", 2026, 12, 22)},
        {"stray bytes after the caller's record are not read", RecordBytes("JOHN", 2024, 5, 6) + "xyz", "JOHN", 2026,
         12, 22, 2024, 5, 6, RecordBytes("JOHN", 2026, 12, 22) + "xyz"},
    };
    for (const LookupCase& C : Cases) {
        SCOPED_TRACE(C.What);
        std::filesystem::remove("tavrix.dat");
        if (C.Before) WriteFile("tavrix.dat", *C.Before);
        LastScanRecord R = LoadLastScan(C.Name, C.TodayYear, C.TodayMonth, C.TodayDay);
        EXPECT_EQ(R.Year, C.WantYear);
        EXPECT_EQ(R.Month, C.WantMonth);
        EXPECT_EQ(R.Day, C.WantDay);
        EXPECT_EQ(R.CallerName, C.Name);
        SaveLastScan(C.TodayYear, C.TodayMonth, C.TodayDay);
        EXPECT_EQ(ReadFile("tavrix.dat"), C.After);
    }
}

TEST_F(LastScanTest, NewRecordGoesAfterWhatAnotherNodeAppended)
{
    const std::string Ann = RecordBytes("ANN", 2020, 1, 2);
    const std::string Bob = RecordBytes("BOB", 2026, 12, 22);
    WriteFile("tavrix.dat", Ann);
    LoadLastScan("JOHN", 2026, 12, 22);
    {
        std::ofstream Other("tavrix.dat", std::ios::binary | std::ios::app);
        Other << Bob;
    }
    SaveLastScan(2026, 12, 22);
    EXPECT_EQ(ReadFile("tavrix.dat"), Ann + Bob + RecordBytes("JOHN", 2026, 12, 22));
}

TEST_F(LastScanTest, PartialRecordIsReadError)
{
    const std::string Before = RecordBytes("ANN", 2020, 1, 2) + "xyz";
    WriteFile("tavrix.dat", Before);
    try {
        LoadLastScan("JOHN", 2026, 12, 22);
        ADD_FAILURE() << "a 70-byte file was searched without error";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 100);
    }
    EXPECT_EQ(ReadFile("tavrix.dat"), Before);
}

// A file that exists but cannot be opened for writing. chmod does not stop
// root, so as root a read-only sysfs attribute (a regular file that refuses
// writers whoever asks) stands in, reached through a symbolic link.
TEST_F(LastScanTest, FileThatCannotBeWrittenIsAccessDenied)
{
    const std::string Before = RecordBytes("ANN", 2020, 1, 2);
    if (geteuid() == 0) {
        const char* Attribute = "/sys/kernel/address_bits";
        if (!std::filesystem::is_regular_file(Attribute) || std::ofstream(Attribute, std::ios::in | std::ios::out))
            GTEST_SKIP() << "no file here refuses root's writes";
        std::filesystem::create_symlink(Attribute, "tavrix.dat");
    } else {
        WriteFile("tavrix.dat", Before);
        std::filesystem::permissions("tavrix.dat", std::filesystem::perms::owner_read);
    }
    try {
        LoadLastScan("JOHN", 2026, 12, 22);
        ADD_FAILURE() << "a read-only tavrix.dat was opened";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 5);
    }
    if (geteuid() != 0) {
        EXPECT_EQ(ReadFile("tavrix.dat"), Before);
    }
}

TEST_F(LastScanTest, DirectoryOfThatNameIsNotTheFile)
{
    std::filesystem::create_directory("tavrix.dat");
    try {
        LoadLastScan("JOHN", 2026, 12, 22);
        ADD_FAILURE() << "a directory was taken for tavrix.dat";
    } catch (const ProgramHalted& H) {
        EXPECT_EQ(H.code, 5);
    }
    EXPECT_TRUE(std::filesystem::is_directory("tavrix.dat"));
}

}  // namespace
