// The DOOR32.SYS drop-file reader.
#include "caller/door32.h"

#include "platform/hw/comports.h"
#include "term/output.h"

namespace {

// Line 1: how the caller is connected.
constexpr int32_t CommLocal = 0;
constexpr int32_t CommSerial = 1;
constexpr int32_t CommTelnet = 2;

// Line 10: the caller's terminal. RIP and the richest graphics a BBS offers
// are both ANSI terminals as well; AVATAR (2) is neither ANSI nor plain text.
constexpr int32_t EmulationAscii = 0;
constexpr int32_t EmulationAnsi = 1;
constexpr int32_t EmulationRip = 3;
constexpr int32_t EmulationMax = 4;

constexpr uint8_t CallerPort = 1;

}  // namespace

// A fixed run of 11 line steps with no end-of-file test: past the end, text
// reads empty and numbers 0, so an empty file is a local caller.
void ReadDoor32(CallerRecord& Info, TextFile& DropFile)
{
    Info.CommType = ReadLnNumber(DropFile);
    Info.LocalMode = Info.CommType == CommLocal;
    Info.Port = Info.LocalMode ? 0 : CallerPort;
    Info.CommHandle = ReadLnNumber(DropFile);
    Info.PortSpeed = static_cast<uint16_t>(ReadLnNumber(DropFile));
    Info.ConnectSpeed = Info.PortSpeed;
    ReadLn(DropFile);                                       // line 4, the BBS's name
    Info.UserNumber = static_cast<uint16_t>(ReadLnNumber(DropFile));
    ReadLn(DropFile);                                       // line 6, the real name
    ReadLn(DropFile, Info.Name);
    UpperCase(Info.Name);
    Info.Security = static_cast<int16_t>(ReadLnNumber(DropFile));
    Info.MinutesAtStart = ReadLnNumber(DropFile);

    int32_t emulation = ReadLnNumber(DropFile);
    Info.UseAnsi = emulation == EmulationAnsi || emulation == EmulationRip || emulation == EmulationMax;
    Info.NoGraphics = emulation == EmulationAscii;
    ReadLn(DropFile, Info.Node);

    if (Info.CommType == CommSerial || Info.CommType == CommTelnet)
        ComPortHandOver(CallerPort, Info.CommHandle, Info.CommType == CommTelnet);
}
