// The walk over the sysop's area list.
#pragma once

#include "platform/rtl/shortstr.h"

constexpr int MaxAreas = 200;

// Flags for areas 1 to MaxAreas (index 0 unused) from the selection list.
void BuildAreaSelection(const Str255& Selection, bool AreaSelected[MaxAreas + 1]);

void ScanAllAreas();

// Test seam: closes every file of the scan (area list, listing, tavrix.dat)
// that a scan which ended halfway left open.
void ScanResetForTest();
