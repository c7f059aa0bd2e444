// A thin layer over an installed FOSSIL serial driver, through INT 14h.
#pragma once

#include <cstdint>

#include "platform/bios/int14.h"
#include "platform/rtl/shortstr.h"

extern uint8_t FossilPort;          // 0-based: COM1 is 0
extern Registers FossilRegs;
extern uint16_t FossilStatusWord;   // AH line status, AL modem status
extern uint8_t FossilRevision;
extern uint8_t FossilMaxFunction;

void FossilInitPort(uint8_t LineByte);
void FossilSend(uint8_t Byte);
void FossilReceive(uint8_t& Byte);
void FossilStatus();
bool FossilActivate();
void FossilDeactivate();
void FossilDropDtr();

// Ends the door as the UART driver does ("Carrier Dropped!") when the status
// word last returned by function 0, 1 or 3 shows no carrier; no driver call.
void FossilCarrierCheck();

// Each byte waits, in the door, until the driver reports room for it.
void FossilSendText(Str255 Text);
void FossilSendLine(Str255 Text);
bool FossilCharReady();
