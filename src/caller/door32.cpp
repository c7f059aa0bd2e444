// The DOOR32.SYS drop-file reader.
#include "caller/door32.h"

#include "platform/dos/boot.h"
#include "platform/rtl/runtime.h"
#include "records/text.h"

namespace {

// Line 1: how the caller is connected, each type the door serves by its
// number, named.
constexpr int32_t CommLocal = 0;
constexpr int32_t CommSerial = 1;
constexpr int32_t CommTelnet = 2;
constexpr const char* CommTypeNames[] = {"local", "serial", "telnet"};

// Line 10: the caller's terminal. RIP and the richest graphics a BBS offers
// are both ANSI terminals as well; AVATAR (2) is neither ANSI nor plain text.
constexpr int32_t EmulationAscii = 0;
constexpr int32_t EmulationAnsi = 1;
constexpr int32_t EmulationRip = 3;
constexpr int32_t EmulationMax = 4;

constexpr uint8_t CallerPort = 1;

}  // namespace

bool Door32CommTypeServed(int32_t CommType)
{
    return CommType == CommLocal || CommType == CommSerial || CommType == CommTelnet;
}

const char* Door32CommTypeName(int32_t CommType)
{
    return Door32CommTypeServed(CommType) ? CommTypeNames[CommType] : nullptr;
}

std::string Door32CommTypesServed(CommTypeList How)
{
    std::string Text;
    for (int32_t Type = CommLocal; Type <= CommTelnet; ++Type) {
        Text += Type == CommLocal ? "" : Type == CommTelnet ? " or " : ", ";
        if (How == CommTypeList::Names) {
            Text += CommTypeNames[Type];
            continue;
        }
        Text += std::to_string(Type);
        if (How == CommTypeList::Named) Text += std::string(" (") + CommTypeNames[Type] + ")";
    }
    return Text;
}

std::string Door32CommTypeRefusal(int32_t CommType)
{
    return "DOOR32.SYS comm type " + std::to_string(CommType) + ": the door takes " + Door32CommTypesServed(CommTypeList::Named);
}

// A fixed run of 11 line steps with no end-of-file test: past the end, text
// reads empty and numbers 0, so an empty file is a local caller. A file that
// ends after line 1 (a Ctrl-Z where line 2 begins) reads handle 0, which the
// PC refuses as its own standard input.
void ReadDoor32(CallerRecord& Info, TextFile& DropFile)
{
    TakeLfLineEnds(DropFile);
    Info.CommType = ReadLnNumber(DropFile);
    // A caller of a kind the door cannot reach: no device of the PC's may
    // stand in for the line the BBS holds.
    if (!Door32CommTypeServed(Info.CommType)) {
        WriteLn(Output, Door32CommTypeRefusal(Info.CommType));
        Halt(0);
    }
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
        MachineHandOver(CallerPort, Info.CommHandle, Info.CommType == CommTelnet);
}
