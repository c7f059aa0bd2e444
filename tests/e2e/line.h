// The caller's side of the door's serial line for end-to-end tests: TCP
// callers and listeners on the loopback, socket pairs handed to the door,
// terminals, and helper programs (a telnet client, socat) as children.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace e2e {

// One end of a line to the door: a socket or a terminal. It owns its
// descriptor and keeps everything that came in.
class LineEnd {
public:
    LineEnd() = default;
    explicit LineEnd(int fd);
    ~LineEnd();
    LineEnd(LineEnd&& other) noexcept;
    LineEnd& operator=(LineEnd&& other) noexcept;
    LineEnd(const LineEnd&) = delete;
    LineEnd& operator=(const LineEnd&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Send(std::string_view bytes);
    // Waits until what came in holds `text` at least `count` times, taking
    // the door's console output meanwhile. False on the time limit, when the
    // line ended first, or when the door ended and nothing more was there.
    bool WaitFor(std::string_view text, Door* door = nullptr, int count = 1, double seconds = 10);
    // Waits until the far side has gone: end of file, a reset, or a
    // terminal whose other side closed.
    bool WaitForEnd(Door* door = nullptr, double seconds = 10);
    // Takes what is there now, without waiting.
    void Drain();
    bool Ended() const { return ended_; }
    const std::string& Received() const { return in_; }
    // The caller hangs up: the descriptor is closed.
    void Close();

private:
    // Waits at most timeoutMs for bytes and takes them.
    void Poll(int timeoutMs);

    int fd_ = -1;
    bool ended_ = false;
    std::string in_;
};

// A TCP listener on 127.0.0.1 at a port the kernel picked.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return port_; }
    // Takes the next connection; a closed LineEnd after `seconds` or when
    // the door ended first.
    LineEnd Accept(Door* door = nullptr, double seconds = 10);
    // A connection waits to be taken.
    bool Pending() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// 127.0.0.1 at port, and the port a socket is bound to.
sockaddr_in Loopback(int port);
int BoundPort(int fd);

// Connects to 127.0.0.1:port; a closed LineEnd when nothing answers.
LineEnd ConnectTo(int port);

// A port that was free a moment ago (bound and let go again).
int FreePort();

// The port that a door on TAVRIX_COMn=listen:...:0 reported on standard
// error; -1 when it did not report one.
int ListenPort(Door& door);

// A connected pair of stream sockets, both close-on-exec in this process:
// Door for DoorSetup::Inherit and TAVRIX_COMn=fd:N, Caller for the test.
struct SocketPair {
    int Door = -1;
    LineEnd Caller;
};
SocketPair MakeSocketPair();

// A descriptor of this process moved above the standard ones, close-on-exec:
// the door gets it only through DoorSetup::Inherit. A negative one is
// passed through.
int Kept(int fd);

// Fills a socket's send buffer to the brim, so that the door behind it gets
// no byte out until the other end reads.
void FillSendBuffer(int fd);

// Writes into a terminal beside the door until it takes no more, and a few
// pauses for the kernel to move what it holds give it no more room: the
// caller reads nothing meanwhile. Returns how many it wrote.
size_t FillTerminal(int tty);

// Waits until the door has taken what the caller typed on its terminal.
bool KeysTaken(int tty);

// A helper program as a child process in its own session: on a new
// pseudo-terminal (its controlling terminal, for an interactive client), or
// with standard input and output on /dev/null. Standard error is kept.
class Program {
public:
    Program(const std::vector<std::string>& argv, bool onTerminal);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The terminal's master side, handed over once (onTerminal only).
    LineEnd TakeTerminal();
    bool WaitForError(std::string_view text, double seconds = 10);
    const std::string& ErrorOutput() const { return err_; }
    // Waits for the end; its exit code, or -1 when it had to be killed.
    int Finish(double seconds = 10);

private:
    void PumpError(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    int errFd_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::string err_;
};

} // namespace e2e
