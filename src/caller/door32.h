// The DOOR32.SYS drop-file reader.
#pragma once

#include "caller/callerinfo.h"
#include "platform/rtl/textfile.h"

// Fills Info from the open drop file, from its current position on; the file
// stays open. Comm type 0 is a local caller; any other type is a remote
// caller on COM1, and types 1 (serial) and 2 (telnet) hand the line the BBS
// keeps open to the PC as COM1's.
void ReadDoor32(CallerRecord& Info, TextFile& DropFile);
