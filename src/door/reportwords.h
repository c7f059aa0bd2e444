// The words the door's reports share: a date, and the names of DOS's and
// the run-time's errors.
#pragma once

#include <cstdint>
#include <string>

// A date as MM/DD/YYYY, month and day of two digits, the year of four.
std::string DateText(uint16_t Year, uint16_t Month, uint16_t Day);

// The name of a DOS error code ("file not found"); nullptr for a code
// named nowhere here.
const char* DosErrorName(uint16_t Code);

// The name of a run-time error ("short read"); below 100 it is the DOS
// error whose code the run-time reports as its own. nullptr for a code
// named nowhere here.
const char* RuntimeErrorName(int Code);
