// Bench for the terminal and comm tests: a scripted FOSSIL driver, a test
// clock that a keyboard poll moves on, and the door's I/O state reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "comm/linewait.h"
#include "comm/fossil.h"
#include "platform/bios/int14.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/keyboard.h"
#include "platform/hw/video.h"
#include "platform/rtl/runtime.h"
#include "support/int14script.h"
#include "support/localtime.h"
#include "term/output.h"
#include "term/prompts.h"

// A FOSSIL driver on a bench: records every call, keeps what was sent, and
// hands the caller's bytes out when their minute on the test clock has come.
struct FakeFossil {
    struct Due {
        int minute;     // test-clock minutes after the start
        char byte;
    };
    std::vector<Registers> calls;
    std::string sent;
    std::vector<Due> incoming;
    int (*minutesNow)() = nullptr;
    uint16_t activateAx = 0x1954;
    uint16_t activateBx = 0x051B;
    uint16_t statusAx = 0x6088;     // room to send, carrier; data bit added when due
    // Function 6 lowering DTR takes the carrier (AL bit 7) out of the status,
    // as the modem hangs up.
    bool dtrHangsUp = false;

    bool ByteDue() const
    {
        return !incoming.empty() && (!minutesNow || incoming.front().minute <= minutesNow());
    }

    void Handle(Registers& r)
    {
        calls.push_back(r);
        switch (r.ah()) {
        case 0: r.ax = statusAx; break;
        case 1: sent += static_cast<char>(r.al()); r.ax = statusAx; break;
        case 2:
            r.ax = ByteDue() ? static_cast<uint8_t>(incoming.front().byte) : 0;
            if (ByteDue()) incoming.erase(incoming.begin());
            break;
        case 3: r.ax = static_cast<uint16_t>(statusAx | (ByteDue() ? 0x0100 : 0)); break;
        case 4: r.ax = activateAx; r.bx = activateBx; break;
        case 6:
            if (dtrHangsUp && r.al() == 0) statusAx &= static_cast<uint16_t>(~0x0080);
            break;
        default: break;
        }
    }

    void Install()
    {
        testsupport::ScriptInt14([this](Registers& r) { Handle(r); });
    }
};

// The DOS clock under test control: a date and time that tests set and move.
namespace testclock {
inline testsupport::LocalTime Now{2026, 3, 14, 10, 0, 0};
inline int Elapsed = 0;     // minutes moved on since Set
inline testsupport::LocalTime Read() { return Now; }
inline void Set(uint16_t hour, uint16_t minute)
{
    Now = testsupport::LocalTime{2026, 3, 14, hour, minute, 0};
    Elapsed = 0;
    testsupport::SetLocalTime(Read);
}
inline void AddMinute()
{
    ++Elapsed;
    if (++Now.minute == 60) {
        Now.minute = 0;
        if (++Now.hour == 24) {
            Now.hour = 0;
            ++Now.day;
        }
    }
}
inline int ElapsedMinutes() { return Elapsed; }
}  // namespace testclock

// The screen blanked as a program blanks it, by direct writes of blanks in
// attribute 7 from the top left, and the cursor back there.
inline void BlankScreen()
{
    const uint8_t attr = TextAttr;
    TextAttr = LightGray;
    GotoXY(1, 1);
    VideoWrite(std::string(VideoColumns * VideoRows, ' '));
    GotoXY(1, 1);
    TextAttr = attr;
}

inline int CountOf(std::string_view text, std::string_view piece)
{
    int n = 0;
    for (size_t p = text.find(piece); p != std::string_view::npos; p = text.find(piece, p + 1))
        ++n;
    return n;
}

// The door's I/O as the start-up leaves it, with standard output captured,
// halts trapped and a bench FOSSIL driver in INT 14h.
class DoorIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExitProc = nullptr;
        RuntimeTrapHalt(true);
        PcResetForTest();
        KeyboardScript("");
        AttachStandardHandles();
        out.clear();
        DosCaptureStdOut(&out);
        fossil.minutesNow = testclock::ElapsedMinutes;
        fossil.Install();
        // As the port's opening leaves it: the driver's last status word.
        FossilStatusWord = fossil.statusAx;
        testclock::Set(10, 0);
        CallerInfo = CallerRecord{};
        CallerInfo.Name = "JOHN DOE";
        CallerInfo.MinutesAtStart = 60;
        CallerInfo.PortSpeed = 2400;
        CallerInfo.LocalMode = true;
        UseFossil = false;
        DeinitFossil = false;
        SendWaitProc = nullptr;
        StartHour = 10;
        StartMinute = 0;
        WaitLimit = 5;
        StopFlag = false;
        LineCount = 0;
    }

    void TearDown() override
    {
        PcResetForTest();
        testsupport::ScriptInt14(nullptr);
        testsupport::SetLocalTime(nullptr);
        DosCaptureStdOut(nullptr);
        ExitProc = nullptr;
        RuntimeTrapHalt(false);
    }

    // The clock moves on one minute every pollsPerMinute keyboard polls.
    void ClockRunsAt(int pollsPerMinute)
    {
        KeyboardSetPollHook([pollsPerMinute, polls = 0]() mutable {
            if (++polls % pollsPerMinute == 0) testclock::AddMinute();
        });
    }

    // A remote caller on the bench FOSSIL driver.
    void RemoteOnFossil()
    {
        CallerInfo.LocalMode = false;
        UseFossil = true;
    }

    std::string out;
    FakeFossil fossil;
};
