// A caller's UTF-8 terminal behind a COM port wired with ,utf8: the door's
// code page 437 bytes as that terminal gets them and its UTF-8 keys as the
// door gets them, on a socket (plain and telnet) and on a terminal device,
// within the output's room; and the key decoder on reads cut anywhere.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "line_bench.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/utf8.h"
#include "support/cp437_rows.h"

namespace {

using namespace std::string_literals;

const std::string TelnetOffer = "\xff\xfb\x01\xff\xfb\x03";

using testsupport::HighBytes;
using testsupport::HighRows;

// COM3 wired through TAVRIX_COM3 to the door's end of a socket pair or of a
// terminal pair, the test holding the caller's end.
class Utf8LineTest : public LineBench {
protected:
    void TearDown() override
    {
        PcResetForTest();
        for (int fd : {door, caller})
            if (fd >= 0) close(fd);
        LineBench::TearDown();
    }

    // The wire for "fd:N" and options, N the door's end; the telnet offer,
    // if any, already read.
    Wire* Wired(const std::string& options, bool terminal = false)
    {
        if (terminal) {
            EXPECT_EQ(openpty(&caller, &door, nullptr, nullptr, nullptr), 0);
        } else {
            int fds[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            door = fds[0];
            caller = fds[1];
        }
        fcntl(caller, F_SETFL, O_NONBLOCK);
        setenv("TAVRIX_COM3", ("fd:" + std::to_string(dup(door)) + options).c_str(), 1);
        PcResetForTest();
        unsetenv("TAVRIX_COM3");
        Wire* w = ComPortWire(3);
        EXPECT_NE(w, nullptr);
        if (w && options.find("telnet") != std::string::npos) {
            w->Flush();
            EXPECT_EQ(Caller(), TelnetOffer);
        }
        return w;
    }

    // Everything the caller can read now.
    std::string Caller()
    {
        std::string got;
        char buf[8192];
        ssize_t n;
        while ((n = read(caller, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }

    // What the caller gets for bytes the door sends.
    std::string Shown(Wire* w, const std::string& bytes)
    {
        EXPECT_EQ(w->SendSome(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), bytes.size());
        w->Flush();
        return Caller();
    }

    // The keys the door gets for what the caller types.
    std::string Typed(Wire* w, const std::string& bytes)
    {
        EXPECT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        for (int i = 0; i < 3; ++i) HostRun(0);
        std::string keys;
        while (w->HasInput()) keys += static_cast<char>(w->Take());
        return keys;
    }

    int door = -1;
    int caller = -1;
};

// Every byte from 128 to 255 goes out as its glyph's UTF-8 and comes back
// from it, on every kind of line and with telnet between; without ,utf8 the
// same bytes pass as they are both ways (0xFF doubled by telnet).
TEST_F(Utf8LineTest, EveryHighByteBothWays)
{
    struct Case {
        const char* options;
        bool terminal;
    };
    for (const Case& c : std::vector<Case>{
             {",utf8", false}, {",telnet,utf8", false}, {",utf8,telnet", false}, {",utf8", true}}) {
        SCOPED_TRACE(std::string(c.options) + (c.terminal ? " terminal" : " socket"));
        Wire* w = Wired(c.options, c.terminal);
        ASSERT_NE(w, nullptr);
        for (int row = 0; row < 8; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(Shown(w, HighBytes(row)), HighRows[row]);
            EXPECT_EQ(Typed(w, HighRows[row]), HighBytes(row));
        }
        PcResetForTest();
        close(door);
        close(caller);
    }
    for (const char* options : {"", ",telnet"}) {
        SCOPED_TRACE(options);
        Wire* w = Wired(options);
        ASSERT_NE(w, nullptr);
        // 0xFF last, doubled on a telnet line.
        std::string high = HighBytes(6) + HighBytes(7);
        std::string onLine = options == std::string(",telnet") ? high + "\xff" : high;
        EXPECT_EQ(Shown(w, high), onLine);
        EXPECT_EQ(Typed(w, onLine), high);
        EXPECT_EQ(Typed(w, "é"), "\xc3\xa9") << "UTF-8 keys are bytes like any other";
        PcResetForTest();
        close(door);
        close(caller);
    }
    door = caller = -1;
}

// The line ends of both drivers, bell, backspace and tab pass; the other
// controls show as their glyphs; of the escape sequences only ANSI.SYS's
// pass, so text cannot retitle or query the caller's terminal.
TEST_F(Utf8LineTest, ControlBytesAndEscapeSequences)
{
    struct Case {
        const char* what;
        std::string sent;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"the UART driver's line end", "a\0\r\n"s, "a\0\r\n"s},
        {"bell, backspace, tab", "\a\b\t", "\a\b\t"},
        {"other controls and DEL", "\x01\x0c\x1a\x1f\x7f", "\xe2\x98\xba\xe2\x99\x80\xe2\x86\x92\xe2\x96\xbc\xe2\x8c\x82"},
        {"the door's colours and cursor", "\x1b[2J\x1b[10;15H\x1b[1m\x1b[36mx\x1b[0m",
         "\x1b[2J\x1b[10;15H\x1b[1m\x1b[36mx\x1b[0m"},
        {"a title set", "\x1b]0;owned\a", "\xe2\x86\x90]0;owned\a"},
        {"a cursor report request", "\x1b[6n", "\xe2\x86\x90[6n"},
        {"a private mode", "\x1b[?1049h", "\xe2\x86\x90[?1049h"},
        {"C1 CSI", "\x9b" "2J", "\xc2\xa2" "2J"},
    };
    for (const char* options : {",utf8", ",telnet,utf8"}) {
        SCOPED_TRACE(options);
        Wire* w = Wired(options);
        ASSERT_NE(w, nullptr);
        for (const Case& c : cases) EXPECT_EQ(Shown(w, c.sent), c.shown) << c.what;
        PcResetForTest();
        close(door);
        close(caller);
    }
    door = caller = -1;
}

// A sequence cut off at the end of what was sent waits for its rest, as
// ANSI.SYS does; at the door's end what is still held goes out as text, so
// the BBS's next bytes cannot finish it into a command.
TEST_F(Utf8LineTest, ASequenceHeldWaitsAndEndsAsText)
{
    Wire* w = Wired(",utf8");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Shown(w, "x\x1b[3"), "x");
    EXPECT_EQ(Shown(w, "1my"), "\x1b[31my");
    EXPECT_EQ(Shown(w, "z\x1b[1"), "z");
    w->Close();
    EXPECT_EQ(Caller(), "\xe2\x86\x90[1");
}

// Keys after telnet has taken its commands and Enter out of the stream, so a
// command inside a character leaves it whole; a 0xFF key (IAC IAC) is no
// UTF-8 and gives nothing.
TEST_F(Utf8LineTest, KeysThroughTelnet)
{
    Wire* w = Wired(",telnet,utf8");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Typed(w, "\xc3\xff\xf1\xa9" "y\r\0"s), "\x82y\r");
    EXPECT_EQ(Typed(w, "\xe2\x95\xff\xfd\x03\x90\r\n"), "\xcd\r");
    EXPECT_EQ(Typed(w, "\xff\xff" "c"), "c");
}

// With the caller reading nothing, the wire takes the door's bytes only
// while their text fits its output (plus a held sequence at most): a long
// sequence let go as text and glyphs of three bytes each do not make it
// hold more. Once the caller reads, every byte arrives, in order.
TEST_F(Utf8LineTest, OutputStaysWithinItsRoom)
{
    // A sequence held to its longest and let go by a box corner, then shades.
    const std::string unit = "\x1b[" + std::string(29, '1') + "\xc9\xb0\xb1\xb2";
    const std::string unitText = "\xe2\x86\x90[" + std::string(29, '1') + "╔░▒▓";
    std::string all, allText;
    for (int i = 0; i < 400; ++i) {
        all += unit;
        allText += unitText;
    }
    struct Case {
        const char* options;
        bool byteWise;
    };
    for (const Case& c : std::vector<Case>{{",utf8", false}, {",utf8", true}, {",telnet,utf8", false}}) {
        SCOPED_TRACE(std::string(c.options) + (c.byteWise ? " byte-wise" : " blocks"));
        Wire* w = Wired(c.options);
        ASSERT_NE(w, nullptr);
        fcntl(door, F_SETFL, O_NONBLOCK);
        std::string fill(4096, 'f');
        size_t filled = 0;
        ssize_t n;
        while ((n = write(door, fill.data(), fill.size())) > 0) filled += static_cast<size_t>(n);

        auto send = [&](size_t from) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(all.data()) + from;
            if (!c.byteWise) return w->SendSome(bytes, all.size() - from);
            size_t taken = 0;
            while (from + taken < all.size() && w->CanSend()) w->Send(bytes[taken++]);
            return taken;
        };
        size_t taken = send(0);
        ASSERT_LT(taken, all.size());
        EXPECT_FALSE(w->CanSend());

        // What the wire holds, read out without sending more.
        std::string got;
        for (int round = 0; round < 100; ++round) {
            got += Caller();
            w->Flush();
        }
        ASSERT_GE(got.size(), filled);
        size_t held = got.size() - filled;
        EXPECT_GT(held, 4096u - 64);
        EXPECT_LE(held, 4096u + 64);

        for (size_t at = taken; at < all.size();) {
            at += send(at);
            got += Caller();
            w->Flush();
        }
        for (int round = 0; round < 10; ++round) {
            got += Caller();
            w->Flush();
        }
        EXPECT_EQ(got.substr(filled), allText);
        PcResetForTest();
        close(door);
        close(caller);
    }
    door = caller = -1;
}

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

// E0 and F0 raise the least their next byte may be, against overlong forms;
// a sequence of theirs cut short leaves the next one its ordinary bounds, so
// the É after it (C3 89, whose 89 is below E0's A0 and F0's 90) is a key.
TEST(Utf8Keys, ASequenceCutShortLeavesTheNextWhole)
{
    const std::vector<KeyCase> cases = {
        {"E0 cut short by ASCII", {"\xe0" "x\xc3\x89"}, "x\x90"},
        {"F0 cut short by ASCII", {"\xf0" "x\xc3\x89"}, "x\x90"},
        {"F0 9F cut short by ASCII", {"\xf0\x9f" "x\xc3\x89"}, "x\x90"},
        {"E0 cut short by the next lead byte", {"\xe0\xc3\x89"}, "\x90"},
        {"F0 cut short by the next lead byte", {"\xf0\xc3\x89"}, "\x90"},
        {"E0 cut short across reads", {"\xe0", "x", "\xc3", "\x89"}, "x\x90"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decoded(c.reads), c.keys) << c.what;
}

}  // namespace
