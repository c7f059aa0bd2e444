// The local console's presence, from TAVRIX_CONSOLE.
#include "platform/hw/localconsole.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Present = true;

}  // namespace

bool LocalConsolePresent() { return Present; }

void LocalConsolePowerOn()
{
    const char* value = std::getenv("TAVRIX_CONSOLE");
    // The match is exact and case-sensitive: unset, empty or "None" all leave Present true.
    Present = !value || std::strcmp(value, "none") != 0;
    // An empty value is treated like an unset one, so it prints nothing.
    if (value && *value && Present)
        std::fprintf(stderr, "tavrix: TAVRIX_CONSOLE: \"%s\" ignored (none is the only setting)\n", value);
}
