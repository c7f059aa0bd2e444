// The DORINFO1.DEF drop-file reader.
#include "caller/dorinfo.h"

#include "caller/reading.h"
#include "records/text.h"

namespace {

constexpr int LastLineUsed = 12;

// Line 5, e.g. "2400 BAUD,N,8,1": the speed, then the three line settings
// behind the first comma, one character each.
void ReadLineSettings(CallerRecord& Info, TextFile& DropFile)
{
    Info.ConnectSpeed = static_cast<uint16_t>(ReadNumber(DropFile));
    // The comma may lie on a later line; the lines passed are used up. With
    // no comma left the search stops at the end of the file, the settings
    // read as Ctrl-Z and 0, and the reader's loop ends there too.
    while (!Eof(DropFile)) {
        if (ReadChar(DropFile) == ',') break;
    }
    Info.Parity = ReadChar(DropFile);
    ReadChar(DropFile);
    Info.DataBits = DigitValue(ReadChar(DropFile));
    ReadChar(DropFile);
    Info.StopBits = DigitValue(ReadChar(DropFile));
    ReadLn(DropFile);
}

}  // namespace

void ReadDorinfo(CallerRecord& Info, TextFile& DropFile)
{
    Info.UseAnsi = false;
    Info.IbmCharacters = false;
    Info.NoGraphics = false;
    Str255 firstName;
    int line = 0;
    while (!Eof(DropFile) && line < LastLineUsed) {
        ++line;
        switch (line) {
        case 4: {
            Str255 port;
            ReadLn(DropFile, port);
            // Only the fourth character counts (COM10 is port 1); a line
            // too short to have one names no port.
            Info.Port = port.Length() >= 4 ? DigitValue(port[3]) : 0;
            UpperCase(port);
            Info.LocalMode = port == "COM0";
            break;
        }
        case 5:
            ReadLineSettings(Info, DropFile);
            break;
        case 7:
            ReadLn(DropFile, firstName);
            break;
        case 8:
            ReadLn(DropFile, Info.Name);
            Info.Name = firstName + " " + Info.Name;
            UpperCase(Info.Name);
            break;
        case 9:
            ReadLn(DropFile, Info.City);
            break;
        case 10: {
            Str255 graphics;
            ReadLn(DropFile, graphics);
            if (graphics == "1")
                Info.UseAnsi = true;
            else
                Info.IbmCharacters = true;
            break;
        }
        case 11:
            Info.Security = static_cast<int16_t>(ReadLnNumber(DropFile));
            break;
        case 12:
            Info.MinutesAtStart = ReadLnNumber(DropFile);
            break;
        default:
            ReadLn(DropFile);
            break;
        }
    }
    Info.Phone = "No Phone record";
    Info.Menu = "No Menu record";
    Info.UserNumber = 0;
    Info.PortSpeed = Info.ConnectSpeed;
}
