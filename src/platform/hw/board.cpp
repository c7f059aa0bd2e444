// The board: the devices on their vectors and ports, and the machine reset.
//
// The first 8259 answers at 0x20 and 0x21; the UARTs of the COM ports at
// their bases; INT 14h is the host FOSSIL driver, or the plain BIOS when
// TAVRIX_FOSSIL is 0.
#include "platform/hw/board.h"

#include <cstdlib>
#include <cstring>

#include "platform/hw/comports.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/bios/fossil_driver.h"
#include "platform/hw/keyboard.h"
#include "platform/hw/pic8259.h"

namespace {

constexpr uint16_t PicBase = 0x20;

// The plain BIOS serial services: the door never uses its port functions,
// and activation (AH 4) does not answer as a FOSSIL driver would.
void BiosInt14(Registers&) {}

uint8_t ReadPic(void*, uint16_t port) { return PicRead(port); }
void WritePic(void*, uint16_t port, uint8_t value) { PicWrite(port, value); }

bool FossilInstalled()
{
    const char* v = std::getenv("TAVRIX_FOSSIL");
    return !v || std::strcmp(v, "0") != 0;
}

void Shutdown()
{
    FossilDriverShutdown();
    ComPortsShutdown();
}

void PowerOn()
{
    PicReset();
    PcMapPorts(PicBase, 2, nullptr, ReadPic, WritePic);
    PcSetInterruptController(PicAcknowledge, PicPending);
    FossilDriverReset();
    SetIntVec(0x14, MachineInt14());
    ComPortsPowerOn();
    HostAddShutdown(Shutdown);
}

}  // namespace

void MachinePowerOn()
{
    static bool on = false;
    if (on) return;
    on = true;
    PowerOn();
}

InterruptHandler MachineInt14() { return FossilInstalled() ? FossilDriverInt14 : BiosInt14; }

void PcResetForTest()
{
    KeyboardReset();
    ConsoleReset();
    ComPortsShutdown();
    DosForgetHostNames();
    PcCoreReset();
    PowerOn();
}
