// ANSI.SYS in front of a host terminal: the PC's screen bytes, cut down to
// what a PC console would act on, for the sysop's terminal behind the local
// console and for the caller's terminal behind a line.
//
// Only the cursor, erase and colour sequences that ANSI.SYS knows reach the
// terminal: ESC [, numeric parameters (digits and ';'), and one of m H f A B
// C D s u J K. Any other ESC shows as text and the bytes after it as text,
// so no text the door shows can set the terminal's title, fill its
// clipboard or ask it for a report that would come back as keys.
// Bell, backspace, tab, line feed and carriage return act. How the rest
// shows is the terminal's: on a UTF-8 one every other byte outside
// printable ASCII, C1 controls included, is its code page 437 glyph; on one
// without UTF-8 it is '?'; a code page 437 terminal (a BBS caller's) draws
// every byte itself, so all but ESC go as they are.
//
// AnsiLineFilter is the same filter on a caller's line, stacked on the
// wire: what it gives beyond the line's room waits in it for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/wire_filter.h"

class AnsiFilter {
public:
    // NUL on the terminal: the PC screen draws it as a blank cell; on a
    // caller's line it is the padding of the line ends, which a terminal
    // passes over.
    enum class Nul : uint8_t { Blank, Padding };
    // What the terminal draws.
    enum class Terminal : uint8_t { Utf8, Ascii, Cp437 };
    // Which escape sequences reach it: ANSI.SYS's, or every one (a sysop's
    // choice for listings that carry a terminal's other codes on purpose).
    enum class Sequences : uint8_t { AnsiSys, All };

    explicit AnsiFilter(bool utf8 = true, Nul nul = Nul::Blank)
        : AnsiFilter(utf8 ? Terminal::Utf8 : Terminal::Ascii, nul)
    {
    }
    AnsiFilter(Terminal terminal, Nul nul, Sequences sequences = Sequences::AnsiSys);

    // The bytes of one write, as the terminal is to get them, added to the
    // end of out. A sequence still open at the end is held for the next
    // write.
    void Filter(std::string_view bytes, std::string& out);
    // What is held, given out as text (the output ends).
    std::string Flush();
    bool Holding() const { return len_ > 0; }
    // The byte goes to the terminal as it is, outside a sequence.
    bool PassesAsItIs(uint8_t byte) const { return passes_[byte] || (byte == 0 && nul_ == Nul::Padding); }
    // How many of the first n bytes go as they are, outside a sequence.
    size_t TextRun(const char* p, size_t n) const { return static_cast<size_t>(Run(p, p + n) - p); }

    // The longest sequence passed, ESC and final byte included; one that
    // grows longer is text.
    static constexpr int MaxSequence = 32;

private:
    void Feed(uint8_t byte, std::string& out);
    void Show(uint8_t byte, std::string& out) const;
    void Release(std::string& out);
    // The end of the run of bytes from p that go as they are.
    const char* Run(const char* p, const char* end) const;

    Terminal terminal_;
    Nul nul_;
    Sequences sequences_;
    // The bytes that go as they are outside a sequence.
    const bool* passes_;
    char held_[MaxSequence] = {};
    int len_ = 0;
};

// ANSI.SYS in front of the caller's terminal, as a filter on the line. What
// one byte lets go (a held sequence, as text where it was none) may exceed
// the line's room: that text waits here, goes before anything the door
// sends later, and is a few dozen bytes at most.
class AnsiLineFilter : public WireFilter {
public:
    AnsiLineFilter(AnsiFilter::Terminal terminal, AnsiFilter::Sequences sequences);

    size_t Plain(const uint8_t* bytes, size_t n) const override;
    bool Holding() const override { return textAt_ < text_.size() || filter_.Holding(); }
    size_t Encode(const uint8_t* bytes, size_t n, std::string& out, size_t room) override;
    bool Release(std::string& out, size_t room) override;
    bool Keeps() const override { return textAt_ < text_.size(); }
    void Finish() override { text_ += filter_.Flush(); }
    void Drop() override;

private:
    // The text that waits onto out, up to room bytes: true when none is left.
    bool PutText(std::string& out, size_t room);

    AnsiFilter filter_;
    std::string text_;
    size_t textAt_ = 0;
};
