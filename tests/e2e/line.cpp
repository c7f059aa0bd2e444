// The caller's side of the door's line: sockets, terminals, helper programs.
#include "line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The text comes from errno as it stands on entry, so call it straight after the call that failed.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

Clock::time_point After(double seconds)
{
    // The cast drops fractions of a millisecond, so 0.0005 seconds gives a deadline of now. The
    // steady clock keeps deadlines unaffected by changes to the system time.
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// Keeps a descriptor clear of 0 to 2, which the door's console takes over
// in the child.
int AboveStandard(int fd)
{
    // A negative descriptor passes through with errno untouched, so the caller can still test and
    // report its own failed call.
    if (fd < 0 || fd > 2)
        return fd;
    // Takes the lowest free number from 3 up: descriptor 1 becomes 5 when 3 and 4 are in use. The
    // old number is closed, so the caller owns only the returned one.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    if (moved < 0)
        Fail("fcntl F_DUPFD_CLOEXEC");
    return moved;
}

} // namespace

// Port 0 asks the kernel to choose a free port at bind; BoundPort then reads the number back.
sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        Fail("getsockname");
    return ntohs(a.sin_port);
}

// ---- LineEnd ----------------------------------------------------------------

LineEnd::LineEnd(int fd) : fd_(fd) {}

LineEnd::~LineEnd() { Close(); }

LineEnd::LineEnd(LineEnd&& other) noexcept
    : fd_(other.fd_), ended_(other.ended_), in_(std::move(other.in_))
{
    // Without this both objects would close the same number, and the second close could hit a
    // descriptor opened since.
    other.fd_ = -1;
}

LineEnd& LineEnd::operator=(LineEnd&& other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and then lose it.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        ended_ = other.ended_;
        in_ = std::move(other.in_);
        other.fd_ = -1;
    }
    return *this;
}

void LineEnd::Send(std::string_view bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from the first one not yet
        // sent.
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the door's side is gone; the test's checks will tell
        done += static_cast<size_t>(n);
    }
}

void LineEnd::Poll(int timeoutMs)
{
    if (fd_ < 0 || ended_)
        return;
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    // Any event leads to a read, not only POLLIN: a hang-up or error without data is learned from
    // what read returns.
    if (r <= 0 || !p.revents)
        return;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0)
        in_.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        ended_ = true; // end of file, a reset, or EIO from a terminal whose other side closed
}

// One Poll reads at most 4096 bytes, so this repeats until a pass changes neither in_ nor ended_.
// It never waits.
void LineEnd::Drain()
{
    for (;;) {
        size_t before = in_.size();
        bool was = ended_;
        Poll(0);
        if (in_.size() == before && ended_ == was)
            return;
    }
}

bool LineEnd::WaitFor(std::string_view text, Door* door, int count, double seconds)
{
    auto deadline = After(seconds);
    // Bytes may still be on their way through a helper when the door ends.
    auto grace = Clock::time_point::max();
    for (;;) {
        // Taking and counting the bytes before looking at ended_ lets text that arrived just ahead
        // of the end still count. The count covers all of in_, not only what came during this
        // call.
        Drain();
        if (CountOf(in_, text) >= count)
            return true;
        if (ended_ || fd_ < 0)
            return false;
        auto now = Clock::now();
        if (now >= deadline || now >= grace)
            return false;
        Poll(20);
        // Polling the door also empties its own output, so it does not block on a full pipe while
        // the test watches this line.
        if (door) {
            door->Poll(0);
            // The grace second is set once, when the end is first seen; setting it on each pass
            // would push it ahead forever.
            if (door->Ended() && grace == Clock::time_point::max())
                grace = now + std::chrono::seconds(1);
        }
    }
}

bool LineEnd::WaitForEnd(Door* door, double seconds)
{
    auto deadline = After(seconds);
    for (;;) {
        Drain();
        if (ended_)
            return true;
        // A line closed on this side gives false, since no end can be read from it any more.
        if (fd_ < 0 || Clock::now() >= deadline)
            return false;
        Poll(20);
        if (door)
            door->Poll(0);
    }
}

void LineEnd::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

// ---- Listener ---------------------------------------------------------------

Listener::Listener()
{
    fd_ = AboveStandard(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd_ < 0)
        Fail("socket");
    sockaddr_in a = Loopback(0);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
        Fail("bind/listen on 127.0.0.1");
    port_ = BoundPort(fd_);
}

Listener::~Listener()
{
    if (fd_ >= 0)
        close(fd_);
}

LineEnd Listener::Accept(Door* door, double seconds)
{
    auto deadline = After(seconds);
    while (Clock::now() < deadline) {
        // Asking first keeps accept4 from blocking past the deadline on this blocking socket.
        if (Pending()) {
            int fd = AboveStandard(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
            if (fd >= 0)
                return LineEnd(fd);
        }
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, 20);
        if (door) {
            door->Poll(0);
            // A door may connect and end at once, leaving its connection in the queue, so the
            // queue is checked again before giving up.
            if (door->Ended() && !Pending())
                break;
        }
    }
    return LineEnd();
}

bool Listener::Pending() const
{
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

LineEnd ConnectTo(int port)
{
    int fd = AboveStandard(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0)
        Fail("socket");
    sockaddr_in a = Loopback(port);
    int r;
    do r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (r < 0 && errno == EINTR);
    // A refused connection gives an empty LineEnd instead of an exception, so a test can check for
    // it.
    if (r != 0) {
        close(fd);
        return LineEnd();
    }
    return LineEnd(fd);
}

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket");
    sockaddr_in a = Loopback(0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        Fail("bind");
    int port = BoundPort(fd);
    // The socket never listened or connected, so closing it releases the number at once for
    // another bind.
    close(fd);
    return port;
}

int ListenPort(Door& door)
{
    const std::string mark = "waiting for a caller on 127.0.0.1:";
    if (!door.WaitForError(mark))
        return -1;
    size_t at = door.ErrorOutput().find(mark) + mark.size();
    // The whole line, so that the number is not cut short.
    while (door.ErrorOutput().find('\n', at) == std::string::npos && !door.Ended())
        door.Poll(20);
    const std::string& err = door.ErrorOutput();
    int port = 0;
    size_t i = at;
    while (i < err.size() && err[i] >= '0' && err[i] <= '9')
        port = port * 10 + (err[i++] - '0');
    return i > at ? port : -1;
}

SocketPair MakeSocketPair()
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        Fail("socketpair");
    SocketPair pair;
    // Inherited descriptors keep their numbers in the door, so neither end may sit on 0 to 2,
    // where its console goes.
    pair.Door = AboveStandard(sv[0]);
    pair.Caller = LineEnd(AboveStandard(sv[1]));
    return pair;
}

// Takes over fd and returns a close-on-exec copy numbered 10 or higher. The old number is closed
// even when the copy fails and -1 comes back.
int Kept(int fd)
{
    if (fd < 0)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

void FillSendBuffer(int fd)
{
    // The kernel raises this to its own minimum, which leaves a small buffer that fills quickly.
    int smallest = 1;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
    int flags = fcntl(fd, F_GETFL);
    // Once the buffer is full, send must fail instead of blocking, which ends the loops below. The
    // old flags are put back afterwards.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'J');
    // Whole chunks go first, then single bytes take up room too small for a chunk.
    for (size_t size : {chunk.size(), size_t{1}})
        while (send(fd, chunk.data(), size, MSG_NOSIGNAL) > 0) {
        }
    fcntl(fd, F_SETFL, flags);
}

// ---- Terminals --------------------------------------------------------------

size_t FillTerminal(int tty)
{
    const std::string block(4096, 'f');
    size_t total = 0;
    // The terminal must be non-blocking, or write would hang when full. Room can reappear as the
    // kernel passes bytes on, so only five refusals in a row, 50 ms apart, count as full; any
    // accepted byte starts the count again.
    for (int quiet = 0; quiet < 5;) {
        ssize_t n = write(tty, block.data(), block.size());
        if (n > 0) {
            total += static_cast<size_t>(n);
            quiet = 0;
        } else if (n < 0 && errno == EAGAIN) {
            ++quiet;
            poll(nullptr, 0, 50);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    return total;
}

bool KeysTaken(int tty)
{
    // FIONREAD tells how many input bytes are still unread; 500 looks 10 ms apart give the reader
    // about five seconds.
    for (int look = 0; look < 500; ++look) {
        int waiting = -1;
        if (ioctl(tty, FIONREAD, &waiting) == 0 && waiting == 0)
            return true;
        poll(nullptr, 0, 10);
    }
    return false;
}

// ---- Program ----------------------------------------------------------------

Program::Program(const std::vector<std::string>& argv, bool onTerminal)
{
    // execvp wants writable strings, so the pointers refer to this copy, which must not change
    // before the fork.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        Fail("pipe");
    int slave = -1;
    if (onTerminal) {
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            Fail("openpty");
        // A copy of the master left open in the started program would keep its terminal from ever
        // hanging up.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        master_ = AboveStandard(master_);
    }
    // Writing to a line whose other side is gone then returns an error, which LineEnd::Send
    // handles, instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ < 0)
        Fail("fork");
    if (pid_ == 0) {
        // The new session makes the child a group leader, so kill(-pid_) reaches its children too,
        // and lets it take the slave as controlling terminal.
        setsid();
        int in = slave;
        if (onTerminal)
            ioctl(slave, TIOCSCTTY, 0);
        else
            in = open("/dev/null", O_RDWR);
        dup2(in, 0);
        dup2(in, 1);
        dup2(errPipe[1], 2);
        // An ignored signal stays ignored across exec, so the default is restored for the program.
        signal(SIGPIPE, SIG_DFL);
        execvp(argp[0], argp.data());
        // Finish returns 127 when the program could not be started. _exit skips the exit handlers
        // and buffered output copied from the test process.
        _exit(127);
    }
    // While this process held a write end, reading the error pipe would never reach its end.
    close(errPipe[1]);
    if (slave >= 0)
        close(slave);
    errFd_ = errPipe[0];
    fcntl(errFd_, F_SETFL, fcntl(errFd_, F_GETFL) | O_NONBLOCK);
}

Program::~Program()
{
    if (!ended_ && pid_ > 0) {
        // The group is killed first, then the process itself in case it has not reached setsid
        // yet. Waiting afterwards leaves no zombie.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
    if (errFd_ >= 0)
        close(errFd_);
}

LineEnd Program::TakeTerminal()
{
    int fd = master_;
    // Ownership passes to the LineEnd, so the destructor no longer closes it and a second call
    // gives an empty one.
    master_ = -1;
    return LineEnd(fd);
}

void Program::PumpError(int timeoutMs)
{
    if (errFd_ < 0) {
        // Still waits once the pipe is closed, so that the loop in Finish does not spin.
        poll(nullptr, 0, timeoutMs);
        return;
    }
    pollfd p{errFd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return;
    char buf[4096];
    ssize_t n;
    while ((n = read(errFd_, buf, sizeof buf)) > 0)
        err_.append(buf, static_cast<size_t>(n));
    // Zero means every write end is closed; -1 with nothing to read for now keeps the pipe open.
    if (n == 0) {
        close(errFd_);
        errFd_ = -1;
    }
}

bool Program::WaitForError(std::string_view text, double seconds)
{
    auto deadline = After(seconds);
    while (err_.find(text) == std::string::npos) {
        if (errFd_ < 0 || Clock::now() >= deadline)
            return false;
        PumpError(20);
    }
    return true;
}

int Program::Finish(double seconds)
{
    auto deadline = After(seconds);
    while (!ended_) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            // Death by a signal gives -1, as does running out of time below. The result is kept,
            // so a later call returns it without waiting.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Clock::now() >= deadline) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ended_ = true;
            exitCode_ = -1;
            break;
        }
        // Reading while waiting keeps a program that writes many errors from blocking on a full
        // pipe.
        PumpError(20);
    }
    // Picks up what was written between the last read and the end.
    PumpError(0);
    return exitCode_;
}

} // namespace e2e
