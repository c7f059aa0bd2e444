// The PC scan codes of the extended keys: what the keyboard gives for a key
// that has no character, and the BIOS hands on after a 0 byte.
#pragma once

#include <cstdint>

// PC scan codes of the extended keys the keyboard's decoder knows.
enum ScanCode : uint8_t {
    ScanF1 = 59, ScanF2 = 60, ScanF3 = 61, ScanF4 = 62, ScanF5 = 63,
    ScanF6 = 64, ScanF7 = 65, ScanF8 = 66, ScanF9 = 67, ScanF10 = 68,
    ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77,
    ScanEnd = 79, ScanDown = 80, ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
};
