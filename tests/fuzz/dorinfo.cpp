// The DORINFO1.DEF reader on a drop file the input gives.
//
// Input: the file's bytes.
//
// Holds: the reader returns or ends with run-time error 106; the fixed
// settings are made; graphics is ANSI or IBM text, never both. Line 1 is
// never looked at, so the same file behind a line 1 grown past the 64 KiB
// read buffer (and read with the share lock of a multi-node system) gives
// the same caller, read across a buffer boundary.
#include <string>

#include "dropfile_check.h"

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("dorinfo", Argc, Argv);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    fuzz::DropRead Got = fuzz::ReadDropFile("DORINFO1.DEF", Bytes, false);
    const CallerRecord& I = Got.Info;
    if (Got.End == -1) {
        fuzz::Require(I.Phone == "No Phone record" && I.Menu == "No Menu record" && I.UserNumber == 0,
                      "the fixed settings not made", fuzz::CallerText(I));
        fuzz::Require(I.PortSpeed == I.ConnectSpeed, "port speed not the connect speed", fuzz::CallerText(I));
        fuzz::Require(!I.NoGraphics && !(I.UseAnsi && I.IbmCharacters), "graphics flags that contradict",
                      fuzz::CallerText(I));
    }

    // A Ctrl-Z at the very start ends the file before line 1; anything put in
    // front of it would make a line of it.
    if (Size > 0 && Data[0] == 26) return 0;
    size_t Shift = Size > 0 ? Data[Size - 1] : 0;
    std::string Padded(65536 - 1 - Shift, 'x');
    Padded.append(Bytes);
    fuzz::DropRead Far = fuzz::ReadDropFile("DORINFO1.DEF", Padded, true);
    fuzz::Require(Far.End == Got.End, "a longer line 1 changed how the reader ended",
                  std::to_string(Got.End) + " then " + std::to_string(Far.End));
    if (Got.End == -1)
        fuzz::Require(fuzz::SameCaller(Far.Info, Got.Info), "a longer line 1 changed the caller",
                      fuzz::CallerText(Got.Info) + "\n  became " + fuzz::CallerText(Far.Info));
    return 0;
}
