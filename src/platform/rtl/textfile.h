// DOS text files of the run-time library, read and written through a buffer.
//
// Reading follows the DOS line rules: a line ends at CR, an LF right after
// the CR belongs to the line end, a byte 26 (Ctrl-Z) where a line would begin
// ends the file. A line longer than the string it is read into is cut and
// its rest skipped. A file may also take a lone LF as a line end (text
// written on Linux). Any failing operation ends the program with a run-time
// error: callers never see an error result.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/shortstr.h"

enum class TextMode : uint8_t { Closed, Input, Output };
enum class TextDevice : uint8_t { Dos, Crt };

struct TextFile {
    TextMode mode = TextMode::Closed;
    TextDevice device = TextDevice::Dos;
    uint16_t handle = 0;
    bool lfWrites = false;  // WriteLn ends a line in LF alone (Linux text)
    Str255 name;            // "" is the DOS standard handle
    uint32_t bufPos = 0;    // next unread byte in buf
    uint32_t bufEnd = 0;    // bytes valid in buf
    bool atEnd = false;     // the host file has nothing more to give
    // Where a line would begin (start of file, right after a line end): only
    // there does a Ctrl-Z end the file; elsewhere it is a byte of the line.
    bool lineStart = true;
    bool afterCr = false;   // an LF now belongs to the line end
    bool lfEnds = false;    // a lone LF ends a line as well
    char* buf = nullptr;    // input buffer, kept for the file's life
};

// The two standard text streams, opened by the run-time at start-up on the
// DOS standard handles.
extern TextFile Input;
extern TextFile Output;

// Binds a file to a DOS name; "" is standard input or output.
void Assign(TextFile& f, std::string_view name);
// Binds a file to the text screen's direct video output (and keyboard).
void AssignCrt(TextFile& f);

// From now on until the next Assign, a lone LF ends a line too, as CR and
// CR LF do: the line reads and the number rule both take it so.
void TakeLfLineEnds(TextFile& f);

void Reset(TextFile& f);    // open for reading
void Rewrite(TextFile& f);  // create or truncate, open for writing
void Close(TextFile& f);    // a file that is not open: run-time error 103

// True at the physical end, or when the next byte is Ctrl-Z.
bool EofAfterBuffer(TextFile& f);
inline bool Eof(TextFile& f)
{
    // Mostly the answer lies in the buffer; the rest needs the file.
    if (f.mode == TextMode::Input && f.bufPos < f.bufEnd) return f.lineStart && f.buf[f.bufPos] == 26;
    return EofAfterBuffer(f);
}

// Next byte; at the end of the file, a Ctrl-Z end marker included, the
// Ctrl-Z byte, without moving on.
char ReadChar(TextFile& f);

// Reads the rest of the current line into text (cut at capacity) without
// moving past the line end.
void ReadStr(TextFile& f, char* text, int capacity, int& length);
template <int N>
void Read(TextFile& f, ShortString<N>& s) {
    int n = 0;
    ReadStr(f, s.Data(), N, n);
    s.SetLength(n);
}

// Skips to just after the next line end.
void ReadLn(TextFile& f);
// Read followed by ReadLn: one whole line, cut to the capacity of s.
template <int N>
void ReadLn(TextFile& f, ShortString<N>& s) {
    Read(f, s);
    ReadLn(f);
}
// The same line, cut to capacity, without a copy where the file's buffer
// holds it whole: the view lasts until the next read of the file; storage
// (capacity bytes) holds any other line.
std::string_view ReadLnViewAfterBuffer(TextFile& f, char* storage, int capacity);
inline std::string_view ReadLnView(TextFile& f, char* storage, int capacity)
{
    // Inline where the buffer holds the line with its CR and the byte after
    // it: a listing reads each of its lines this way.
    if (f.mode == TextMode::Input && !f.lfEnds && f.bufPos < f.bufEnd && !(f.lineStart && f.buf[f.bufPos] == 26)) {
        const char* run = f.buf + f.bufPos;
        uint32_t avail = f.bufEnd - f.bufPos;
        uint32_t n = avail < static_cast<uint32_t>(capacity) ? avail : static_cast<uint32_t>(capacity);
        const char* cr = static_cast<const char*>(std::memchr(run, 13, n));
        if (cr && cr + 1 < run + avail) {
            // Past the CR and an LF after it, where the next line begins.
            uint32_t length = static_cast<uint32_t>(cr - run);
            bool lf = run[length + 1] == 10;
            f.bufPos += length + 1 + (lf ? 1 : 0);
            f.lineStart = true;
            f.afterCr = !lf;
            return std::string_view(run, length);
        }
    }
    return ReadLnViewAfterBuffer(f, storage, capacity);
}

// The number rule: blanks, tabs and line ends (CR, LF) before the number are
// skipped, and the number is the run of bytes up to the next byte with a
// code up to 32 (which stays unread). At the end of the file, a Ctrl-Z
// where a line begins included, it is 0. Any other byte up to 32 where the
// number should begin (a form feed, a NUL, a Ctrl-Z inside a line) makes an
// empty run; a run that breaks the whole-number rule is run-time error 106.
int32_t ReadNumber(TextFile& f);
// ReadNumber, then the rest of the line is skipped.
int32_t ReadLnNumber(TextFile& f);

// One write statement: the bytes reach the device in one write.
void Write(TextFile& f, std::string_view text);
// The same with CR LF after the text (LF alone after WriteLfLineEnds).
void WriteLn(TextFile& f, std::string_view text = {});
// From now on until the next Assign, WriteLn ends a DOS file's lines in LF
// alone: what a Linux tool reads, as a program's answer to a sysop's
// question is, rather than a DOS program's text.
void WriteLfLineEnds(TextFile& f);
// WriteLn of the length bytes at text, whose storage holds two bytes more:
// the line end is put there, and the write takes the line where it lies.
// Made inline for the DOS file open for output that every shown line goes
// to; the screen and a file not open for output take the other way.
void WriteLnInPlaceOther(TextFile& f, char* text, size_t length);
inline void WriteLnInPlace(TextFile& f, char* text, size_t length)
{
    if (f.mode != TextMode::Output || f.device != TextDevice::Dos) {
        WriteLnInPlaceOther(f, text, length);
        return;
    }
    size_t end = length;
    if (!f.lfWrites) text[end++] = '\r';
    text[end++] = '\n';
    uint32_t written = 0;
    uint16_t e = DosWrite(f.handle, text, static_cast<uint32_t>(end), written);
    if (e == 0 && written != end) e = ErrDiskWrite;
    if (e) RunError(e);
}

// The DOS handle of an open file.
uint16_t TextHandle(const TextFile& f);
// The offset from the file's start of the next byte a read of the open
// file takes.
uint32_t TextFilePos(TextFile& f);
// Gives up what the file had buffered for reading, so that the next read
// starts at the DOS file position.
void TextDropBuffer(TextFile& f);
