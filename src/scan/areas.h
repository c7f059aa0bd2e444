// The walk over the sysop's area list.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"
#include "platform/rtl/textfile.h"

constexpr int MaxAreas = 200;

// The name of the listing in each area's directory.
constexpr const char* ListingFileName = "files.BBS";

// Flags for areas 1 to MaxAreas (index 0 unused) from the selection list.
void BuildAreaSelection(const Str255& Selection, bool AreaSelected[MaxAreas + 1]);

// Whether the walk shows an area, or why it passes it by.
enum class AreaVerdict : uint8_t {
    Shown,
    BadLevel,      // field 2 is no whole number
    AboveCaller,   // the area's level is above the caller's
    NotSelected,   // the selection leaves it out
};

// The walk's steps over one line of the area list, from where the file
// stands. Each is false when the file ends first: the line is cut short,
// and the walk ends there.
// Fields 1 and 2: the first skipped, the second the area's level as written.
bool ReadAreaLevel(TextFile& AreaList, Str255& LevelText);
// Field 3, the title; read only for an area that is shown.
bool ReadAreaTitle(TextFile& AreaList, Str255& Title);
// Field 4 to the end of the line: the directory, ending in "\".
Str255 ReadAreaDirectory(TextFile& AreaList);

// The verdict on area number Area with this level text for a caller of this
// security level; Level gets the area's level as the walk compares it.
// SelectAll: the selection is empty, every area is selected.
AreaVerdict AreaVerdictFor(const Str255& LevelText, int16_t Security, const bool AreaSelected[MaxAreas + 1],
                           int32_t Area, bool SelectAll, int16_t& Level);

void ScanAllAreas();
