// The drop-file kinds, one row each: the word a drop file's name is known
// by, its reader, its name's extension, and the words the sysop reads of it
// (--help, --check, the line on a port the PC lacks); the choice of the
// kind by the file's name, and the opening and locking of the drop file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/rtl/shortstr.h"
#include "platform/rtl/textfile.h"
#include "records/caller.h"

enum class DropFileKind : uint8_t { None, CurrUser, Dorinfo, DoorSys, Door32 };

// Fills the caller record from the open drop file, from its current
// position on; the file stays open.
using DropFileReader = void (*)(CallerRecord& Info, TextFile& DropFile);

// The extension of a drop file whose kind has none of its own, on a
// single-node system (CURRUSER.BBS).
constexpr const char* SingleNodeExtension = ".BBS";

// What a UTF-8 byte-order mark that a Linux editor left before line 1 does
// to the reader.
enum class MarkOnLineOne : uint8_t {
    Skipped,          // line 1 is not read
    Spoils,           // it is part of a name or a number
    SpoilsLocalPort,  // it turns a local caller's port into COM0 for a remote caller
};

struct DropFileKindRow {
    DropFileKind Kind;
    const char* Name;         // the word the file's name holds, e.g. DOOR.SYS
    DropFileReader Read;
    // The name carries its own extension; a name of any other kind gets the
    // NODE switch's digit (CURRUSER.3), or SingleNodeExtension.
    bool OwnExtension;
    int32_t LinesRead;        // the lines its reader takes, as an editor counts them
    bool LfEnds;              // its reader ends a line at LF alone as well
    MarkOnLineOne Mark;
    // How the BBS writes the caller's port, for a sysop whose drop file puts
    // a caller on a port the PC lacks (nullptr: a kind with no port line):
    // a remote caller's, after the kind's name ("line 4 COMn"), and a local
    // caller's ("COM0").
    const char* RemotePort;
    const char* LocalPort;
    // The dry run's words for that: line QuotedLine, quoted, stands for
    // {line}, the file's name for {file}, the port read for {port}.
    int32_t QuotedLine;
    const char* PortChange;
};

// Every kind, in the order a name is tested against them: CURRUSER first, so
// that C:\CURRUSER\DOOR.SYS is a CURRUSER file, and DOOR32.SYS last, so that
// a name holding an older kind's word keeps that reader.
std::span<const DropFileKindRow> DropFileKinds();

// The I-th row (from 0) as the sysop's lists name them: the kinds whose
// names carry their extension, then the others; nullptr past the last.
const DropFileKindRow* DropFileKindListedAt(size_t I);

// The kind's row; nullptr for None.
const DropFileKindRow* DropFileKindRowOf(DropFileKind Kind);

// The word of the kind's name, the one DropFileKindOf looks for; "no known
// kind" for None.
const char* DropFileKindName(DropFileKind Kind);

// The kind a drop file's name chooses: the first row whose word it holds
// anywhere, directory included.
DropFileKind DropFileKindOf(const Str255& DropFileName);

// The drop file's reader refused its caller and ended the program: a
// DOOR32.SYS of a comm type the door does not serve.
bool DropFileRefusedCaller(const Str255& DropFileName, const CallerRecord& Info);

// Opens the drop file when its name chooses a kind, locks it on a
// multi-node system and reads it with the reader of its kind, leaving it
// open. A name of no known kind leaves the file unopened and DropFileSize
// unset.
void OpenDropFile(const Str255& DropFileName, TextFile& DropFile, CallerRecord& Info, int32_t& DropFileSize);
