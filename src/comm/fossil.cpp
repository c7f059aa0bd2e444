// A thin layer over an installed FOSSIL serial driver, through INT 14h.
#include "comm/fossil.h"

#include "comm/linewait.h"
#include "comm/uart.h"
#include "platform/dos/ports.h"

uint8_t FossilPort;
Registers FossilRegs;
uint16_t FossilStatusWord;
uint8_t FossilRevision;
uint8_t FossilMaxFunction;

namespace {

constexpr uint16_t FossilSignature = 0x1954;   // AX after a successful activation
constexpr uint8_t LsrDataReady = 0x01;         // line status (AH): received data waiting
constexpr uint16_t StatusRoom = 0x2000;        // line status (AH) bit 5: room in the transmit buffer
constexpr uint16_t StatusCarrier = 0x0080;     // modem status (AL) bit 7: carrier detect

enum FossilFunction : uint8_t {
    FnInitPort = 0,
    FnSend = 1,
    FnReceive = 2,
    FnStatus = 3,
    FnActivate = 4,
    FnDeactivate = 5,
    FnDtr = 6,
};

void FossilCall(FossilFunction function, uint8_t al)
{
    FossilRegs.ax = static_cast<uint16_t>((function << 8) | al);
    FossilRegs.dx = FossilPort;
    Int14(FossilRegs);
}

// A driver's function 1 waits for room inside the interrupt, where no key
// reaches the door; so the door waits for room itself, asking the status.
void WaitForRoom()
{
    for (bool first = true;; first = false) {
        FossilStatus();
        FossilCarrierCheck();
        if (FossilStatusWord & StatusRoom)
            return;
        if (SendWaitGivesUp(first))
            UartCarrierDropped();
        WaitForInterrupt();
    }
}

}  // namespace

void FossilInitPort(uint8_t LineByte)
{
    FossilCall(FnInitPort, LineByte);
    FossilStatusWord = FossilRegs.ax;
}

// Transmit with wait: returns once the driver has taken the byte.
void FossilSend(uint8_t Byte)
{
    FossilCall(FnSend, Byte);
    FossilStatusWord = FossilRegs.ax;
}

// Receive with wait: called only after FossilCharReady.
void FossilReceive(uint8_t& Byte)
{
    FossilCall(FnReceive, 0);
    Byte = FossilRegs.al();
}

void FossilStatus()
{
    FossilCall(FnStatus, 0);
    FossilStatusWord = FossilRegs.ax;
}

bool FossilActivate()
{
    // No break-flag address for the driver.
    FossilRegs.bx = 0;
    FossilCall(FnActivate, 0);
    FossilRevision = FossilRegs.bh();
    FossilMaxFunction = FossilRegs.bl();
    return FossilRegs.ax == FossilSignature;
}

void FossilDeactivate()
{
    FossilCall(FnDeactivate, 0);
}

// AL 0 lowers DTR, so the modem hangs up; the door never raises it again.
void FossilDropDtr()
{
    FossilCall(FnDtr, 0);
}

void FossilCarrierCheck()
{
    if (!(FossilStatusWord & StatusCarrier))
        UartCarrierDropped();
}

// One driver call per byte while the last status word shows room: the
// door uses no block transfer.
void FossilSendText(Str255 Text)
{
    for (int i = 0; i < Text.Length(); ++i) {
        FossilCarrierCheck();
        if (!(FossilStatusWord & StatusRoom))
            WaitForRoom();
        FossilSend(static_cast<uint8_t>(Text[i]));
    }
}

void FossilSendLine(Str255 Text)
{
    FossilSendText(Text);
    FossilSendText("\r");
    FossilSendText("\n");
}

bool FossilCharReady()
{
    FossilStatus();
    return ((FossilStatusWord >> 8) & LsrDataReady) != 0;
}
