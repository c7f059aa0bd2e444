// The local console's escape filter: ANSI.SYS's sequences pass, the rest is text.
#include "platform/ansifilter.h"

#include "platform/video.h"

namespace {

constexpr uint8_t Esc = 27;

// Bytes the PC console acts on rather than draws: bell, backspace, tab, line
// feed, carriage return.
bool ConsoleActs(uint8_t byte)
{
    return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13;
}

bool Parameter(uint8_t byte) { return (byte >= '0' && byte <= '9') || byte == ';'; }

// Final bytes of the sequences ANSI.SYS carries out: colours, cursor moves,
// cursor save and restore, erasing.
bool AnsiSysFinal(uint8_t byte)
{
    switch (byte) {
    case 'm': case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 's': case 'u': case 'J': case 'K':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string AnsiFilter::Filter(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + static_cast<size_t>(len_));
    for (char c : bytes) Feed(static_cast<uint8_t>(c), out);
    return out;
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
        if (byte == Esc)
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

void AnsiFilter::Show(uint8_t byte, std::string& out) const
{
    if ((byte >= 32 && byte < 127) || ConsoleActs(byte))
        out += static_cast<char>(byte);
    else if (utf8_)
        out += Cp437Glyph(byte);
    else
        out += '?';
}

void AnsiFilter::Release(std::string& out)
{
    for (int i = 0; i < len_; ++i) Show(static_cast<uint8_t>(held_[i]), out);
    len_ = 0;
}
