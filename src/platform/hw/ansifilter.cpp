// The ANSI.SYS filter: ANSI.SYS's sequences pass, the rest is text.
#include "platform/hw/ansifilter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/hw/video.h"

namespace {

constexpr uint8_t Esc = 27;

// Bytes the PC console acts on rather than draws: bell, backspace, tab, line
// feed, carriage return.
constexpr bool ConsoleActs(uint8_t byte)
{
    return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13;
}

constexpr bool Parameter(uint8_t byte) { return (byte >= '0' && byte <= '9') || byte == ';'; }

// Final bytes of the sequences ANSI.SYS carries out: colours, cursor moves,
// cursor save and restore, erasing.
constexpr bool AnsiSysFinal(uint8_t byte)
{
    switch (byte) {
    case 'm': case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 's': case 'u': case 'J': case 'K':
        return true;
    default:
        return false;
    }
}

// Bytes that reach the terminal as they are outside a sequence: printable
// ASCII and the bytes the console acts on; on a code page 437 terminal
// every byte but ESC. ESC too where every sequence passes.
constexpr std::array<bool, 256> PassTable(AnsiFilter::Terminal terminal, AnsiFilter::Sequences sequences)
{
    std::array<bool, 256> passes{};
    for (int b = 0; b < 256; ++b) {
        bool ascii = (b >= 32 && b < 127) || ConsoleActs(static_cast<uint8_t>(b));
        passes[b] = terminal == AnsiFilter::Terminal::Cp437 ? b != Esc : ascii;
    }
    if (sequences == AnsiFilter::Sequences::All) passes[Esc] = true;
    return passes;
}

constexpr std::array<bool, 256> Passes = PassTable(AnsiFilter::Terminal::Ascii, AnsiFilter::Sequences::AnsiSys);
constexpr std::array<bool, 256> PassesEsc = PassTable(AnsiFilter::Terminal::Ascii, AnsiFilter::Sequences::All);
constexpr std::array<bool, 256> PassesCp437 = PassTable(AnsiFilter::Terminal::Cp437, AnsiFilter::Sequences::AnsiSys);
constexpr std::array<bool, 256> PassesAll = PassTable(AnsiFilter::Terminal::Cp437, AnsiFilter::Sequences::All);

// The end of the run of passing bytes that starts at p. Listing text is
// almost all printable ASCII, so eight bytes at a time are checked for one
// below 32 or above 126, and only that byte is looked at alone.
const char* PassingRun(const char* p, const char* end, const bool* passes)
{
    constexpr uint64_t Ones = 0x0101010101010101u;
    constexpr uint64_t Highs = 0x8080808080808080u;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        // A top bit in a byte of outside: that byte of word is below 32, is
        // 127 or is above 127. A borrow or carry can only set bits above the
        // first such byte, so the lowest bit set is exact.
        uint64_t outside = ((word - 32 * Ones) | (word + Ones) | word) & Highs;
        if (!outside) {
            p += 8;
            continue;
        }
        // In memory order the lowest byte comes first only on a little-endian
        // host; elsewhere the bytes are looked at from the word's start.
        if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(outside) / 8;
        if (!passes[static_cast<uint8_t>(*p)]) return p;
        ++p;
    }
    while (p < end && passes[static_cast<uint8_t>(*p)]) ++p;
    return p;
}

// The end of the ANSI.SYS sequence whose ESC is at p when the whole of it is
// in [p, end), or nullptr: a sequence cut off by the end of the write, or
// one that is text, goes the byte-at-a-time way.
const char* WholeSequence(const char* p, const char* end)
{
    if (end - p < 3 || p[1] != '[') return nullptr;
    const char* q = p + 2;
    while (q < end && q - p < AnsiFilter::MaxSequence - 1 && Parameter(static_cast<uint8_t>(*q))) ++q;
    if (q < end && AnsiSysFinal(static_cast<uint8_t>(*q))) return q + 1;
    return nullptr;
}

}  // namespace

AnsiFilter::AnsiFilter(Terminal terminal, Nul nul, Sequences sequences)
    : terminal_(terminal), nul_(nul), sequences_(sequences)
{
    bool all = sequences == Sequences::All;
    if (terminal == Terminal::Cp437) passes_ = (all ? PassesAll : PassesCp437).data();
    else passes_ = (all ? PassesEsc : Passes).data();
}

// A code page 437 terminal's text is everything up to the next ESC.
const char* AnsiFilter::Run(const char* p, const char* end) const
{
    if (terminal_ != Terminal::Cp437) return PassingRun(p, end, passes_);
    if (sequences_ == Sequences::All) return end;
    const void* esc = std::memchr(p, Esc, static_cast<size_t>(end - p));
    return esc ? static_cast<const char*>(esc) : end;
}

void AnsiFilter::Filter(std::string_view bytes, std::string& out)
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        if (len_ == 0) {
            // Text and whole sequences that pass as they are go out in one piece.
            const char* run = p;
            for (;;) {
                run = Run(run, end);
                const char* after = run < end && static_cast<uint8_t>(*run) == Esc ? WholeSequence(run, end) : nullptr;
                if (!after) break;
                run = after;
            }
            out.append(p, static_cast<size_t>(run - p));
            p = run;
            if (p == end) break;
        }
        Feed(static_cast<uint8_t>(*p++), out);
    }
}

std::string AnsiFilter::Flush()
{
    std::string out;
    Release(out);
    return out;
}

void AnsiFilter::Feed(uint8_t byte, std::string& out)
{
    if (len_ == 0) {
        if (byte == Esc && sequences_ == Sequences::AnsiSys)
            held_[len_++] = static_cast<char>(byte);
        else
            Show(byte, out);
        return;
    }
    if (len_ == 1) {
        if (byte == '[') {
            held_[len_++] = static_cast<char>(byte);
            return;
        }
    } else if (Parameter(byte)) {
        // Room is kept for the final byte.
        if (len_ < MaxSequence - 1) {
            held_[len_++] = static_cast<char>(byte);
            return;
        }
    } else if (AnsiSysFinal(byte)) {
        out.append(held_, static_cast<size_t>(len_));
        out += static_cast<char>(byte);
        len_ = 0;
        return;
    }
    // Not a sequence ANSI.SYS knows: what was held is text, and this byte
    // is looked at afresh (it may be an ESC that starts the next one).
    Release(out);
    Feed(byte, out);
}

// An ESC that starts no ANSI.SYS sequence cannot go to a code page 437
// terminal as ESC, which it would act on, and that terminal has no other
// byte for its glyph: it goes as '?', the byte this filter shows wherever a
// terminal cannot show one. One byte for one keeps the text's columns, and
// '?' is printable on every terminal and in every code page.
void AnsiFilter::Show(uint8_t byte, std::string& out) const
{
    if (passes_[byte] || (byte == 0 && nul_ == Nul::Padding))
        out += static_cast<char>(byte);
    else if (terminal_ == Terminal::Utf8)
        out += Cp437Glyph(byte);
    else
        out += '?';
}

void AnsiFilter::Release(std::string& out)
{
    for (int i = 0; i < len_; ++i) Show(static_cast<uint8_t>(held_[i]), out);
    len_ = 0;
}

AnsiLineFilter::AnsiLineFilter(AnsiFilter::Terminal terminal, AnsiFilter::Sequences sequences)
    : filter_(terminal, AnsiFilter::Nul::Padding, sequences)
{
    for (int b = 0; b < 256; ++b) passes_[b] = filter_.PassesAsItIs(static_cast<uint8_t>(b));
}

size_t AnsiLineFilter::Plain(const uint8_t* bytes, size_t n) const
{
    return filter_.TextRun(reinterpret_cast<const char*>(bytes), n);
}

// Each piece filtered is a third of the room left, so its text (at most
// three bytes a byte, and the sequence it lets go) overshoots the room by no
// more than a sequence; the overshoot waits.
size_t AnsiLineFilter::Encode(const uint8_t* bytes, size_t n, std::string& out, size_t room)
{
    const size_t start = out.size();
    auto left = [&] { return out.size() - start < room ? room - (out.size() - start) : 0; };
    size_t taken = 0;
    while (taken < n && (taken == 0 || (PutText(out, left()) && left() > 0))) {
        size_t piece = std::min(n - taken, std::max<size_t>(1, left() / 3));
        filter_.Filter(std::string_view(reinterpret_cast<const char*>(bytes + taken), piece), text_);
        taken += piece;
    }
    PutText(out, left());
    return taken;
}

bool AnsiLineFilter::Release(std::string& out, size_t room)
{
    if (textAt_ == text_.size()) return false;
    PutText(out, room);
    return true;
}

bool AnsiLineFilter::PutText(std::string& out, size_t room)
{
    size_t take = std::min(text_.size() - textAt_, room);
    out.append(text_, textAt_, take);
    textAt_ += take;
    if (textAt_ < text_.size()) return false;
    text_.clear();
    textAt_ = 0;
    return true;
}

void AnsiLineFilter::Drop()
{
    text_.clear();
    textAt_ = 0;
}
