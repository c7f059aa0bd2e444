// The DOOR.SYS drop-file reader.
#include "caller/doorsys.h"

#include "caller/reading.h"
#include "records/text.h"

namespace {

void SkipLines(TextFile& DropFile, int count)
{
    for (int i = 0; i < count; ++i) ReadLn(DropFile);
}

}  // namespace

// A fixed run of 26 line steps with no end-of-file test: past the end, text
// reads empty and numbers 0.
void ReadDoorSys(CallerRecord& Info, TextFile& DropFile)
{
    Str255 port;
    ReadLn(DropFile, port);
    // The digit sits before the colon (COM2:); a line too short to have a
    // next-to-last character names no port.
    Info.Port = port.Length() >= 2 ? DigitValue(port[port.Length() - 2]) : 0;
    UpperCase(port);
    Info.LocalMode = port == "COM0:";

    Info.PortSpeed = static_cast<uint16_t>(ReadLnNumber(DropFile));
    Info.DataBits = static_cast<uint8_t>(ReadLnNumber(DropFile));
    Info.StopBits = 1;
    Info.Parity = Info.DataBits == 8 ? 'N' : 'E';
    ReadLn(DropFile, Info.Node);
    SkipLines(DropFile, 5);                                 // lines 5 to 9

    ReadLn(DropFile, Info.Name);
    UpperCase(Info.Name);
    ReadLn(DropFile, Info.City);
    ReadLn(DropFile, Info.Phone);
    SkipLines(DropFile, 2);                                 // lines 13, 14
    Info.Security = static_cast<int16_t>(ReadLnNumber(DropFile));
    SkipLines(DropFile, 3);                                 // lines 16 to 18
    Info.MinutesAtStart = ReadLnNumber(DropFile);

    Str255 graphics;
    ReadLn(DropFile, graphics);
    Info.UseAnsi = graphics == "GR";
    Info.IbmCharacters = graphics == "NG";
    Info.NoGraphics = false;
    SkipLines(DropFile, 5);                                 // lines 21 to 25
    Info.UserNumber = static_cast<uint16_t>(ReadLnNumber(DropFile));
}
