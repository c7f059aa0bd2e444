// The DOOR.SYS reader on a drop file the input gives.
//
// Input: the file's bytes.
//
// Holds: the reader returns or ends with run-time error 106; one stop bit
// and the parity that goes with the data bits; no connect speed or menu is
// made up; graphics is GR or NG, never both; the share lock of a
// multi-node system changes nothing that is read.
#include <string>

#include "dropfile_check.h"

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("doorsys", Argc, Argv);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    fuzz::DropRead Got = fuzz::ReadDropFile("DOOR.SYS", Bytes, false);
    const CallerRecord& I = Got.Info;
    if (Got.End == -1) {
        fuzz::Require(I.StopBits == 1 && I.Parity == (I.DataBits == 8 ? 'N' : 'E'), "line settings not derived",
                      fuzz::CallerText(I));
        fuzz::Require(I.ConnectSpeed == 0 && I.Menu.Empty(), "a field the file has no line for was set",
                      fuzz::CallerText(I));
        fuzz::Require(!I.NoGraphics && !(I.UseAnsi && I.IbmCharacters), "graphics flags that contradict",
                      fuzz::CallerText(I));
        fuzz::Require(!I.LocalMode || I.Port == 0, "a local caller with a port", fuzz::CallerText(I));
    }

    fuzz::DropRead Locked = fuzz::ReadDropFile("DOOR.SYS", Bytes, true);
    fuzz::Require(Locked.End == Got.End && (Got.End != -1 || fuzz::SameCaller(Locked.Info, Got.Info)),
                  "the share lock changed what was read", fuzz::CallerText(Got.Info) + "\n  became " +
                  fuzz::CallerText(Locked.Info));
    return 0;
}
