// The DORINFO1.DEF drop-file reader.
#pragma once

#include "caller/callerinfo.h"
#include "platform/rtl/textfile.h"

// Fills Info from the open drop file, from its current position on; the file
// stays open.
void ReadDorinfo(CallerRecord& Info, TextFile& DropFile);
