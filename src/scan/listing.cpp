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

int DigitValue(char C)
{
    return C - '0';
}

// A part of the date: a whole number, kept as its low 16 bits; any other
// text is 0.
uint16_t WholeNumber(std::string_view Text)
{
    int32_t Value = 0;
    if (Val(Text, Value) != 0) return 0;
    return static_cast<uint16_t>(Value);
}

// The parts of the date of a line whose first "/" is at position P (from
// 1): the month from the two characters before it, the day from the two
// after it, the year from P + 4 on; P + 3, normally the second "/", is not
// looked at, and nothing after P + 8.
uint16_t MonthOf(std::string_view Line, int P)
{
    return WholeNumber(TextAt(Line, P - 2, P - 1));
}

uint16_t DayOf(std::string_view Line, int P)
{
    return WholeNumber(TextAt(Line, P + 1, P + 2));
}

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

// The entry of the line whose first "/" is at P is dated on or after the
// record's date, all compared unsigned. A part is read only when the parts
// before it tie: most entries of a long listing are decided by their year.
bool IsNewAt(std::string_view Line, int P, const LastScanRecord& Record)
{
    uint16_t Year = YearOf(Line, P);
    if (Year != Record.Year) return Year > Record.Year;
    uint16_t Month = MonthOf(Line, P);
    if (Month != Record.Month) return Month > Record.Month;
    // The day of the last scan is listed again: its later uploads were not
    // there yet when the caller last looked.
    return DayOf(Line, P) >= Record.Day;
}

// What a shown line carries round the listing line for this caller.
std::string_view LeadFor(bool UseAnsi) { return UseAnsi ? ColouredLead : PlainLead; }
std::string_view TailFor(bool UseAnsi) { return UseAnsi ? ColourReset : std::string_view(); }

// The listing line joined with its lead and the tail, cut at 255: the line
// as the caller sees it. The lead stands at the start of Shown, the same
// for every line of the listing; Shown holds 255 characters and the two of
// the line end.
int Join(char* Shown, size_t LeadLength, std::string_view Line, std::string_view Tail)
{
    size_t At = LeadLength;
    At += Line.copy(Shown + At, 255 - At);
    At += Tail.copy(Shown + At, 255 - At);
    return static_cast<int>(At);
}

// The one walk of a listing: the run's (Show), where each line the caller
// is to see goes out through the pager, and the check's, which counts them.
ListingCount WalkListing(const Str255& Path, const LastScanRecord& Record, bool Show)
{
    Assign(ListingFile, Path.View());
    Reset(ListingFile);
    ListingCount Count{0, 0, 0};
    bool EntryShown = false;
    const std::string_view Lead = LeadFor(CallerInfo.UseAnsi);
    const std::string_view Tail = TailFor(CallerInfo.UseAnsi);
    char Shown[255 + 2];
    Lead.copy(Shown, Lead.size());

    while (!Eof(ListingFile) && !(Show && StopFlag)) {
        char Store[255];
        std::string_view Line = ReadLnView(ListingFile, Store, sizeof Store);

        // A "/" anywhere in the shown line makes a dated line, a description
        // that mentions a path included, and one that the cut at 255 takes
        // away none; the other lines follow the dated line above them. The
        // lead and the reset hold no "/". Mostly the date's characters, from
        // two before the first "/" to eight after it, lie inside the line
        // and short of the cut, where the shown line holds them too: the
        // line is then dated where it lies, and joined only when it is shown.
        size_t At = Line.find('/');
        bool Dated = At != std::string_view::npos;
        int Length = 0;  // the shown line's, once joined: the lead alone is longer
        if (Dated && At >= 2 && At + 9 <= Line.size() && Lead.size() + At + 9 <= 255) {
            EntryShown = IsNewAt(Line, static_cast<int>(At) + 1, Record);
        } else if (Dated) {
            Length = Join(Shown, Lead.size(), Line, Tail);
            std::string_view AsShown(Shown, static_cast<size_t>(Length));
            size_t P = AsShown.find('/');
            Dated = P != std::string_view::npos;
            if (Dated) EntryShown = IsNewAt(AsShown, static_cast<int>(P) + 1, Record);
        }
        Count.Entries += Dated;
        if (!EntryShown) continue;
        Count.NewEntries += Dated;
        ++Count.LinesShown;
        if (!Show) continue;

        if (Length == 0) Length = Join(Shown, Lead.size(), Line, Tail);
        SendLineInPlace(UseFossil, CallerInfo.LocalMode, true, Shown, Length);
        ThisRun.EntriesShown += Dated;
        ++LineCount;
        PagerPrompt(LineCount, UseFossil, CallerInfo.LocalMode, true, CallerInfo.UseAnsi, StopFlag);
    }

    Close(ListingFile);
    return Count;
}

}  // namespace

ShownDate DateAsShown(std::string_view Line, bool UseAnsi, const LastScanRecord& Record)
{
    const std::string_view Lead = LeadFor(UseAnsi);
    char Shown[255 + 2];
    Lead.copy(Shown, Lead.size());
    std::string_view AsShown(Shown, static_cast<size_t>(Join(Shown, Lead.size(), Line, TailFor(UseAnsi))));
    size_t At = AsShown.find('/');
    if (At == std::string_view::npos) return ShownDate{false, EntryDate{0, 0, 0}, false};
    int P = static_cast<int>(At) + 1;
    return ShownDate{true, EntryDate{YearOf(AsShown, P), MonthOf(AsShown, P), DayOf(AsShown, P)},
                     IsNewAt(AsShown, P, Record)};
}

void ListNewFiles(const Str255& Path, LastScanRecord Record)
{
    WalkListing(Path, Record, true);
}

ListingCount CountNewFiles(const Str255& Path, const LastScanRecord& Record)
{
    return WalkListing(Path, Record, false);
}
