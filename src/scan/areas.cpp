// The walk over the sysop's area list: which areas the caller sees, each
// with its title and its new files.
#include "scan/areas.h"

#include "comm/comm.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/caller.h"
#include "records/reset.h"
#include "records/run.h"
#include "records/settings.h"
#include "scan/lastscan.h"
#include "scan/listing.h"
#include "term/output.h"
#include "term/prompts.h"

namespace {

// Open while the walk runs.
TextFile AreaFile;

// A walk that ended the program leaves the area list open.
void CloseAreaFile()
{
    if (AreaFile.mode != TextMode::Closed) Close(AreaFile);
}
const bool ResetAdded = AddModuleReset(CloseAreaFile);

// Reads up to and including the next comma, keeping the characters before
// it as far as Field has room; line ends are ordinary characters here.
// False when the file ends first: the line is cut short.
bool ReadField(TextFile& AreaList, Str255& Field)
{
    Field = "";
    while (!Eof(AreaList)) {
        char C = ReadChar(AreaList);
        if (C == ',') return true;
        Field.Append(C);
    }
    return false;
}

bool SkipField(TextFile& AreaList)
{
    while (!Eof(AreaList))
        if (ReadChar(AreaList) == ',') return true;
    return false;
}

// Areas past the table's 200 have no flag of their own. A sysop who leaves
// the selection empty means every area and gets them all; a list can only
// name areas 1 to 200, so with a list those past 200 are never shown.
bool IsSelected(const bool AreaSelected[MaxAreas + 1], int32_t Area, bool SelectAll)
{
    if (Area <= MaxAreas) return AreaSelected[Area];
    return SelectAll;
}

}  // namespace

void BuildAreaSelection(const Str255& Selection, bool AreaSelected[MaxAreas + 1])
{
    bool All = Selection.Empty();
    for (int Area = 0; Area <= MaxAreas; ++Area) AreaSelected[Area] = All && Area > 0;
    if (All) return;

    std::string_view Rest = Selection.View();
    while (!Rest.empty()) {
        size_t Comma = Rest.find(',');
        std::string_view Entry = Rest.substr(0, Comma);
        Rest = Comma == std::string_view::npos ? std::string_view() : Rest.substr(Comma + 1);
        // Not a whole number, or a number with no area of the table: ignored.
        int32_t Area = 0;
        if (Val(Entry, Area) == 0 && Area >= 1 && Area <= MaxAreas) AreaSelected[Area] = true;
    }
}

bool ReadAreaLevel(TextFile& AreaList, Str255& LevelText)
{
    return SkipField(AreaList) && ReadField(AreaList, LevelText);
}

bool ReadAreaTitle(TextFile& AreaList, Str255& Title)
{
    return ReadField(AreaList, Title);
}

Str255 ReadAreaDirectory(TextFile& AreaList)
{
    Str255 Directory;
    ReadLn(AreaList, Directory);
    if (Directory.Last() != '\\') Directory += '\\';
    return Directory;
}

AreaVerdict AreaVerdictFor(const Str255& LevelText, int16_t Security, const bool AreaSelected[MaxAreas + 1],
                           int32_t Area, bool SelectAll, int16_t& Level)
{
    int32_t LevelValue = 0;
    bool Valid = Val(LevelText.View(), LevelValue) == 0;
    // The level is a 16-bit word in the sysop's file: its low 16 bits,
    // signed, so that 65535 and -1 are the same level.
    Level = static_cast<int16_t>(static_cast<uint16_t>(LevelValue));
    if (!Valid) return AreaVerdict::BadLevel;
    if (Security < Level) return AreaVerdict::AboveCaller;
    if (!IsSelected(AreaSelected, Area, SelectAll)) return AreaVerdict::NotSelected;
    return AreaVerdict::Shown;
}

void ScanAllAreas()
{
    uint16_t Year, Month, Day, DayOfWeek;
    DosGetDate(Year, Month, Day, DayOfWeek);
    LastScanRecord Record = LoadLastScan(CallerInfo.Name, Year, Month, Day);

    bool AreaSelected[MaxAreas + 1];
    BuildAreaSelection(AreaSelection, AreaSelected);
    bool SelectAll = AreaSelection.Empty();

    Assign(AreaFile, AreaListName.View());
    Reset(AreaFile);
    int32_t Area = 1;

    while (!Eof(AreaFile) && !StopFlag) {
        Str255 LevelText;
        if (!ReadAreaLevel(AreaFile, LevelText)) break;
        int16_t Level = 0;
        if (AreaVerdictFor(LevelText, CallerInfo.Security, AreaSelected, Area, SelectAll, Level) !=
            AreaVerdict::Shown) {
            ReadLn(AreaFile);
            ++Area;
            continue;
        }

        ++LineCount;
        PagerPrompt(LineCount, UseFossil, CallerInfo.LocalMode, true, CallerInfo.UseAnsi, StopFlag);

        Str255 Title;
        if (!ReadAreaTitle(AreaFile, Title)) break;
        Str255 Heading = Title;
        if (CallerInfo.UseAnsi) {
            Heading = "\x1b[1m\x1b[32m";
            Heading += Title;
            Heading += "\x1b[0m";
        }
        SendLine(UseFossil, CallerInfo.LocalMode, true, Heading);
        ++ThisRun.AreasWalked;

        Str255 Listing = ReadAreaDirectory(AreaFile);
        Listing += ListingFileName;
        ListNewFiles(Listing, Record);

        ++Area;
    }

    SaveLastScan(Year, Month, Day);
    Close(AreaFile);
}
