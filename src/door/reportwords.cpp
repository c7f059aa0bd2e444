// The words the door's reports share.
#include "door/reportwords.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"

// Turns dates and numeric error codes into the text that reports print, where an unknown code
// gives nullptr that the caller must check before building a string from it.
std::string DateText(uint16_t Year, uint16_t Month, uint16_t Day)
{
    // Three 16-bit values of at most five digits, two slashes and the terminator need 18 bytes.
    char Text[24];
    std::snprintf(Text, sizeof Text, "%02u/%02u/%04u", Month, Day, Year);
    return Text;
}

const char* DosErrorName(uint16_t Code)
{
    switch (Code) {
    case DosFileNotFound: return "file not found";
    case DosPathNotFound: return "path not found";
    case DosTooManyFiles: return "too many open files";
    case DosAccessDenied: return "access denied";
    case DosInvalidHandle: return "invalid handle";
    default: return nullptr;
    }
}

const char* RuntimeErrorName(int Code)
{
    switch (Code) {
    case ErrDiskRead: return "short read";
    case ErrDiskWrite: return "disk write error";
    case ErrFileNotOpen: return "file not open";
    case ErrNotOpenForInput: return "file not open for input";
    case ErrInvalidNumber: return "invalid numeric format";
    case ErrRangeCheck: return "range check";
    // The upper bound also protects the cast: 65538 would otherwise wrap to 2.
    default: return Code > 0 && Code < 100 ? DosErrorName(static_cast<uint16_t>(Code)) : nullptr;
    }
}
