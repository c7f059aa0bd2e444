// A COM port wired to descriptors 0 and 1, the caller's side of a stdio door.
//
// Bytes pass unchanged both ways: the door sends its own line ends, and the
// caller's keys reach it as typed, so a terminal among the two descriptors is
// put in raw mode (one device once). The carrier drops at the end of input,
// at an error of either descriptor (EIO from a pseudo-terminal whose master
// has gone), when the output's reader goes (a pipe's reader, a socket's peer
// that stops reading), seen while nothing waits to be written as well, and
// at SIGHUP, the BBS's hang-up: from that signal on nothing is
// written, not even what waits in the output, since the terminal may already
// belong to no one or to the next caller. CLOCAL stays as the BBS set it, so
// a serial port's DCD is the kernel's to turn into that hang-up.
#include "platform/hw/wire_stdio.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/hw/signals.h"
#include "platform/hw/wire_device.h"

namespace {

bool SameDevice(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

void SetRaw(int fd, const struct termios& found)
{
    struct termios mode = found;
    cfmakeraw(&mode);
    // The caller's XOFF is a key; the terminal sends none of its own.
    mode.c_iflag &= ~IXOFF;
    mode.c_cflag |= CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    while (tcsetattr(fd, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
}

class StdioWire : public FdWire {
public:
    void Open()
    {
        struct termios in, out;
        bool inTerminal = tcgetattr(STDIN_FILENO, &in) == 0;
        bool outTerminal = tcgetattr(STDOUT_FILENO, &out) == 0 && !SameDevice(STDIN_FILENO, STDOUT_FILENO);
        // Kept before either changes, so that every way out puts them back.
        if (inTerminal) SaveLine(STDIN_FILENO, &in);
        if (outTerminal) SaveLine(STDOUT_FILENO, &out);
        if (inTerminal) SetRaw(STDIN_FILENO, in);
        if (outTerminal) SetRaw(STDOUT_FILENO, out);
        // A pseudo-terminal carries bytes at its own pace whatever speed it
        // shows, and has no modem lines; a serial port has both.
        int lines = 0;
        serial_ = inTerminal && ioctl(STDIN_FILENO, TIOCMGET, &lines) == 0;
        StartBorrowed(STDIN_FILENO, STDOUT_FILENO);
    }

    void SetSpeed(uint32_t bps) override
    {
        if (serial_ && Fd() >= 0) SetTerminalSpeed(Fd(), bps);
    }

    void Flush() override
    {
        if (PcHungUp()) {
            LoseCarrier();
            return;
        }
        FdWire::Flush();
    }

protected:
    // The line is the BBS's: letting go of it is all the door can do.
    void HangUp() override { Drop(); }
    void Release() override {}

private:
    bool serial_ = false;
};

}  // namespace

std::unique_ptr<FdWire> OpenStdioWire()
{
    auto wire = std::make_unique<StdioWire>();
    wire->Open();
    return wire;
}
