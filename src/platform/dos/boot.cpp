// The PC's power-on and the whole machine's reset, from the board up.
#include "platform/dos/boot.h"

#include "platform/bios/int14.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/hw/board.h"
#include "platform/hw/comports.h"
#include "platform/hw/display.h"
#include "platform/hw/keyboard.h"
#include "platform/hw/pc.h"

namespace {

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

void PcResetForTest()
{
    BiosKeyboardReset();
    KeyboardReset();
    ConsoleReset();
    DisplayReset();
    ComPortsShutdown();
    DosForgetHostNames();
    PcCoreReset();
    PowerOn();
}
