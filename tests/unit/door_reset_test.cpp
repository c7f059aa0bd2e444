// The one reset of the door's modules: what a run that ended halfway left
// open is closed, and the port table is built in again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "caller_fixture.h"
#include "comm/porttable.h"
#include "door/config.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/reset.h"
#include "scan/lastscan.h"

namespace {

using cfgtest::DosLines;

class DoorResetTest : public cfgtest::DoorFilesTest {
protected:
    void TearDown() override
    {
        DoorResetForTest();
        cfgtest::DoorFilesTest::TearDown();
    }

    // The DOS handle the next open gets: one more for each file left open.
    static uint16_t NextHandle()
    {
        uint16_t H = 0;
        EXPECT_EQ(DosOpen("probe", DosOpenRead, H), DosOk);
        DosClose(H);
        return H;
    }
};

TEST_F(DoorResetTest, ClosesWhatAnEndedStepLeftOpen)
{
    WriteFile("probe", "");
    struct Case {
        const char* What;
        std::function<void()> Step;
    };
    const std::vector<Case> Cases = {
        // The configuration step ends at line 2 with both files open.
        {"tavrix.cfg", [] {
             std::vector<char*> Argv = {const_cast<char*>("TAVRIX.EXE")};
             RuntimeStart(1, Argv.data());
             TextFile Drop;
             try {
                 ReadConfiguration(Drop, CallerInfo);
             } catch (const ProgramHalted&) {
             }
             if (Drop.mode != TextMode::Closed) Close(Drop);
         }},
        // A record cut short ends the look-up with tavrix.dat open.
        {"tavrix.dat", [] {
             try {
                 LoadLastScan("JOHN", 2026, 12, 22);
             } catch (const ProgramHalted&) {
             }
         }},
        // port.dat too short for its eight records.
        {"port.dat", [] {
             try {
                 LoadPortTable();
             } catch (const ProgramHalted&) {
             }
         }},
    };
    WriteFile("tavrix.cfg", DosLines({"DOOR.SYS", "AREAS.NONE"}));
    WriteFile("DOOR.SYS", DosLines({"COM0:"}));
    WriteFile("tavrix.dat", std::string(70, 'x'));
    WriteFile("port.dat", std::string(6, 'x'));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        const uint16_t Free = NextHandle();
        C.Step();
        EXPECT_EQ(NextHandle(), Free + 1) << "the step ended with its file open";
        DoorResetForTest();
        EXPECT_EQ(NextHandle(), Free);
    }
    EXPECT_FALSE(LastScanFound());
}

TEST_F(DoorResetTest, PortTableBuiltInAgain)
{
    // COM2 moved to 0x2A8 on IRQ 5; the other records keep their ports.
    std::string PortDat;
    for (int Port = 1; Port <= 8; ++Port)
        PortDat += Port == 2 ? std::string("\x04$2A85", 6) : std::string("\x00xxxxx", 6);
    WriteFile("port.dat", PortDat);
    ASSERT_TRUE(LoadPortTable());
    ASSERT_EQ(PortBase[2], 0x2A8);
    ASSERT_EQ(PortIrq[2], 5);
    DoorResetForTest();
    EXPECT_EQ(PortBase[2], 0x2F8);
    EXPECT_EQ(PortIrq[2], 3);
    EXPECT_EQ(PortVector[2], 0x0B);
}

}  // namespace
