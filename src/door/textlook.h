// What a text file holds that a Linux editor leaves and a DOS reader takes
// otherwise: line ends of LF alone, the UTF-8 byte-order mark.
#pragma once

#include <cstdint>
#include <string_view>

struct TextFileLook {
    bool Read;            // the file could be opened and read through
    bool ByteOrderMark;   // it begins with the UTF-8 byte-order mark
    int32_t Lines;        // its lines as a Linux editor counts them
    int32_t LfOnlyLines;  // lines that end in an LF with no CR before it
    int32_t FirstLfOnly;  // the first of them, counted from 1; 0 when none
};

// Reads the file of that DOS name through once; nothing is changed.
TextFileLook LookAtTextFile(std::string_view Name);
