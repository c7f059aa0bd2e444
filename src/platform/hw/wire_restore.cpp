// A line's descriptors put back as they were found: at its close, or from
// the machine's restore list.
#include "platform/hw/wire_restore.h"

#include <csignal>
#include <fcntl.h>

#include "platform/hw/pc.h"
#include "platform/hw/signals.h"

namespace {

// Every signal held off while the list of kept lines changes, so that a
// restore run from a signal handler sees it whole, and a line is put back
// exactly once: by its own close or by the restore, never by both.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// The lines kept and not put back yet.
LineRestore* Kept = nullptr;

}  // namespace

void LineRestore::Keep(int fd, const struct termios* mode)
{
    for (int i = 0; i < count_; ++i) {
        if (found_[i].fd == fd) return;
    }
    if (count_ == 2) return;
    HostAddRestore(RestoreAll);
    SignalsHeld held;
    Found& found = found_[count_];
    found.fd = fd;
    // The flags belong to the open file, which a BBS that handed the
    // descriptor over shares, and a terminal's settings to the device.
    found.flags = fcntl(fd, F_GETFL);
    if (mode) {
        found.mode = *mode;
        found.hasMode = true;
    }
    ++count_;
    if (linked_) return;
    next_ = Kept;
    Kept = this;
    linked_ = true;
}

int LineRestore::FoundFlags(int fd) const
{
    for (int i = 0; i < count_; ++i) {
        if (found_[i].fd == fd) return found_[i].flags;
    }
    return -1;
}

// The second descriptor first, so that a pair sharing one open file ends
// with the flags the first had when it was found.
void LineRestore::PutBack(const Found* found, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        if (found[i].hasMode) tcsetattr(found[i].fd, TCSANOW, &found[i].mode);
        if (found[i].flags >= 0) fcntl(found[i].fd, F_SETFL, found[i].flags);
    }
}

void LineRestore::RestoreAll()
{
    LineRestore* line = Kept;
    Kept = nullptr;
    while (line) {
        PutBack(line->found_, line->count_);
        LineRestore* next = line->next_;
        line->linked_ = false;
        line->next_ = nullptr;
        line = next;
    }
}

void LineRestore::PutBack()
{
    SignalsHeld held;
    if (!linked_) return;
    PutBack(found_, count_);
    for (LineRestore** at = &Kept; *at; at = &(*at)->next_) {
        if (*at == this) {
            *at = next_;
            break;
        }
    }
    linked_ = false;
    next_ = nullptr;
}
