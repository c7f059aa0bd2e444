// The part the three drop-file targets share: the file written under its
// name, opened and read by OpenDropFile with its reader, and what holds
// after any reader.
#pragma once

#include <string>
#include <string_view>

#include "caller/callerinfo.h"
#include "dosfile/share.h"
#include "fuzz_support.h"

namespace fuzz {

struct DropRead {
    int End = -1;
    CallerRecord Info{};
};

inline std::string CallerText(const CallerRecord& R)
{
    return "name '" + R.Name.Std() + "' city '" + R.City.Std() + "' phone '" + R.Phone.Std() + "' menu '" +
           R.Menu.Std() + "' user " + std::to_string(R.UserNumber) + " sec " + std::to_string(R.Security) +
           " min " + std::to_string(R.MinutesAtStart) + " connect " + std::to_string(R.ConnectSpeed) + " port speed " +
           std::to_string(R.PortSpeed) + " port " + std::to_string(R.Port) + " stop " + std::to_string(R.StopBits) +
           " data " + std::to_string(R.DataBits) + " local " + std::to_string(R.LocalMode) + " ansi " +
           std::to_string(R.UseAnsi) + " ibm " + std::to_string(R.IbmCharacters) + " none " +
           std::to_string(R.NoGraphics) + " parity " + std::to_string(static_cast<unsigned char>(R.Parity));
}

inline bool SameCaller(const CallerRecord& A, const CallerRecord& B)
{
    return CallerText(A) == CallerText(B);
}

// Reads Bytes as the drop file Name (MultiNode locks it first) and checks
// what every reader promises.
inline DropRead ReadDropFile(const char* Name, std::string_view Bytes, bool Multi)
{
    static std::string Screen;
    InScratch Scratch;
    WriteFile(Name, Bytes);
    Screen.clear();
    DosCaptureStdOut(&Screen);
    AttachStandardHandles();
    InitShare();
    MultiNode = Multi;

    DropRead Got;
    Got.Info.LocalMode = true;
    TextFile Drop;
    int32_t DropFileSize = -1;
    uint16_t FirstFree = FreeHandle();
    Got.End = ExitCodeOf([&] { OpenDropFile(Str255(Name), Drop, Got.Info, DropFileSize); });
    MultiNode = false;

    // A number line that is no number is the only way a reader ends.
    RequireKnownEnd(Got.End, {106}, Name);
    RequireReportFits(Screen, Got.End, {106});
    Require(Drop.mode == TextMode::Input, "the drop file not left open for the configuration step");
    if (Got.End == -1) {
        Require(Screen.empty(), "a reader said something", Screen);
        Require(DropFileSize == static_cast<int32_t>(Bytes.size()), "a drop-file size that is not the file's",
                std::to_string(DropFileSize) + " for " + std::to_string(Bytes.size()) + " bytes");
    }
    Close(Drop);
    Require(FreeHandle() == FirstFree, "a DOS handle kept by a reader");

    for (int I = 0; I < Got.Info.Name.Length(); ++I)
        Require(Got.Info.Name[I] < 'a' || Got.Info.Name[I] > 'z', "a lower-case letter in the caller's name",
                Got.Info.Name.Std());
    return Got;
}

}  // namespace fuzz
