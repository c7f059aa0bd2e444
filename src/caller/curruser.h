// The CURRUSER drop-file reader.
#pragma once

#include "caller/callerinfo.h"
#include "platform/rtl/textfile.h"

// Fills Info from the open drop file, from its current position on; the file
// stays open.
void ReadCurrUser(CallerRecord& Info, TextFile& DropFile);
