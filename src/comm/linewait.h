// The waits for room on the caller's line, and the hook that reaches them.
#pragma once

// A wait for room on the caller's line (the UART driver's full transmit
// ring, the FOSSIL driver reporting no room) calls this on each pass, First
// on the wait's first; true gives the line up as a lost carrier. The door's
// terminal layer installs it, so that the sysop's keys and the prompts' time
// limit reach a wait of the serial layer, as the exit chain's hooks reach
// the program's end.
using SendWaitHook = bool (*)(bool First);
extern SendWaitHook SendWaitProc;
// SendWaitProc's verdict on one pass: false when none is installed.
bool SendWaitGivesUp(bool First);
