// The hook of the waits for room on the caller's line.
#include "comm/linewait.h"

SendWaitHook SendWaitProc;

bool SendWaitGivesUp(bool First)
{
    return SendWaitProc && SendWaitProc(First);
}
