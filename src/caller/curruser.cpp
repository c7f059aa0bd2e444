// The CURRUSER drop-file reader.
#include "caller/curruser.h"

#include "platform/rtl/runtime.h"
#include "records/text.h"

namespace {

// Line 11, the modem's connect message, decides whether a caller is on line.
void ReadConnectLine(CallerRecord& Info, TextFile& DropFile)
{
    Str255 connect;
    ReadLn(DropFile, connect);
    UpperCase(connect);
    // Error-correction tails (9600/ARQ) keep the slash and one character,
    // which leaves no number to read.
    int slash = Pos('/', connect);
    if (slash > 0) connect = Copy(connect, 1, slash + 1);
    if (Pos("CONNECT", connect) > 0) Delete(connect, 1, 8);

    // An empty message means no modem connected, except on a 300 bps line,
    // where modems report a bare CONNECT.
    if (connect.Empty() && Info.PortSpeed != 300) {
        Info.LocalMode = true;
        return;
    }
    Info.LocalMode = false;
    int32_t speed = 0;
    if (Val(connect.View(), speed) != 0) speed = 0;
    Info.ConnectSpeed = static_cast<uint16_t>(speed);
    if (Info.PortSpeed == 300) Info.ConnectSpeed = 300;
}

}  // namespace

// A fixed run of 14 line steps with no end-of-file test: past the end, text
// reads empty, numbers 0 and a single character Ctrl-Z.
void ReadCurrUser(CallerRecord& Info, TextFile& DropFile)
{
    Str255 name;
    ReadLn(DropFile, name);
    UpperCase(name);
    Info.Name = name;
    Info.Security = static_cast<int16_t>(ReadLnNumber(DropFile));
    Info.UserNumber = static_cast<uint16_t>(ReadLnNumber(DropFile));
    ReadLn(DropFile, Info.Phone);
    ReadLn(DropFile, Info.City);
    Info.Port = static_cast<uint8_t>(ReadLnNumber(DropFile));
    Info.PortSpeed = static_cast<uint16_t>(ReadLnNumber(DropFile));
    Info.Parity = ReadChar(DropFile);
    ReadLn(DropFile);
    Info.DataBits = static_cast<uint8_t>(ReadLnNumber(DropFile));
    Info.StopBits = static_cast<uint8_t>(ReadLnNumber(DropFile));
    ReadConnectLine(Info, DropFile);
    ReadLn(DropFile, Info.Menu);
    Info.MinutesAtStart = ReadLnNumber(DropFile);

    Str255 graphics;
    ReadLn(DropFile, graphics);
    Info.UseAnsi = graphics == "ANSI";
    Info.IbmCharacters = graphics == "IBM";
    Info.NoGraphics = graphics == "NONE";
}
