// The door's own interrupt-driven driver for one 8250/16450 UART: two
// rings, CTS flow control on output, and the whole restore at close.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"

// The register block of an interrupt (platform/dos/ports.h).
struct Registers;

// A port is open and the handler installed.
extern bool UartActive;

// Start-up step: puts UartExitHook at the head of the exit chain.
void InitUart();
void UartExitHook();

// UartOpen's status.
constexpr uint16_t UartOpened = 0;
constexpr uint16_t UartNoSuchPort = 1;   // the port number is outside 1 to 8
constexpr uint16_t UartNoUart = 2;       // no UART answers at the port's base address
constexpr uint16_t UartAlreadyOpen = 3;  // a port is open already
void UartOpen(uint16_t Port, uint16_t& Status);
void UartClose();
void UartSetBaud(uint16_t Speed);
void UartSetLine(uint8_t LineFormat, uint8_t StopBits);
bool UartCarrier();
// The carrier as the modem status the driver read last shows it (its
// handler's modem-status case, every read of the foreground): no port access,
// so a prompt may ask on every pass of its poll. False while no port is open.
bool UartCarrierSeen();
char UartGetChar();
void UartPutChar(char Byte);
void UartSendText(Str255 Text);
void UartSendLine(Str255 Text);
void UartDropDtr();
bool UartRxEmpty();
bool UartTxFull();
void UartResetRx();
void UartResetTx();
void UartIsr(Registers& Regs);
// CarrierDroppedMessage and a bell on the local console, and the door's
// orderly end; the FOSSIL layer ends the same way.
constexpr const char* CarrierDroppedMessage = "Carrier Dropped!";
[[noreturn]] void UartCarrierDropped();
