// The drop-file kinds, and the choice, opening and locking of the drop file.
#include "caller/dropfile.h"

#include "caller/curruser.h"
#include "caller/door32.h"
#include "caller/doorsys.h"
#include "caller/dorinfo.h"
#include "comm/comm.h"
#include "dosfile/share.h"
#include "records/settings.h"

namespace {

// A fifth kind is a row here, a value of DropFileKind (dropfile.h) and its
// reader, a module of its own in this folder as each of these has.
constexpr DropFileKindRow Kinds[] = {
    {DropFileKind::CurrUser, "CURRUSER", ReadCurrUser, false, 14, false, MarkOnLineOne::Spoils,
     "line 6 n", "an empty or bare CONNECT on CURRUSER line 11", 11,
     "line 6 of {file} gives the port {port} for a caller whom line 11, {line}, makes remote: a port from 1 to 8, "
     "or an empty or bare CONNECT line 11 for a local caller"},
    {DropFileKind::Dorinfo, "DORINFO1.DEF", ReadDorinfo, true, 12, false, MarkOnLineOne::Skipped,
     "line 4 COMn", "COM0", 4,
     "line 4 of {file} is {line}, and its fourth character is the port: COM1 to COM8 for a remote caller, COM0 "
     "for a local one"},
    {DropFileKind::DoorSys, "DOOR.SYS", ReadDoorSys, true, 26, false, MarkOnLineOne::SpoilsLocalPort,
     "line 1 COMn: with its colon", "COM0:", 1,
     "line 1 of {file} is {line}, and the character before its last is the port: COM1: to COM8: with the colon "
     "for a remote caller, COM0: for a local one"},
    // Written by BBSes on Linux; its caller's line is the one the BBS hands
    // over, always COM1.
    {DropFileKind::Door32, "DOOR32.SYS", ReadDoor32, true, 11, true, MarkOnLineOne::Spoils,
     nullptr, nullptr, 0, nullptr},
};

}  // namespace

std::span<const DropFileKindRow> DropFileKinds()
{
    return Kinds;
}

const DropFileKindRow* DropFileKindListedAt(size_t I)
{
    for (bool Own : {true, false})
        for (const DropFileKindRow& Row : Kinds)
            if (Row.OwnExtension == Own && I-- == 0) return &Row;
    return nullptr;
}

const DropFileKindRow* DropFileKindRowOf(DropFileKind Kind)
{
    for (const DropFileKindRow& Row : Kinds)
        if (Row.Kind == Kind) return &Row;
    return nullptr;
}

const char* DropFileKindName(DropFileKind Kind)
{
    const DropFileKindRow* Row = DropFileKindRowOf(Kind);
    return Row ? Row->Name : "no known kind";
}

DropFileKind DropFileKindOf(const Str255& DropFileName)
{
    // The whole name counts, directory included.
    for (const DropFileKindRow& Row : Kinds)
        if (Pos(Row.Name, DropFileName) > 0) return Row.Kind;
    return DropFileKind::None;
}

bool DropFileRefusedCaller(const Str255& DropFileName, const CallerRecord& Info)
{
    return DropFileKindOf(DropFileName) == DropFileKind::Door32 && !Door32CommTypeServed(Info.CommType);
}

void OpenDropFile(const Str255& DropFileName, TextFile& DropFile, CallerRecord& Info, int32_t& DropFileSize)
{
    const DropFileKindRow* Row = DropFileKindRowOf(DropFileKindOf(DropFileName));
    if (!Row) return;

    Assign(DropFile, DropFileName.View());
    Reset(DropFile);
    DropFileSize = TextFileSize(DropFile);
    if (MultiNode && DropFileSize > 0)
        WaitForAccess(DropFile, 0, static_cast<uint32_t>(DropFileSize), UseFossil, Info.LocalMode);
    Row->Read(Info, DropFile);
}
