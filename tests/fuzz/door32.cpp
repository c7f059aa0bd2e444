// The DOOR32.SYS reader on a drop file the input gives.
//
// Input: the file's bytes.
//
// Holds: the reader returns, ends with run-time error 106, or ends in order
// (exit code 0) for a comm type other than 0, 1 and 2, having said so in
// one line; comm type 0 is the one local caller, 1 and 2 a remote one on
// COM1; the connect speed is the port speed; no field the file has no line
// for is set; ANSI and no graphics never both; the share lock of a
// multi-node system changes nothing that is read.
#include <string>

#include "dropfile_check.h"

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("door32", Argc, Argv);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    fuzz::DropRead Got = fuzz::ReadDropFile("DOOR32.SYS", Bytes, false, true);
    const CallerRecord& I = Got.Info;
    if (Got.End == 0) {
        fuzz::Require(I.CommType < 0 || I.CommType > 2, "a comm type the door serves refused", fuzz::CallerText(I));
        fuzz::Require(Got.Screen == "DOOR32.SYS comm type " + std::to_string(I.CommType) +
                                        ": the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n",
                      "a refused comm type without its line", Got.Screen);
    }
    if (Got.End == -1) {
        fuzz::Require(I.CommType >= 0 && I.CommType <= 2, "a comm type the door does not serve read on",
                      fuzz::CallerText(I));
        fuzz::Require(I.LocalMode == (I.CommType == 0) && I.Port == (I.LocalMode ? 0 : 1),
                      "a comm type that does not decide the caller's place", fuzz::CallerText(I));
        fuzz::Require(I.ConnectSpeed == I.PortSpeed, "two speeds from one line", fuzz::CallerText(I));
        fuzz::Require(I.City.Empty() && I.Phone.Empty() && I.Menu.Empty() && I.StopBits == 0 && I.DataBits == 0 &&
                          I.Parity == 0 && !I.IbmCharacters,
                      "a field the file has no line for was set", fuzz::CallerText(I));
        fuzz::Require(!(I.UseAnsi && I.NoGraphics), "graphics flags that contradict", fuzz::CallerText(I));
    }

    fuzz::DropRead Locked = fuzz::ReadDropFile("DOOR32.SYS", Bytes, true, true);
    fuzz::Require(Locked.End == Got.End && (Got.End != -1 || fuzz::SameCaller(Locked.Info, Got.Info)),
                  "the share lock changed what was read", fuzz::CallerText(Got.Info) + "\n  became " +
                  fuzz::CallerText(Locked.Info));
    return 0;
}
