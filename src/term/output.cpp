// Output routing to the local screen and the caller's line, the ANSI screen
// codes, upper-casing, and the binding of the standard text streams.
#include "term/output.h"

#include "comm/fossil.h"
#include "comm/uart.h"
#include "platform/rtl/textfile.h"

// The local side writes through DOS handle 1, not into video memory, so that
// an ANSI driver on the BBS machine renders the same colour codes the caller
// gets. One Write or WriteLn is one DOS write, so text and line end reach the
// console together and before the caller's side is served.
void SendText(bool UseFossil, bool LocalMode, bool ShowLocal, const Str255& Text)
{
    if (LocalMode || ShowLocal)
        Write(Output, Text.View());
    if (LocalMode)
        return;
    if (UseFossil)
        FossilSendText(Text);
    else
        UartSendText(Text);
}

void SendLine(bool UseFossil, bool LocalMode, bool ShowLocal, const Str255& Text)
{
    if (LocalMode || ShowLocal)
        WriteLn(Output, Text.View());
    if (LocalMode)
        return;
    if (UseFossil)
        FossilSendLine(Text);
    else
        UartSendLine(Text);
}

void SendLineInPlace(bool UseFossil, bool LocalMode, bool ShowLocal, char* Text, int Length)
{
    if (LocalMode || ShowLocal)
        WriteLnInPlace(Output, Text, static_cast<size_t>(Length));
    if (LocalMode)
        return;
    Str255 line(std::string_view(Text, static_cast<size_t>(Length)));
    if (UseFossil)
        FossilSendLine(line);
    else
        UartSendLine(line);
}

void AnsiSaveCursor(bool UseFossil, bool LocalMode, bool ShowLocal)
{
    SendText(UseFossil, LocalMode, ShowLocal, "\x1b[s");
}

void AnsiRestoreCursor(bool UseFossil, bool LocalMode, bool ShowLocal)
{
    SendText(UseFossil, LocalMode, ShowLocal, "\x1b[u");
}

void AnsiClearScreen(bool UseFossil, bool LocalMode, bool ShowLocal)
{
    SendText(UseFossil, LocalMode, ShowLocal, "\x1b[2J");
}

void AnsiGotoXY(bool UseFossil, bool LocalMode, bool ShowLocal, int16_t Row, int16_t Col)
{
    Str255 code = "\x1b[";
    code += IntStr(Row);
    code += ";";
    code += IntStr(Col);
    code += "H";
    SendText(UseFossil, LocalMode, ShowLocal, code);
}

// Undoes the screen library's start-up, which had bound both streams to
// direct video and the BIOS keyboard.
void AttachStandardHandles()
{
    Assign(Output, "");
    Rewrite(Output);
    Assign(Input, "");
    Reset(Input);
}
