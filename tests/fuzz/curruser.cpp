// The CURRUSER reader on a drop file the input gives.
//
// Input: the file's bytes.
//
// Holds: the reader returns or ends with run-time error 106; at most one
// graphics word matched; the connect-line rule: a local caller keeps the
// starting connect speed, a 300 bps port is always on line at 300; the share
// lock of a multi-node system changes nothing that is read.
#include <string>

#include "dropfile_check.h"

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("curruser", Argc, Argv);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    fuzz::DropRead Got = fuzz::ReadDropFile("CURRUSER.BBS", Bytes, false);
    const CallerRecord& I = Got.Info;
    if (Got.End == -1) {
        fuzz::Require(int(I.UseAnsi) + int(I.IbmCharacters) + int(I.NoGraphics) <= 1, "two graphics words at once",
                      fuzz::CallerText(I));
        fuzz::Require(!I.LocalMode || I.ConnectSpeed == 0, "a local caller with a connect speed",
                      fuzz::CallerText(I));
        fuzz::Require(I.PortSpeed != 300 || (!I.LocalMode && I.ConnectSpeed == 300), "a 300 bps caller not on line",
                      fuzz::CallerText(I));
        fuzz::Require(I.Phone.Length() <= 40 && I.Menu.Length() <= 40, "a field past its capacity");
    }

    fuzz::DropRead Locked = fuzz::ReadDropFile("CURRUSER.BBS", Bytes, true);
    fuzz::Require(Locked.End == Got.End && (Got.End != -1 || fuzz::SameCaller(Locked.Info, Got.Info)),
                  "the share lock changed what was read", fuzz::CallerText(Got.Info) + "\n  became " +
                  fuzz::CallerText(Locked.Info));
    return 0;
}
