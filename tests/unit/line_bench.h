// Bench for the caller's-line tests: the whole machine from its power-on,
// a bench wire behind COM2, the test clock with timers the waits jump to,
// halts trapped, standard output captured and a scratch current directory
// for port.dat.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "comm/linewait.h"
#include "comm/fossil.h"
#include "comm/porttable.h"
#include "comm/uart.h"
#include "platform/bios/int14.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/comports.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/keyboard.h"
#include "platform/hw/pc.h"
#include "platform/rtl/runtime.h"
#include "records/reset.h"
#include "support/int14script.h"
#include "support/tempdir.h"
#include "support/testwire.h"
#include "term/output.h"

class LineBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("TAVRIX_FOSSIL");
        unsetenv("TAVRIX_COM5");
        // The run-time's own stop handler: SIGTERM ends the door with Halt(0).
        static char name[] = "tavrix";
        char* argv[] = {name, nullptr};
        RuntimeStart(1, argv);
        ExitProc = nullptr;
        RuntimeTrapHalt(true);
        DoorResetForTest();
        PcResetForTest();
        KeyboardScript("");
        AttachStandardHandles();
        DosCaptureStdOut(&out);
        ComPortAttachForTest(2, &wire);
        PcSetTestClock(true);
        CallerInfo = CallerRecord{};
        UseFossil = false;
        DeinitFossil = false;
        SendWaitProc = nullptr;

        home = std::filesystem::current_path();
        std::string dirTemplate = testsupport::TempDirTemplate("line_bench_");
        ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
        dir = dirTemplate;
        std::filesystem::current_path(dir);
    }

    void TearDown() override
    {
        UartClose();
        unsetenv("TAVRIX_FOSSIL");
        unsetenv("TAVRIX_COM5");
        DoorResetForTest();
        PcResetForTest();
        testsupport::ScriptInt14(nullptr);
        DosCaptureStdOut(nullptr);
        ExitProc = nullptr;
        RuntimeTrapHalt(false);
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }

    // Runs fn once when the clock reaches now + ms; a wait of the door
    // jumps the test clock to it.
    int After(int64_t ms, std::function<void()> fn)
    {
        timers.push_back(std::move(fn));
        return HostTimerAt(PcClockMs() + ms, [](void* f) { (*static_cast<std::function<void()>*>(f))(); },
                           &timers.back());
    }

    // A wait that is still waiting at now + ms is ended by a SIGTERM, so a
    // wait that never ends fails its test instead of hanging it.
    int Guard(int64_t ms)
    {
        return After(ms, [] { raise(SIGTERM); });
    }

    // A timer every ms from now on, that a poll idling in the machine's loop
    // lets the test clock jump to; one that only looks leaves it alone.
    void Tick(int64_t ms)
    {
        ticker = [this, ms] { After(ms, ticker); };
        After(ms, ticker);
    }

    // The line's time for what waits on the wire: the machine waits in its
    // loop, the test clock jumping to each byte's due time, until the UART
    // has taken the last one and its interrupt has been delivered.
    static void Arrive(TestWire& w)
    {
        PcSafePoint();
        while (w.InputLeft() > 0 && HostRun(100)) PcSafePoint();
    }

    // The last speed the wire was set to, 0 for none.
    static uint32_t LastSpeed(const TestWire& w) { return w.SpeedCalls().empty() ? 0 : w.SpeedCalls().back(); }

    static void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream f(name, std::ios::binary);
        f << bytes;
    }

    // One port.dat record: the length byte, four text bytes, the IRQ character.
    static std::string PortRecord(const std::string& text, char irq)
    {
        std::string r(1, static_cast<char>(text.size()));
        r += text;
        r.resize(5, ' ');
        r += irq;
        return r;
    }

    // port.dat with one port's record given and the other seven blank.
    static void WritePortDat(int port, const std::string& text, char irq)
    {
        std::string bytes;
        for (int k = 1; k <= 8; ++k) bytes += k == port ? PortRecord(text, irq) : PortRecord("", ' ');
        WriteFile("port.dat", bytes);
    }

    // Runs what should end the program; gives the exit code, or -1 when the
    // program went on.
    static int HaltCode(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const ProgramHalted& h) {
            return h.code;
        }
        return -1;
    }

    TestWire wire;     // behind COM2
    TestWire other;    // for a second port
    std::string out;   // the local console
    std::deque<std::function<void()>> timers;
    std::function<void()> ticker;
    std::filesystem::path home, dir;
};
