// The door's texts and builders for the files a BBS hands it, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace e2e {

inline const std::string kQuestion = "Do you want to scan for new files since last scan?";
inline const std::string kPrompt = "Press (C)ontinue or (S)top?-";
inline const std::string kWaiting = "Waiting to access file 33\r\n";

// What the caller sees when the question is asked.
inline std::string QuestionBytes(bool ansi)
{
    if (ansi)
        return "\x1b[2J\x1b[10;15H\x1b[1m\x1b[36m" + kQuestion + "\x1b[0m\r\n";
    return kQuestion + "\r\n";
}

inline std::string PromptBytes(bool ansi)
{
    return ansi ? "\x1b[0m\x1b[1m\x1b[31m" + kPrompt + "\x1b[0m\r\n" : kPrompt + "\r\n";
}

inline std::string TitleBytes(bool ansi, const std::string& title)
{
    return ansi ? "\x1b[1m\x1b[32m" + title + "\x1b[0m\r\n" : title + "\r\n";
}

// A listing line as shown: two-space indent, inside the colour when ANSI.
inline std::string EntryBytes(bool ansi, const std::string& line)
{
    return ansi ? "\x1b[1m\x1b[36m  " + line + "\x1b[0m\r\n" : "  " + line + "\r\n";
}

// Stands for the free text that follows "Tavrix V 1.2" in the door's title.
inline const std::string kTitleRest = "\x01";

inline std::string BannerBytes(bool ansi, const std::string& systemName)
{
    if (ansi)
        return "\x1b[1m\x1b[31m" + systemName + " \r\n" +
               "\x1b[1m\x1b[32mpresents \x1b[31mTavrix\x1b[32m V 1.2" + kTitleRest + "\x1b[0m\r\n";
    return systemName + " \r\n" + "presents Tavrix V 1.2" + kTitleRest + "\r\n";
}

// Puts the door's own title text in place of kTitleRest, so that the rest of
// the expected bytes can be compared exactly.
inline std::string WithTitleOf(const std::string& expected, const std::string& actual)
{
    size_t mark = expected.find(kTitleRest);
    if (mark == std::string::npos)
        return expected;
    std::string rest;
    size_t at = actual.find(" V 1.2");
    if (at != std::string::npos) {
        for (size_t i = at + 6; i < actual.size(); ++i) {
            char c = actual[i];
            if (c == '\x1b' || c == '\r' || c == '\n' || c == '\0')
                break;
            rest += c;
        }
    }
    return expected.substr(0, mark) + rest + expected.substr(mark + kTitleRest.size());
}

struct Caller {
    std::string First = "John";
    std::string Last = "Smith";
    bool Ansi = true;
    int Security = 100;
    int Minutes = 60;
    std::string Port = "COM0";
    std::string Speed = "0 BAUD,N,8,1";
};

inline std::string Dorinfo(const Caller& c)
{
    return DosLines({"Test BBS", "SYSOP", "ONE", c.Port, c.Speed, "0", c.First, c.Last,
                     "Springfield", c.Ansi ? "1" : "0", std::to_string(c.Security),
                     std::to_string(c.Minutes), "-1"});
}

// A local DOOR.SYS caller; graphics "GR" or "NG".
inline std::string DoorSys(const std::string& name, const std::string& graphics, int security = 100)
{
    return DosLines({"COM0:", "0", "8", "1", "Y", "Y", "N", "Y", "Y", name, "Shelbyville",
                     "555-0142", "555-0143", "SECRET", std::to_string(security), "17", "12/21/26",
                     "3600", "60", graphics, "24", "N", "1", "1", "12/31/27", "42"});
}

inline std::string Config(const std::string& dropFile, const std::string& areaList,
                          const std::string& selection = "", const std::string& systemName = "Test BBS")
{
    return DosLines({dropFile, areaList, selection, systemName});
}

// One tavrix.dat record as the door stores it.
inline std::string LastScanBytes(uint16_t year, uint16_t month, uint16_t day, const std::string& name)
{
    std::string r(67, '\0');
    auto put16 = [&](size_t at, uint16_t v) {
        r[at] = static_cast<char>(v & 0xFF);
        r[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0, year);
    put16(2, month);
    put16(4, day);
    r[6] = static_cast<char>(name.size());
    r.replace(7, name.size(), name);
    return r;
}

struct StoredScan {
    uint16_t Year, Month, Day;
    std::string Name;
};

inline StoredScan DecodeLastScan(std::string_view record)
{
    auto get16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(record[at]) |
                                     static_cast<uint8_t>(record[at + 1]) << 8);
    };
    size_t len = static_cast<uint8_t>(record[6]);
    return {get16(0), get16(2), get16(4), std::string(record.substr(7, len))};
}

} // namespace e2e
