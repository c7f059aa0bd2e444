// The reading rule the drop-file readers share beyond the run-time's text
// fields and number lines: the digit character.
#pragma once

#include <cstdint>

// '0' to '9' give their value, anything else 0.
uint8_t DigitValue(char c);
