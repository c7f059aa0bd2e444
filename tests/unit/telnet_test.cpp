// The telnet filter of a socket wire: key bytes, answers to negotiation, the
// outbound stream.
#include "platform/hw/telnet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct Result {
    std::string keys;
    std::string reply;
};

// A filter that has made its opening offer, as a wire makes it on connect.
Result Feed(const std::vector<std::string>& reads, bool offered = true)
{
    TelnetFilter filter;
    if (offered) filter.Offer();
    Result r;
    for (const std::string& read : reads) filter.Receive(read, r.keys, r.reply);
    return r;
}

TEST(TelnetFilter, OffersEchoAndSuppressGoAhead)
{
    TelnetFilter filter;
    EXPECT_EQ(filter.Offer(), "\xff\xfb\x01\xff\xfb\x03");
    EXPECT_EQ(filter.Offer(), "") << "an offer still open is not made twice";
}

TEST(TelnetFilter, KeyBytes)
{
    struct Case {
        const char* what;
        std::string in;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"plain bytes", "ab 9\x7f\xe9\x1b[A", "ab 9\x7f\xe9\x1b[A"},
        {"IAC IAC is one 0xFF", "a\xff\xff" "b\xff\xff\xff\xff", "a\xff" "b\xff\xff"},
        {"CR NUL is Enter", "a\r\0b"s, "a\rb"},
        {"CR LF is Enter", "a\r\nb", "a\rb"},
        {"lone CR", "a\rb\r", "a\rb\r"},
        {"CR CR LF", "\r\r\n", "\r\r"},
        {"only the NUL right after CR goes", "\r\0\0"s, "\r\0"s},
        {"LF without CR stays", "a\nb", "a\nb"},
        {"NUL without CR stays", "\0a"s, "\0a"s},
        {"0xFF then CR NUL", "\xff\xff\r\0"s, "\xff\r"},
        {"subnegotiation swallowed", "a\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0" "b"s, "ab"},
        {"IAC IAC inside a subnegotiation", "\xff\xfa\x18\x00x\xff\xffy\xff\xf0z"s, "z"},
        {"doubled IAC then SE does not end it", "\xff\xfa\x01\xff\xff\xf0q\xff\xf0r", "r"},
        {"NUL and CR inside a subnegotiation", "\xff\xfa\x18\r\0\xff\xf0\r\0"s, "\r"},
        {"NOP, GA, AYT, IP, DM, BRK, AO, EC, EL", "a\xff\xf1\xff\xf9\xff\xf6\xff\xf4\xff\xf2\xff\xf3\xff\xf5\xff\xf7\xff\xf8" "b",
         "ab"},
        {"stray SE", "\xff\xf0x", "x"},
        {"unknown command byte", "\xff" "AB", "B"},
        {"a command between CR and LF", "\r\xff\xf1\n", "\r"},
        {"negotiation between keys", "a\xff\xfd\x01" "b\xff\xfb\x1f" "c", "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Feed({c.in}).keys, c.keys) << c.what;
}

TEST(TelnetFilter, AnswersToNegotiation)
{
    struct Case {
        const char* what;
        bool offered;
        std::string in;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"DO ECHO and DO SGA agree with the offer", true, "\xff\xfd\x01\xff\xfd\x03", ""},
        {"DO ECHO again confirms", true, "\xff\xfd\x01\xff\xfd\x01", ""},
        {"DO ECHO without an offer is agreed to", false, "\xff\xfd\x01\xff\xfd\x01", "\xff\xfb\x01"},
        {"DO SGA without an offer is agreed to", false, "\xff\xfd\x03", "\xff\xfb\x03"},
        {"DO of another option refused", true, "\xff\xfd\x18\xff\xfd\x00\xff\xfd\x1f"s, "\xff\xfc\x18\xff\xfc\x00\xff\xfc\x1f"s},
        {"DO of option 255", true, "\xff\xfd\xff", "\xff\xfc\xff"},
        {"DONT ECHO refuses the offer: no answer", true, "\xff\xfe\x01", ""},
        {"DONT ECHO after DO ECHO", true, "\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01", "\xff\xfc\x01"},
        {"DO ECHO after a refusal asks again", true, "\xff\xfe\x01\xff\xfd\x01", "\xff\xfb\x01"},
        {"DONT of an option never on", true, "\xff\xfe\x18", ""},
        {"WILL SGA accepted once", true, "\xff\xfb\x03\xff\xfb\x03", "\xff\xfd\x03"},
        {"WONT SGA after WILL SGA", true, "\xff\xfb\x03\xff\xfc\x03\xff\xfc\x03", "\xff\xfd\x03\xff\xfe\x03"},
        {"WILL ECHO refused", true, "\xff\xfb\x01", "\xff\xfe\x01"},
        {"WILL NAWS and WILL TTYPE refused", true, "\xff\xfb\x1f\xff\xfb\x18", "\xff\xfe\x1f\xff\xfe\x18"},
        {"WONT of an option never on", true, "\xff\xfc\x1f\xff\xfc\x01", ""},
        {"subnegotiation cut off by WILL", true, "\xff\xfa\x18x\xff\xfb\x1fk", "\xff\xfe\x1f"},
        {"commands need no answer", true, "\xff\xf6\xff\xf1\xff\xf9", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Feed({c.in}, c.offered).reply, c.reply) << c.what;
}

std::string Times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// An answer goes to a change of an option's state, never twice to the same
// state: a refusal goes once however often the client asks, and only a
// real change back and forth is answered each time.
TEST(TelnetFilter, AnswersOnlyChangesOfState)
{
    struct Case {
        const char* what;
        std::string in;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"DO 99 a million times", Times("\xff\xfd\x63", 1000000), "\xff\xfc\x63"},
        {"WILL ECHO a thousand times", Times("\xff\xfb\x01", 1000), "\xff\xfe\x01"},
        {"DO and DONT of a refused option in turn", Times("\xff\xfd\x63\xff\xfe\x63", 3), "\xff\xfc\x63"},
        {"DONT and DO ECHO in turn", Times("\xff\xfe\x01\xff\xfd\x01", 3),
         "\xff\xfb\x01\xff\xfc\x01\xff\xfb\x01\xff\xfc\x01\xff\xfb\x01"},
        {"WILL and WONT SGA in turn", Times("\xff\xfb\x03\xff\xfc\x03", 2), "\xff\xfd\x03\xff\xfe\x03\xff\xfd\x03\xff\xfe\x03"},
    };
    for (const Case& c : cases) EXPECT_EQ(Feed({c.in}).reply, c.reply) << c.what;
}

// Answers that find no room in the output are owed, oldest first, one for
// each side of an option however often it is asked meanwhile, and each tells
// the option's state as it is when it goes; one already told is not told
// again.
TEST(TelnetFilter, AnswersThatFindNoRoomWaitInOrder)
{
    TelnetFilter filter;
    filter.Offer();
    std::string keys, reply;
    filter.Receive("\xff\xfd\x18" "a\xff\xfb\x1f\xff\xfd\x05" "b", keys, reply, 1);
    EXPECT_EQ(reply, "\xff\xfc\x18");
    EXPECT_EQ(keys, "ab");
    EXPECT_TRUE(filter.Owes());

    reply.clear();
    filter.Receive(Times("\xff\xfd\x18\xff\xfb\x1f\xff\xfd\x05\xff\xfd\x01\xff\xfe\x01", 1000), keys, reply, 0);
    EXPECT_EQ(reply, "");
    std::string later = "x";
    filter.Answer(later, 4);
    EXPECT_EQ(later, "x\xff\xfe\x1f\xff\xfc\x05") << "answers go while fewer than the room were added";
    filter.Answer(later, 100);
    EXPECT_EQ(later, "x\xff\xfe\x1f\xff\xfc\x05\xff\xfc\x01");
    EXPECT_FALSE(filter.Owes());
    filter.Answer(later, 100);
    EXPECT_EQ(later, "x\xff\xfe\x1f\xff\xfc\x05\xff\xfc\x01");
}

// Answers go out in the order of the requests: while any is owed, a new
// one waits behind it, however much room the output has by then.
TEST(TelnetFilter, ANewAnswerWaitsBehindThoseOwed)
{
    TelnetFilter filter;
    filter.Offer();
    std::string keys, reply;
    filter.Receive("\xff\xfd\x18\xff\xfd\x05", keys, reply, 1);
    EXPECT_EQ(reply, "\xff\xfc\x18");
    ASSERT_TRUE(filter.Owes());

    reply.clear();
    filter.Receive("\xff\xfb\x1f" "k", keys, reply, 100);
    EXPECT_EQ(reply, "") << "the refusal of NAWS went ahead of the refusal of option 5";
    EXPECT_EQ(keys, "k");
    filter.Answer(reply, 100);
    EXPECT_EQ(reply, "\xff\xfc\x05\xff\xfe\x1f");
    EXPECT_FALSE(filter.Owes());
}

// What a client sends on connect, Enter and 0xFF included, cut into two reads
// at every byte and fed a byte at a time: the same keys and answers.
TEST(TelnetFilter, ReadsCutAnywhere)
{
    const std::string stream =
        "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfb\x18"
        "\xff\xfb\x03"
        "a\r\0b\r\nc\xff\xff" "d\xff\xfa\x18\x00x\xff\xffy\xff\xf0\r\xff\xfd\x05"s;
    const Result whole = Feed({stream});
    EXPECT_EQ(whole.keys, "a\rb\rc\xff" "d\r");
    EXPECT_EQ(whole.reply, "\xff\xfe\x1f\xff\xfe\x18\xff\xfd\x03\xff\xfc\x05");

    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Result split = Feed({stream.substr(0, cut), stream.substr(cut)});
        EXPECT_EQ(split.keys, whole.keys) << "cut at " << cut;
        EXPECT_EQ(split.reply, whole.reply) << "cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char c : stream) bytes.emplace_back(1, c);
    Result single = Feed(bytes);
    EXPECT_EQ(single.keys, whole.keys);
    EXPECT_EQ(single.reply, whole.reply);
}

TEST(TelnetFilter, EnterCutBetweenReads)
{
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"CR | NUL", {"a\r", "\0b"s}, "a\rb"},
        {"CR | LF", {"a\r", "\nb"}, "a\rb"},
        {"CR | key", {"a\r", "b"}, "a\rb"},
        {"CR | empty read | LF", {"\r", "", "\n"}, "\r"},
        {"CR | LF | LF", {"\r", "\n", "\n"}, "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Feed(c.reads).keys, c.keys) << c.what;
}

TEST(TelnetFilter, OutboundDoublesIac)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"abc\r\n", "abc\r\n"},
        {"\xff", "\xff\xff"},
        {"a\xff\xff" "b", "a\xff\xff\xff\xff" "b"},
        {"\0\r\n\x1b[0m\xfe\xfb"s, "\0\r\n\x1b[0m\xfe\xfb"s},
    };
    TelnetFilter filter;
    for (const Case& c : cases) {
        std::string out = "x";
        EXPECT_EQ(filter.Encode(Bytes(c.in), c.in.size(), out, SIZE_MAX), c.in.size());
        EXPECT_EQ(out, "x" + c.out);
    }
}

// An output that is flushed at its limit takes bytes up to the one that
// fills it, as a byte at a time would, and always at least one.
TEST(TelnetFilter, OutboundBlockStopsWhereTheBufferFills)
{
    struct Case {
        const char* what;
        std::string before, in;
        size_t limit;
        size_t taken;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"all fit", "x", "abc", 10, 3, "xabc"},
        {"plain, cut", "xy", "abcdef", 5, 3, "xyabc"},
        {"IAC fills it", "x", "a\xff" "b", 4, 2, "xa\xff\xff"},
        {"IAC crosses it", "xyz", "a\xff" "b", 5, 2, "xyza\xff\xff"},
        {"IAC first, one short", "xyz", "\xff" "ab", 4, 1, "xyz\xff\xff"},
        {"already full", "xyzw", "ab", 4, 1, "xyzwa"},
        {"already full, IAC", "xyzw", "\xff" "b", 4, 1, "xyzw\xff\xff"},
        {"empty", "xy", "", 4, 0, "xy"},
    };
    TelnetFilter filter;
    for (const Case& c : cases) {
        std::string out = c.before;
        size_t room = c.limit > c.before.size() ? c.limit - c.before.size() : 0;
        EXPECT_EQ(filter.Encode(Bytes(c.in), c.in.size(), out, room), c.taken) << c.what;
        EXPECT_EQ(out, c.after) << c.what;
    }
}

}  // namespace
