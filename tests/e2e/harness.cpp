// End-to-end harness: scratch BBS directories, the door as a child process
// on pipes or a pseudo-terminal, optional fake clock, hard time limits.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/tempdir.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Turns errno into the exception's text, so call it right after the failed system call, before
// another call can overwrite errno.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Setting the descriptor to -1 makes a second call harmless and marks it closed for the fd >= 0
// tests elsewhere.
void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there without waiting; false once the writer side is gone.
bool Drain(int fd, std::string& into)
{
    char buf[4096];
    for (;;) {
        // The descriptor has to be non-blocking: an empty pipe then gives EAGAIN and a return of
        // true, where a blocking one would hang the test here.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        return false; // end of file, or EIO from a pty whose slave is gone
    }
}

// The scratch directories alive now: a test skipped by ending the process
// leaves no destructor to remove them.
std::vector<std::string>& LiveDirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

// libfaketime itself, as the build found it, not the faketime program: that
// one stays in between as the door's parent, holding copies of every
// descriptor the door inherits, so a wire handed to the door would not end
// with it. Without it the test is skipped: ctest takes the exit code as such.
std::string FaketimeLibrary()
{
    const std::string library = TAVRIX_FAKETIME_LIBRARY;
    if (!library.empty() && access(library.c_str(), R_OK) == 0)
        return library;
    std::printf("[  SKIPPED ] libfaketime.so.1 not found (Debian package faketime)\n");
    std::fflush(stdout);
    std::error_code ec;
    for (const auto& dir : LiveDirs())
        fs::remove_all(dir, ec);
    std::exit(TAVRIX_SKIP_CODE);
}

// The inherited environment without the host wiring variables, with a plain
// PATH and a fixed time zone, then the test's own settings.
std::vector<std::string> ChildEnvironment(const DoorSetup& setup)
{
    std::vector<std::pair<std::string, std::string>> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        // A host's own FAKETIME is dropped too, so the door runs on the real clock unless the test
        // sets FakeTime.
        std::string name = entry.substr(0, eq);
        if (name == "PATH" || name == "TZ" || name == "FAKETIME" || name.rfind("TAVRIX_", 0) == 0)
            continue;
        vars.emplace_back(name, entry.substr(eq + 1));
    }
    vars.emplace_back("PATH", "/usr/bin:/bin");
    vars.emplace_back("TZ", "UTC");
    if (!setup.FakeTime.empty()) {
        auto preload = std::find_if(vars.begin(), vars.end(),
                                    [](const auto& v) { return v.first == "LD_PRELOAD"; });
        // May end the whole process with the skip code instead of returning.
        std::string library = FaketimeLibrary();
        if (preload == vars.end())
            vars.emplace_back("LD_PRELOAD", library);
        else
            preload->second = library + ":" + preload->second;
        vars.emplace_back("FAKETIME", setup.FakeTime);
        // faketime's library is preloaded ahead of a sanitizer runtime, which
        // ASan refuses unless told not to check; elsewhere this is ignored.
        auto asan = std::find_if(vars.begin(), vars.end(),
                                 [](const auto& v) { return v.first == "ASAN_OPTIONS"; });
        if (asan == vars.end())
            vars.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
        else if (asan->second.find("verify_asan_link_order") == std::string::npos)
            asan->second += ":verify_asan_link_order=0";
    }
    // Applied last, so a test's setting replaces whatever was built above, including PATH, TZ or
    // LD_PRELOAD. An empty value leaves the variable set but empty, not removed.
    for (const auto& [name, value] : setup.Env) {
        std::erase_if(vars, [&](const auto& v) { return v.first == name; });
        vars.emplace_back(name, value);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars)
        out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged until execve. The closing null is the end marker that execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

BbsDir::BbsDir()
{
    std::string tmpl = testsupport::TempDirTemplate("tavrix-e2e.");
    // mkdtemp overwrites the template in place with the name it created, which is why tmpl is the
    // finished path afterwards.
    if (!mkdtemp(tmpl.data()))
        Fail("mkdtemp " + tmpl);
    path_ = tmpl;
    LiveDirs().push_back(path_);
}

// Removal errors go into ec and are dropped, because an exception must not leave a destructor.
BbsDir::~BbsDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
    std::erase(LiveDirs(), path_);
}

std::string BbsDir::Path(std::string_view relative) const
{
    return path_ + "/" + std::string(relative);
}

void BbsDir::Write(std::string_view relative, std::string_view bytes) const
{
    // Missing parent directories are created, so a test can write a nested path into an empty
    // directory. An existing file is replaced, not appended to.
    fs::path p = Path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        Fail("write " + p.string());
}

// A file that cannot be opened reads as an empty string, just like an empty file; Exists or Size
// tells the two apart.
std::string BbsDir::Read(std::string_view relative) const
{
    std::ifstream f(Path(relative), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool BbsDir::Exists(std::string_view relative) const
{
    return fs::exists(Path(relative));
}

// Returns -1 when stat fails, so 0 means a file that exists and is empty.
long long BbsDir::Size(std::string_view relative) const
{
    struct stat st;
    if (stat(Path(relative).c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

// Copies the contents of from into the scratch directory itself. Files of the same name are
// overwritten, and others already there stay.
void BbsDir::CopyTree(const std::string& from) const
{
    fs::copy(from, path_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// An empty result means the tool can be run. An empty Path counts as not found, without asking the
// file system.
std::string Missing(const Tool& tool)
{
    if (*tool.Path && access(tool.Path, X_OK) == 0)
        return "";
    return std::string(tool.Name) + " not found (Debian package " + tool.Package + ")";
}

std::string DosLines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

// Builds all strings before the fork, then connects the child's three standard descriptors and
// starts it. Output is not read here: that happens when one of the waiting methods or Finish runs.
// A setup step that fails in the parent throws, while a failure in the child shows up as exit code
// 126 or 127.
Door::Door(const DoorSetup& setup)
{
    // The wrapper's words come first, so with a wrapper the door becomes its argument. execve does
    // not search PATH, so the first word must be a path to the program.
    std::vector<std::string> argv = setup.Wrapper;
    argv.push_back(setup.Program.empty() ? std::string(TAVRIX_BINARY) : setup.Program);
    argv.insert(argv.end(), setup.Args.begin(), setup.Args.end());
    std::vector<std::string> env = ChildEnvironment(setup);
    std::vector<char*> argvP = Pointers(argv);
    std::vector<char*> envP = Pointers(env);

    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    int master = -1;
    // Close-on-exec keeps the harness's own pipe ends out of the door. The copies that dup2 makes
    // on 0, 1 and 2 do not carry the flag and so survive execve.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        Fail("pipe");
    int childIn = -1;
    switch (setup.Input) {
    case Console::Pipe:
        if (pipe2(inPipe, O_CLOEXEC) != 0)
            Fail("pipe");
        childIn = inPipe[0];
        inFd_ = inPipe[1];
        break;
    case Console::DevNull:
        childIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
        break;
    case Console::Pty:
        if (openpty(&master, &ptySlave_, nullptr, nullptr, nullptr) != 0)
            Fail("openpty");
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(ptySlave_, F_SETFD, FD_CLOEXEC);
        // Taken before the fork, so these are the terminal's settings before the door could change
        // them.
        tcgetattr(ptySlave_, &ptyStart_);
        childIn = ptySlave_;
        // One master descriptor serves both directions. inFd_ and outFd_ are then the same number,
        // which the destructor and HangUpTerminal have to allow for.
        inFd_ = master;
        pty_ = true;
        break;
    }
    // A write to a door that has already ended must fail, not kill the test.
    signal(SIGPIPE, SIG_IGN);

    // Read before the fork, so the reported Seconds include starting the program. A TimeoutSeconds
    // of 2.5 puts the deadline 2500 ms after this moment.
    start_ = std::chrono::steady_clock::now();
    deadline_ = start_ + std::chrono::milliseconds(static_cast<long>(setup.TimeoutSeconds * 1000));
    pid_ = fork();
    if (pid_ < 0)
        Fail("fork");
    if (pid_ == 0) {
        // Makes the child leader of a new session and process group. The group lets kill(-pid_)
        // reach the door's own children too, and TIOCSCTTY below works only for a session leader
        // without a terminal.
        setsid();
        if (pty_)
            ioctl(ptySlave_, TIOCSCTTY, 0);
        dup2(childIn, 0);
        dup2(pty_ ? ptySlave_ : outPipe[1], 1);
        // Standard error stays on its own pipe even with a pseudo-terminal, so messages can be
        // told from screen output.
        dup2(errPipe[1], 2);
        // Descriptor flags belong to one process, so clearing them here lets the door inherit
        // these while the parent's copies keep their close-on-exec flag.
        for (int fd : setup.Inherit)
            fcntl(fd, F_SETFD, 0);
        // An ignored signal stays ignored across execve, so the default has to be put back or the
        // door would start with the parent's setting.
        signal(SIGPIPE, SIG_DFL);
        if (!setup.Cwd.empty() && chdir(setup.Cwd.c_str()) != 0)
            _exit(126);
        execve(argvP[0], argvP.data(), envP.data());
        // _exit skips the exit handlers and the buffered output that the child copied from the
        // test process, which would otherwise run or be printed twice.
        _exit(127);
    }
    // While the parent held a write end, reading would not reach end of file even after the door
    // had gone.
    close(outPipe[1]);
    close(errPipe[1]);
    // With the parent's read end closed, a write after the door has ended fails instead of filling
    // a pipe that nobody reads.
    if (setup.Input == Console::Pipe)
        close(inPipe[0]);
    if (setup.Input == Console::DevNull)
        close(childIn);
    if (pty_) {
        outFd_ = master;
        close(outPipe[0]);
    } else {
        outFd_ = outPipe[0];
    }
    errFd_ = errPipe[0];
    // Drain depends on this. On a pseudo-terminal the flag also affects writes, since inFd_ is the
    // same descriptor.
    SetNonBlocking(outFd_);
    SetNonBlocking(errFd_);
}

Door::~Door()
{
    // A door still running is killed and waited for, so a test that throws leaves neither a
    // process nor a zombie. The second kill covers a child that has not reached setsid yet and so
    // has no group of its own.
    if (!ended_ && pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // On a pseudo-terminal both hold the same number. Closing it twice could hit a descriptor
    // opened in between.
    if (inFd_ != outFd_)
        CloseFd(inFd_);
    CloseFd(outFd_);
    CloseFd(errFd_);
    CloseFd(ptySlave_);
}

void Door::Send(std::string_view bytes)
{
    if (inFd_ < 0)
        return;
    // write may take just part of the bytes, so the loop goes on from where it stopped.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(inFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the door has gone; the result will tell
        done += static_cast<size_t>(n);
    }
}

// For a piped door this is end of file on its input. A pseudo-terminal is left alone because
// closing the master would also cut off the output and hang up the terminal.
void Door::CloseInput()
{
    if (!pty_)
        CloseFd(inFd_);
}

void Door::Pump(int timeoutMs)
{
    // poll skips negative descriptors. Once both are closed it simply waits out the timeout, so
    // the loops that call Pump do not spin while the door is still running.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n <= 0)
        return;
    // Closing at end of file keeps poll from reporting the dead pipe over and over. The master
    // stays open, since PtyPath and later input still need it.
    if (outFd_ >= 0 && fds[0].revents)
        if (!Drain(outFd_, out_) && !pty_)
            CloseFd(outFd_);
    if (errFd_ >= 0 && fds[1].revents)
        if (!Drain(errFd_, result_.Err))
            CloseFd(errFd_);
}

bool Door::Reap(bool block)
{
    // A child can be waited for once. After that its number may belong to another process, so
    // ended_ guards this call and the kills elsewhere.
    if (ended_)
        return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r != pid_)
        return false;
    ended_ = true;
    result_.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (WIFEXITED(status))
        result_.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result_.Signal = WTERMSIG(status);
    // Whatever is still in the pipes was written before the end.
    if (outFd_ >= 0)
        Drain(outFd_, out_);
    if (errFd_ >= 0)
        Drain(errFd_, result_.Err);
    return true;
}

bool Door::PastDeadline() const
{
    return std::chrono::steady_clock::now() >= deadline_;
}

// Counts over everything received since the start, not since the last call: to wait for a prompt's
// second appearance, pass 2.
bool Door::WaitForOutput(std::string_view text, int count)
{
    for (;;) {
        // Checked before ended_, because Reap collects the last output. Text written just before
        // the door ended is still found on the next round.
        if (CountOf(out_, text) >= count)
            return true;
        if (ended_ || PastDeadline())
            return false;
        Pump(20);
        Reap(false);
    }
}

bool Door::WaitForError(std::string_view text)
{
    for (;;) {
        if (result_.Err.find(text) != std::string::npos)
            return true;
        if (ended_ || PastDeadline())
            return false;
        Pump(20);
        Reap(false);
    }
}

bool Door::WaitUntilAsleep()
{
    const std::string proc = "/proc/" + std::to_string(pid_);
    for (;;) {
        // Empties the pipes first, so a door blocked on a full one can move on before its state is
        // judged.
        Pump(0);
        if (Reap(false) || PastDeadline())
            return false;
        std::ifstream statFile(proc + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        std::ifstream wchanFile(proc + "/wchan");
        std::string wchan((std::istreambuf_iterator<char>(wchanFile)), std::istreambuf_iterator<char>());
        // The state follows the command name in parentheses. A kernel that
        // hides wait channels shows "0"; the state alone must do there.
        size_t name = stat.rfind(')');
        // In "42 (a) b) S 1" the last parenthesis closes the name, even though the name contains
        // one itself, and the three characters after it are " S ".
        bool sleeping = name != std::string::npos && stat.compare(name + 1, 3, " S ") == 0;
        bool hidden = wchan.empty() || wchan == "0";
        if (sleeping && (hidden || wchan.find("poll") != std::string::npos))
            return true;
        Pump(5);
    }
}

void Door::Poll(int timeoutMs)
{
    if (ended_)
        return;
    Pump(timeoutMs);
    Reap(false);
}

// Signals the door's process alone, not its group, and does not wait; a later Reap records the
// outcome.
void Door::Kill(int signal)
{
    if (!ended_)
        kill(pid_, signal);
}

DoorResult Door::Finish()
{
    // Output is read while waiting, because a door blocked on a full pipe could not end.
    while (!ended_ && !PastDeadline()) {
        Pump(20);
        Reap(false);
    }
    if (!ended_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        // Blocking is fine after SIGKILL, and it fills in Signal and Seconds for a door that was
        // cut off.
        Reap(true);
        result_.TimedOut = true;
    }
    result_.Out = out_;
    return result_;
}

// Asks the slave side, which the parent keeps open, so the settings can be read even after the
// door has ended. Without a pseudo-terminal the result is all zeros.
termios Door::PtySettings() const
{
    termios t{};
    if (ptySlave_ >= 0)
        tcgetattr(ptySlave_, &t);
    return t;
}

std::string Door::PtyPath() const
{
    char name[128] = {};
    if (!pty_ || ptsname_r(outFd_, name, sizeof name) != 0)
        return "";
    return name;
}

// Closing the last master descriptor hangs up the terminal, as a lost line would. inFd_ held the
// same number and is just cleared, so Send does nothing from then on.
void Door::HangUpTerminal()
{
    if (!pty_)
        return;
    CloseFd(outFd_);
    inFd_ = -1;
}

// The whole conversation in one go: all keys are sent before any output is read.
DoorResult RunDoor(const DoorSetup& setup, std::string_view keys)
{
    Door door(setup);
    door.Send(keys);
    door.CloseInput();
    return door.Finish();
}

int CountOf(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return 0;
    int n = 0;
    // Goes on behind each match, so matches do not overlap: "aa" is found twice in "aaaa" and once
    // in "aaa". An empty needle counts as 0, since it would match without ever advancing.
    for (size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

// For failure messages. Escape, "[2J" and byte 0xB0 become \e[2J\xB0. A line feed is shown as \n
// and also breaks the line, to keep long dumps readable. Backslashes in the input are not doubled,
// so the text cannot be turned back reliably.
std::string Visible(std::string_view bytes)
{
    std::string s;
    // unsigned char keeps bytes above 127 positive, so they pass the c > 126 test and print as two
    // hex digits.
    for (unsigned char c : bytes) {
        if (c == 27)
            s += "\\e";
        else if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n\n";
        else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else
            s += static_cast<char>(c);
    }
    return s;
}

// The control characters in c_cc are not compared, so a difference there goes unnoticed.
bool SameFlagsAndSpeeds(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

double SecondsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The lock is held by a separate child process. The constructor returns after the child has
// reported its attempt or after 5 seconds, so locked_ is settled by then.
LockHolder::LockHolder(const std::string& path, double seconds)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        Fail("pipe");
    pid_ = fork();
    if (pid_ < 0)
        Fail("fork");
    if (pid_ == 0) {
        close(ready[0]);
        char ok = '0';
        int fd = open(path.c_str(), O_RDWR);
        // Zeroing matters beyond the fields set below: an open file description lock requires
        // l_pid to be 0.
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0; // the whole file, however far it grows
        if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0)
            ok = '1';
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        // 1.25 seconds becomes 1 s and 250000000 ns. nanosleep writes the remaining time back into
        // t, so an interrupted sleep resumes rather than starting over.
        timespec t{static_cast<time_t>(seconds),
                   static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
        _exit(0);
    }
    // If the child dies without reporting, closing this end lets read return 0 at once, and
    // locked_ is not set.
    close(ready[1]);
    char ok = 0;
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 5000) == 1 && read(ready[0], &ok, 1) == 1)
        locked_ = ok == '1';
    close(ready[0]);
}

LockHolder::~LockHolder()
{
    if (pid_ > 0) {
        // Ending the child closes its descriptor, which releases the lock before its time is up.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Waits until the holding time has run out and the lock is gone. Clearing pid_ keeps the
// destructor from signalling a number that may have been reused.
void LockHolder::Join()
{
    if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Watches for a door stuck writing to a console nobody reads. Pump is not used because it would
// take the console's bytes and let the door go on; standard error is still drained, so that pipe
// cannot be what blocks it.
bool Door::WaitUntilConsoleHoldsItUp()
{
    const std::string proc = "/proc/" + std::to_string(pid_) + "/stat";
    int last = -1;
    int still = 0;
    for (;;) {
        if (errFd_ >= 0)
            Drain(errFd_, result_.Err);
        if (Reap(false) || PastDeadline())
            return false;
        std::ifstream statFile(proc);
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        size_t name = stat.rfind(')');
        bool sleeping = name != std::string::npos && stat.compare(name + 1, 3, " S ") == 0;
        int queued = 0;
        if (ioctl(outFd_, FIONREAD, &queued) != 0)
            queued = -1;
        // Ten looks 20 ms apart with the same bytes waiting and the door
        // asleep each time.
        still = sleeping && queued > 0 && queued == last ? still + 1 : 0;
        last = queued;
        if (still >= 10)
            return true;
        poll(nullptr, 0, 20);
    }
}

// Has its own time limit, separate from the door's deadline, and does not kill the door when that
// runs out: false means it was still running.
bool Door::WaitForEndUnread(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        if (errFd_ >= 0)
            Drain(errFd_, result_.Err);
        int status = 0;
        if (ended_)
            return true;
        // Reaped here without taking the console's bytes, which Finish
        // still collects.
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            result_.Seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            if (WIFEXITED(status))
                result_.ExitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                result_.Signal = WTERMSIG(status);
            return true;
        }
        poll(nullptr, 0, 10);
    }
    return false;
}

// Has to be called while the door runs, as the figure disappears from /proc with the process's
// memory. "VmHWM:    5120 kB" gives 5120: strtol skips the blanks after the six-character label
// and stops at the unit.
long Door::PeakMemoryKb() const
{
    if (ended_)
        return -1;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Does not throw when a step fails: why_ then names the call and the reason, and mounted_ is not
// set. The calls need mount privileges. A door sees the small disk if it is started afterwards,
// since a child takes over the namespace its parent has at the fork.
SmallDisk::SmallDisk(const std::string& dir, long bytes) : dir_(dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The namespace is the test process's own from here on; its mounts are
    // kept from spreading back to the host's.
    if (unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        return;
    }
    // Must come before the tmpfs mount, which could otherwise spread to the host through a shared
    // parent mount.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = std::string("mount --make-rprivate /: ") + std::strerror(errno);
        return;
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tavrix-small-disk", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = "mount -t tmpfs -o " + options + " " + dir + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    // A detached unmount succeeds even while files on the disk are still open.
    if (mounted_)
        umount2(dir_.c_str(), MNT_DETACH);
}

// True means the disk is really full; any other error gives false. The file stays behind, as
// removing it would free the space again.
bool SmallDisk::Fill(const std::string& relative) const
{
    int fd = open((dir_ + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string block(4096, 'F');
    for (;;) {
        // Near the end a write may store part of the block. The loop tries again until a write
        // fails outright, so the last free bytes are used too.
        ssize_t n = write(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bool full = errno == ENOSPC;
            close(fd);
            return full;
        }
    }
}

} // namespace e2e
