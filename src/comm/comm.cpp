// Port selection switches and the exit hook that leaves the caller's port as
// the BBS expects it.
#include "comm/comm.h"

#include "comm/fossil.h"
#include "comm/porttable.h"
#include "comm/uart.h"
#include "platform/dos/dos.h"
#include "records/caller.h"

bool UseFossil;
bool DeinitFossil;
ExitHook CommExitSave;

void FossilLineByte(uint8_t& LineByte, uint16_t Speed, uint8_t LineFormat)
{
    int SpeedCode = -1;
    switch (Speed) {
    case 300: SpeedCode = 2; break;
    case 600: SpeedCode = 3; break;
    case 1200: SpeedCode = 4; break;
    case 2400: SpeedCode = 5; break;
    case 4800: SpeedCode = 6; break;
    case 9600: SpeedCode = 7; break;
    case 19200: SpeedCode = 0; break;
    case 38400: SpeedCode = 1; break;
    default: break;
    }
    if (SpeedCode >= 0) LineByte = static_cast<uint8_t>((LineByte & 0x1F) | (SpeedCode << 5));

    int Parity = -1;
    switch (LineFormat) {
    case 0: Parity = 0; break;   // none
    case 1: Parity = 3; break;   // even
    case 2: Parity = 1; break;   // odd
    default: break;
    }
    if (Parity >= 0) LineByte = static_cast<uint8_t>((LineByte & 0xE7) | (Parity << 3));

    // One stop bit, eight data bits.
    LineByte = static_cast<uint8_t>((LineByte & 0xF8) | 0x03);
}

void OpenComm(bool& UseFossil, uint8_t Port, uint16_t Speed, uint8_t LineFormat, uint16_t& Status)
{
    FossilPort = static_cast<uint8_t>(Port - 1);
    if (UseFossil && FossilActivate()) {
        uint8_t LineByte = 0;
        FossilLineByte(LineByte, Speed, LineFormat);
        FossilInitPort(LineByte);
        return;
    }
    // No FOSSIL driver answered, or none was asked for.
    LoadPortTable();
    UartOpen(Port, Status);
    UseFossil = false;
    if (Status == UartOpened) {
        UartSetBaud(Speed);
        UartSetLine(LineFormat, 1);
    }
}

void CloseComm(bool UseFossil)
{
    if (UseFossil)
        FossilDeactivate();
    else
        UartClose();
}

// A FOSSIL port stays active for the BBS unless the switch asked for it to
// be deactivated ("U"); the door's own UART is always handed back.
void CommExitHook()
{
    ExitProc = CommExitSave;
    if (!CallerInfo.LocalMode && (!UseFossil || DeinitFossil))
        CloseComm(UseFossil);
}
