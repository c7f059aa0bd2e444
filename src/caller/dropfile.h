// The choice of the drop-file reader by the file's name, and the opening
// and locking of the drop file.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"
#include "platform/rtl/textfile.h"
#include "records/caller.h"

// The drop-file kinds, each with its reader.
enum class DropFileKind : uint8_t { None, CurrUser, Dorinfo, DoorSys, Door32 };

// The word of the kind's name, the one DropFileKindOf looks for: CURRUSER,
// DORINFO1.DEF, DOOR.SYS or DOOR32.SYS; "no known kind" for None.
const char* DropFileKindName(DropFileKind Kind);

// The kind a drop file's name chooses: the first of CURRUSER, DORINFO1.DEF,
// DOOR.SYS and DOOR32.SYS that it holds anywhere, directory included.
DropFileKind DropFileKindOf(const Str255& DropFileName);

// Opens the drop file when its name holds CURRUSER, DORINFO1.DEF, DOOR.SYS or
// DOOR32.SYS (tested in that order, directory included), locks it on a
// multi-node system and reads it with the reader of its kind, leaving it
// open. A name of no known kind leaves the file unopened and DropFileSize
// unset.
void OpenDropFile(const Str255& DropFileName, TextFile& DropFile, CallerRecord& Info, int32_t& DropFileSize);
