// The board: the devices on their ports and IRQ lines.
//
// The first 8259 answers at 0x20 and 0x21 and drives the CPU's INTR; the
// UARTs of the COM ports sit at their bases and drive its IRQ lines.
#include "platform/hw/board.h"

#include "platform/hw/comports.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/pc.h"
#include "platform/hw/pic8259.h"

namespace {

constexpr uint16_t PicBase = 0x20;

uint8_t ReadPic(void*, uint16_t port) { return PicRead(port); }
void WritePic(void*, uint16_t port, uint8_t value) { PicWrite(port, value); }

}  // namespace

bool BoardPowerOn()
{
    PicReset();
    PcMapPorts(PicBase, 2, nullptr, ReadPic, WritePic);
    PcSetInterruptController(PicAcknowledge, PicPending);
    LocalConsolePowerOn();
    bool servable = ComPortsPowerOn();
    HostAddShutdown(ComPortsShutdown);
    return servable;
}
