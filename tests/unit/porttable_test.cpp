// The COM port table: built-in values and the port.dat overrides.
#include "comm/porttable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "records/reset.h"
#include "support/tempdir.h"

namespace {

// Runs LoadPortTable against port.dat files written into a temporary directory and compares all
// eight ports afterwards. An Entry gathers one port's values from the global arrays PortBase,
// PortIrq and PortVector, so a single comparison covers them. The fixture turns a program halt
// into an exit code and collects screen output in Screen. Those arrays outlive a case, so they
// have to be reset before each load whose result is compared with BuiltIn.
struct Entry {
    int base;
    int irq;
    int vector;
};

bool operator==(const Entry& a, const Entry& b)
{
    return a.base == b.base && a.irq == b.irq && a.vector == b.vector;
}

// GoogleTest prints a mismatching Entry through this operator. Numbers come out in decimal, so
// base 0x3F8 reads as 1016 in a failure message.
std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "{base " << e.base << ", irq " << e.irq << ", vector " << e.vector << "}";
}

// Ports count from 1 here, as in COM1, while the expected vectors count from 0.
Entry EntryOf(int port)
{
    return {PortBase[port], PortIrq[port], PortVector[port]};
}

const std::vector<Entry> BuiltIn = {
    {0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B},
    {0x3F8, 4, 0x0C}, {0x3F8, 4, 0x0C}, {0x3F8, 4, 0x0C}, {0x3F8, 4, 0x0C},
};

// One port.dat record: the length byte, four text bytes, the IRQ character.
std::string Record(int length, const std::string& text, char irq)
{
    std::string r(1, static_cast<char>(length));
    r += text;
    // The size includes the length byte, so short text is padded with blanks and the IRQ character
    // always lands in the sixth byte.
    r.resize(5, ' ');
    r += irq;
    return r;
}

// Length 0 and a blank IRQ: a record that changes nothing.
const std::string Blank = Record(0, "", ' ');

class PortTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Home = std::filesystem::current_path();
        std::string Template = testsupport::TempDirTemplate("porttable_test_");
        // mkdtemp fills in the name in place, so Dir can only be taken from Template after this
        // call.
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Dir = Template;
        std::filesystem::current_path(Dir);
        RuntimeTrapHalt(true);
        DosCaptureStdOut(&Screen);
        DoorResetForTest();
    }

    void TearDown() override
    {
        DoorResetForTest();
        // Screen dies with the fixture, so the capture must let go of its address first.
        DosCaptureStdOut(nullptr);
        RuntimeTrapHalt(false);
        // Step out of the temporary directory before deleting it.
        std::filesystem::current_path(Home);
        std::filesystem::remove_all(Dir);
    }

    static void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // The exit code LoadPortTable ended the program with, -1 when it returned.
    static int LoadExitCode()
    {
        try {
            LoadPortTable();
        } catch (const ProgramHalted& h) {
            return h.code;
        }
        return -1;
    }

    void ExpectTable(const std::vector<Entry>& want)
    {
        // EXPECT rather than ASSERT, so one run reports every port that differs.
        for (int port = 1; port <= 8; ++port) EXPECT_EQ(EntryOf(port), want[port - 1]) << "COM" << port;
    }

    std::filesystem::path Home;
    std::filesystem::path Dir;
    std::string Screen;
};

TEST_F(PortTableTest, BuiltInWithoutPortDat)
{
    // Checked before the load as well, which shows that the built-in values do not come from
    // LoadPortTable.
    ExpectTable(BuiltIn);
    EXPECT_EQ(LoadExitCode(), -1);
    ExpectTable(BuiltIn);
    EXPECT_EQ(EntryOf(3), (Entry{0x3E8, 4, 0x0C}));
    EXPECT_EQ(EntryOf(5), (Entry{0x3F8, 4, 0x0C})) << "COM5 starts as COM1";
    EXPECT_EQ(Screen, "");
}

TEST_F(PortTableTest, DirectoryNamedPortDatIsNotOpened)
{
    std::filesystem::create_directory("port.dat");
    EXPECT_EQ(LoadExitCode(), -1);
    ExpectTable(BuiltIn);
    EXPECT_EQ(Screen, "");
}

TEST_F(PortTableTest, OneRecordOverridesItsPort)
{
    struct Case {
        const char* what;
        int port;
        std::string record;
        Entry want;
    };
    // Base and IRQ convert independently, and a field that fails keeps its built-in value: "$100"
    // with IRQ 'x' on COM4 changes the base to 0x100 but leaves IRQ 3 and vector 0x0B. The vector
    // follows a converted IRQ: 5 gives 5 + 8 = 13, while 9 gives 0x70 + (9 - 8) = 0x71.
    const std::vector<Case> cases = {
        {"hex base, IRQ 3", 1, Record(4, "$2E8", '3'), {0x2E8, 3, 0x0B}},
        {"decimal base, IRQ 4", 2, Record(4, "1000", '4'), {1000, 4, 0x0C}},
        {"lower-case hex", 6, Record(4, "$2e8", '4'), {0x2E8, 4, 0x0C}},
        {"only the first n bytes count", 7, Record(2, "12zz", ' '), {12, 4, 0x0C}},
        {"leading blanks and sign", 8, Record(4, "  +9", ' '), {9, 4, 0x0C}},
        {"negative kept as read", 1, Record(2, "-1", ' '), {-1, 4, 0x0C}},
        {"three hex digits", 2, Record(4, "$FFF", ' '), {0xFFF, 3, 0x0B}},
        {"length byte above 4 reads four bytes", 3, Record(7, "$2F8", '3'), {0x2F8, 3, 0x0B}},
        {"length 255", 4, Record(255, "1234", ' '), {1234, 3, 0x0B}},
        {"length 0, blank IRQ: built-in", 3, Record(0, "$2E8", ' '), {0x3E8, 4, 0x0C}},
        {"trailing blank does not convert", 1, Record(4, "3F8 ", ' '), {0x3F8, 4, 0x0C}},
        {"bad hex digit", 2, Record(4, "$3G8", ' '), {0x2F8, 3, 0x0B}},
        {"a lone $", 3, Record(1, "$", ' '), {0x3E8, 4, 0x0C}},
        {"blanks only", 4, Record(3, "   ", ' '), {0x2E8, 3, 0x0B}},
        {"IRQ 5 gives vector 13", 5, Record(0, "", '5'), {0x3F8, 5, 13}},
        {"IRQ 0", 1, Record(0, "", '0'), {0x3F8, 0, 8}},
        {"IRQ 7", 2, Record(0, "", '7'), {0x2F8, 7, 15}},
        {"IRQ 4 on COM2", 2, Record(0, "", '4'), {0x2F8, 4, 0x0C}},
        {"IRQ 9 kept as read", 3, Record(0, "", '9'), {0x3E8, 9, 0x71}},
        {"IRQ letter leaves IRQ and vector", 4, Record(4, "$100", 'x'), {0x100, 3, 0x0B}},
        {"IRQ sign alone does not convert", 1, Record(0, "", '+'), {0x3F8, 4, 0x0C}},
        {"IRQ NUL does not convert", 2, Record(0, "", '\0'), {0x2F8, 3, 0x0B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blank records change nothing, so without this reset the previous case's override would
        // still be in the table.
        DoorResetForTest();
        std::string file;
        // A record carries no port number; its position in the file selects the port.
        for (int port = 1; port <= 8; ++port) file += port == c.port ? c.record : Blank;
        WriteFile("port.dat", file);
        EXPECT_EQ(LoadExitCode(), -1);
        std::vector<Entry> want = BuiltIn;
        want[c.port - 1] = c.want;
        ExpectTable(want);
    }
    EXPECT_EQ(Screen, "");
}

TEST_F(PortTableTest, EveryRecordReadInOrder)
{
    std::string file;
    // Each port gets its own base and IRQ, so a skipped or swapped record shows up.
    for (int port = 1; port <= 8; ++port)
        file += Record(3, std::to_string(100 * port), static_cast<char>('0' + port));
    // Bytes after the eighth record are never read.
    WriteFile("PORT.DAT", file + "garbage");
    EXPECT_EQ(LoadExitCode(), -1);
    ExpectTable({{100, 1, 9}, {200, 2, 10}, {300, 3, 11}, {400, 4, 12},
                 {500, 5, 13}, {600, 6, 14}, {700, 7, 15}, {800, 8, 0x70}});
    // Eight records of 6 bytes plus the 7 of "garbage" make 55.
    EXPECT_EQ(std::filesystem::file_size("PORT.DAT"), 55u) << "the file is only read";
}

TEST_F(PortTableTest, ShortFileIsReadError100)
{
    struct Case {
        const char* what;
        size_t bytes;
    };
    const std::vector<Case> cases = {
        {"47 bytes: the eighth record is short", 47},
        {"42 bytes: the eighth record is missing", 42},
        {"5 bytes", 5},
        {"empty file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorResetForTest();
        // Each case expects exactly one error message, so the previous one has to go.
        Screen.clear();
        std::string file;
        for (int port = 1; port <= 8; ++port) file += Record(4, "$2E8", '3');
        WriteFile("port.dat", file.substr(0, c.bytes));
        EXPECT_EQ(LoadExitCode(), 100);
        EXPECT_EQ(Screen, "Runtime error 100\r\n");
        // The error comes at the first missing record, after the whole ones.
        std::vector<Entry> want = BuiltIn;
        // Integer division counts the whole records: 47 / 6 = 7 leaves COM8 built-in, and 5 / 6 =
        // 0 leaves the entire table built-in.
        for (size_t port = 1; port <= c.bytes / 6; ++port) want[port - 1] = {0x2E8, 3, 0x0B};
        ExpectTable(want);
    }
}

}  // namespace
