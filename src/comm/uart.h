// The door's own driver for an 8250/16450 UART.
#pragma once

#include <cstdint>

#include "platform/shortstr.h"

// A port is open and the handler installed.
extern bool UartActive;

// Start-up step: puts UartExitHook at the head of the exit chain.
void InitUart();
void UartExitHook();

void UartClose();
bool UartCarrier();
char UartGetChar();
void UartPutChar(char Byte);
void UartSendText(Str255 Text);
void UartSendLine(Str255 Text);
void UartDropDtr();
bool UartRxEmpty();
bool UartTxFull();
