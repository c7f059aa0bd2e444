// The display: host descriptor 1 through a non-blocking description of its own.
#include "platform/hw/display.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hostcall.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/signals.h"

namespace {

// Picks the display's descriptor at first use and keeps it for later writes until the reset; -1
// means none chosen yet.
int Descriptor = -1;

}  // namespace

int DisplayDescriptor()
{
    if (Descriptor >= 0 || !LocalConsolePresent()) return Descriptor;
    Descriptor = STDOUT_FILENO;
    struct stat st;
    // A regular file stays on descriptor 1: a fresh description would start at offset 0 and
    // overwrite earlier output.
    if (fstat(STDOUT_FILENO, &st) == 0 && !S_ISREG(st.st_mode)) {
        int fd = HostOpen("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) Descriptor = fd;
    }
    return Descriptor;
}

int DisplayWrite(const char* bytes, size_t count, size_t& done)
{
    done = 0;
    if (!LocalConsolePresent()) {
        done = count;
        return 0;
    }
    return HostWriteAllOrStop(DisplayDescriptor(), bytes, count, done);
}

void DisplayReset()
{
    // Closes only a descriptor opened here; the fallback, descriptor 1, stays open.
    if (Descriptor > STDERR_FILENO) HostClose(Descriptor);
    Descriptor = -1;
}
