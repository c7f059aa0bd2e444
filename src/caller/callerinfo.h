// The caller record filled from the BBS's drop file, and the choice of the
// drop-file reader by the file's name.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"
#include "platform/rtl/textfile.h"

struct CallerRecord {
    ShortString<40> Name;       // always upper-cased (a to z only)
    ShortString<40> City;
    ShortString<40> Phone;
    ShortString<40> Menu;
    uint16_t UserNumber;
    int16_t Security;
    int32_t MinutesAtStart;
    uint16_t ConnectSpeed;
    uint16_t PortSpeed;
    uint8_t Port;               // 1 for COM1; 0 for a local caller
    uint8_t StopBits;
    uint8_t DataBits;
    bool LocalMode;
    bool UseAnsi;
    bool IbmCharacters;
    bool NoGraphics;
    char Parity;
    int32_t CommType;           // DOOR32.SYS: 0 local, 1 serial, 2 telnet
    int32_t CommHandle;         // DOOR32.SYS: the line the BBS hands over
    ShortString<10> Node;       // DOOR.SYS line 4, DOOR32.SYS line 11: the BBS's node as written
};

// The caller of this door run.
extern CallerRecord CallerInfo;

// The readers' digit character: '0' to '9' give their value, anything else 0.
uint8_t DigitValue(char c);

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
