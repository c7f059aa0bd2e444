// The PC's power-on and the whole machine's reset, from the board up.
#include "platform/dos/boot.h"

#include <string>
#include <vector>

#include "platform/bios/int14.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/hostcall.h"
#include "platform/hw/board.h"
#include "platform/hw/comports.h"
#include "platform/hw/display.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/keyboard.h"
#include "platform/hw/pc.h"
#include "platform/hw/signals.h"
#include "platform/hw/video.h"
#include "platform/hw/wiring.h"

namespace {

// The settings int14.cpp, dos.cpp and the console read; the COM ports'
// lines come from the wiring's tables.
constexpr const char* Heading = "The PC's wiring, from the environment:";
constexpr const char* OtherSettings[] = {
    "  TAVRIX_FOSSIL=0        INT 14h is a plain BIOS (unset: a FOSSIL driver)",
    "  TAVRIX_DRIVE_A..Z=DIR  drive X: is the host directory DIR",
    "  TAVRIX_CONSOLE=none    no local screen or keyboard (with TAVRIX_COM1=stdio)",
};

bool PowerOn()
{
    bool servable = BoardPowerOn();
    BiosPowerOn();
    return servable;
}

}  // namespace

bool MachinePowerOn()
{
    static bool on = false;
    static bool servable = true;
    if (on) return servable;
    on = true;
    servable = PowerOn();
    return servable;
}

std::span<const char* const> MachineWiring()
{
    static const std::vector<std::string> ports = LineUsage();
    static const std::vector<const char*> lines = [] {
        std::vector<const char*> all = {Heading};
        for (const std::string& line : ports) all.push_back(line.c_str());
        for (const char* line : OtherSettings) all.push_back(line);
        return all;
    }();
    return lines;
}

void MachineHandOver(int Port, int32_t Handle, bool Telnet)
{
    ComPortHandOver(Port, Handle, Telnet);
}

void MachineNamePortTable(const std::string& Name)
{
    ComPortsNameTable(Name);
}

std::vector<std::string> MachinePortWiring(int Port)
{
    return ComPortWiring(Port);
}

MachineLineVerdict MachineLookAtLine(int Port, int Base)
{
    ComPortVerdict Look = ComPortLook(Port, Base);
    return MachineLineVerdict{Look.Usable, Look.Found, Look.Change};
}

bool MachinePortRefused(int Port)
{
    return ComPortRefused(Port);
}

void PcResetForTest()
{
    BiosKeyboardReset();
    KeyboardReset();
    ConsoleReset();
    VideoReset();
    DisplayReset();
    ComPortsShutdown();
    DosReset();
    PcCoreReset();
    HostLoopReset();
    HostSignalsReset();
    HostCallsReset();
    PowerOn();
}
