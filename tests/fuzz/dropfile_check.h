// The part the drop-file targets share: the file written under its
// name, opened and read by OpenDropFile with its reader, and what holds
// after any reader.
#pragma once

#include <string>
#include <string_view>

#include "caller/dropfile.h"
#include "dosfile/share.h"
#include "fuzz_support.h"
#include "platform/hw/video.h"
#include "records/settings.h"
#include "term/prompts.h"
#include "term/status.h"

namespace fuzz {

struct DropRead {
    int End = -1;
    CallerRecord Info{};
    std::string Screen;   // what the reader said
};

inline std::string CallerText(const CallerRecord& R)
{
    return "name '" + R.Name.Std() + "' city '" + R.City.Std() + "' phone '" + R.Phone.Std() + "' menu '" +
           R.Menu.Std() + "' user " + std::to_string(R.UserNumber) + " sec " + std::to_string(R.Security) +
           " min " + std::to_string(R.MinutesAtStart) + " connect " + std::to_string(R.ConnectSpeed) + " port speed " +
           std::to_string(R.PortSpeed) + " port " + std::to_string(R.Port) + " stop " + std::to_string(R.StopBits) +
           " data " + std::to_string(R.DataBits) + " local " + std::to_string(R.LocalMode) + " ansi " +
           std::to_string(R.UseAnsi) + " ibm " + std::to_string(R.IbmCharacters) + " none " +
           std::to_string(R.NoGraphics) + " parity " + std::to_string(static_cast<unsigned char>(R.Parity)) +
           " comm type " + std::to_string(R.CommType) + " handle " + std::to_string(R.CommHandle);
}

inline bool SameCaller(const CallerRecord& A, const CallerRecord& B)
{
    return CallerText(A) == CallerText(B);
}

// Reads Bytes as the drop file Name (MultiNode locks it first) and checks
// what every reader promises. A reader that may refuse its caller in order
// (exit code 0, having said why) is read with OrderlyStop.
inline DropRead ReadDropFile(const char* Name, std::string_view Bytes, bool Multi, bool OrderlyStop = false)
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

    // A number line that is no number is the only way a reader ends, but
    // for an orderly stop where the reader has one.
    if (OrderlyStop) RequireKnownEnd(Got.End, {0, 106}, Name);
    else RequireKnownEnd(Got.End, {106}, Name);
    RequireReportFits(Screen, Got.End, {106});
    Got.Screen = Screen;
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

    // What a waiting prompt does with the record: the time left, started in
    // the clock's hour and in the hour before, and the status line on row 24
    // with the caller's first 20 name characters as they are.
    if (Got.End == -1) {
        CallerInfo = Got.Info;
        Clock().Now = testsupport::LocalTime{1995, 6, 1, 12, 0, 0};
        Clock().Readings = 0;
        testsupport::SetLocalTime(ReadFuzzClock);
        for (uint16_t Hour : {11, 12}) {
            StartHour = Hour;
            StartMinute = 30;
            int32_t Left = MinutesLeft();
            Screen.clear();
            ShowStatusLine(Got.Info, Left);
            Require(Screen == "\x1b[s\x1b[u", "the status line went to the console", Hex(Screen));
            int Shown = Got.Info.Name.Length() < 20 ? Got.Info.Name.Length() : 20;
            for (int Column = 1; Column <= Shown; ++Column)
                Require(VideoCellAt(Column, 24).ch == static_cast<uint8_t>(Got.Info.Name[Column - 1]),
                        "the status line does not show the caller's name", Got.Info.Name.Std());
        }
        testsupport::SetLocalTime(nullptr);
    }
    return Got;
}

}  // namespace fuzz
