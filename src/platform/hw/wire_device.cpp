// A COM port wired to a host serial device or pseudo-terminal.
//
// The device's own modem lines are the UART's: DCD is the carrier and DTR is
// lowered to hang up. A pseudo-terminal has no modem lines, so its carrier is
// up until the other side goes away (EIO or hang-up on read), and closing it
// is the only way to hang up.
#include "platform/hw/wire_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "platform/hostcall.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/wire_fd.h"

namespace {

// How often the carrier of a device with modem lines is looked at.
constexpr int CarrierPollMs = 250;

speed_t SpeedCode(uint32_t bps)
{
    struct Pair {
        uint32_t bps;
        speed_t code;
    };
    static const Pair speeds[] = {
        {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
        {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    };
    // The nearest standard rate at or above the one asked for.
    for (const Pair& p : speeds) {
        if (bps <= p.bps) return p.code;
    }
    return B115200;
}

class DeviceWire : public FdWire {
public:
    bool Open(int fd, const std::string& name)
    {
        struct termios found;
        if (tcgetattr(fd, &found) != 0) {
            std::fprintf(stderr, "tavrix: %s: not a terminal: %s\n", name.c_str(), std::strerror(errno));
            return false;
        }
        // Kept before the line changes, so that every way out puts it back.
        SaveLine(fd, &found);
        struct termios mode = found;
        cfmakeraw(&mode);
        // Reads must not fail while DCD is low; carrier is watched here.
        mode.c_cflag |= CLOCAL | CREAD;
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &mode);
        int lines = 0;
        modemLines_ = ioctl(fd, TIOCMGET, &lines) == 0;
        Start(fd);
        if (modemLines_) {
            if (!(lines & TIOCM_CAR)) LoseCarrier();
            else timer_ = HostTimerAt(PcClockMs() + CarrierPollMs, OnCarrierPoll, this);
        }
        return true;
    }

    ~DeviceWire() override
    {
        if (timer_ >= 0) HostTimerCancel(timer_);
    }

    void SetSpeed(uint32_t bps) override
    {
        if (Fd() >= 0) SetTerminalSpeed(Fd(), bps);
    }

protected:
    // The device's output queue; a pseudo-terminal reports none, and its
    // own small buffer holds writes back instead.
    size_t HostQueued() override
    {
        int queued = 0;
        return ioctl(Fd(), TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
    }

    void HangUp() override
    {
        int dtr = TIOCM_DTR;
        if (modemLines_ && ioctl(Fd(), TIOCMBIC, &dtr) == 0) {
            LoseCarrier();
            return;
        }
        // No DTR to lower: letting go of the line is the hang-up.
        Drop();
    }

    void Release() override
    {
        if (timer_ >= 0) HostTimerCancel(timer_);
        timer_ = -1;
    }

private:
    static void OnCarrierPoll(void* self)
    {
        DeviceWire* w = static_cast<DeviceWire*>(self);
        w->timer_ = -1;
        int lines = 0;
        if (w->Fd() < 0 || !w->Carrier()) return;
        if (ioctl(w->Fd(), TIOCMGET, &lines) == 0 && !(lines & TIOCM_CAR)) {
            w->LoseCarrier();
            return;
        }
        w->timer_ = HostTimerAt(PcClockMs() + CarrierPollMs, OnCarrierPoll, w);
    }

    bool modemLines_ = false;
    int timer_ = -1;
};

}  // namespace

void SetTerminalSpeed(int fd, uint32_t bps)
{
    if (bps == 0) return;
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return;
    cfsetispeed(&mode, SpeedCode(bps));
    cfsetospeed(&mode, SpeedCode(bps));
    tcsetattr(fd, TCSANOW, &mode);
}

std::unique_ptr<FdWire> OpenDeviceWire(const std::string& path, const std::string& port)
{
    int fd = HostOpen(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "tavrix: %s: open(%s): %s\n", port.c_str(), path.c_str(), std::strerror(errno));
        return nullptr;
    }
    auto wire = std::make_unique<DeviceWire>();
    if (!wire->Open(fd, port + " " + path)) {
        HostClose(fd);
        return nullptr;
    }
    return wire;
}

std::unique_ptr<FdWire> AdoptDeviceWire(int fd, const std::string& port)
{
    auto wire = std::make_unique<DeviceWire>();
    if (!wire->Open(fd, port)) return nullptr;
    return wire;
}
