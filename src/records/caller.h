// The caller of this door run as the BBS's drop file describes him: the
// record that the drop-file readers fill and every module reads.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"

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
