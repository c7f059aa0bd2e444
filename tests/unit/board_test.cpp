// The board's watch for a UART whose IRQ never reaches its driver: a line
// that stands high through a second of the CPU's halts with no edge between
// them is named once on standard error; one that a driver keeps serving,
// high again at every halt under steady traffic, is not stuck.
#include <pty.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "line_bench.h"
#include "platform/hw/board.h"

namespace {

class StuckIrqWatch : public LineBench {
protected:
    std::deque<TestWire> wires;
};

TEST_F(StuckIrqWatch, OnlyALineWithoutEdgesIsStuck)
{
    struct Case {
        const char* what;
        bool served;        // RBR read and the next byte in it between halts
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a caller typing steadily, each byte read before the next halt", true, ""},
        {"one byte that no one reads", false,
         "tavrix: COM2's UART (0x2F8) raises IRQ 5, which the 8259 masks (mask 0xB8); "
         "port.dat or TAVRIX_COM2 names another IRQ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("TAVRIX_COM2", "bench,irq=5", 1);
        PcResetForTest();
        unsetenv("TAVRIX_COM2");
        ComPortsNameTable("port.dat");
        TestWire& w = wires.emplace_back();
        ComPortAttachForTest(2, &w);
        PcSetTestClock(true);
        Tick(50);
        // IRQ 5 masked, the UART's received-data interrupt on behind OUT2.
        outportb(0x21, 0xB8);
        outportb(0x2FC, 0x0B);
        outportb(0x2F9, 0x01);
        w.Inject("k");
        PcSafePoint();
        testing::internal::CaptureStderr();
        int64_t end = PcClockMs() + 3000;
        int halts = 0;
        while (PcClockMs() < end) {
            ASSERT_EQ(inportb(0x2FA) & 0x0F, 0x04) << "no byte waits in RBR at the halt";
            WaitForInterrupt();
            ++halts;
            if (!c.served) continue;
            EXPECT_EQ(inportb(0x2F8), 'k');
            ASSERT_EQ(inportb(0x2FA) & 0x01, 0x01) << "the line did not fall";
            w.Inject("k");
            PcSafePoint();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_GE(halts, 30);
    }
}

// A second power-on while a COM port's line is open and plugged into its
// UART: the UART lets go of the line before the line is closed, so the UART
// that takes its place finds no line destroyed under the old one (which the
// ASan build sees).
TEST_F(StuckIrqWatch, PowerOnAgainLetsGoOfAPluggedLine)
{
    int master = -1, slave = -1;
    char path[256];
    ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    close(slave);
    setenv("TAVRIX_COM2", path, 1);
    PcResetForTest();
    inportb(0x2FE);
    ASSERT_NE(ComPortWire(2), nullptr) << "COM2's line did not open";
    BoardPowerOn();
    unsetenv("TAVRIX_COM2");
    PcResetForTest();
    close(master);
}

}  // namespace
