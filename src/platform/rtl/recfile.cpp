// Files of fixed-size records over DOS handles, with a read-ahead buffer.
#include "platform/rtl/recfile.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"

namespace {

constexpr uint32_t BufferSize = 64 * 1024;
// Another program that appends a record may have put only its first part in
// the file yet: the host shows a write that crosses a page boundary a page
// at a time. A short record is read again this many times, a millisecond
// apart, before it counts as the end of a damaged file.
constexpr int ShortRecordLooks = 10;
constexpr uint32_t ShortRecordPauseMs = 1;

void RequireOpen(const RecordFile& f)
{
    if (!f.open) RunError(ErrFileNotOpen);
}

uint32_t ByteOffset(const RecordFile& f) { return static_cast<uint32_t>(f.position) * f.recSize; }

void Check(uint16_t e)
{
    if (e) RunError(e);
}

// A write that DOS refused reports its error; one that the disk took only
// in part (a full disk) is the run-time's disk write error.
[[noreturn]] void WriteFailed(uint16_t e)
{
    if (e != 0) RunError(e);
    RunError(ErrDiskWrite);
}

uint32_t ByteSize(RecordFile& f)
{
    uint32_t size = 0;
    Check(DosSeek(f.handle, 0, DosSeekEnd, size));
    return size;
}

void Opened(RecordFile& f, uint16_t handle, uint16_t recSize)
{
    f.open = true;
    f.handle = handle;
    f.recSize = recSize ? recSize : 1;
    f.position = 0;
    f.bufStart = 0;
    f.bufLen = 0;
    if (!f.buf) f.buf = new char[BufferSize];
}

}  // namespace

void Assign(RecordFile& f, std::string_view name)
{
    char* buf = f.buf;
    f = RecordFile{};
    f.buf = buf;
    f.name = name;
}

void Reset(RecordFile& f, uint16_t recSize, RecordAccess access)
{
    if (f.open) Close(f);
    uint16_t handle = 0;
    Check(DosOpen(f.name.View(), access == RecordAccess::ReadOnly ? DosOpenRead : DosOpenReadWrite, handle));
    Opened(f, handle, recSize);
}

void Rewrite(RecordFile& f, uint16_t recSize)
{
    if (f.open) Close(f);
    uint16_t handle = 0;
    Check(DosCreate(f.name.View(), handle));
    Opened(f, handle, recSize);
}

void ResetOrCreate(RecordFile& f, uint16_t recSize)
{
    if (f.open) Close(f);
    uint16_t handle = 0;
    Check(DosOpenOrCreate(f.name.View(), handle));
    Opened(f, handle, recSize);
}

void Close(RecordFile& f)
{
    RequireOpen(f);
    f.open = false;
    uint16_t e = DosClose(f.handle);
    delete[] f.buf;
    f.buf = nullptr;
    Check(e);
}

void Read(RecordFile& f, void* record)
{
    RequireOpen(f);
    const char* buffered = BufferedAtPosition(f, f.recSize);
    if (!buffered) {
        // Read ahead a whole buffer from this record on: a search over the
        // file then costs one system call per 64 KiB, not one per record.
        uint32_t off = ByteOffset(f);
        uint32_t pos = 0;
        Check(DosSeek(f.handle, static_cast<int32_t>(off), DosSeekStart, pos));
        uint32_t got = 0;
        uint32_t want = BufferSize - BufferSize % f.recSize;
        Check(DosRead(f.handle, f.buf, want, got));
        for (int look = 0; got < f.recSize && look < ShortRecordLooks; ++look) {
            DosDelay(ShortRecordPauseMs);
            Check(DosSeek(f.handle, static_cast<int32_t>(off), DosSeekStart, pos));
            Check(DosRead(f.handle, f.buf, want, got));
        }
        f.bufStart = off;
        f.bufLen = got;
        if (got < f.recSize) RunError(ErrDiskRead);
        buffered = f.buf;
    }
    std::memcpy(record, buffered, f.recSize);
    ++f.position;
}

void Write(RecordFile& f, const void* record)
{
    RequireOpen(f);
    uint32_t off = ByteOffset(f);
    uint32_t size = ByteSize(f);
    // The bytes the record replaces, kept in the read-ahead buffer (which
    // the write makes stale anyway) to put back if the write fails.
    f.bufLen = 0;
    uint32_t pos = 0;
    uint32_t kept = 0;
    if (off < size) {
        Check(DosSeek(f.handle, static_cast<int32_t>(off), DosSeekStart, pos));
        uint32_t want = size - off < f.recSize ? size - off : f.recSize;
        Check(DosRead(f.handle, f.buf, want, kept));
    }
    Check(DosSeek(f.handle, static_cast<int32_t>(off), DosSeekStart, pos));
    uint32_t written = 0;
    uint16_t e = DosWrite(f.handle, record, f.recSize, written);
    if (e || written != f.recSize) {
        // Half a record would shift every record after it: the file goes
        // back to what it was before the program ends, a stop or not.
        uint32_t back = 0;
        DosBeginCritical();
        if (DosSeek(f.handle, static_cast<int32_t>(off), DosSeekStart, pos) == 0 && kept > 0)
            DosWrite(f.handle, f.buf, kept, back);
        if (off + f.recSize > size && DosSeek(f.handle, static_cast<int32_t>(size), DosSeekStart, pos) == 0)
            DosTruncate(f.handle);
        DosEndCritical();
        WriteFailed(e);
    }
    ++f.position;
}

void WriteAtEnd(RecordFile& f, const void* record)
{
    RequireOpen(f);
    f.bufLen = 0;
    uint32_t written = 0;
    uint16_t e = DosAppend(f.handle, record, f.recSize, written);
    uint32_t end = 0;
    if (e || written != f.recSize) {
        // The part that fit is cut off again, so that the records behind it
        // (the next caller's append) still start on a record boundary. The
        // cut never lengthens a file that someone else has shortened.
        uint32_t pos = 0;
        DosBeginCritical();
        if (written > 0 && DosSeek(f.handle, 0, DosSeekCurrent, end) == 0 && end >= written) {
            uint32_t start = end - written;
            uint32_t size = 0;
            if (DosSeek(f.handle, 0, DosSeekEnd, size) == 0 && size > start &&
                DosSeek(f.handle, static_cast<int32_t>(start), DosSeekStart, pos) == 0)
                DosTruncate(f.handle);
        }
        DosEndCritical();
        WriteFailed(e);
    }
    Check(DosSeek(f.handle, 0, DosSeekCurrent, end));
    f.position = static_cast<int32_t>(end / f.recSize);
}

void Seek(RecordFile& f, int32_t record)
{
    RequireOpen(f);
    f.position = record < 0 ? 0 : record;
}

int32_t FilePos(const RecordFile& f)
{
    RequireOpen(f);
    return f.position;
}

// Eof where the read-ahead buffer holds nothing at the position.
bool EofAfterBuffer(RecordFile& f)
{
    RequireOpen(f);
    return ByteOffset(f) >= ByteSize(f);
}

uint16_t RecordHandle(const RecordFile& f) { return f.handle; }
