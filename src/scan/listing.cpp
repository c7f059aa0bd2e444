// One area's files.BBS listing: the entries dated on or after the last scan.
#include "scan/listing.h"

#include "caller/callerinfo.h"
#include "comm/comm.h"
#include "platform/runtime.h"
#include "platform/textfile.h"
#include "term/output.h"
#include "term/prompts.h"

namespace {

// Open while one listing is read.
TextFile ListingFile;

// The characters of Line at positions From to To (from 1); positions that
// the line does not have are left out, so the text is simply shorter.
std::string_view TextAt(const Str255& Line, int From, int To)
{
    if (From < 1) From = 1;
    if (To > Line.Length()) To = Line.Length();
    if (From > To) return {};
    return Line.View().substr(static_cast<size_t>(From - 1), static_cast<size_t>(To - From + 1));
}

// A part of the date: a whole number, kept as its low 16 bits; any other
// text is 0.
uint16_t WholeNumber(std::string_view Text)
{
    int32_t Value = 0;
    if (Val(Text, Value) != 0) return 0;
    return static_cast<uint16_t>(Value);
}

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// The year from the text after the second "/" (P + 4 on).
//
// Four digits with no digit after them are the year as written (1995).
// Otherwise the two characters at P + 4 and P + 5 are read, and only when
// they are exactly two decimal digits: 80 to 99 are 1980 to 1999 (no DOS
// clock reads earlier), 00 to 79 are 2000 to 2079.
// Every other text there - empty, one character (the line ends after it), a
// blank, a sign, "$" hexadecimal, letters - is junk and reads as year 0, so
// that such a line is never new, as it never was when the century was a
// fixed "19".
uint16_t YearOf(const Str255& Line, int P)
{
    std::string_view Four = TextAt(Line, P + 4, P + 7);
    if (Four.size() == 4 && IsDigit(Four[0]) && IsDigit(Four[1]) && IsDigit(Four[2]) && IsDigit(Four[3]) &&
        (Line.Length() < P + 8 || !IsDigit(Line[P + 7])))
        return WholeNumber(Four);

    std::string_view Two = TextAt(Line, P + 4, P + 5);
    if (Two.size() != 2 || !IsDigit(Two[0]) || !IsDigit(Two[1])) return 0;
    uint16_t Year = WholeNumber(Two);
    return static_cast<uint16_t>(Year >= 80 ? 1900 + Year : 2000 + Year);
}

}  // namespace

EntryDate DateOfLine(const Str255& Line)
{
    // P + 3, normally the second "/", is not looked at.
    int P = Pos('/', Line);
    EntryDate Date;
    Date.Month = WholeNumber(TextAt(Line, P - 2, P - 1));
    Date.Day = WholeNumber(TextAt(Line, P + 1, P + 2));
    Date.Year = YearOf(Line, P);
    return Date;
}

bool IsNewEntry(const EntryDate& Date, const LastScanRecord& Record)
{
    if (Date.Year != Record.Year) return Date.Year > Record.Year;
    if (Date.Month != Record.Month) return Date.Month > Record.Month;
    // The day of the last scan is listed again: its later uploads were not
    // there yet when the caller last looked.
    return Date.Day >= Record.Day;
}

void ListNewFiles(const Str255& Path, LastScanRecord Record)
{
    Assign(ListingFile, Path.View());
    Reset(ListingFile);
    bool EntryShown = false;

    while (!Eof(ListingFile) && !StopFlag) {
        Str255 Line;
        ReadLn(ListingFile, Line);

        // The colour codes go round the indented line; joining all at once
        // cuts at 255 exactly where indenting first and colouring after would.
        Str255 Shown;
        if (CallerInfo.UseAnsi) Shown = "\x1b[1m\x1b[36m";
        Shown += "  ";
        Shown += Line;
        if (CallerInfo.UseAnsi) Shown += "\x1b[0m";

        // A "/" anywhere makes a dated line, a description that mentions a
        // path included; the other lines follow the dated line above them.
        if (Pos('/', Shown) > 0) EntryShown = IsNewEntry(DateOfLine(Shown), Record);
        if (!EntryShown) continue;

        SendLine(UseFossil, CallerInfo.LocalMode, true, Shown);
        ++LineCount;
        PagerPrompt(LineCount, UseFossil, CallerInfo.LocalMode, true, CallerInfo.UseAnsi, StopFlag);
    }

    Close(ListingFile);
}

void ListingResetForTest()
{
    if (ListingFile.mode != TextMode::Closed) Close(ListingFile);
}
