// A BBS with a remote caller (John Smith, ANSI, 2400 bps on COM1) and what a
// door run for him shows, for the end-to-end tests of the caller's line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbs_files.h"
#include "harness.h"
#include "line.h"

namespace e2e {

inline const std::string kSystem = "Night Owl BBS";
// A clock that stays inside one minute for the whole run.
inline const char* const kToday = "@2026-12-22 10:00:05";
// Two clock minutes a second, so that a prompt gives up within 3 seconds.
inline const char* const kFastClock = "@2026-12-22 10:00:05 x120";
inline const std::string kStatusCodes = "\x1b[s\x1b[u"; // a status line redrawn on a console that is no terminal
inline const std::string kCarrierDropped = "Carrier Dropped!\a\r\n";
inline const std::string kUartLineEnd("\0\r\n", 3);
inline const std::string kFossilLineEnd = "\r\n";
// What a telnet line opens with: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
inline const std::string kTelnetOffer = "\xff\xfb\x01\xff\xfb\x03";

// The two ways the door drives the caller's line, its UART driver and FOSSIL:
// the door's arguments for each and the line end the caller gets.
struct PathCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string LineEnd;
};

// Names the case in test listings.
inline void PrintTo(const PathCase& c, std::ostream* os) { *os << c.Name; }

inline const PathCase kUart = {"Uart", {}, kUartLineEnd};
inline const PathCase kFossil = {"Fossil", {"FOSSIL"}, kFossilLineEnd};

// What the caller's line carries for a text that the local screen shows with
// CR LF line ends.
inline std::string OnTheLine(const std::string& local, const std::string& lineEnd)
{
    std::string out;
    size_t from = 0;
    for (size_t at = local.find("\r\n"); at != std::string::npos; at = local.find("\r\n", from)) {
        out += local.substr(from, at - from) + lineEnd;
        from = at + 2;
    }
    return out + local.substr(from);
}

// Data bytes as a telnet line carries them: each 0xFF doubled.
inline std::string TelnetData(const std::string& bytes)
{
    std::string out;
    for (char c : bytes) {
        out += c;
        if (c == '\xff')
            out += c;
    }
    return out;
}

// The caller answers the question with y and both prompts with c as each
// arrives on the line.
inline DoorResult AnswerEverything(Door& door, LineEnd& caller)
{
    if (caller.WaitFor(kQuestion, &door)) {
        caller.Send("y");
        for (int prompt = 1; prompt <= 2; ++prompt) {
            if (!caller.WaitFor(kPrompt, &door, prompt))
                break;
            caller.Send("c");
        }
    }
    return door.Finish();
}

inline std::string Without(std::string text, const std::string& part)
{
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

// Utilities: its heading and 19 listing lines are the 20 counted lines of the
// first page, so the first forced prompt comes before the Games heading.
inline std::vector<std::string> UtilityRows()
{
    std::vector<std::string> rows = {"OLD.ZIP      12/21/25  Older than a year", "             hidden with it"};
    for (int n = 1; n <= 17; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "UTIL%02d.ZIP   03/%02d/26  Utility number %d", n, n, n);
        rows.push_back(text);
        if (n <= 2)
            rows.push_back("             second line of UTIL0" + std::to_string(n));
    }
    return rows;
}

inline const std::vector<std::string> kGameRows = {
    "CHESS.ZIP    02/14/26  Chess",
    "             with opening book",
    "BLOCKS.ZIP   03/03/91  Falling blocks",
    "DRAGON.ZIP   07/04/26  Dragon quest, \xFF" "FF edition", // 0xFF: the telnet command byte
};

inline void WriteRemoteBbs(const BbsDir& bbs, const std::string& port = "COM1")
{
    Caller c;
    c.Port = port;
    c.Speed = "2400 BAUD,N,8,1";
    bbs.Write("tavrix.cfg", Config("DORINFO1.DEF", "areas.lst", "", kSystem));
    bbs.Write("DORINFO1.DEF", Dorinfo(c));
    bbs.Write("areas.lst", DosLines({"1,10,Utilities,utils", "2,10,Games,games"}));
    bbs.Write("utils/files.BBS", DosLines(UtilityRows()));
    bbs.Write("games/files.BBS", DosLines(kGameRows));
}

// The local screen up to and including the first forced prompt.
inline std::string FirstPage()
{
    std::string out = QuestionBytes(true) + TitleBytes(true, "Utilities");
    for (const std::string& row : UtilityRows())
        if (row.find("OLD.ZIP") == std::string::npos && row.find("hidden") == std::string::npos)
            out += EntryBytes(true, row);
    return out + PromptBytes(true);
}

// The whole run on the local screen: both pages, the banner, the last prompt.
inline std::string WholeRun()
{
    return FirstPage() + TitleBytes(true, "Games") + EntryBytes(true, kGameRows[0]) +
           EntryBytes(true, kGameRows[1]) + EntryBytes(true, kGameRows[3]) + BannerBytes(true, kSystem) +
           PromptBytes(true);
}

inline void ExpectRecord(const std::string& bytes, uint16_t y, uint16_t m, uint16_t d)
{
    ASSERT_EQ(bytes.size(), 67u);
    StoredScan s = DecodeLastScan(bytes);
    EXPECT_EQ(s.Year, y);
    EXPECT_EQ(s.Month, m);
    EXPECT_EQ(s.Day, d);
    EXPECT_EQ(s.Name, "JOHN SMITH");
}

} // namespace e2e
