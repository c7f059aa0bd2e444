// The door's own driver for an 8250/16450 UART.
//
// This is the driver's closed-port half: its start-up and exit hook and what
// every operation does while no port is open. The open-port half (the
// registers, the rings, UartIsr, UartSetBaud, UartSetLine) comes with
// UartOpen; until then UartActive stays false and no hardware is touched.
#include "comm/uart.h"

#include "platform/runtime.h"
#include "platform/textfile.h"

bool UartActive;

namespace {

ExitHook UartExitSave;

// Every byte taken or sent for the caller first looks for the carrier. The
// message goes to the local console only: the caller is gone.
void EndOnCarrierLoss()
{
    if (UartCarrier())
        return;
    WriteLn(Output, "Carrier Dropped!\a");
    Halt(0);
}

}  // namespace

// Runs before every other start-up step, so its hook runs last at exit.
void InitUart()
{
    UartExitSave = ExitProc;
    ExitProc = UartExitHook;
}

void UartExitHook()
{
    UartClose();
    ExitProc = UartExitSave;
}

void UartClose()
{
    // Nothing to restore: no port was opened.
}

// Carrier detect is read from MSR only while a port is open; a closed driver
// reports it absent, so the first byte for the caller ends the door.
bool UartCarrier()
{
    return false;
}

char UartGetChar()
{
    EndOnCarrierLoss();
    return 0;
}

void UartPutChar(char Byte)
{
    (void)Byte;
    EndOnCarrierLoss();
}

void UartSendText(Str255 Text)
{
    for (int i = 0; i < Text.Length(); ++i)
        UartPutChar(Text[i]);
}

// The line end on this path has always been NUL CR LF.
void UartSendLine(Str255 Text)
{
    UartSendText(Text);
    UartSendText(std::string_view("\0\r\n", 3));
}

void UartDropDtr()
{
    // DTR belongs to an open port only.
}

bool UartRxEmpty()
{
    return true;
}

bool UartTxFull()
{
    return false;
}
