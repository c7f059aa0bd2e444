// A caller's UTF-8 keys as code page 437 bytes: the glyph table read backwards.
#include "platform/hw/utf8.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "platform/hw/video.h"

namespace {

struct Glyph {
    uint32_t code;
    uint8_t byte;
};

// The code point of a glyph's UTF-8 text, which the table writes well-formed.
uint32_t CodePoint(std::string_view text)
{
    uint8_t lead = static_cast<uint8_t>(text[0]);
    uint32_t code = text.size() == 1 ? lead : lead & (0x7F >> text.size());
    for (size_t i = 1; i < text.size(); ++i) code = code << 6 | (static_cast<uint8_t>(text[i]) & 0x3F);
    return code;
}

// The glyphs of the bytes 128 to 255 in code point order.
const std::array<Glyph, 128>& HighGlyphs()
{
    static const std::array<Glyph, 128> glyphs = [] {
        std::array<Glyph, 128> g{};
        for (int b = 128; b < 256; ++b)
            g[b - 128] = {CodePoint(Cp437Glyph(static_cast<uint8_t>(b))), static_cast<uint8_t>(b)};
        std::sort(g.begin(), g.end(), [](const Glyph& x, const Glyph& y) { return x.code < y.code; });
        return g;
    }();
    return glyphs;
}

}  // namespace

uint8_t Cp437Byte(uint32_t codePoint)
{
    const std::array<Glyph, 128>& g = HighGlyphs();
    auto at = std::lower_bound(g.begin(), g.end(), codePoint, [](const Glyph& x, uint32_t c) { return x.code < c; });
    return at != g.end() && at->code == codePoint ? at->byte : 0;
}

size_t Utf8Keys::Decode(const uint8_t* bytes, size_t n, uint8_t* keys)
{
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (left_ != 0) {
            if (b >= low_ && b <= 0xBF) {
                code_ = code_ << 6 | (b & 0x3F);
                low_ = 0x80;
                if (--left_ == 0) {
                    if (uint8_t key = Cp437Byte(code_)) keys[out++] = key;
                }
                continue;
            }
            // Cut short: what came of the sequence is dropped, and this
            // byte is looked at afresh.
            left_ = 0;
            low_ = 0x80;
        }
        if (b < 0x80) {
            keys[out++] = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            code_ = b & 0x1F;
            left_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            code_ = b & 0x0F;
            left_ = 2;
            if (b == 0xE0) low_ = 0xA0;
        } else if (b >= 0xF0 && b <= 0xF4) {
            code_ = b & 0x07;
            left_ = 3;
            if (b == 0xF0) low_ = 0x90;
        }
        // A continuation byte alone, C0, C1 and F5 to FF start nothing.
    }
    return out;
}

void Utf8Keys::Decode(const uint8_t* bytes, size_t n, std::string& up, std::string&, size_t)
{
    size_t at = up.size();
    up.resize(at + n);
    up.resize(at + Decode(bytes, n, reinterpret_cast<uint8_t*>(up.data()) + at));
}

size_t Utf8Keys::Encode(const uint8_t* bytes, size_t n, std::string& out, size_t room)
{
    size_t take = std::min(n, std::max<size_t>(room, 1));
    out.append(reinterpret_cast<const char*>(bytes), take);
    return take;
}
