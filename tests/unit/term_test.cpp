// Output routing, screen codes and key input of the door's terminal I/O.
#include <cstring>
#include <functional>

#include "platform/hw/keyboard.h"
#include "term/input.h"
#include "term_testing.h"

namespace {

using TermOutput = DoorIoTest;

// Drives the door's send and key routines against both ends of its I/O: standard output captured
// in out, and a scripted FOSSIL driver that keeps sent bytes in fossil.sent. The send calls take
// three switches first (FOSSIL, local mode, show locally), and the tests then compare the two
// ends. For input, KeyWaiting must run before GetKey, since it sets the localKey that tells GetKey
// which side to read. A halt arrives as a ProgramHalted exception because the fixture traps it.
TEST_F(TermOutput, RoutesEachSwitchCombination)
{
    const std::string carrier = "Carrier Dropped!\a\r\n";
    struct Case {
        bool useFossil, localMode, showLocal, line;
        const char* text;
        std::string local;      // standard output
        std::string fossil;     // bytes handed to FOSSIL function 1
        bool halts;             // the closed UART ends the door
    };
    // Local mode shows the text even with showLocal off and sends the caller nothing. In remote
    // mode with the UART closed, the carrier message prints whatever showLocal says and the door
    // halts, but an empty text without a line end has nothing to send and passes.
    const std::vector<Case> cases = {
        {false, true, true, false, "abc", "abc", "", false},
        {true, true, true, true, "abc", "abc\r\n", "", false},
        {false, true, false, true, "abc", "abc\r\n", "", false},
        {true, false, true, true, "abc", "abc\r\n", "abc\r\n", false},
        {true, false, true, false, "abc", "abc", "abc", false},
        {true, false, false, false, "abc", "", "abc", false},
        {true, false, false, true, "abc", "", "abc\r\n", false},
        {true, false, true, true, "", "\r\n", "\r\n", false},
        {true, false, true, false, "", "", "", false},
        {false, false, true, true, "abc", "abc\r\n" + carrier, "", true},
        {false, false, false, false, "abc", carrier, "", true},
        {false, false, true, true, "", "\r\n" + carrier, "", true},
        {false, false, true, false, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fossil " << c.useFossil << " local " << c.localMode << " show "
                                        << c.showLocal << " line " << c.line << " text '" << c.text << "'");
        // A line goes the same way whether it comes as a string or in place.
        for (bool inPlace : {false, true}) {
            if (inPlace && !c.line)
                continue;
            SCOPED_TRACE(inPlace ? "in place" : "string");
            out.clear();
            fossil.sent.clear();
            fossil.calls.clear();
            bool halted = false;
            // std::string::copy writes no NUL, so the length is passed separately; the two bytes
            // beyond the text are room for the CR LF.
            char held[3 + 2];
            std::string(c.text).copy(held, 3);
            try {
                if (inPlace)
                    SendLineInPlace(c.useFossil, c.localMode, c.showLocal, held, static_cast<int>(strlen(c.text)));
                else if (c.line)
                    SendLine(c.useFossil, c.localMode, c.showLocal, c.text);
                else
                    SendText(c.useFossil, c.localMode, c.showLocal, c.text);
            } catch (const ProgramHalted& h) {
                halted = true;
                EXPECT_EQ(h.code, 0);
            }
            EXPECT_EQ(halted, c.halts);
            EXPECT_EQ(out, c.local);
            EXPECT_EQ(fossil.sent, c.fossil);
            // Handle records the registers before it answers, so AH here is the function asked
            // for: sending makes no status call.
            for (const Registers& r : fossil.calls)
                EXPECT_EQ(r.ah(), 1);
        }
    }
}

TEST_F(TermOutput, FullLengthTextPassesWholeOnBothSides)
{
    // 255 bytes is the most a Str255 holds; the CR, LF and Ctrl-Z among them must come out as
    // plain data.
    std::string text;
    for (int i = 0; i < 255; ++i)
        text += static_cast<char>(1 + i);   // every byte but NUL, control bytes included
    SendLine(true, false, true, Str255(text));
    EXPECT_EQ(out, text + "\r\n");
    EXPECT_EQ(fossil.sent, text + "\r\n");

    out.clear();
    fossil.sent.clear();
    char held[255 + 2];
    text.copy(held, 255);
    SendLineInPlace(true, false, true, held, 255);
    EXPECT_EQ(out, text + "\r\n");
    EXPECT_EQ(fossil.sent, text + "\r\n");
}

TEST_F(TermOutput, ScreenCodes)
{
    struct Case {
        std::function<void()> send;
        std::string bytes;
    };
    // Row comes before column, and the numbers are written as given: negative values and both
    // 16-bit limits go out without clamping.
    const std::vector<Case> cases = {
        {[] { AnsiSaveCursor(false, true, true); }, "\x1b[s"},
        {[] { AnsiRestoreCursor(false, true, true); }, "\x1b[u"},
        {[] { AnsiClearScreen(false, true, true); }, "\x1b[2J"},
        {[] { AnsiGotoXY(false, true, true, 10, 15); }, "\x1b[10;15H"},
        {[] { AnsiGotoXY(false, true, true, 1, 80); }, "\x1b[1;80H"},
        {[] { AnsiGotoXY(false, true, true, -3, 0); }, "\x1b[-3;0H"},
        {[] { AnsiGotoXY(false, true, true, 32767, -32768); }, "\x1b[32767;-32768H"},
    };
    for (const Case& c : cases) {
        out.clear();
        c.send();
        EXPECT_EQ(out, c.bytes);
    }
    // The caller gets the same code, unconditionally.
    out.clear();
    AnsiGotoXY(true, false, false, 10, 15);
    EXPECT_EQ(out, "");
    // fossil.sent was not cleared before this, so the exact match also shows that the local-mode
    // cases above sent the driver nothing.
    EXPECT_EQ(fossil.sent, "\x1b[10;15H");
}

using TermInput = DoorIoTest;

TEST_F(TermInput, LocalKeyComesBeforeTheCallersByte)
{
    RemoteOnFossil();
    KeyboardScript("a");
    // Minute 0 is due at once on the test clock, so both keys are already waiting at the first
    // KeyWaiting.
    fossil.incoming = {{0, 'b'}};
    bool localKey = false;
    ASSERT_TRUE(KeyWaiting(UseFossil, localKey));
    EXPECT_TRUE(localKey);
    EXPECT_EQ(GetKey(UseFossil, localKey), 'a');
    ASSERT_TRUE(KeyWaiting(UseFossil, localKey));
    EXPECT_FALSE(localKey);
    EXPECT_EQ(GetKey(UseFossil, localKey), 'b');
    EXPECT_FALSE(KeyWaiting(UseFossil, localKey));
    EXPECT_EQ(out, "");
    EXPECT_EQ(fossil.sent, "");
}

TEST_F(TermInput, ExtendedKeysComeBackAsScanCodes)
{
    struct Case {
        const char* hostBytes;
        bool useFossil;
        char key;
        bool dtrDropped;
    };
    // The key is the scan code taken as a character: Down is 0x50, hence 'P', and F2 is 0x3C,
    // hence '<'. The result alone cannot be told from a typed 'P'.
    const std::vector<Case> cases = {
        {"\x1b[B", false, 'P', false},     // Down
        {"\x1b[3~", false, 'S', false},    // Del
        {"\x1bOR", false, '=', false},     // F3
        {"\x1bOQ", false, '<', false},     // F2, closed UART: nothing to drop
        {"\x1bOQ", true, '<', true},       // F2 through the FOSSIL driver
        {"q", true, 'q', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostBytes);
        fossil.calls.clear();
        KeyboardScript(c.hostBytes);
        bool localKey = false;
        ASSERT_TRUE(KeyWaiting(c.useFossil, localKey));
        ASSERT_TRUE(localKey);
        EXPECT_EQ(GetKey(c.useFossil, localKey), c.key);
        bool dropped = false;
        // Other driver calls on the way do not matter here; function 6 with AL 0 is the one that
        // lowers DTR.
        for (const Registers& r : fossil.calls) {
            if (r.ah() == 6) {
                dropped = true;
                EXPECT_EQ(r.al(), 0);
            }
        }
        EXPECT_EQ(dropped, c.dtrDropped);
        EXPECT_EQ(out, "");
    }
}

TEST_F(TermInput, F1EndsTheDoorWithExitCodeZero)
{
    KeyboardScript("\x1bOP");
    bool localKey = false;
    ASSERT_TRUE(KeyWaiting(false, localKey));
    try {
        GetKey(false, localKey);
        ADD_FAILURE() << "F1 did not end the door";
    } catch (const ProgramHalted& h) {
        EXPECT_EQ(h.code, 0);
    }
    EXPECT_EQ(out, "");
}

TEST_F(TermInput, GetKeyGivesTheCallersNul)
{
    RemoteOnFossil();
    // The fake driver also answers 0 when nothing waits, so KeyWaiting is what tells a real NUL
    // from no byte. The 'x' would come back if GetKey skipped zeros.
    fossil.incoming = {{0, '\0'}, {0, 'x'}};
    bool localKey = false;
    ASSERT_TRUE(KeyWaiting(UseFossil, localKey));
    EXPECT_EQ(GetKey(UseFossil, localKey), '\0');
}

TEST_F(TermInput, ClosedUartSideHasNoKeys)
{
    // Starts true so that the check below proves KeyWaiting clears it even when it finds no key.
    bool localKey = true;
    EXPECT_FALSE(KeyWaiting(false, localKey));
    EXPECT_FALSE(localKey);
    EXPECT_TRUE(fossil.calls.empty());
}

}  // namespace
