// A line's host descriptors as the door found them, put back however the
// door ends.
//
// A wire changes what it takes over: the open file's flags (O_NONBLOCK,
// shared with a BBS that handed the descriptor over) and a terminal's
// settings (raw mode). What was found is put back when the line closes, and
// from the machine's restore list on every other way out, a crash or a
// signal's default action included; each line exactly once.
#pragma once

#include <termios.h>

class LineRestore {
public:
    LineRestore() = default;
    ~LineRestore() { PutBack(); }
    LineRestore(const LineRestore&) = delete;
    LineRestore& operator=(const LineRestore&) = delete;

    // Keeps fd's flags and, for a terminal, its settings as found, before
    // the wire changes either. The first call for a descriptor counts; a
    // line keeps two at most.
    void Keep(int fd, const struct termios* mode);
    // The flags fd had when it was kept; -1 when it was not, or when the
    // host would not tell.
    int FoundFlags(int fd) const;
    // Puts back what was kept, now; from then on no restore touches it.
    void PutBack();

private:
    struct Found {
        int fd = -1;
        int flags = -1;
        bool hasMode = false;
        struct termios mode {};
    };
    static void PutBack(const Found* found, int count);
    // Every line still kept put back, from any way out (a host restore:
    // async-signal-safe).
    static void RestoreAll();

    // Both change only while signals are held, so that a restore run from
    // a signal handler sees the list of kept lines whole.
    Found found_[2];
    int count_ = 0;
    bool linked_ = false;
    LineRestore* next_ = nullptr;
};
