// The PC's COM ports: wiring from TAVRIX_COMn, the UARTs on the bus, and
// the wires behind them.
//
// TAVRIX_COMn is an endpoint and options, separated by commas:
//   /dev/ttyUSB0 | tcp:HOST:PORT | listen:PORT | listen:HOST:PORT | fd:N |
//   stdio (descriptors 0 and 1, only with TAVRIX_CONSOLE=none)
//   ,telnet   the socket speaks telnet to the caller
//   ,utf8     the caller's terminal reads and types UTF-8, not code page 437
//   ,raw      every escape sequence the door sends reaches the caller, not
//             only ANSI.SYS's (with utf8: glyphs still, sequences all passing)
//   ,base=B   the UART's base address (0x2E8, $2E8 or decimal)
//   ,irq=N    the UART's IRQ line
// Unset, COM n is /dev/ttyS<n-1>. COM1 to COM4 have their UARTs at the PC's
// usual addresses; COM5 to COM8 only where a base is given. The UART at an
// address belongs to the port whose base it is, so a door that reaches COM5
// through 0x3F8 talks to COM1's line, as on a PC. A usual address that a
// base elsewhere left empty says so on standard error at its first access.
#include "platform/hw/comports.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/hostcall.h"
#include "platform/hw/ansifilter.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/pc.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/telnet.h"
#include "platform/hw/uart8250.h"
#include "platform/hw/utf8.h"
#include "platform/hw/wire_device.h"
#include "platform/hw/wire_socket.h"
#include "platform/hw/wire_stdio.h"

namespace {

constexpr int Ports = 8;
constexpr uint16_t UartSpan = 8;

// Where a port's endpoint comes from.
enum class Origin : uint8_t { Default, Variable, HandOver };

struct ComPort {
    std::string name;             // "COM1"
    std::string endpoint;         // as TAVRIX_COMn names it
    std::string value;            // TAVRIX_COMn as set, options included
    Origin origin = Origin::Default;
    bool telnet = false;
    bool utf8 = false;
    bool raw = false;
    int base = -1;                // -1: no UART of its own
    int irq = -1;
    bool tried = false;           // the endpoint was opened (or failed) once
    bool refused = false;         // its wiring cannot be served: no wire
    bool plugged = false;         // the UART has been given the line
    std::unique_ptr<Wire> owned;
    Wire* wire = nullptr;
    std::unique_ptr<Uart8250> uart;
    // Since when, at the CPU's halts, the UART's IRQ line has stood high
    // without an edge (stuckEdges its count of edges then).
    bool stuck = false;
    int64_t stuckSince = 0;
    uint32_t stuckEdges = 0;
};

ComPort Com[Ports + 1];

const int DefaultBase[Ports + 1] = {-1, 0x3F8, 0x2F8, 0x3E8, 0x2E8, -1, -1, -1, -1};
const int DefaultIrq[Ports + 1] = {-1, 4, 3, 4, 3, 4, 4, 4, 4};

bool Number(const std::string& text, int& value, long highest = 0xFFFF)
{
    if (text.empty()) return false;
    const char* s = text.c_str();
    int radix = 10;
    if (text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)) {
        s += 2;
        radix = 16;
    } else if (text[0] == '$') {
        s += 1;
        radix = 16;
    }
    char* end = nullptr;
    long v = std::strtol(s, &end, radix);
    if (end == s || *end || v < 0 || v > highest) return false;
    value = static_cast<int>(v);
    return true;
}

void Describe(int n)
{
    ComPort& p = Com[n];
    p = ComPort{};
    p.name = "COM" + std::to_string(n);
    p.base = DefaultBase[n];
    p.irq = DefaultIrq[n];
    std::string var = "TAVRIX_" + p.name;
    const char* value = std::getenv(var.c_str());
    if (!value || !*value) {
        p.endpoint = "/dev/ttyS" + std::to_string(n - 1);
        return;
    }
    std::string text = value;
    p.value = text;
    p.origin = Origin::Variable;
    size_t comma = text.find(',');
    p.endpoint = text.substr(0, comma);
    while (comma != std::string::npos) {
        size_t next = text.find(',', comma + 1);
        std::string option = text.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        comma = next;
        int v = 0;
        if (option == "telnet") {
            p.telnet = true;
        } else if (option == "utf8") {
            p.utf8 = true;
        } else if (option == "raw") {
            p.raw = true;
        } else if (option.compare(0, 5, "base=") == 0 && Number(option.substr(5), v)) {
            p.base = v;
        } else if (option.compare(0, 4, "irq=") == 0 && Number(option.substr(4), v) && v <= 15) {
            p.irq = v;
        } else {
            std::fprintf(stderr, "tavrix: %s: option \"%s\" ignored\n", var.c_str(), option.c_str());
        }
    }
}

// HOST:PORT, [v6]:PORT; with allowNoHost, PORT alone is on 127.0.0.1.
bool SplitHostPort(const std::string& text, bool allowNoHost, std::string& host, std::string& service)
{
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        service = text.substr(close + 2);
        return !service.empty();
    }
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (!allowNoHost || text.empty()) return false;
        host = "127.0.0.1";
        service = text;
        return true;
    }
    host = text.substr(0, colon);
    service = text.substr(colon + 1);
    return !host.empty() && !service.empty();
}

// A port written as a number (digits, a sign before them) must lie between
// lowest and 65535, since the resolver would take it modulo 65536; any other
// text is a service name for the resolver.
bool PortOutsideRange(const std::string& service, int lowest)
{
    size_t digits = service[0] == '+' || service[0] == '-' ? 1 : 0;
    if (digits == service.size() || service.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    long value = 0;
    for (size_t i = digits; i < service.size() && value <= 65535; ++i) value = value * 10 + (service[i] - '0');
    if (service[0] == '-' && value != 0) value = -1;
    return value < lowest || value > 65535;
}

// The message names the value as written.
bool PortInRange(const ComPort& p, const std::string& service, int lowest)
{
    if (!PortOutsideRange(service, lowest)) return true;
    std::fprintf(stderr, "tavrix: %s: %s: port %s is outside %d to 65535\n", p.name.c_str(), p.endpoint.c_str(),
                 service.c_str(), lowest);
    return false;
}

// What an endpoint's text names. A tcp: or listen: one whose address does
// not read names nothing; an fd: one whose number does not has fd -1.
struct Endpoint {
    enum Kind { Tcp, Listen, Fd, Stdio, Unreadable, Device } kind = Device;
    std::string host, service;
    int fd = -1;
};

Endpoint ReadEndpoint(const std::string& e)
{
    Endpoint at;
    if (e.compare(0, 4, "tcp:") == 0) {
        at.kind = SplitHostPort(e.substr(4), false, at.host, at.service) ? Endpoint::Tcp : Endpoint::Unreadable;
    } else if (e.compare(0, 7, "listen:") == 0) {
        at.kind = SplitHostPort(e.substr(7), true, at.host, at.service) ? Endpoint::Listen : Endpoint::Unreadable;
    } else if (e.compare(0, 3, "fd:") == 0) {
        at.kind = Endpoint::Fd;
        if (!Number(e.substr(3), at.fd, INT_MAX)) at.fd = -1;
    } else if (e == "stdio") {
        at.kind = Endpoint::Stdio;
    }
    return at;
}

std::unique_ptr<FdWire> OpenEndpoint(const ComPort& p)
{
    const std::string& e = p.endpoint;
    Endpoint at = ReadEndpoint(e);
    switch (at.kind) {
    case Endpoint::Tcp:
        if (!PortInRange(p, at.service, 1)) return nullptr;
        return ConnectSocketWire(at.host, at.service, p.name);
    case Endpoint::Listen:
        // Port 0 lets the kernel pick one, which the door then tells.
        if (!PortInRange(p, at.service, 0)) return nullptr;
        return ListenSocketWire(at.host, at.service, p.name);
    case Endpoint::Stdio:
        return OpenStdioWire();
    case Endpoint::Fd: {
        struct stat st;
        // The door's own standard descriptors are never the line a BBS
        // keeps open for it; a drop file that ends before its handle line
        // reads as 0.
        if (p.origin == Origin::HandOver && at.fd >= 0 && at.fd <= 2) {
            static const char* const Standard[] = {"input", "output", "error"};
            std::fprintf(stderr,
                         "tavrix: %s: %s, the drop file's handle, is the door's own standard %s, not the caller's "
                         "line: the BBS must write the descriptor it keeps open for the door%s\n",
                         p.name.c_str(), e.c_str(), Standard[at.fd],
                         at.fd == 0 ? " (a drop file that ends before its handle line reads as 0)" : "");
            return nullptr;
        }
        // The PC's own descriptors (the wake-up pipe) never stand in for one
        // the BBS closed.
        if (at.fd < 0 || !HostInherited(at.fd) || fstat(at.fd, &st) != 0) {
            std::fprintf(stderr, "tavrix: %s: %s is no open descriptor\n", p.name.c_str(), e.c_str());
            return nullptr;
        }
        // The console's keys and screen are descriptors 0 and 1.
        if (at.fd <= 1 && LocalConsolePresent()) {
            std::fprintf(stderr, "tavrix: %s: %s is the console's: the console and the caller cannot share it\n",
                         p.name.c_str(), e.c_str());
            return nullptr;
        }
        if (S_ISSOCK(st.st_mode)) return AdoptSocketWire(at.fd, p.name);
        return AdoptDeviceWire(at.fd, p.name);
    }
    case Endpoint::Unreadable:
        break;
    case Endpoint::Device:
        return OpenDeviceWire(e, p.name);
    }
    std::fprintf(stderr, "tavrix: %s: cannot read the endpoint \"%s\"\n", p.name.c_str(), e.c_str());
    return nullptr;
}

// Any value that is none of the other kinds is taken as a device's path,
// which one with a ":" before any "/" (a kind mistyped) is not meant to be.
bool NamesADevice(const std::string& e)
{
    return !e.empty() && e.substr(0, e.find('/')).find(':') == std::string::npos;
}

// The line an endpoint stands for, for a sysop's dry run.
std::string InWords(const std::string& e)
{
    Endpoint at = ReadEndpoint(e);
    switch (at.kind) {
    case Endpoint::Tcp:
        return "a TCP connection to " + at.host + " port " + at.service;
    case Endpoint::Listen:
        return "waits for one caller on " + at.host +
               (at.service == "0" ? ", at a port the system picks" : " port " + at.service);
    case Endpoint::Fd:
        if (at.fd < 0) break;
        return "descriptor " + std::to_string(at.fd) + ", a socket or terminal the BBS keeps open for the caller";
    case Endpoint::Stdio:
        return "descriptors 0 and 1, a stdio door's terminal";
    case Endpoint::Unreadable:
        break;
    case Endpoint::Device:
        if (!NamesADevice(e)) break;
        return "the serial device " + e;
    }
    return "cannot read the endpoint \"" + e + "\"";
}

// ---- a dry run's look at a line ------------------------------------------------
//
// What a run would find behind a port, asked of the host with nothing
// opened: a serial device is only looked up and its access asked (opening a
// modem's device raises DTR and may hang up its caller), a listen: address
// is bound and let go at once, a tcp: host only resolved, a descriptor only
// asked what it is.

constexpr const char* LineKinds =
    "a device path (/dev/ttyUSB0), tcp:HOST:PORT, listen:[HOST:]PORT, fd:N or stdio";

ComPortVerdict Usable(const std::string& found) { return {true, found, ""}; }
ComPortVerdict Unusable(const std::string& found, const std::string& change) { return {false, found, change}; }

std::string Hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// What a host file's mode makes it, in words.
const char* KindOf(mode_t mode)
{
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISCHR(mode)) return "a character device";
    return "no file of a known kind";
}

// Where the sysop puts the line right: the variable, or for a drop file's
// hand-over the BBS.
std::string Rewire(const ComPort& p)
{
    const std::string var = "TAVRIX_" + p.name;
    switch (p.origin) {
    case Origin::Default:
        return p.name + " is not wired, so it is its default device " + p.endpoint + ": wire it with " + var +
               " (" + LineKinds + "), or have the drop file name the port that is wired";
    case Origin::Variable:
        return "correct " + var + ": the path of the caller's serial device (/dev/ttyS0, /dev/ttyUSB0), or another "
               "kind of line (tcp:HOST:PORT, listen:[HOST:]PORT, fd:N, stdio), then its options";
    case Origin::HandOver: break;
    }
    return "have the BBS write the descriptor of the caller's line, or wire " + var + " (" + LineKinds + ")";
}

// The kernel's class of a character device (tty, mem, ...), from sysfs,
// without opening it; empty where sysfs does not say, as for a
// pseudo-terminal, which is a terminal all the same.
std::string DeviceClass(dev_t device)
{
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(device), minor(device));
    char target[256];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}

ComPortVerdict LookAtDevice(const ComPort& p)
{
    const std::string& path = p.endpoint;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return Unusable(path + ": " + std::strerror(errno), Rewire(p));
    if (!S_ISCHR(st.st_mode))
        return Unusable(path + " is " + KindOf(st.st_mode) + ", not a serial device", Rewire(p));
    if (std::string cls = DeviceClass(st.st_rdev); !cls.empty() && cls != "tty")
        return Unusable(path + " is a character device of the kernel's " + cls + " class, not a terminal: the "
                        "door would refuse it as the caller's line", Rewire(p));
    if (access(path.c_str(), R_OK | W_OK) != 0)
        return Unusable(path + ": the door's user may not read and write it (" + std::strerror(errno) + ")",
                        "let the user the door runs as read and write " + path +
                            " (the group that owns it, often dialout), or run the door as a user who may");
    return Usable(path + ", a character device the door's user may read and write (not opened here)");
}

ComPortVerdict LookAtDescriptor(const ComPort& p, int fd)
{
    const std::string var = "TAVRIX_" + p.name;
    const bool handed = p.origin == Origin::HandOver;
    const std::string which = "descriptor " + std::to_string(fd) + (handed ? ", the drop file's handle," : "");
    // The door's own standard descriptors are never the line a BBS keeps
    // open for it; a drop file that ends before its handle line reads as 0.
    if (handed && fd <= 2) {
        static const char* const Standard[] = {"input", "output", "error"};
        return Unusable(which + " is the door's own standard " + Standard[fd] + ", not the caller's line",
                        "have the BBS write the descriptor it keeps open for the caller's line (3 or above)" +
                            std::string(fd == 0 ? "; a drop file that ends before its handle line reads as 0" : ""));
    }
    struct stat st;
    if (!HostInherited(fd) || fstat(fd, &st) != 0)
        return Unusable(which + " is not open in this process",
                        "the BBS must keep descriptor " + std::to_string(fd) +
                            " open for the door it starts; a check run by hand cannot see the BBS's descriptors, "
                            "so run it as the BBS runs the door, or wire " + var + " to the caller's line");
    if (fd <= 1 && LocalConsolePresent())
        return Unusable(which + " is the console's: the console and the caller cannot share it",
                        "the descriptor of the caller's line, or TAVRIX_CONSOLE=none for a door whose caller is "
                        "on descriptors 0 and 1");
    const std::string change = "the BBS must hand over the caller's line: a connected stream socket or a terminal";
    if (S_ISSOCK(st.st_mode)) {
        if (const char* wrong = SocketNotAConnection(fd)) return Unusable(which + " is " + wrong, change);
        return Usable(which + (handed ? " " : ", ") + "a connected stream socket, open in this process");
    }
    if (!isatty(fd)) return Unusable(which + " is " + KindOf(st.st_mode) + ", not a socket or a terminal", change);
    return Usable(which + (handed ? " " : ", ") + "a terminal, open in this process");
}

// The resolver's answer for host and service, or why there is none.
struct Resolution {
    struct addrinfo* list = nullptr;
    std::string error;
    ~Resolution()
    {
        if (list) freeaddrinfo(list);
    }
};

void ResolveFor(const std::string& host, const std::string& service, bool passive, Resolution& r)
{
    struct addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &r.list);
    if (rc != 0) r.error = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
}

std::string HostAndPort(const std::string& host, const std::string& service)
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + service;
}

ComPortVerdict LookAtTcp(const ComPort& p, const Endpoint& at)
{
    const std::string var = "TAVRIX_" + p.name;
    if (PortOutsideRange(at.service, 1))
        return Unusable(p.endpoint + ": port " + at.service + " is outside 1 to 65535",
                        "a port from 1 to 65535 in " + var);
    Resolution r;
    ResolveFor(at.host, at.service, false, r);
    if (!r.error.empty())
        return Unusable(HostAndPort(at.host, at.service) + " does not resolve: " + r.error,
                        "a host and port in " + var + " that this machine's resolver knows");
    return Usable(HostAndPort(at.host, at.service) + " resolves; a run connects there (not tried here)");
}

ComPortVerdict LookAtListen(const ComPort& p, const Endpoint& at)
{
    const std::string var = "TAVRIX_" + p.name;
    if (PortOutsideRange(at.service, 0))
        return Unusable(p.endpoint + ": port " + at.service + " is outside 0 to 65535",
                        "a port from 0 to 65535 in " + var + " (0: one the system picks)");
    Resolution r;
    ResolveFor(at.host, at.service, true, r);
    const std::string where = HostAndPort(at.host, at.service);
    if (!r.error.empty())
        return Unusable(where + " does not resolve: " + r.error, "an address of this machine in " + var);
    // As the run binds: each address in turn, the first that binds is free.
    int err = 0;
    for (struct addrinfo* ai = r.list; ai; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bool bound = bind(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        err = errno;
        HostClose(fd);
        if (bound) return Usable(where + " is free to listen on (bound and let go)");
    }
    return Unusable("cannot listen on " + where + ": " + std::strerror(err),
                    "end what holds " + where + ", or give " + var + " another address or port");
}

ComPortVerdict LookAtLine(const ComPort& p)
{
    if (p.refused)
        return Unusable("stdio needs TAVRIX_CONSOLE=none: the console and the caller cannot share descriptors 0 "
                        "and 1",
                        "TAVRIX_CONSOLE=none, for a door whose caller is on descriptors 0 and 1 (the BBS's "
                        "terminal), or wire TAVRIX_" + p.name + " to the caller's line");
    const std::string& e = p.endpoint;
    const Endpoint at = ReadEndpoint(e);
    if (at.kind == Endpoint::Unreadable || (at.kind == Endpoint::Fd && at.fd < 0 && p.origin != Origin::HandOver) ||
        (at.kind == Endpoint::Device && !NamesADevice(e)))
        return Unusable("\"" + e + "\" is none of the kinds of line: " + LineKinds, Rewire(p));
    switch (at.kind) {
    case Endpoint::Tcp: return LookAtTcp(p, at);
    case Endpoint::Listen: return LookAtListen(p, at);
    case Endpoint::Stdio: return Usable("descriptors 0 and 1, the caller's terminal (no local console)");
    case Endpoint::Fd:
        if (at.fd < 0)
            return Unusable(e.substr(3) + ", the drop file's handle, is no descriptor",
                            "have the BBS write the descriptor it keeps open for the caller's line");
        return LookAtDescriptor(p, at.fd);
    case Endpoint::Unreadable:
    case Endpoint::Device: break;
    }
    return LookAtDevice(p);
}

// The port whose UART answers at base, 0 when none does. A base given for a
// port wins over a built-in one at the same address, as on the bus.
int UartPortAt(int base)
{
    int found = 0;
    for (int n = 1; n <= Ports; ++n) {
        const ComPort& p = Com[n];
        if (!p.uart || p.base != base) continue;
        if (found == 0 || p.base != DefaultBase[n]) found = n;
    }
    return found;
}

ComPortVerdict NoUartAt(const ComPort& p, int base)
{
    const std::string var = "TAVRIX_" + p.name;
    const std::string found = "no UART answers at " + Hex(base) + ", where the door's UART driver looks for " + p.name;
    if (p.base < 0)
        return Unusable(found, p.name + " has no UART unless " + var + " gives it one: add ,base=" + Hex(base) +
                                   " and its ,irq= for the card port.dat describes");
    char record[96];
    std::snprintf(record, sizeof record, "base $%X and IRQ %d", static_cast<unsigned>(p.base), p.irq);
    if (p.base != DefaultBase[&p - Com])
        return Unusable(found + "; " + var + " puts its UART at " + Hex(p.base),
                        "give " + p.name + "'s record in port.dat the " + record + ", or take base= off " + var);
    return Unusable(found + "; its UART is at the usual " + Hex(p.base),
                    "give " + p.name + "'s record in port.dat the " + record + ", or add ,base=" + Hex(base) + " to " +
                        var + " for the card port.dat describes");
}

void Open(int n)
{
    ComPort& p = Com[n];
    if (p.tried) return;
    p.tried = true;
    if (p.refused) return;
    std::unique_ptr<FdWire> line = OpenEndpoint(p);
    if (line) {
        // Telnet is a socket's; the caller's terminal takes ANSI.SYS's
        // sequences, or every one, on a code page 437 or UTF-8 terminal.
        if (p.telnet && line->IsSocket()) line->Stack(std::make_unique<TelnetFilter>());
        if (p.utf8) line->Stack(std::make_unique<Utf8Keys>());
        if (p.utf8 || !p.raw)
            line->Stack(std::make_unique<AnsiLineFilter>(
                p.utf8 ? AnsiFilter::Terminal::Utf8 : AnsiFilter::Terminal::Cp437,
                p.raw ? AnsiFilter::Sequences::All : AnsiFilter::Sequences::AnsiSys));
    }
    p.owned = std::move(line);
    p.wire = p.owned.get();
}

// The UART at a base: its line is opened and plugged in at the first
// access, and from then on the bus reaches the UART itself. A line the
// FOSSIL driver serves is never plugged into the UART as well, since on a PC
// the driver owns the UART.
Uart8250& PluggedUart(void* device)
{
    ComPort& p = *static_cast<ComPort*>(device);
    if (!p.plugged) {
        p.plugged = true;
        Open(static_cast<int>(&p - Com));
        p.uart->Attach(p.wire);
        p.uart->MapPorts(static_cast<uint16_t>(p.base));
    }
    return *p.uart;
}

uint8_t ReadUart(void* device, uint16_t port)
{
    const ComPort& p = *static_cast<ComPort*>(device);
    return PluggedUart(device).Read(static_cast<uint8_t>(port - p.base));
}

void WriteUart(void* device, uint16_t port, uint8_t value)
{
    const ComPort& p = *static_cast<ComPort*>(device);
    PluggedUart(device).Write(static_cast<uint8_t>(port - p.base), value);
}

// A UART whose IRQ line stands high through a second of the CPU's halts,
// with no edge between, asks for an interrupt its driver waits for in vain:
// the 8259 masks it, no 8259 of this PC serves it, or the handler on its
// vector is not the UART's. The driver hooked and unmasked another IRQ than
// the card's. The sysop is told once a run. A driver that masks its IRQ
// while it sets the port up does not halt meanwhile, and its handler lowers
// the line it serves.
constexpr int64_t StuckMs = 1000;
constexpr uint16_t PicMaskPort = 0x21;

void TellStuckIrq(const ComPort& p)
{
    const char* name = p.name.c_str();
    uint8_t mask = PicRead(PicMaskPort);
    if (p.irq > 7)
        std::fprintf(stderr, "tavrix: %s's UART (0x%X) raises IRQ %d, which this PC's one 8259 cannot deliver; "
                     "TAVRIX_%s names an IRQ past 7\n", name, p.base, p.irq, name);
    else if (mask >> p.irq & 1)
        std::fprintf(stderr, "tavrix: %s's UART (0x%X) raises IRQ %d, which the 8259 masks (mask 0x%02X); "
                     "port.dat or TAVRIX_%s names another IRQ\n", name, p.base, p.irq, mask, name);
    else
        std::fprintf(stderr, "tavrix: %s's UART (0x%X) raises IRQ %d, whose handler does not serve it "
                     "(mask 0x%02X); port.dat or TAVRIX_%s names another IRQ\n", name, p.base, p.irq, mask, name);
}

// Halts come often: the clock is read only once a line stands high, and
// the watch ends with the run's one message.
void WatchStuckIrqs()
{
    int64_t now = 0;
    bool timed = false;
    for (int n = 1; n <= Ports; ++n) {
        ComPort& p = Com[n];
        if (!p.uart || !p.plugged || !p.uart->IrqLine()) {
            p.stuck = false;
            continue;
        }
        if (!timed) {
            now = PcClockMs();
            timed = true;
        }
        uint32_t edges = p.uart->IrqEdges();
        if (!p.stuck || edges != p.stuckEdges) {
            p.stuck = true;
            p.stuckSince = now;
            p.stuckEdges = edges;
            continue;
        }
        if (now - p.stuckSince < StuckMs) continue;
        PcSetHaltWatch(nullptr);
        TellStuckIrq(p);
        return;
    }
}

// The PC's usual UART addresses of COM1 to COM4 where no UART sits, since
// TAVRIX_COMn put that port's card at another base: the door's port table
// still names the usual one unless port.dat describes the card. Such an
// address reads 0xFF as any empty one does; its first access in a run tells
// the sysop where the card is.
bool EmptyMapped[Ports + 1];
bool ToldEmpty = false;

void TellEmpty(void* device)
{
    if (ToldEmpty) return;
    ToldEmpty = true;
    const ComPort& p = *static_cast<const ComPort*>(device);
    const int n = static_cast<int>(&p - Com);
    const char* name = p.name.c_str();
    std::fprintf(stderr,
                 "tavrix: no UART answers at 0x%X, where %s's UART would be: TAVRIX_%s puts it at 0x%X, IRQ %d; "
                 "give %s's record in port.dat the base $%X and IRQ %d, or take base= off TAVRIX_%s\n",
                 static_cast<unsigned>(DefaultBase[n]), name, name, static_cast<unsigned>(p.base), p.irq, name,
                 static_cast<unsigned>(p.base), p.irq, name);
}

uint8_t ReadEmpty(void* device, uint16_t)
{
    TellEmpty(device);
    return 0xFF;
}

void WriteEmpty(void* device, uint16_t, uint8_t) { TellEmpty(device); }

void UnmapEmptyAddresses()
{
    for (int n = 1; n <= Ports; ++n) {
        if (EmptyMapped[n]) PcUnmapPorts(static_cast<uint16_t>(DefaultBase[n]), UartSpan);
        EmptyMapped[n] = false;
    }
}

// After the UARTs are on the bus.
void MapEmptyAddresses()
{
    ToldEmpty = false;
    for (int n = 1; n <= Ports; ++n) {
        if (DefaultBase[n] < 0 || Com[n].base == DefaultBase[n]) continue;
        bool taken = false;
        for (int m = 1; m <= Ports; ++m) taken = taken || Com[m].base == DefaultBase[n];
        if (taken) continue;
        PcMapPorts(static_cast<uint16_t>(DefaultBase[n]), UartSpan, &Com[n], ReadEmpty, WriteEmpty);
        EmptyMapped[n] = true;
    }
}

void FlushWires()
{
    for (int n = 1; n <= Ports; ++n) {
        if (Com[n].wire) Com[n].wire->Flush();
    }
}

}  // namespace

Wire* ComPortWire(int n)
{
    if (n < 1 || n > Ports) return nullptr;
    Open(n);
    return Com[n].wire;
}

void ComPortHandOver(int n, int32_t handle, bool telnet)
{
    if (n < 1 || n > Ports) return;
    ComPort& p = Com[n];
    if (p.tried || p.origin == Origin::Variable) return;
    p.endpoint = "fd:" + std::to_string(handle);
    p.telnet = telnet;
    p.origin = Origin::HandOver;
}

std::vector<std::string> ComPortWiring(int n)
{
    if (n < 1 || n > Ports) return {};
    const ComPort& p = Com[n];
    const std::string var = "TAVRIX_" + p.name;
    std::vector<std::string> lines;
    switch (p.origin) {
    case Origin::Default: lines.push_back(var + " unset: " + p.endpoint); break;
    case Origin::Variable: lines.push_back(var + "=" + p.value); break;
    case Origin::HandOver:
        lines.push_back(p.endpoint + (p.telnet ? ",telnet" : "") + ", the drop file's handle (" + var + " unset)");
        break;
    }

    std::string line = InWords(p.endpoint);
    if (p.telnet) line += ", speaking telnet";
    if (p.utf8) line += ", to a UTF-8 terminal";
    if (p.raw) line += ", every escape sequence passing";
    lines.push_back(line);

    char uart[64];
    if (p.base < 0)
        std::snprintf(uart, sizeof uart, "no UART of its own (a FOSSIL driver serves it)");
    else
        std::snprintf(uart, sizeof uart, "UART at 0x%X, IRQ %d", static_cast<unsigned>(p.base), p.irq);
    lines.push_back(uart);
    return lines;
}

ComPortVerdict ComPortLook(int n, int base)
{
    if (n < 1 || n > Ports)
        return Unusable("COM" + std::to_string(n) + " is no port of this PC, which has COM1 to COM8",
                        "a caller's port from 1 to 8");
    int line = n;
    std::string via;
    if (base >= 0) {
        line = UartPortAt(base);
        if (line == 0) return NoUartAt(Com[n], base);
        if (line != n) via = "the UART at " + Hex(base) + " is " + Com[line].name + "'s: ";
    }
    ComPortVerdict verdict = LookAtLine(Com[line]);
    verdict.Found = via + verdict.Found;
    return verdict;
}

bool ComPortRefused(int n) { return n >= 1 && n <= Ports && Com[n].refused; }

void ComPortAttachForTest(int n, Wire* wire)
{
    if (n < 1 || n > Ports) return;
    Com[n].tried = true;
    Com[n].wire = wire;
    // The UART lets go of the line it has before that line is destroyed.
    if (Com[n].uart && Com[n].plugged) Com[n].uart->Attach(wire);
    Com[n].owned.reset();
}

bool ComPortsInUse()
{
    for (int n = 1; n <= Ports; ++n) {
        if (Com[n].tried) return true;
    }
    return false;
}

bool ComPortsPowerOn()
{
    bool servable = true;
    UnmapEmptyAddresses();
    for (int n = 1; n <= Ports; ++n) {
        if (Com[n].uart) PcUnmapPorts(static_cast<uint16_t>(Com[n].base), UartSpan);
        Describe(n);
        ComPort& p = Com[n];
        // The console's keys and screen are descriptors 0 and 1 too.
        if (p.endpoint == "stdio" && LocalConsolePresent()) {
            std::fprintf(stderr,
                         "tavrix: %s: stdio needs TAVRIX_CONSOLE=none: the console and the caller cannot share "
                         "descriptors 0 and 1\n",
                         p.name.c_str());
            p.refused = true;
            servable = false;
        }
    }
    // A base given for a port wins over a built-in one at the same address.
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 1; n <= Ports; ++n) {
            ComPort& p = Com[n];
            bool builtIn = p.base == DefaultBase[n];
            if (p.base < 0 || builtIn != (pass == 0)) continue;
            p.uart = std::make_unique<Uart8250>(static_cast<uint8_t>(p.irq), static_cast<uint8_t>(n));
            PcMapPorts(static_cast<uint16_t>(p.base), UartSpan, &p, ReadUart, WriteUart);
        }
    }
    MapEmptyAddresses();
    HostAddFlush(FlushWires);
    PcSetHaltWatch(WatchStuckIrqs);
    return servable;
}

void ComPortsShutdown()
{
    for (int n = 1; n <= Ports; ++n) {
        ComPort& p = Com[n];
        if (p.uart) p.uart->Attach(nullptr);
        if (p.owned) p.owned->Close();
        p.owned.reset();
        p.wire = nullptr;
    }
}
