// The sysop's status line on row 24 of the local screen.
#include "term/status.h"

#include "comm/comm.h"
#include "platform/rtl/crt.h"
#include "platform/rtl/textfile.h"
#include "term/output.h"

namespace {

constexpr int StatusRow = 24;
constexpr char Separator = '|';
// Field widths, separators not counted: the name and the time left padded
// with blanks, the speed padded unless it overfills its field.
constexpr int NameField = 21;
constexpr int MinutesField = 7;
constexpr int SpeedField = 10;

void WriteSpaces(int count)
{
    Str255 blanks;
    for (int i = 0; i < count; ++i)
        blanks += ' ';
    Write(Output, blanks.View());
}

void WriteSeparator()
{
    TextColor(Red);
    Write(Output, std::string_view(&Separator, 1));
    TextColor(Yellow);
}

}  // namespace

// Drawn by direct video so that neither the DOS console driver nor the caller
// sees it; the save and restore codes around it bring the console's cursor
// back to where the caller's text goes on.
void ShowStatusLine(CallerRecord Info, int32_t MinutesLeft)
{
    AnsiSaveCursor(UseFossil, true, true);

    ShortString<20> nameText = Info.Name;
    ShortString<6> leftText = IntStr(MinutesLeft);
    Str255 speedText;
    if (Info.LocalMode)
        speedText = "LOCAL";
    else
        speedText = IntStr(Info.PortSpeed) + " Baud";

    AssignCrt(Output);
    Rewrite(Output);
    AssignCrt(Input);
    Reset(Input);

    GotoXY(1, StatusRow);
    TextBackground(Green);
    TextColor(Yellow);
    Write(Output, nameText.View());
    WriteSpaces(NameField - nameText.Length());
    WriteSeparator();
    Write(Output, "Time left=");
    Write(Output, leftText.View());
    WriteSpaces(MinutesField - leftText.Length());
    WriteSeparator();
    Write(Output, "F1=Close door");
    WriteSeparator();
    Write(Output, "F2=Drop carrier");
    WriteSeparator();
    Write(Output, speedText.View());
    // A five-digit speed fills the field exactly.
    if (speedText.Length() < SpeedField)
        WriteSpaces(SpeedField - speedText.Length());

    AttachStandardHandles();
    AnsiRestoreCursor(UseFossil, true, true);
}
