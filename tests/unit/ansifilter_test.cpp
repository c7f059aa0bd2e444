// The ANSI.SYS filter: what reaches the sysop's terminal behind the local
// console, or the caller's behind a line, for what the door writes.
#include "platform/hw/ansifilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// UTF-8 of the code page 437 glyphs the cases use.
const std::string Arrow = "\xe2\x86\x90";   // ← for ESC

// What one write gives the terminal.
std::string Shown(AnsiFilter& filter, std::string_view bytes)
{
    // A fresh string for each write, so the result is what that write alone gave. Bytes held back
    // from an earlier write show up in the result of the write that settles them.
    std::string out;
    filter.Filter(bytes, out);
    return out;
}

// writes and shown run in step, entry for entry. An empty entry in shown means that the filter
// kept back all of that write.
struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::vector<std::string> shown;   // what each write gives the terminal
};

void ExpectShownBy(const std::vector<Case>& cases, AnsiFilter::Terminal terminal, AnsiFilter::Nul nul,
                   AnsiFilter::Sequences sequences)
{
    // Each case gets a new filter, so nothing held passes from one case to the next, while the
    // writes of one case share theirs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop below indexes shown by the position in writes, so a shorter shown would be read
        // past its end. A mismatch leaves this helper at once, and the table's remaining cases are
        // not run.
        ASSERT_EQ(c.writes.size(), c.shown.size());
        AnsiFilter filter(terminal, nul, sequences);
        for (size_t i = 0; i < c.writes.size(); ++i) EXPECT_EQ(Shown(filter, c.writes[i]), c.shown[i]) << "write " << i;
        // Each case has to end with its last sequence settled, either passed or turned into text.
        // A case that should end with bytes held needs a test of its own that calls Flush.
        EXPECT_FALSE(filter.Holding());
    }
}

void ExpectShown(const std::vector<Case>& cases, bool utf8)
{
    // Nul::Blank shows NUL as a space on the UTF-8 terminal, but the ASCII one still gets '?' for
    // it.
    ExpectShownBy(cases, utf8 ? AnsiFilter::Terminal::Utf8 : AnsiFilter::Terminal::Ascii, AnsiFilter::Nul::Blank,
                  AnsiFilter::Sequences::AnsiSys);
}

// A caller's code page 437 line: ANSI.SYS's sequences pass, and any other
// ESC is '?' with the bytes after it as they are.
void ExpectOnTheLine(const std::vector<Case>& cases)
{
    ExpectShownBy(cases, AnsiFilter::Terminal::Cp437, AnsiFilter::Nul::Padding, AnsiFilter::Sequences::AnsiSys);
}

TEST(AnsiFilter, AnsiSysSequencesPass)
{
    // A sequence passes byte for byte, its parameters neither checked nor tidied, so empty ones
    // stay empty. The last case is the longest that passes: ESC and [ are 2 bytes, 29 digits and
    // the m make 32.
    const std::vector<Case> cases = {
        {"bold red", {"\x1b[1;31mred"}, {"\x1b[1;31mred"}},
        {"clear screen", {"\x1b[2J"}, {"\x1b[2J"}},
        {"cursor position", {"\x1b[10;15H"}, {"\x1b[10;15H"}},
        {"the door's colours", {"\x1b[0m\x1b[1m\x1b[36mx\x1b[0m"}, {"\x1b[0m\x1b[1m\x1b[36mx\x1b[0m"}},
        {"save and restore", {"\x1b[s\x1b[u"}, {"\x1b[s\x1b[u"}},
        {"moves and erase line", {"\x1b[5A\x1b[B\x1b[12C\x1b[D\x1b[1;1f\x1b[K\x1b[m"},
         {"\x1b[5A\x1b[B\x1b[12C\x1b[D\x1b[1;1f\x1b[K\x1b[m"}},
        {"empty parameters", {"\x1b[;H\x1b[;;m"}, {"\x1b[;H\x1b[;;m"}},
        {"32 bytes in all", {"\x1b[" + std::string(29, '1') + "m"}, {"\x1b[" + std::string(29, '1') + "m"}},
    };
    ExpectShown(cases, true);
}

TEST(AnsiFilter, OtherEscapesAreText)
{
    // Only the ESC is replaced; the bytes behind it stay as text, and a later ESC is judged
    // afresh. In "ESC cuts a sequence" the first ESC becomes the arrow, [1 is text, and ESC[2J
    // still passes. Literals are broken after a hex escape where the next character is a hex
    // digit, since "\x1b7" would be read as one escape.
    const std::vector<Case> cases = {
        {"title OSC", {"\x1b]0;x\a"}, {Arrow + "]0;x\a"}},
        {"clipboard OSC 52 with BEL", {"\x1b]52;c;aGk=\a"}, {Arrow + "]52;c;aGk=\a"}},
        {"clipboard OSC 52 with ST", {"\x1b]52;c;aGk=\x1b\\"}, {Arrow + "]52;c;aGk=" + Arrow + "\\"}},
        {"DCS", {"\x1bP$qm\x1b\\"}, {Arrow + "P$qm" + Arrow + "\\"}},
        {"private mode", {"\x1b[?1049h"}, {Arrow + "[?1049h"}},
        {"cursor report request", {"\x1b[6n"}, {Arrow + "[6n"}},
        {"device attributes request", {"\x1b[c\x1b[>c"}, {Arrow + "[c" + Arrow + "[>c"}},
        {"ANSI.SYS mode set is not passed", {"\x1b[=7h"}, {Arrow + "[=7h"}},
        {"CSI with an intermediate byte", {"\x1b[2 q"}, {Arrow + "[2 q"}},
        {"DEC save cursor and reset", {"\x1b" "7\x1b" "8\x1b" "c"}, {Arrow + "7" + Arrow + "8" + Arrow + "c"}},
        {"ESC ESC [ m", {"\x1b\x1b[1m"}, {Arrow + "\x1b[1m"}},
        {"ESC cuts a sequence", {"\x1b[1\x1b[2J"}, {Arrow + "[1\x1b[2J"}},
        {"CR cuts a sequence and acts", {"\x1b[1\rx"}, {Arrow + "[1\rx"}},
        {"glyph byte cuts a sequence", {"\x1b[3\xc9"}, {Arrow + "[3\xe2\x95\x94"}},
        {"33 bytes in all", {"\x1b[" + std::string(30, '1') + "m"}, {Arrow + "[" + std::string(30, '1') + "m"}},
        {"long run of digits", {"\x1b[" + std::string(40, '2') + "J"}, {Arrow + "[" + std::string(40, '2') + "J"}},
        {"C1 CSI", {"\x9b" "31m"}, {"\xc2\xa2" "31m"}},
        {"C1 OSC, DCS, ST", {"\x9d\x90\x9c"}, {"\xc2\xa5\xc3\x89\xc2\xa3"}},
    };
    ExpectShown(cases, true);
}

TEST(AnsiFilter, BytesOutsideSequences)
{
    // The s suffix keeps the NUL in the third case: without it the string would end there. That
    // NUL is the space closing the expected text, after the glyphs of 01h, 0Ch, 1Ah and 7Fh.
    const std::vector<Case> cases = {
        {"printable ASCII", {"Hello, 0~ !"}, {"Hello, 0~ !"}},
        {"acting bytes", {"\a\b\t\n\r"}, {"\a\b\t\n\r"}},
        {"other controls and DEL", {"\x01\x0c\x1a\x7f\0"s}, {"\xe2\x98\xba\xe2\x99\x80\xe2\x86\x92\xe2\x8c\x82 "}},
        {"box drawing", {"\xc9\xcd\xbb"}, {"\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"}},
    };
    ExpectShown(cases, true);
}

// Text runs are looked at eight bytes at a time: bytes that do not pass
// placed at each offset of a word, and next to the edges of printable ASCII.
TEST(AnsiFilter, LongRunsOfText)
{
    // In the second case the bytes that need a glyph stand at offsets 10, 25, 45 and 61, so text
    // has to resume properly after each. The last two cases set the end of a write against a
    // sequence: an unfinished one is kept whole for the next write, while one whose final is the
    // write's last byte goes out at once.
    const std::vector<Case> cases = {
        {"a listing line in its colours", {"\x1b[1m\x1b[36m  GAME1.ZIP  12345  01/01/90  Arcade game\x1b[0m\r\n"},
         {"\x1b[1m\x1b[36m  GAME1.ZIP  12345  01/01/90  Arcade game\x1b[0m\r\n"}},
        {"31, 127, 128 and 255 in long text",
         {"0123456789\x1f" "abcdefghijklmn\x7f" "opqrstuvwxyzABCDEFG\x80" "HIJKLMNOPQRSTUV\xff" "WXYZ"},
         {"0123456789\xe2\x96\xbc" "abcdefghijklmn\xe2\x8c\x82" "opqrstuvwxyzABCDEFG\xc3\x87"
          "HIJKLMNOPQRSTUV\xc2\xa0" "WXYZ"}},
        {"32 and 126 pass", {" ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~"}, {" ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~"}},
        {"acting bytes in long text", {"01234567\r\n89abcdef\t\b\agh"}, {"01234567\r\n89abcdef\t\b\agh"}},
        {"a glyph as the last byte of a word", {"0123456\x01" "89abcdef"}, {"0123456\xe2\x98\xba" "89abcdef"}},
        {"ESC without [ in long text", {"0123456789abcdef\x1b" "7ghijklmnopqrstu"},
         {"0123456789abcdef" + Arrow + "7ghijklmnopqrstu"}},
        {"a request between long runs", {"0123456789abcdef\x1b[6n0123456789abcdef"},
         {"0123456789abcdef" + Arrow + "[6n0123456789abcdef"}},
        {"a sequence cut off at the end of a long write", {"0123456789abcdef\x1b[1;3", "6m0123456789abcdef"},
         {"0123456789abcdef", "\x1b[1;36m0123456789abcdef"}},
        {"a sequence ended by the write's last byte", {"0123456789abcdef\x1b[0m", "x"}, {"0123456789abcdef\x1b[0m", "x"}},
    };
    ExpectShown(cases, true);
}

TEST(AnsiFilter, SequencesSplitBetweenWrites)
{
    // The held bytes come out in one piece with the byte that decides. ESC[6 could still become an
    // allowed sequence, so only the n turns it into text; a ? after ESC[ or a ] after ESC decides
    // at once.
    const std::vector<Case> cases = {
        {"allowed, split in its parameters", {"a\x1b[1;3", "1mb"}, {"a", "\x1b[1;31mb"}},
        {"allowed, split after ESC", {"\x1b", "[2J"}, {"", "\x1b[2J"}},
        {"allowed, split before the final", {"\x1b[10;15", "H"}, {"", "\x1b[10;15H"}},
        {"allowed, a byte at a time", {"\x1b", "[", "0", "m"}, {"", "", "", "\x1b[0m"}},
        {"report request split", {"\x1b[6", "n"}, {"", Arrow + "[6n"}},
        {"private mode split", {"\x1b[", "?25l"}, {"", Arrow + "[?25l"}},
        {"OSC split after ESC", {"\x1b", "]0;x\a"}, {"", Arrow + "]0;x\a"}},
        {"empty write keeps what is held", {"\x1b[1", "", "m"}, {"", "", "\x1b[1m"}},
    };
    ExpectShown(cases, true);
}

TEST(AnsiFilter, HeldSequenceFlushedAsText)
{
    AnsiFilter filter(true);
    EXPECT_EQ(Shown(filter, "x\x1b[12"), "x");
    EXPECT_TRUE(filter.Holding());
    // The rest of the sequence may never come, so Flush gives what is held as text, its ESC as a
    // glyph like any refused one.
    EXPECT_EQ(filter.Flush(), Arrow + "[12");
    EXPECT_FALSE(filter.Holding());
    // Flush also forgets what it gave, so a second call has nothing left.
    EXPECT_EQ(filter.Flush(), "");
    // Had the filter kept ESC[12, this m would have completed a sequence and come out with it.
    EXPECT_EQ(Shown(filter, "m"), "m") << "nothing held any more";
}

TEST(AnsiFilter, WithoutUtf8GlyphsAreQuestionMarks)
{
    // Each byte that has no plain form becomes exactly one '?', so the six bytes of the fifth case
    // give six marks and columns keep their places.
    const std::vector<Case> cases = {
        {"allowed sequences pass", {"\x1b[1;31m\x1b[2J\x1b[10;15H"}, {"\x1b[1;31m\x1b[2J\x1b[10;15H"}},
        {"title OSC", {"\x1b]0;x\a"}, {"?]0;x\a"}},
        {"private mode", {"\x1b[?1049h"}, {"?[?1049h"}},
        {"C1 CSI", {"\x9b" "6n"}, {"?6n"}},
        {"controls, DEL, high bytes", {"\x01\x7f\0\x80\xc9\xff"s}, {"??????"}},
        {"acting bytes and ASCII", {"a\a\b\t\n\rz"}, {"a\a\b\t\n\rz"}},
        {"split", {"\x1b[3", "2mx\x1b", "P"}, {"", "\x1b[32mx", "?P"}},
    };
    ExpectShown(cases, false);
}

// On a caller's line NUL is the padding of the line ends and passes; inside
// a sequence it still cuts it.
TEST(AnsiFilter, NulAsPaddingPasses)
{
    AnsiFilter line(true, AnsiFilter::Nul::Padding);
    // The first NUL stands outside a sequence and passes. The second comes after ESC[1, so that
    // ESC turns into the arrow and [1, the NUL and the m follow as text.
    EXPECT_EQ(Shown(line, "a\0\r\n\x1b[1;36mb\x1b[1\0m"s), "a\0\r\n\x1b[1;36mb"s + Arrow + "[1\0m"s);
    // With no Nul argument the same byte is shown as a space.
    AnsiFilter console(true);
    EXPECT_EQ(Shown(console, "a\0\r\n"s), "a \r\n");
}

// The door's sequences and a listing's hostile ones on a caller's line.
TEST(AnsiFilter, CodePage437LineTakesOnlyAnsiSysSequences)
{
    // Not const, because the loop below adds a case for each allowed final.
    std::vector<Case> cases = {
        {"the door's colours and screen codes", {"\x1b[2J\x1b[10;15H\x1b[1m\x1b[36mx\x1b[0m\x1b[s\x1b[u"},
         {"\x1b[2J\x1b[10;15H\x1b[1m\x1b[36mx\x1b[0m\x1b[s\x1b[u"}},
        {"clipboard OSC 52 with BEL", {"a\x1b]52;c;aGk=\ab"}, {"a?]52;c;aGk=\ab"}},
        {"clipboard OSC 52 with ST", {"\x1b]52;c;aGk=\x1b\\"}, {"?]52;c;aGk=?\\"}},
        {"DCS", {"\x1bP$qm\x1b\\"}, {"?P$qm?\\"}},
        {"printer on", {"\x1b[5i listed \x1b[4i"}, {"?[5i listed ?[4i"}},
        {"cursor report request", {"\x1b[6n"}, {"?[6n"}},
        {"private mode", {"\x1b[?1049h"}, {"?[?1049h"}},
        {"DEC reset", {"\x1b" "c"}, {"?c"}},
        {"ESC ESC [ m", {"\x1b\x1b[1m"}, {"?\x1b[1m"}},
        {"CR cuts a sequence and acts", {"\x1b[1\rx"}, {"?[1\rx"}},
        {"a high byte cuts a sequence and goes as it is", {"\x1b[3\xc9"}, {"?[3\xc9"}},
        {"33 bytes in all", {"\x1b[" + std::string(30, '1') + "m"}, {"?[" + std::string(30, '1') + "m"}},
        {"C1 CSI is a code page 437 glyph", {"\x9b" "6n"}, {"\x9b" "6n"}},
        {"allowed, cut across writes", {"a\x1b[1;3", "1mb"}, {"a", "\x1b[1;31mb"}},
        {"allowed, a byte at a time", {"\x1b", "[", "0", "m"}, {"", "", "", "\x1b[0m"}},
        {"report request cut across writes", {"x\x1b[6", "n"}, {"x", "?[6n"}},
        {"OSC cut after ESC", {"\x1b", "]0;x\a"}, {"", "?]0;x\a"}},
        {"an ESC ending a long write", {std::string(40, 'w') + "\x1b", "7"}, {std::string(40, 'w'), "?7"}},
    };
    // A std::string rather than the bare literal, as looping over the literal would also visit its
    // closing NUL. Finals that need no parameters, such as s and u, get 12;3 too and must still
    // pass.
    for (char final : std::string("mHfABCDsuJK")) {
        std::string sequence = "\x1b[12;3" + std::string(1, final);
        cases.push_back({"ANSI.SYS final", {sequence + "text"}, {sequence + "text"}});
    }
    ExpectOnTheLine(cases);
}

// Outside a sequence every byte but ESC goes as it is, NUL and the C1
// range included: the caller's terminal draws them. In one write, and one
// byte at a time.
TEST(AnsiFilter, CodePage437LinePassesEveryOtherByte)
{
    std::string bytes;
    // b is an int because a byte-sized counter would wrap from 255 to 0 and never end the loop.
    // ESC is left out since the filter would hold it and judge the byte after it.
    for (int b = 0; b < 256; ++b)
        if (b != 27) bytes += static_cast<char>(b);
    AnsiFilter whole(AnsiFilter::Terminal::Cp437, AnsiFilter::Nul::Padding);
    EXPECT_EQ(Shown(whole, bytes), bytes);
    // A second filter takes the same 255 bytes in 255 writes. Equal output means that none of them
    // is held or changed because a write ends there.
    AnsiFilter bytewise(AnsiFilter::Terminal::Cp437, AnsiFilter::Nul::Padding);
    std::string out;
    for (char c : bytes) out += Shown(bytewise, std::string(1, c));
    EXPECT_EQ(out, bytes);
}

TEST(AnsiFilter, CodePage437LineFlushesAHeldSequenceAsText)
{
    AnsiFilter filter(AnsiFilter::Terminal::Cp437, AnsiFilter::Nul::Padding);
    EXPECT_EQ(Shown(filter, "x\x1b[12"), "x");
    EXPECT_TRUE(filter.Holding());
    // The flushed ESC takes the form this terminal gets for a refused one, '?' and not the arrow.
    EXPECT_EQ(filter.Flush(), "?[12");
    EXPECT_FALSE(filter.Holding());
}

// Every sequence passing: the code page 437 line gets every byte as sent;
// a UTF-8 terminal gets ESC as it is and glyphs for the rest.
TEST(AnsiFilter, EverySequencePassing)
{
    const std::string hostile = "\x1b]52;c;aGk=\a\x1bP$qm\x1b\\\x1b[5i\x1b[6n\x1b[1m\xc9\x01";
    // With every sequence passing there is nothing to decide, so a lone ESC goes out in its own
    // write instead of being held for the next.
    const std::vector<Case> raw = {{"hostile sequences", {hostile}, {hostile}},
                                   {"cut across writes", {"\x1b", "[6n"}, {"\x1b", "[6n"}}};
    ExpectShownBy(raw, AnsiFilter::Terminal::Cp437, AnsiFilter::Nul::Padding, AnsiFilter::Sequences::All);
    // Only the last two bytes of hostile change here: C9h becomes a box corner and 01h a face. BEL
    // and every ESC go through as they are.
    const std::vector<Case> utf8 = {
        {"hostile sequences",
         {hostile},
         {"\x1b]52;c;aGk=\a\x1bP$qm\x1b\\\x1b[5i\x1b[6n\x1b[1m\xe2\x95\x94\xe2\x98\xba"}},
        {"NUL is padding", {"a\0\r\n"s}, {"a\0\r\n"s}},
    };
    ExpectShownBy(utf8, AnsiFilter::Terminal::Utf8, AnsiFilter::Nul::Padding, AnsiFilter::Sequences::All);
}

}  // namespace
