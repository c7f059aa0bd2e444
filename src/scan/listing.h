// One area's files.BBS listing, filtered by the caller's last-scan date.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/shortstr.h"
#include "scan/lastscan.h"

struct EntryDate {
    uint16_t Year;
    uint16_t Month;
    uint16_t Day;
};

// A listing line as ListNewFiles reads it for a caller (UseAnsi: in
// colour): the line joined with its lead and reset and cut at 255, dated at
// the first "/" of that shown line. A shown line with none is not Dated: it
// follows the dated line above it, and Date and New say nothing.
struct ShownDate {
    bool Dated;
    EntryDate Date;
    // Dated on or after the record's date, as ListNewFiles compares.
    bool New;
};
ShownDate DateAsShown(std::string_view Line, bool UseAnsi, const LastScanRecord& Record);

void ListNewFiles(const Str255& Path, LastScanRecord Record);

// What ListNewFiles would show of a listing, read the same way and shown
// nowhere: its entries (dated lines), those new for the record, and the
// lines it would show, description lines included.
struct ListingCount {
    int32_t Entries;
    int32_t NewEntries;
    int32_t LinesShown;
};
ListingCount CountNewFiles(const Str255& Path, const LastScanRecord& Record);
