// The choice, opening and locking of the drop file.
#include "caller/dropfile.h"

#include <initializer_list>

#include "caller/curruser.h"
#include "caller/door32.h"
#include "caller/doorsys.h"
#include "caller/dorinfo.h"
#include "comm/comm.h"
#include "dosfile/share.h"
#include "records/settings.h"

const char* DropFileKindName(DropFileKind Kind)
{
    switch (Kind) {
    case DropFileKind::CurrUser: return "CURRUSER";
    case DropFileKind::Dorinfo: return "DORINFO1.DEF";
    case DropFileKind::DoorSys: return "DOOR.SYS";
    case DropFileKind::Door32: return "DOOR32.SYS";
    case DropFileKind::None: break;
    }
    return "no known kind";
}

DropFileKind DropFileKindOf(const Str255& DropFileName)
{
    // The whole name counts, directory included, and CURRUSER is tested
    // first: C:\CURRUSER\DOOR.SYS is a CURRUSER file. DOOR32.SYS comes
    // last, so a name that holds an older kind's word keeps that reader.
    for (DropFileKind Kind :
         {DropFileKind::CurrUser, DropFileKind::Dorinfo, DropFileKind::DoorSys, DropFileKind::Door32})
        if (Pos(DropFileKindName(Kind), DropFileName) > 0) return Kind;
    return DropFileKind::None;
}

void OpenDropFile(const Str255& DropFileName, TextFile& DropFile, CallerRecord& Info, int32_t& DropFileSize)
{
    using Reader = void (*)(CallerRecord&, TextFile&);
    Reader reader = nullptr;
    switch (DropFileKindOf(DropFileName)) {
    case DropFileKind::CurrUser: reader = ReadCurrUser; break;
    case DropFileKind::Dorinfo: reader = ReadDorinfo; break;
    case DropFileKind::DoorSys: reader = ReadDoorSys; break;
    case DropFileKind::Door32: reader = ReadDoor32; break;
    case DropFileKind::None: return;
    }

    Assign(DropFile, DropFileName.View());
    Reset(DropFile);
    DropFileSize = TextFileSize(DropFile);
    if (MultiNode && DropFileSize > 0)
        WaitForAccess(DropFile, 0, static_cast<uint32_t>(DropFileSize), UseFossil, Info.LocalMode);
    reader(Info, DropFile);
}
