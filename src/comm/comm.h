// Port selection switches and the exit hook that leaves the caller's port as
// the BBS expects it.
#pragma once

#include "platform/runtime.h"

// Caller I/O goes through the FOSSIL driver.
extern bool UseFossil;
// The FOSSIL port is deactivated when the door ends.
extern bool DeinitFossil;

// FossilDeactivate when UseFossil, otherwise UartClose.
void CloseComm(bool UseFossil);
// Exit hook installed by the door I/O start-up (InitDoorIo), which keeps the
// head it replaced in CommExitSave.
void CommExitHook();
extern ExitHook CommExitSave;
