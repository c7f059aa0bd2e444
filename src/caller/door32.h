// The DOOR32.SYS drop-file reader.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/textfile.h"
#include "records/caller.h"

// Fills Info from the open drop file, from its current position on; the file
// stays open. Lines end in CR LF, CR or LF alone, as the BBSes on Linux
// write it. Comm type 0 is a local caller; types 1 (serial) and 2 (telnet)
// are a remote caller on COM1, and hand the line the BBS keeps open to the PC
// as COM1's. Any other type ends the program right after line 1, before any
// port is used: its line on standard output, as the configuration step's
// messages, and exit code 0.
void ReadDoor32(CallerRecord& Info, TextFile& DropFile);

// Whether the door serves a DOOR32.SYS caller of this comm type.
bool Door32CommTypeServed(int32_t CommType);
// The word of a comm type the door serves ("local", "serial", "telnet");
// nullptr for any other.
const char* Door32CommTypeName(int32_t CommType);
// How Door32CommTypesServed words the comm types the door serves.
enum class CommTypeList : uint8_t {
    Numbers,  // 0, 1 or 2
    Named,    // 0 (local), 1 (serial) or 2 (telnet)
    Names,    // local, serial or telnet
};
std::string Door32CommTypesServed(CommTypeList How);
// The line a comm type the door does not serve ends the program with.
std::string Door32CommTypeRefusal(int32_t CommType);
