// One area's files.BBS listing, filtered by the caller's last-scan date.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"
#include "scan/lastscan.h"

struct EntryDate {
    uint16_t Year;
    uint16_t Month;
    uint16_t Day;
};

// The date of a listing line as shown, anchored at its first "/"; the line
// must hold one.
EntryDate DateOfLine(const Str255& Line);
// The entry of a listing line as shown (it holds a "/") is dated on or
// after the record's date: the date ListNewFiles compares.
bool IsNewEntry(const Str255& Line, const LastScanRecord& Record);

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
