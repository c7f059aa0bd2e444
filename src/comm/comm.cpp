// Port selection switches and the exit hook that leaves the caller's port as
// the BBS expects it.
#include "comm/comm.h"

#include "caller/callerinfo.h"
#include "comm/fossil.h"
#include "comm/uart.h"

bool UseFossil;
bool DeinitFossil;
ExitHook CommExitSave;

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
