// Number-to-text conversion for the length-prefixed strings.
#include "platform/rtl/shortstr.h"

#include <cstdio>

ShortString<20> IntStr(long long value)
{
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%lld", value);
    return ShortString<20>(std::string_view(buf, static_cast<size_t>(n)));
}
