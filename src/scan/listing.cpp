// One area's files.BBS listing: the entries dated on or after the last scan.
#include "scan/listing.h"

#include "comm/comm.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/caller.h"
#include "records/reset.h"
#include "records/run.h"
#include "term/output.h"
#include "term/prompts.h"

namespace {

// Open while one listing is read.
TextFile ListingFile;

// A listing that ended the program leaves its file open.
void CloseListingFile()
{
    if (ListingFile.mode != TextMode::Closed) Close(ListingFile);
}
const bool ResetAdded = AddModuleReset(CloseListingFile);

// What a shown line carries round the listing line (bright cyan, the
// indent, the reset); none holds a "/".
constexpr std::string_view ColouredLead = "\x1b[1m\x1b[36m  ";
constexpr std::string_view PlainLead = "  ";
constexpr std::string_view ColourReset = "\x1b[0m";

// The characters of Line at positions From to To (from 1); positions that
// the line does not have are left out, so the text is simply shorter.
std::string_view TextAt(std::string_view Line, int From, int To)
{
    if (From < 1) From = 1;
    if (To > static_cast<int>(Line.size())) To = static_cast<int>(Line.size());
    if (From > To) return {};
    return Line.substr(static_cast<size_t>(From - 1), static_cast<size_t>(To - From + 1));
}

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// A part of the date: a whole number, kept as its low 16 bits; any other
// text is 0.
uint16_t WholeNumber(std::string_view Text)
{
    int32_t Value = 0;
    if (Val(Text, Value) != 0) return 0;
    return static_cast<uint16_t>(Value);
}

int DigitValue(char C)
{
    return C - '0';
}

// The year from the text after the second "/" (P + 4 on), its digits read
// where they lie rather than through the whole-number rule: the year
// decides most entries of a long listing.
//
// Four digits with no digit after them are the year as written (1995).
// Otherwise the two characters at P + 4 and P + 5 are read, and only when
// they are exactly two decimal digits: 80 to 99 are 1980 to 1999 (no DOS
// clock reads earlier), 00 to 79 are 2000 to 2079.
// Every other text there - empty, one character (the line ends after it), a
// blank, a sign, "$" hexadecimal, letters - is junk and reads as year 0, so
// that such a line is never new.
uint16_t YearOf(std::string_view Line, int P)
{
    // Line[At] is position P + 4.
    size_t At = static_cast<size_t>(P + 3);
    size_t N = Line.size();
    if (N < At + 2 || !IsDigit(Line[At]) || !IsDigit(Line[At + 1])) return 0;
    int Two = DigitValue(Line[At]) * 10 + DigitValue(Line[At + 1]);
    if (N >= At + 4 && IsDigit(Line[At + 2]) && IsDigit(Line[At + 3]) && (N < At + 5 || !IsDigit(Line[At + 4])))
        return static_cast<uint16_t>(Two * 100 + DigitValue(Line[At + 2]) * 10 + DigitValue(Line[At + 3]));
    return static_cast<uint16_t>(Two >= 80 ? 1900 + Two : 2000 + Two);
}

uint16_t MonthOf(std::string_view Line, int P)
{
    return WholeNumber(TextAt(Line, P - 2, P - 1));
}

uint16_t DayOf(std::string_view Line, int P)
{
    return WholeNumber(TextAt(Line, P + 1, P + 2));
}

// The date of a line whose first "/" is at position P; P + 3, normally the
// second "/", is not looked at, and nothing before P - 2 or after P + 8.
EntryDate DateAt(std::string_view Line, int P)
{
    EntryDate Date;
    Date.Month = MonthOf(Line, P);
    Date.Day = DayOf(Line, P);
    Date.Year = YearOf(Line, P);
    return Date;
}

// IsNewEntry of the date at P, reading a part only when the parts before it
// are equal to the record's: most entries of a long listing are decided by
// their year.
bool IsNewAt(std::string_view Line, int P, const LastScanRecord& Record)
{
    uint16_t Year = YearOf(Line, P);
    if (Year != Record.Year) return Year > Record.Year;
    uint16_t Month = MonthOf(Line, P);
    if (Month != Record.Month) return Month > Record.Month;
    return DayOf(Line, P) >= Record.Day;
}

// A listing line as the caller would see it, kept as its parts: the lead
// (colour prefix with colour, then the indent), the line and the colour
// reset, cut to 255 characters. Only the lines that are shown are ever put
// together; the date is read from the few characters round the first "/".
struct ShownParts {
    std::string_view Lead;
    std::string_view Line;
    std::string_view Tail;
    int Length;  // characters shown
};

ShownParts PartsOf(std::string_view Lead, std::string_view Line, std::string_view Tail)
{
    ShownParts Parts{Lead, Line, Tail, 0};
    size_t Whole = Lead.size() + Line.size() + Tail.size();
    Parts.Length = static_cast<int>(Whole < 255 ? Whole : 255);
    return Parts;
}

// Position (from 1) of the first "/" as shown; 0 when the line holds none or
// its first one is cut off.
int FirstSlash(const ShownParts& Parts)
{
    size_t At = Parts.Line.find('/');
    if (At == std::string_view::npos) return 0;
    int P = static_cast<int>(Parts.Lead.size() + At) + 1;
    return P <= Parts.Length ? P : 0;
}

char ShownAt(const ShownParts& Parts, int Position)
{
    size_t I = static_cast<size_t>(Position - 1);
    if (I < Parts.Lead.size()) return Parts.Lead[I];
    I -= Parts.Lead.size();
    if (I < Parts.Line.size()) return Parts.Line[I];
    return Parts.Tail[I - Parts.Line.size()];
}

// The characters at positions P - 2 to P + 8 as shown (those there are),
// and P's place among them.
std::string_view DateWindow(const ShownParts& Parts, int P, char (&Window)[11], int& PAt)
{
    int From = P - 2 < 1 ? 1 : P - 2;
    int To = P + 8 < Parts.Length ? P + 8 : Parts.Length;
    PAt = P - From + 1;
    int N = 0;
    for (int K = From; K <= To; ++K) Window[N++] = ShownAt(Parts, K);
    return std::string_view(Window, static_cast<size_t>(N));
}

// The date of a line as shown, wherever its characters lie: the lead, the
// cut at 255 or the colour reset may reach into the date. A line whose only
// "/" the cut takes away is no dated line: EntryShown stays, and the result
// is false.
bool DateAsShown(const ShownParts& Parts, const LastScanRecord& Record, bool& EntryShown)
{
    int P = FirstSlash(Parts);
    if (P == 0) return false;
    char Window[11];
    int PAt = 0;
    std::string_view Date = DateWindow(Parts, P, Window, PAt);
    EntryShown = IsNewAt(Date, PAt, Record);
    return true;
}

// The colour codes go round the indented line; joining all at once cuts at
// 255 exactly where indenting first and colouring after would. The lead is
// already in place at the start of Shown, the same for every line of the
// listing; Shown holds 255 characters and the two of the line end.
int PutTogether(char* Shown, size_t LeadLength, std::string_view Line, std::string_view Tail)
{
    size_t At = LeadLength;
    At += Line.copy(Shown + At, 255 - At);
    At += Tail.copy(Shown + At, 255 - At);
    return static_cast<int>(At);
}

// What a shown line carries round the listing line for this caller.
std::string_view LeadFor(bool UseAnsi) { return UseAnsi ? ColouredLead : PlainLead; }
std::string_view TailFor(bool UseAnsi) { return UseAnsi ? ColourReset : std::string_view(); }

// Whether the line just read is a dated line, and then whether its entry is
// new (EntryShown); a line without a date leaves EntryShown as the dated line
// above it set it. At is where ReadLnView found the line's first "/".
bool DateTest(std::string_view Line, size_t At, std::string_view Lead, std::string_view Tail,
              const LastScanRecord& Record, bool& EntryShown)
{
    // A "/" anywhere makes a dated line, a description that mentions a path
    // included; the other lines follow the dated line above them. Mostly the
    // date's characters, from two before the "/" to eight after it, all lie
    // inside the line, short of the cut at 255: the date is then the line's
    // own.
    if (At == std::string_view::npos) return false;
    if (At >= 2 && At + 9 <= Line.size() && Lead.size() + At + 9 <= 255) {
        EntryShown = IsNewAt(Line, static_cast<int>(At) + 1, Record);
        return true;
    }
    return DateAsShown(PartsOf(Lead, Line, Tail), Record, EntryShown);
}

}  // namespace

EntryDate DateOfLine(const Str255& Line)
{
    return DateAt(Line.View(), Pos('/', Line));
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
    char Store[255];
    const std::string_view Lead = LeadFor(CallerInfo.UseAnsi);
    const std::string_view Tail = TailFor(CallerInfo.UseAnsi);
    char Shown[255 + 2];
    Lead.copy(Shown, Lead.size());

    while (!Eof(ListingFile) && !StopFlag) {
        size_t At = 0;
        std::string_view Line = ReadLnView(ListingFile, Store, sizeof Store, '/', At);
        bool Dated = DateTest(Line, At, Lead, Tail, Record, EntryShown);
        if (!EntryShown) continue;

        SendLineInPlace(UseFossil, CallerInfo.LocalMode, true, Shown, PutTogether(Shown, Lead.size(), Line, Tail));
        ThisRun.EntriesShown += Dated;
        ++LineCount;
        PagerPrompt(LineCount, UseFossil, CallerInfo.LocalMode, true, CallerInfo.UseAnsi, StopFlag);
    }

    Close(ListingFile);
}

ListingCount CountNewFiles(const Str255& Path, const LastScanRecord& Record)
{
    Assign(ListingFile, Path.View());
    Reset(ListingFile);
    ListingCount Count{0, 0, 0};
    bool EntryShown = false;
    char Store[255];
    const std::string_view Lead = LeadFor(CallerInfo.UseAnsi);
    const std::string_view Tail = TailFor(CallerInfo.UseAnsi);

    while (!Eof(ListingFile)) {
        size_t At = 0;
        std::string_view Line = ReadLnView(ListingFile, Store, sizeof Store, '/', At);
        if (DateTest(Line, At, Lead, Tail, Record, EntryShown)) {
            ++Count.Entries;
            if (EntryShown) ++Count.NewEntries;
        }
        if (EntryShown) ++Count.LinesShown;
    }

    Close(ListingFile);
    return Count;
}
