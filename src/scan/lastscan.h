// The last-scan file tavrix.dat: one 67-byte record per caller name holding
// the date of that caller's last new-files scan.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"

struct LastScanRecord {
    uint16_t Year;
    uint16_t Month;
    uint16_t Day;
    ShortString<60> CallerName;
};

// The last-scan file, always the one in the current directory.
constexpr const char* LastScanFileName = "tavrix.dat";

// Size of a record in tavrix.dat: three little-endian words, a length byte and
// 60 name bytes.
constexpr int LastScanRecordSize = 67;

void EncodeLastScan(const LastScanRecord& Record, uint8_t Image[LastScanRecordSize]);
void DecodeLastScan(const uint8_t Image[LastScanRecordSize], LastScanRecord& Record);

// The record of a caller seen for the first time: the same day a year
// back, so that the entries of the past year are new.
LastScanRecord DefaultRecord(const ShortString<40>& Name, uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay);

// Opens or creates tavrix.dat and finds Name's record, or makes the
// DefaultRecord; the file stays open for SaveLastScan.
LastScanRecord LoadLastScan(const ShortString<40>& Name, uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay);
// LoadLastScan's look-up without its changes: an existing file is opened as
// LoadLastScan opens it (for reading and writing) and closed again; a
// missing one is not created. Exists: the file is there; Found: it holds
// Name's record, the result, else the result is the default record.
LastScanRecord PeekLastScan(const ShortString<40>& Name, uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay,
                            bool& Exists, bool& Found);
// Whether LoadLastScan found Name's record, which SaveLastScan then writes
// in place; false when it made the default one, which SaveLastScan appends.
bool LastScanFound();
// Stamps the record with today's date, writes it in place when it was found
// or after the file's last record when it is new, and closes the file.
void SaveLastScan(uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay);
