// DOS text files of the run-time library: buffered reading with the DOS line
// rules and the number rule, and one write per write statement.
#include "platform/rtl/textfile.h"

#include <cstring>
#include <string>

#include "platform/bios/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/hw/video.h"
#include "platform/rtl/runtime.h"

TextFile Input;
TextFile Output;

namespace {

constexpr uint32_t BufferSize = 64 * 1024;
constexpr char CtrlZ = 26;
constexpr char Cr = 13;
constexpr char Lf = 10;

void RequireInput(TextFile& f)
{
    if (f.mode == TextMode::Closed) RunError(ErrFileNotOpen);
    if (f.mode != TextMode::Input) RunError(ErrNotOpenForInput);
}

void RequireOutput(TextFile& f)
{
    if (f.mode == TextMode::Closed) RunError(ErrFileNotOpen);
    if (f.mode != TextMode::Output) RunError(ErrNotOpenForOutput);
}

// Makes at least one unread byte available; false at the physical end.
bool Fill(TextFile& f)
{
    if (f.bufPos < f.bufEnd) return true;
    if (f.atEnd) return false;
    if (f.device == TextDevice::Crt) {
        // The screen library's input is the keyboard.
        f.buf[0] = ReadKey();
        f.bufPos = 0;
        f.bufEnd = 1;
        return true;
    }
    uint32_t got = 0;
    uint16_t e = DosRead(f.handle, f.buf, BufferSize, got);
    if (e) RunError(e);
    f.bufPos = 0;
    f.bufEnd = got;
    if (got == 0) {
        f.atEnd = true;
        return false;
    }
    return true;
}

bool Peek(TextFile& f, char& c)
{
    if (!Fill(f)) return false;
    c = f.buf[f.bufPos];
    return true;
}

void Take(TextFile& f)
{
    char c = f.buf[f.bufPos++];
    if (c == Cr) {
        f.lineStart = true;
        f.afterCr = true;
    } else if (c == Lf && f.afterCr) {
        f.afterCr = false;  // belongs to the line end before it
    } else if (c == Lf && f.lfEnds) {
        f.lineStart = true;
    } else {
        f.lineStart = false;
        f.afterCr = false;
    }
}

// Keeps the line state right after n bytes, none of them a CR, were taken
// in one piece: as Take would have left it byte by byte.
void Taken(TextFile& f, const char* run, uint32_t n)
{
    if (n == 0) return;
    // Only a lone LF right after a CR leaves the reader where a line begins.
    if (n != 1 || run[0] != Lf || !f.afterCr) f.lineStart = false;
    f.afterCr = false;
}

// The first line end among the n bytes at run: a CR, or where lone LFs end
// lines, an LF; nullptr when there is none.
const char* FindEnd(const TextFile& f, const char* run, uint32_t n)
{
    const char* cr = static_cast<const char*>(std::memchr(run, Cr, n));
    if (!f.lfEnds) return cr;
    const char* lf = static_cast<const char*>(std::memchr(run, Lf, cr ? static_cast<size_t>(cr - run) : n));
    return lf ? lf : cr;
}

// Where lone LFs end lines, the LF of a CR LF whose CR is taken already is
// no line of its own.
void SkipLfOfCr(TextFile& f)
{
    if (f.lfEnds && f.afterCr && Fill(f) && f.buf[f.bufPos] == Lf) Take(f);
}

bool AtEnd(TextFile& f)
{
    char c;
    if (!Peek(f, c)) return true;
    return c == CtrlZ && f.lineStart;
}

void Open(TextFile& f, TextMode mode)
{
    if (!f.buf) f.buf = new char[BufferSize];
    f.bufPos = f.bufEnd = 0;
    f.atEnd = false;
    f.lineStart = true;
    f.afterCr = false;
    f.mode = mode;
}

uint16_t WriteBytes(TextFile& f, const char* p, size_t n)
{
    if (f.device == TextDevice::Crt) {
        VideoWrite(std::string_view(p, n));
        return 0;
    }
    uint32_t written = 0;
    uint16_t e = DosWrite(f.handle, p, static_cast<uint32_t>(n), written);
    if (e) return e;
    if (written != n) return ErrDiskWrite;
    return 0;
}

// The screen's line end moves the cursor to the next row's start; the last
// row stays, since direct video never scrolls.
void CrtWriteLn(std::string_view text)
{
    VideoWrite(text);
    int row = WhereY() < VideoRows ? WhereY() + 1 : VideoRows;
    GotoXY(1, row);
}

}  // namespace

void Assign(TextFile& f, std::string_view name)
{
    char* buf = f.buf;
    f = TextFile{};
    f.buf = buf;
    f.name = name;
}

void AssignCrt(TextFile& f)
{
    Assign(f, "");
    f.device = TextDevice::Crt;
}

void TakeLfLineEnds(TextFile& f)
{
    f.lfEnds = true;
}

void Reset(TextFile& f)
{
    uint16_t handle = DosStdIn;
    if (f.device == TextDevice::Dos && !f.name.Empty()) {
        if (f.mode != TextMode::Closed) {
            DosClose(f.handle);
            f.mode = TextMode::Closed;
        }
        uint16_t e = DosOpen(f.name.View(), DosOpenRead, handle);
        if (e) RunError(e);
    }
    Open(f, TextMode::Input);
    f.handle = handle;
}

void Rewrite(TextFile& f)
{
    uint16_t handle = DosStdOut;
    if (f.device == TextDevice::Dos && !f.name.Empty()) {
        if (f.mode != TextMode::Closed) {
            DosClose(f.handle);
            f.mode = TextMode::Closed;
        }
        uint16_t e = DosCreate(f.name.View(), handle);
        if (e) RunError(e);
    }
    Open(f, TextMode::Output);
    f.handle = handle;
}

void Close(TextFile& f)
{
    if (f.mode == TextMode::Closed) RunError(ErrFileNotOpen);
    // The standard handles and the screen stay open for the host.
    if (f.device == TextDevice::Dos && !f.name.Empty()) {
        uint16_t e = DosClose(f.handle);
        f.mode = TextMode::Closed;
        if (e) RunError(e);
    }
    f.mode = TextMode::Closed;
    delete[] f.buf;
    f.buf = nullptr;
}

bool EofAfterBuffer(TextFile& f)
{
    RequireInput(f);
    return AtEnd(f);
}

char ReadChar(TextFile& f)
{
    RequireInput(f);
    // The end marker is never read past: every read after it sees the end.
    if (AtEnd(f)) return CtrlZ;
    char c = f.buf[f.bufPos];
    Take(f);
    return c;
}

// The line reads work on whole runs of the buffer: one search for the line
// end and one copy per run, not a pass per byte.
void ReadStr(TextFile& f, char* text, int capacity, int& length)
{
    RequireInput(f);
    length = 0;
    SkipLfOfCr(f);
    if (AtEnd(f)) return;
    while (length < capacity && Fill(f)) {
        const char* run = f.buf + f.bufPos;
        uint32_t avail = f.bufEnd - f.bufPos;
        uint32_t room = static_cast<uint32_t>(capacity - length);
        uint32_t n = avail < room ? avail : room;
        const char* end = FindEnd(f, run, n);
        uint32_t take = end ? static_cast<uint32_t>(end - run) : n;
        std::memcpy(text + length, run, take);
        length += static_cast<int>(take);
        Taken(f, run, take);
        f.bufPos += take;
        if (end) return;
    }
}

std::string_view ReadLnViewAfterBuffer(TextFile& f, char* storage, int capacity)
{
    RequireInput(f);
    std::string_view line;
    if (!AtEnd(f)) {
        int length = 0;
        ReadStr(f, storage, capacity, length);
        ReadLn(f);
        line = std::string_view(storage, static_cast<size_t>(length));
    }
    return line;
}

void ReadLn(TextFile& f)
{
    RequireInput(f);
    SkipLfOfCr(f);
    if (AtEnd(f)) return;
    // Mostly a line read has just stopped at the CR.
    if (f.buf[f.bufPos] == Cr) {
        Take(f);
        if (Fill(f) && f.buf[f.bufPos] == Lf) Take(f);
        return;
    }
    while (Fill(f)) {
        const char* run = f.buf + f.bufPos;
        uint32_t avail = f.bufEnd - f.bufPos;
        const char* end = FindEnd(f, run, avail);
        if (!end) {
            Taken(f, run, avail);
            f.bufPos = f.bufEnd;
            continue;
        }
        f.bufPos += static_cast<uint32_t>(end - run);
        bool cr = *end == Cr;
        Take(f);
        if (cr && Fill(f) && f.buf[f.bufPos] == Lf) Take(f);
        return;
    }
}

int32_t ReadNumber(TextFile& f)
{
    RequireInput(f);
    char c;
    while (!AtEnd(f) && Peek(f, c) && (c == ' ' || c == '\t' || c == Cr || c == Lf)) Take(f);
    if (AtEnd(f)) return 0;
    // A number is read as a word of at most 255 characters, as the run-time
    // keeps it in a string; a longer word is no number.
    constexpr size_t WordMax = 255;
    std::string run;
    bool tooLong = false;
    while (Peek(f, c) && static_cast<unsigned char>(c) > 32) {
        if (run.size() < WordMax) run += c;
        else tooLong = true;
        Take(f);
    }
    int32_t value = 0;
    if (tooLong || Val(run, value) != 0) RunError(ErrInvalidNumber);
    return value;
}

int32_t ReadLnNumber(TextFile& f)
{
    int32_t v = ReadNumber(f);
    ReadLn(f);
    return v;
}

void Write(TextFile& f, std::string_view text)
{
    RequireOutput(f);
    if (text.empty()) return;
    if (uint16_t e = WriteBytes(f, text.data(), text.size())) RunError(e);
}

void WriteLn(TextFile& f, std::string_view text)
{
    RequireOutput(f);
    if (f.device == TextDevice::Crt) {
        CrtWriteLn(text);
        return;
    }
    // The line and its end in one write.
    const std::string_view end = f.lfWrites ? "\n" : "\r\n";
    char line[512];
    if (text.size() + end.size() > sizeof line) {
        Write(f, text);
        Write(f, end);
        return;
    }
    text.copy(line, text.size());
    end.copy(line + text.size(), end.size());
    if (uint16_t e = WriteBytes(f, line, text.size() + end.size())) RunError(e);
}

void WriteLfLineEnds(TextFile& f) { f.lfWrites = true; }

void WriteLnInPlaceOther(TextFile& f, char* text, size_t length)
{
    RequireOutput(f);
    // A DOS file open for output takes the inline way; what is left is the screen.
    CrtWriteLn(std::string_view(text, length));
}

uint16_t TextHandle(const TextFile& f) { return f.handle; }

uint32_t TextFilePos(TextFile& f)
{
    RequireInput(f);
    // The buffer ends where DOS stands.
    uint32_t here = 0;
    uint16_t e = DosSeek(f.handle, 0, DosSeekCurrent, here);
    if (e) RunError(e);
    return here - (f.bufEnd - f.bufPos);
}

void TextDropBuffer(TextFile& f)
{
    f.bufPos = f.bufEnd = 0;
    f.atEnd = false;
}
