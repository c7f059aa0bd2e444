// Tests of the BIOS keyboard: key decoding, scripted and piped keys, idle polling, raw mode.
#include "platform/bios/keyboard.h"
#include "platform/dos/boot.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "platform/hw/hostloop.h"
#include "platform/hw/keyboard.h"
#include "platform/rtl/runtime.h"

namespace {

using namespace std::string_literals;

// Descriptor 0 as the keyboard's host side finds it for one test: fd put in
// its place (-1: descriptor 0 closed), the keyboard started on it as the
// door starts it, and the test's own descriptor 0 back when the object goes,
// after the test's reset has given the keyboard's back.
class StandardInput {
public:
    explicit StandardInput(int fd) : saved_(dup(0))
    {
        if (fd >= 0) dup2(fd, 0);
        else close(0);
        KeyboardInit();
        // A closed descriptor 0 is no keyboard; the keyboard never looks at
        // it again, and nothing else is to get its number meanwhile.
        if (fd < 0) Restore();
    }
    ~StandardInput() { Restore(); }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

private:
    void Restore()
    {
        if (saved_ < 0) return;
        dup2(saved_, 0);
        close(saved_);
        saved_ = -1;
    }
    int saved_;
};

// An extended key as the BIOS gives it.
std::string Ext(uint8_t scan)
{
    return std::string{'\0', static_cast<char>(scan)};
}

// Feeds each burst byte by byte; a pause (Timeout) follows every burst.
std::string Decode(const std::vector<std::string>& bursts)
{
    KeyDecoder decoder;
    std::string keys;
    uint8_t out[2];
    for (const std::string& burst : bursts) {
        for (char c : burst) {
            int n = decoder.Feed(static_cast<uint8_t>(c), out);
            keys.append(reinterpret_cast<char*>(out), n);
        }
        int n = decoder.Timeout(out);
        keys.append(reinterpret_cast<char*>(out), n);
    }
    return keys;
}

TEST(KeyDecoder, TurnsHostBytesIntoBiosKeys)
{
    struct Case {
        const char* what;
        std::vector<std::string> bursts;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"plain bytes pass", {"aZ 9~\x7f\xe9"}, "aZ 9~\x7f\xe9"},
        {"Ctrl-C and Ctrl-S are keys", {"\x03\x13"}, "\x03\x13"},
        {"Ctrl-@ is 0 then 3", {"\0x"s}, "\0\x03x"s},
        {"VT F1-F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"},
         Ext(ScanF1) + Ext(ScanF2) + Ext(ScanF3) + Ext(ScanF4)},
        {"VT220 F1-F5", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
         Ext(ScanF1) + Ext(ScanF2) + Ext(ScanF3) + Ext(ScanF4) + Ext(ScanF5)},
        {"VT220 F6-F10 after the gap", {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
         Ext(ScanF6) + Ext(ScanF7) + Ext(ScanF8) + Ext(ScanF9) + Ext(ScanF10)},
        {"Linux console F1-F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
         Ext(ScanF1) + Ext(ScanF2) + Ext(ScanF3) + Ext(ScanF4) + Ext(ScanF5)},
        {"CSI cursor keys", {"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F"},
         Ext(ScanUp) + Ext(ScanDown) + Ext(ScanRight) + Ext(ScanLeft) + Ext(ScanHome) + Ext(ScanEnd)},
        {"SS3 cursor keys", {"\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF"},
         Ext(ScanUp) + Ext(ScanDown) + Ext(ScanRight) + Ext(ScanLeft) + Ext(ScanHome) + Ext(ScanEnd)},
        {"editing keys", {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~"},
         Ext(ScanHome) + Ext(ScanIns) + Ext(ScanDel) + Ext(ScanEnd) + Ext(ScanPgUp) +
             Ext(ScanPgDn) + Ext(ScanHome) + Ext(ScanEnd)},
        {"modifiers ignored", {"\x1b[1;5A\x1b[3;2~\x1b[15;3~\x1bO2P"},
         Ext(ScanUp) + Ext(ScanDel) + Ext(ScanF5) + Ext(ScanF1)},
        {"unknown sequences dropped", {"a\x1b[16~\x1b[23~\x1b[Z\x1b[?1;2c\x1b[<0;3;4M\x1bOzb"}, "ab"},
        {"ESC and a letter", {"\x1bx"}, "\x1bx"},
        {"ESC ESC then a key", {"\x1b\x1b[A"}, "\x1b" + Ext(ScanUp)},
        {"lone ESC by timeout", {"\x1b"}, "\x1b"},
        {"pause after ESC breaks the sequence", {"\x1b", "[A"}, "\x1b[A"},
        {"ESC [ alone is two keys", {"\x1b["}, "\x1b["},
        {"cut-off sequence dropped", {"\x1b[1;", "x"}, "x"},
        {"control byte breaks a sequence", {"\x1b[1\rx"}, "\rx"},
        {"sequence over the buffer length", {"\x1b[1;2;3;4;5;6;7;8;9;10;11A"}, Ext(ScanUp)},
        {"CR LF is one Enter", {"a\r\nb"}, "a\rb"},
        {"lone LF is Enter", {"a\nb\n"}, "a\rb\r"},
        {"LF LF and CR CR LF", {"\n\n\r\r\n"}, "\r\r\r\r"},
        {"LF after CR and a key stays", {"\rx\n"}, "\rx\r"},
        {"CR LF split by a pause", {"\r", "\n"}, "\r"},
        {"OSC colour reply ended by BEL", {"a\x1b]11;rgb:0000/0000/0000\ab"}, "ab"},
        {"OSC colour reply ended by ST", {"a\x1b]10;rgb:ffff/ffff/ffff\x1b\\b"}, "ab"},
        {"OSC title reply in UTF-8", {"\x1b]lS\xc3\xa9\x7f\x1b\\x"}, "x"},
        {"DCS status reply", {"\x1bP1$r0m\x1b\\S"}, "S"},
        {"DCS version reply", {"\x1bP>|xterm(367)\x1b\\"}, ""},
        {"APC, PM and SOS strings", {"\x1b_Gi=1;OK\x1b\\\x1b^p\x1b\\\x1bXs\x07"}, ""},
        {"cursor position reply", {"\x1b[12;40R\x1b[1;1R"}, ""},
        {"device attribute replies", {"\x1b[?1;2c\x1b[>0;276;0c\x1b[?62;22c"}, ""},
        {"keys around replies", {"y\x1b[24;80R\x1b]11;rgb:0/0/0\x07\x1b[Bn"}, "y" + Ext(ScanDown) + "n"},
        {"ESC ending a string starts the next sequence", {"\x1b]0;x\x1b[A"}, Ext(ScanUp)},
        {"control byte cuts a string and stays a key", {"\x1b]0;x\ry"}, "\ry"},
        {"ESC ] alone is two keys", {"\x1b]"}, "\x1b]"},
        {"ESC P alone is two keys", {"\x1bP", "q"}, "\x1bPq"},
        {"string cut off by a pause", {"\x1b]0;ti", "x"}, "x"},
        {"Ctrl-@ cuts a string", {"\x1b]0\0"s}, "\0\x03"s},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bursts), c.keys) << c.what;
}

TEST(KeyDecoder, PendingWhileASequenceIsOpen)
{
    KeyDecoder decoder;
    uint8_t out[2];
    EXPECT_EQ(decoder.Feed(27, out), 0);
    EXPECT_TRUE(decoder.Pending());
    EXPECT_EQ(decoder.Feed('[', out), 0);
    EXPECT_EQ(decoder.Feed('2', out), 0);
    EXPECT_TRUE(decoder.Pending());
    ASSERT_EQ(decoder.Feed('~', out), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], ScanIns);
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(decoder.Timeout(out), 0);

    for (char byte : {'\x1b', ']', '1', ';', 'x', '\x1b'}) {
        EXPECT_EQ(decoder.Feed(static_cast<uint8_t>(byte), out), 0);
        EXPECT_TRUE(decoder.Pending()) << "an open string waits like a sequence";
    }
    EXPECT_EQ(decoder.Feed('\\', out), 0);
    EXPECT_FALSE(decoder.Pending());
}

// Reads every key that is there now.
std::string DrainKeys()
{
    std::string keys;
    for (int i = 0; i < 10000 && KeyPressed(); ++i) keys += ReadKey();
    return keys;
}

TEST(Keyboard, ScriptedKeysAndExtendedKeys)
{
    PcResetForTest();
    EXPECT_FALSE(KeyPressed());
    KeyboardScript("a\x1bOPb");
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'a');
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyPressed()) << "the pending scan code counts";
    EXPECT_EQ(ReadKey(), static_cast<char>(ScanF1));
    EXPECT_EQ(ReadKey(), 'b');
    EXPECT_FALSE(KeyPressed()) << "end of script is no more keys";
    EXPECT_FALSE(KeyPressed());

    KeyboardScript("\r\nq\x1b");
    EXPECT_EQ(DrainKeys(), "\rq\x1b") << "a trailing ESC is ESC at the end of input";
    PcResetForTest();
}

// A run of plain keys is taken many bytes at a time; whatever ends it reads
// the same wherever in the run it comes, the queue's wrap included.
TEST(Keyboard, KeysAroundAByteThatEndsAPlainRun)
{
    struct Special {
        std::string bytes, keys;
    };
    const std::vector<Special> specials = {
        {"\n", "\r"},                 // a lone LF is Enter
        {"\r\n", "\r"},              // the LF of CR LF is no key
        {"\r\r\n", "\r\r"},
        {"\0"s, Ext(3)},
        {"\x1bOP", Ext(ScanF1)},
    };
    for (const Special& sp : specials) {
        for (int at : {0, 1, 15, 16, 17, 30, 31, 32, 33, 47, 48}) {
            PcResetForTest();
            std::string before(static_cast<size_t>(at), 'x');
            std::string after(40, 'y');
            KeyboardScript("ab");  // the queue's head moves on
            EXPECT_EQ(DrainKeys(), "ab");
            KeyboardScript(before + sp.bytes + after);
            EXPECT_EQ(DrainKeys(), before + sp.keys + after) << testing::PrintToString(sp.bytes) << " at " << at;
        }
    }
    PcResetForTest();
}

TEST(Keyboard, TerminalRepliesNeverReadAsKeys)
{
    PcResetForTest();
    // A reply longer than one read of the host's bytes.
    KeyboardScript("c\x1b]11;rgb:5353/5353/5353\x1b\\\x1b]2;" + std::string(5000, 'S') + "\a\x1b[30;1Rs");
    EXPECT_EQ(DrainKeys(), "cs");
    PcResetForTest();
}

TEST(Keyboard, PollHookRunsAtEveryPollAndMayAddKeys)
{
    PcResetForTest();
    int polls = 0;
    KeyboardSetPollHook([&] {
        if (++polls == 5) KeyboardScript("\x1b[6~");
    });
    int tries = 0;
    while (!KeyPressed() && tries < 100) ++tries;
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), static_cast<char>(ScanPgDn));

    // ReadKey waits, polling, until a key comes.
    polls = 0;
    KeyboardSetPollHook([&] {
        if (++polls == 3) KeyboardScript("z");
    });
    EXPECT_EQ(ReadKey(), 'z');
    EXPECT_GE(polls, 3);
    PcResetForTest();
}

class KeyboardPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcResetForTest();
        ASSERT_EQ(pipe(fds_), 0);
        input_ = std::make_unique<StandardInput>(fds_[0]);
    }
    void TearDown() override
    {
        PcResetForTest();
        input_.reset();
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void CloseWriter()
    {
        close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2] = {-1, -1};
    std::unique_ptr<StandardInput> input_;
};

TEST_F(KeyboardPipe, SequenceSplitAcrossReads)
{
    Send("\x1b[");
    EXPECT_FALSE(KeyPressed());
    Send("1;2B");
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), static_cast<char>(ScanDown));
    EXPECT_FALSE(KeyPressed());
}

TEST_F(KeyboardPipe, LoneEscAfterItsWait)
{
    PcSetTestClock(true);
    Send("\x1b");
    EXPECT_FALSE(KeyPressed()) << "ESC waits for the rest of a sequence";
    PcAdvanceTestClock(80);
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 27);
    Send("x");
    EXPECT_EQ(ReadKey(), 'x');
}

TEST_F(KeyboardPipe, EndOfInputIsNoMoreKeys)
{
    Send("y\n\x1b");
    CloseWriter();
    EXPECT_EQ(DrainKeys(), "y\r\x1b") << "ESC at the end of input needs no wait";
    EXPECT_FALSE(KeyPressed());
    EXPECT_FALSE(KeyPressed());
}

TEST_F(KeyboardPipe, ManyKeysAcrossReadChunks)
{
    // Keys for several reads of the host's bytes, with a sequence after
    // every 45 keys; one of them straddles byte 4096, a read boundary.
    std::string bytes;
    std::string expected;
    for (int i = 0; i < 7000; ++i) {
        bytes += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
        if (i % 45 == 44) {
            bytes += "\x1b[21~";
            expected += Ext(ScanF10);
        }
    }
    Send(bytes);
    CloseWriter();
    EXPECT_EQ(DrainKeys(), expected);
}

TEST_F(KeyboardPipe, TypeAheadLongerThanOneReadIsTakenWithoutPause)
{
    // The pipe stays open: only a read that filled its buffer says more waits.
    std::string bytes;
    for (int i = 0; i < 700; ++i) bytes += static_cast<char>('a' + i % 26);
    Send(bytes);
    EXPECT_EQ(DrainKeys(), bytes);
}

// On the machine's test clock, a poll that waits lets the clock jump to a
// timer due within its wait; one that only looks leaves the clock alone.
TEST_F(KeyboardPipe, IdlePollingWaitsOnlyWhileNothingHappens)
{
    PcSetTestClock(true);
    int64_t start = PcClockMs();
    static int fired;
    fired = 0;
    HostTimerAt(start + 50, [](void*) { ++fired; }, nullptr);
    HostTimerAt(start + 200, [](void*) { ++fired; }, nullptr);

    // Output noted between polls, as the pager does between listing lines:
    // no poll may wait.
    for (int i = 0; i < 3000; ++i) {
        PcNoteActivity();
        EXPECT_FALSE(KeyPressed());
    }
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(PcClockMs(), start);

    // Nothing happening since the last poll: the poll waits, at most 100 ms.
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(PcClockMs(), start + 50);
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(fired, 1) << "the next timer lies past one idle wait";

    // A key ends the wait at once.
    Send("k");
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(PcClockMs(), start + 50);
    EXPECT_EQ(ReadKey(), 'k');
}

TEST(Keyboard, LoneEscWaitIsATimerOnTheMachineClock)
{
    PcResetForTest();
    PcSetTestClock(true);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    StandardInput input(fds[0]);
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    int polls = 0;
    while (!KeyPressed() && polls < 1000) ++polls;
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 27);
    // A sequence's rest that comes in time makes it a key.
    ASSERT_EQ(write(fds[1], "\x1bO", 2), 2);
    EXPECT_FALSE(KeyPressed());
    PcAdvanceTestClock(20);
    ASSERT_EQ(write(fds[1], "Q", 1), 1);
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), static_cast<char>(ScanF2));
    PcResetForTest();
    close(fds[0]);
    close(fds[1]);
}

TEST(Keyboard, NullDeviceAndClosedDescriptorGiveNoKeys)
{
    PcResetForTest();
    int null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    {
        StandardInput input(null);
        EXPECT_FALSE(KeyPressed());
        EXPECT_FALSE(KeyPressed());
        PcResetForTest();
    }
    close(null);

    {
        StandardInput input(-1);
        EXPECT_FALSE(KeyPressed());
        PcResetForTest();
    }
}

TEST(Keyboard, TerminalRawForTheRunAndRestored)
{
    PcResetForTest();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);

    StandardInput input(slave);
    struct termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
    EXPECT_FALSE(raw.c_oflag & OPOST);

    // Keys that a cooked terminal would turn into a signal, a stop or a LF.
    ASSERT_EQ(write(master, "\x03\x13\r", 3), 3);
    std::string keys;
    // An idle poll waits in the machine's loop for the terminal's bytes.
    for (int i = 0; i < 200 && keys.size() < 3; ++i) {
        if (KeyPressed())
            keys += ReadKey();
    }
    EXPECT_EQ(keys, "\x03\x13\r");

    PcResetForTest();
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    close(slave);
    close(master);
}

}  // namespace
