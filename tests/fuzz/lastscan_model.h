// tavrix.dat as the checks see it: 67-byte records of three little-endian
// words, a length byte and 60 name bytes, searched from the first for a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace fuzz {

constexpr size_t RecordBytes = 67;

struct Search {
    enum Kind { Found, Absent, ShortRead } Result;
    size_t Index = 0;     // of the record found
};

// The first record whose name is Name; a piece shorter than a record reached
// before it is a short read.
inline Search SearchRecords(std::string_view File, std::string_view Name)
{
    for (size_t At = 0; At < File.size(); At += RecordBytes) {
        if (File.size() - At < RecordBytes) return {Search::ShortRead, 0};
        if (static_cast<uint8_t>(File[At + 6]) == Name.size() && File.substr(At + 7, Name.size()) == Name)
            return {Search::Found, At / RecordBytes};
    }
    return {Search::Absent, 0};
}

inline uint16_t WordAt(std::string_view File, size_t At)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(File[At]) | (static_cast<uint8_t>(File[At + 1]) << 8));
}

// The record at At holds Name and the date: its significant bytes, the three
// words, the length byte and the name's characters.
inline bool RecordHolds(std::string_view File, size_t At, std::string_view Name, uint16_t Year, uint16_t Month,
                        uint16_t Day)
{
    if (File.size() < At + RecordBytes) return false;
    return WordAt(File, At) == Year && WordAt(File, At + 2) == Month && WordAt(File, At + 4) == Day &&
           static_cast<uint8_t>(File[At + 6]) == Name.size() && File.substr(At + 7, Name.size()) == Name;
}

// The file after a scan saved Name's record with today's date, as it was
// before (Old, with Between appended by another node while the scan ran):
// the found record rewritten in place, or a whole new record after all
// that the file held.
inline void RequireSaved(std::string_view Old, std::string_view Between, const Search& Before, std::string_view Now,
                         std::string_view Name, uint16_t Year, uint16_t Month, uint16_t Day)
{
    std::string Then = std::string(Old) + std::string(Between);
    std::string Detail = "before " + Hex(Then) + "\n  after " + Hex(Now);
    if (Before.Result == Search::Found) {
        size_t At = Before.Index * RecordBytes;
        Require(Now.size() == Then.size(), "the file grew though the record was rewritten in place", Detail);
        Require(Now.substr(0, At) == std::string_view(Then).substr(0, At) &&
                    Now.substr(At + RecordBytes) == std::string_view(Then).substr(At + RecordBytes),
                "bytes of other records changed", Detail);
        Require(RecordHolds(Now, At, Name, Year, Month, Day), "the caller's record not rewritten", Detail);
    } else {
        Require(Now.size() == Then.size() + RecordBytes, "the new record is not one whole record", Detail);
        Require(Now.substr(0, Then.size()) == Then, "bytes the file held changed", Detail);
        Require(RecordHolds(Now, Then.size(), Name, Year, Month, Day), "the new record not at the end", Detail);
    }
}

}  // namespace fuzz
