// The drop-file readers' digit character.
#include "caller/reading.h"

uint8_t DigitValue(char c)
{
    return (c >= '0' && c <= '9') ? static_cast<uint8_t>(c - '0') : 0;
}
