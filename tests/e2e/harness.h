// End-to-end harness: a scratch BBS directory per test and the real door
// binary run in it with chosen arguments, environment, console and clock.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// A temporary BBS directory, removed with everything in it at the end.
class BbsDir {
public:
    BbsDir();
    ~BbsDir();
    BbsDir(const BbsDir&) = delete;
    BbsDir& operator=(const BbsDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string Path(std::string_view relative) const;
    // Writes exactly these bytes, creating the parent directories.
    void Write(std::string_view relative, std::string_view bytes) const;
    std::string Read(std::string_view relative) const;
    bool Exists(std::string_view relative) const;
    // Size in bytes, -1 when the file does not exist.
    long long Size(std::string_view relative) const;
    // Copies a directory tree (for the shipped examples) into this one.
    void CopyTree(const std::string& from) const;

private:
    std::string path_;
};

// A program the tests run, as the build found it (an empty path when it was
// missing), and the Debian package that brings it.
struct Tool {
    const char* Path;
    const char* Name;
    const char* Package;
};
inline constexpr Tool kTelnet{TAVRIX_TELNET, "telnet", "telnet"};
inline constexpr Tool kSocat{TAVRIX_SOCAT, "socat", "socat"};
inline constexpr Tool kSetpriv{TAVRIX_SETPRIV, "setpriv", "util-linux"};

// Empty when the tool is there; otherwise the reason a test that needs it
// is skipped for, naming the package.
std::string Missing(const Tool& tool);

// Joins lines, each followed by CR LF, as DOS text files are written.
std::string DosLines(const std::vector<std::string>& lines);

enum class Console {
    Pipe,     // stdin is a pipe the test writes to; stdout a pipe
    DevNull,  // stdin is /dev/null; stdout a pipe
    Pty,      // stdin and stdout are the slave side of a pseudo-terminal
};

struct DoorSetup {
    std::vector<std::string> Args;
    std::string Cwd;
    // Added to (or replacing) the inherited environment. PATH defaults to
    // the system directories so that no stray tavrix.cfg is found.
    std::vector<std::pair<std::string, std::string>> Env;
    Console Input = Console::Pipe;
    // When not empty: libfaketime is preloaded into the door itself, with
    // FAKETIME set to this (no wrapper process between the test and it).
    std::string FakeTime;
    // Descriptors the door inherits under the same numbers (for a
    // TAVRIX_COMn=fd:N wire); the test's own copies stay open.
    std::vector<int> Inherit;
    // Hard limit from the start; the process group is killed after it.
    double TimeoutSeconds = 15;
    // A program that runs the door for the test (for example setpriv with
    // its options): its arguments, the first one an absolute path; the door
    // binary and Args follow them. It must exec the door in its own process.
    std::vector<std::string> Wrapper;
    // Run in place of the door binary, with Args (an absolute path): a
    // script that a BBS starts and that execs the door itself.
    std::string Program;
};

struct DoorResult {
    std::string Out;   // every byte the door wrote to standard output
    std::string Err;   // standard error (sanitizer reports)
    int ExitCode = -1; // -1 when it did not exit normally
    int Signal = 0;    // the signal that ended it, if any
    bool TimedOut = false;
    double Seconds = 0; // wall time from start to end
};

// One running door process.
class Door {
public:
    explicit Door(const DoorSetup& setup);
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    pid_t Pid() const { return pid_; }
    // Sends key bytes to the console.
    void Send(std::string_view bytes);
    // Closes the pipe the door reads keys from (end of keys).
    void CloseInput();
    // Waits until the output holds `text` at least `count` times; false on
    // the hard time limit or when the door ended first.
    bool WaitForOutput(std::string_view text, int count = 1);
    // The same for standard error.
    bool WaitForError(std::string_view text);
    // Waits until the door sleeps in poll(): it waits for a key, for room on
    // its line or for a time-out, and gets no further by itself. (Read from
    // /proc; false on the hard time limit or when the door ended.)
    bool WaitUntilAsleep();
    // Output seen so far.
    const std::string& Output() const { return out_; }
    const std::string& ErrorOutput() const { return result_.Err; }
    // Takes what the door wrote, waiting at most timeoutMs, and notices its
    // end; for loops that wait on something else as well.
    void Poll(int timeoutMs);
    bool Ended() const { return ended_; }
    void Kill(int signal);
    // Waits for the end (at most until the hard limit, then kills).
    DoorResult Finish();
    // The terminal settings of the pty's slave side, as the door would see
    // them (only with Console::Pty).
    termios PtySettings() const;
    // The path of the pty's slave side (only with Console::Pty), for a test
    // that opens the door's terminal beside it.
    std::string PtyPath() const;
    // The pty's master side is closed, as a BBS that hangs up closes it: the
    // door's terminal is hung up, and nothing more is read from it (only
    // with Console::Pty).
    void HangUpTerminal();
    // The same, taken before the door started.
    const termios& PtySettingsAtStart() const { return ptyStart_; }
    // Waits, reading nothing from the console, until the door sleeps with
    // its console output standing still: a console that takes nothing more
    // holds it up (false on the hard time limit or when the door ended).
    bool WaitUntilConsoleHoldsItUp();
    // Waits at most `seconds` for the end without reading the console.
    bool WaitForEndUnread(double seconds);
    // The door's peak resident memory so far in KiB (VmHWM), -1 when it is
    // not there to ask.
    long PeakMemoryKb() const;

private:
    void Pump(int timeoutMs);
    bool Reap(bool block);
    bool PastDeadline() const;

    pid_t pid_ = -1;
    int inFd_ = -1;      // write end of stdin pipe, or the pty master
    int outFd_ = -1;     // read end of stdout pipe, or the pty master
    int errFd_ = -1;
    int ptySlave_ = -1;
    termios ptyStart_{};
    bool pty_ = false;
    bool ended_ = false;
    DoorResult result_;
    std::string out_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point deadline_;
};

// Two terminal settings alike in their four flag words and both speeds; the
// control characters are left out.
bool SameFlagsAndSpeeds(const termios& a, const termios& b);

// Runs the door to its end with the given key bytes and (for Pipe) then
// closes its input.
DoorResult RunDoor(const DoorSetup& setup, std::string_view keys = {});

// Counts non-overlapping occurrences.
int CountOf(std::string_view haystack, std::string_view needle);

// Shows control bytes readably in failure messages.
std::string Visible(std::string_view bytes);

// Wall time from a moment taken on the steady clock.
double SecondsSince(std::chrono::steady_clock::time_point from);

// A process that holds an exclusive open-file-description lock on the whole
// file, as another node of the BBS would, for the given time.
class LockHolder {
public:
    LockHolder(const std::string& path, double seconds);
    ~LockHolder();
    // Waits until the helper has ended on its own (or kills it).
    void Join();
    bool Locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

// A tmpfs of a fixed size mounted on a directory, in a mount namespace of
// the test process's own (so nothing of it is seen outside, and doors that
// the test starts see it). Unmounted again at the end.
class SmallDisk {
public:
    SmallDisk(const std::string& dir, long bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when the host does not let the test mount (not root, no
    // namespaces); Why() tells what failed.
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    // Writes a file that takes every free block; true when the disk is full.
    bool Fill(const std::string& relative) const;

private:
    std::string dir_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace e2e
