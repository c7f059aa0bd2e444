// The sysop's last-scan tool: tavrix --scans [NAME MM/DD/YYYY].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// When the command line's first word is exactly "--scans". With no other
// word: each record of tavrix.dat in the current directory as its date
// (MM/DD/YYYY) and its caller's name, then how many there are. With a
// caller's name and a date: that caller's date is set, the name upper-cased
// (a to z) and cut to 40 characters as the door stores it, a caller not in
// the file appended as a scan appends one (the file created when there is
// none). The file is read and written as a scan does, in whole 67-byte
// records, in place, never cut; a file whose length is no whole number of
// records is refused with the fix. Output is Linux text, names quoted and
// visible. Ends the program: exit code 0 when done, 1 when the file is
// refused or an operation on it fails, 2 for words that do not fit.
// Otherwise nothing happens.
void AnswerScans();
// How the tool is called, as the usage and a mistake's usage line show it.
constexpr const char* ScansUsage = "tavrix --scans [NAME MM/DD/YYYY]";

// A date as --scans takes it: MM/DD/YYYY, month and day of one or two
// digits, the year in full (four or five digits, at most 65535: what the
// record's 16-bit field holds), a day that the month has in that year.
// Returns "" with the date set, or what is wrong with the text.
std::string ReadScanDate(std::string_view Text, uint16_t& Year, uint16_t& Month, uint16_t& Day);
