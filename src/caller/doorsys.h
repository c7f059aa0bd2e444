// The DOOR.SYS drop-file reader.
#pragma once

#include "platform/rtl/textfile.h"
#include "records/caller.h"

// Fills Info from the open drop file, from its current position on; the file
// stays open.
void ReadDoorSys(CallerRecord& Info, TextFile& DropFile);
