// The key decoder of a caller's UTF-8 terminal on reads cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hw/utf8.h"

namespace {

using namespace std::string_literals;

struct KeyCase {
    const char* what;
    std::vector<std::string> reads;
    std::string keys;
};

std::string Decoded(const std::vector<std::string>& reads)
{
    Utf8Keys decoder;
    std::string keys;
    for (const std::string& read : reads) {
        std::string out(read.size(), '\0');
        size_t n = decoder.Decode(reinterpret_cast<const uint8_t*>(read.data()), read.size(),
                                  reinterpret_cast<uint8_t*>(out.data()));
        keys += out.substr(0, n);
    }
    return keys;
}

TEST(Utf8Keys, CharactersWithAByteOfTheirOwn)
{
    const std::vector<KeyCase> cases = {
        {"ASCII and controls", {"yN c\r\x1b[A\x7f\0"s}, "yN c\r\x1b[A\x7f\0"s},
        {"accented letters", {"éÄñ"}, "\x82\x8e\xa4"},
        {"box drawing and shades", {"╔═╗░█"}, "\xc9\xcd\xbb\xb0\xdb"},
        {"Greek and signs", {"ßµ±²"}, "\xe1\xe6\xf1\xfd"},
        {"the no-break space", {"\xc2\xa0"}, "\xff"},
        {"no glyph in the code page", {"€ä😀a"}, "\x84" "a"},
        {"pictures of control bytes are no keys", {"☺♥⌂←"}, ""},
        {"a combining accent after its letter", {"e\xcc\x81"}, "e"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decoded(c.reads), c.keys) << c.what;
}

TEST(Utf8Keys, SequencesCutBetweenReads)
{
    const std::vector<KeyCase> cases = {
        {"two bytes", {"\xc3", "\xa9"}, "\x82"},
        {"three bytes after the first", {"a\xe2", "\x95\x90" "b"}, "a\xcd" "b"},
        {"three bytes after the second", {"\xe2\x95", "\x94"}, "\xc9"},
        {"a byte a read", {"\xe2", "\x96", "\x88", "\xc3", "\xb1"}, "\xdb\xa4"},
        {"an empty read between", {"\xc3", "", "\xa4"}, "\x84"},
        {"four bytes", {"\xf0\x9f", "\x98", "\x80" "z"}, "z"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decoded(c.reads), c.keys) << c.what;
}

TEST(Utf8Keys, IllFormedSequencesGiveNothing)
{
    const std::vector<KeyCase> cases = {
        {"stray continuation bytes", {"\x80\xa9\xbf" "a"}, "a"},
        {"overlong y", {"\xc1\xb9"}, ""},
        {"overlong é in three and four bytes", {"\xe0\x83\xa9\xf0\x80\x83\xa9"}, ""},
        {"overlong ═ in four bytes", {"\xf0\x82\x95\x90"}, ""},
        {"bytes no UTF-8 has", {"\xfe\xff\xf8\xa9"}, ""},
        {"cut short by ASCII", {"\xc3" "y\xe2\x95" "n"}, "yn"},
        {"cut short by the next lead byte", {"\xe2\x95\xc3\xa9"}, "\x82"},
        {"cut short across reads", {"\xe2", "\x95", "\r"}, "\r"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decoded(c.reads), c.keys) << c.what;
}

}  // namespace
