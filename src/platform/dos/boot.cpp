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

void PowerOn()
{
    BoardPowerOn();
    BiosPowerOn();
}

}  // namespace

void MachinePowerOn()
{
    static bool on = false;
    if (on) return;
    on = true;
    PowerOn();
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
