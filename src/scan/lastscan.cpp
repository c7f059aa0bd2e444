// The last-scan file tavrix.dat: looking up a caller's date and storing it.
#include "scan/lastscan.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/rtl/recfile.h"
#include "records/reset.h"

namespace {

constexpr const char* DataFileName = LastScanFileName;

// The record's layout: three little-endian 16-bit words, then the name as a
// length byte and its field.
constexpr int YearAt = 0;
constexpr int MonthAt = 2;
constexpr int DayAt = 4;
constexpr int NameLengthAt = 6;
constexpr int NameAt = 7;
constexpr int NameField = 60;

// Open from LoadLastScan to SaveLastScan, positioned just after the caller's
// record when RecordFound, otherwise wherever the search ended.
RecordFile DataFile;
bool RecordFound = false;
LastScanRecord Current;

// A scan that ended the program leaves tavrix.dat open.
void CloseDataFile()
{
    if (DataFile.open) Close(DataFile);
    RecordFound = false;
}
const bool ResetAdded = AddModuleReset(CloseDataFile);

void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetWord(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The name bytes of an image compared without decoding the whole record:
// the search over a large file touches little more than the length byte.
bool ImageHoldsName(const uint8_t Image[LastScanRecordSize], const ShortString<40>& Name)
{
    return Image[NameLengthAt] == Name.Length() &&
           std::memcmp(Image + NameAt, Name.Data(), static_cast<size_t>(Name.Length())) == 0;
}

// Reads the open file's records from its position on until Name's, which
// goes to Record; false at the end of the file.
bool FindRecord(const ShortString<40>& Name, LastScanRecord& Record)
{
    uint8_t Storage[LastScanRecordSize];
    while (!Eof(DataFile)) {
        const uint8_t* Image = static_cast<const uint8_t*>(ReadInPlace(DataFile, Storage));
        if (ImageHoldsName(Image, Name)) {
            DecodeLastScan(Image, Record);
            return true;
        }
    }
    return false;
}

}  // namespace

LastScanRecord DefaultRecord(const ShortString<40>& Name, uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay)
{
    LastScanRecord Record;
    Record.Year = static_cast<uint16_t>(TodayYear - 1);
    Record.Month = TodayMonth;
    Record.Day = TodayDay;
    Record.CallerName = Name;
    return Record;
}

void EncodeLastScan(const LastScanRecord& Record, uint8_t Image[LastScanRecordSize])
{
    PutWord(Image + YearAt, Record.Year);
    PutWord(Image + MonthAt, Record.Month);
    PutWord(Image + DayAt, Record.Day);
    Image[NameLengthAt] = static_cast<uint8_t>(Record.CallerName.Length());
    // The tail past the name is not significant; zeros keep the file free of
    // leftovers from other names.
    std::memset(Image + NameAt, 0, NameField);
    std::memcpy(Image + NameAt, Record.CallerName.Data(), static_cast<size_t>(Record.CallerName.Length()));
}

void DecodeLastScan(const uint8_t Image[LastScanRecordSize], LastScanRecord& Record)
{
    Record.Year = GetWord(Image + YearAt);
    Record.Month = GetWord(Image + MonthAt);
    Record.Day = GetWord(Image + DayAt);
    // A length byte above 60 (a damaged record) is cut to the field's size;
    // such a name can never equal a caller's name of at most 40 characters.
    Record.CallerName = std::string_view(reinterpret_cast<const char*>(Image + NameAt), NameField);
    Record.CallerName.SetLength(Image[NameLengthAt]);
}

LastScanRecord LoadLastScan(const ShortString<40>& Name, uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay)
{
    // Only the file in the current directory counts, and only a real file:
    // a directory of that name makes the creation below fail. A node that
    // starts at the same moment may create the file between the look and the
    // creation, and append to it: the creation opens that file as it is.
    Assign(DataFile, DataFileName);
    if (DosFileExists(DataFileName))
        Reset(DataFile, LastScanRecordSize, RecordAccess::ReadWrite);
    else
        ResetOrCreate(DataFile, LastScanRecordSize);

    RecordFound = FindRecord(Name, Current);
    if (!RecordFound) Current = DefaultRecord(Name, TodayYear, TodayMonth, TodayDay);
    return Current;
}

LastScanRecord PeekLastScan(const ShortString<40>& Name, uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay,
                            bool& Exists, bool& Found)
{
    LastScanRecord Record;
    Exists = DosFileExists(DataFileName);
    Found = false;
    if (Exists) {
        Assign(DataFile, DataFileName);
        Reset(DataFile, LastScanRecordSize, RecordAccess::ReadWrite);
        Found = FindRecord(Name, Record);
        Close(DataFile);
    }
    if (!Found) Record = DefaultRecord(Name, TodayYear, TodayMonth, TodayDay);
    return Record;
}

bool LastScanFound() { return RecordFound; }

void SaveLastScan(uint16_t TodayYear, uint16_t TodayMonth, uint16_t TodayDay)
{
    Current.Year = TodayYear;
    Current.Month = TodayMonth;
    Current.Day = TodayDay;
    uint8_t Image[LastScanRecordSize];
    EncodeLastScan(Current, Image);
    if (RecordFound) {
        Seek(DataFile, FilePos(DataFile) - 1);
        Write(DataFile, Image);
    } else {
        // Another node may have appended while this caller was listing: the
        // record goes after whatever the file holds now, not where the
        // search ended, so neither node's record is overwritten.
        WriteAtEnd(DataFile, Image);
    }
    Close(DataFile);
}
