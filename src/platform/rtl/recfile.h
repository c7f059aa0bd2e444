// Files of fixed-size records, read through a buffer so that a search over
// a whole file costs about one pass of reading it.
//
// Positions count records from 0. Every failing operation ends the program
// with a run-time error; a read that finds less than a whole record is error
// 100, a write that the disk takes only in part error 101. A record write
// that fails leaves the file as it was before it, not half a record longer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/shortstr.h"

struct RecordFile {
    bool open = false;
    uint16_t handle = 0;
    uint16_t recSize = 1;
    Str255 name;
    int32_t position = 0;     // record number of the next read or write
    // Read-ahead: bytes of the file from bufStart (a byte offset) on.
    uint32_t bufStart = 0;
    uint32_t bufLen = 0;
    char* buf = nullptr;
};

enum class RecordAccess : uint8_t { ReadOnly, ReadWrite };

void Assign(RecordFile& f, std::string_view name);
// Opens an existing file.
void Reset(RecordFile& f, uint16_t recSize, RecordAccess access);
// Creates the file empty (plain attributes) and opens it for reading and
// writing.
void Rewrite(RecordFile& f, uint16_t recSize);
// Opens the file for reading and writing, creating it empty when it does not
// exist; what another process wrote to it meanwhile is kept.
void ResetOrCreate(RecordFile& f, uint16_t recSize);
void Close(RecordFile& f);

// The read-ahead buffer's copy of the count bytes at the position; nullptr
// when it holds no copy of them all.
inline const char* BufferedAtPosition(const RecordFile& f, uint32_t count)
{
    uint32_t off = static_cast<uint32_t>(f.position) * f.recSize;
    if (!f.open || off < f.bufStart || off + count > f.bufStart + f.bufLen) return nullptr;
    return f.buf + (off - f.bufStart);
}
// Reads the record at the position and moves on by one.
void Read(RecordFile& f, void* record);
// Read without a copy where the read-ahead buffer holds the record: it lies
// at the pointer returned until the next operation on the file; storage (a
// record's size) takes any other. Inline: a search reads every record.
inline const void* ReadInPlace(RecordFile& f, void* storage)
{
    if (const char* record = BufferedAtPosition(f, f.recSize)) {
        ++f.position;
        return record;
    }
    Read(f, storage);
    return storage;
}
// Writes the record at the position and moves on by one.
void Write(RecordFile& f, const void* record);
// Writes the record after the last one the file holds at this moment, even
// when another process has appended since this one looked; the position then
// follows the written record.
void WriteAtEnd(RecordFile& f, const void* record);

void Seek(RecordFile& f, int32_t record);
int32_t FilePos(const RecordFile& f);
// True when no byte of the file lies at or after the position, so that a
// stray partial record at the end is read (and fails) rather than skipped.
// Mostly the read-ahead buffer answers; the rest asks the file.
bool EofAfterBuffer(RecordFile& f);
inline bool Eof(RecordFile& f)
{
    return !BufferedAtPosition(f, 1) && EofAfterBuffer(f);
}

uint16_t RecordHandle(const RecordFile& f);
