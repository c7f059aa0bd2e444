// Port selection switches and the exit hook that leaves the caller's port as
// the BBS expects it.
#pragma once

#include <cstdint>

#include "platform/rtl/runtime.h"

// Caller I/O goes through the FOSSIL driver.
extern bool UseFossil;
// The FOSSIL port is deactivated when the door ends.
extern bool DeinitFossil;

// The line byte of FOSSIL function 0, changed in place: speed code in bits
// 7-5, parity in bits 4-3 (LineFormat 0 none, 1 even, 2 odd), one stop bit,
// eight data bits. A speed or format outside those FOSSIL knows leaves its
// bits as they were.
void FossilLineByte(uint8_t& LineByte, uint16_t Speed, uint8_t LineFormat);

// Opens the caller's port once per door run: through the FOSSIL driver when
// UseFossil and a driver answers, otherwise with the door's UART driver (the
// port table applied first), and then UseFossil is false. Status is
// UartOpen's; the FOSSIL path leaves it alone.
void OpenComm(bool& UseFossil, uint8_t Port, uint16_t Speed, uint8_t LineFormat, uint16_t& Status);

// FossilDeactivate when UseFossil, otherwise UartClose.
void CloseComm(bool UseFossil);
// Exit hook installed by the door I/O start-up (InitDoorIo), which keeps the
// head it replaced in CommExitSave.
void CommExitHook();
extern ExitHook CommExitSave;
