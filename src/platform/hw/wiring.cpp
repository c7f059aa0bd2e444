// The wiring's two tables, the kinds of line and the options, and what
// reads them.
//
//   numbers and addresses as a value writes them
//   each kind of line: its address read, its opening, its words, its look
//   (a dry run asks the host with nothing opened: a serial device is only
//   looked up and its access asked, since opening a modem's device raises
//   DTR and may hang up its caller; a listen: address is bound and let go
//   at once, a tcp: host only resolved, a descriptor only asked what it is)
//   the options
//   the tables, and reading a value, opening a line, words, looks, usage
#include "platform/hw/wiring.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/hostcall.h"
#include "platform/hw/ansifilter.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/telnet.h"
#include "platform/hw/utf8.h"
#include "platform/hw/wire_device.h"
#include "platform/hw/wire_socket.h"
#include "platform/hw/wire_stdio.h"

namespace {

// ---- numbers and addresses --------------------------------------------------

// A number as an option writes it: 0x2E8, $2E8 or decimal.
bool Number(const std::string& text, int& value, long highest)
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
bool PortInRange(const LineWiring& w, const std::string& service, int lowest)
{
    if (!PortOutsideRange(service, lowest)) return true;
    std::fprintf(stderr, "tavrix: %s: %s: port %s is outside %d to 65535\n", w.port.c_str(), w.endpoint.c_str(),
                 service.c_str(), lowest);
    return false;
}

// Any value that is none of the other kinds is taken as a device's path,
// which one with a ":" before any "/" (a kind mistyped) is not meant to be.
bool NamesADevice(const std::string& e)
{
    return !e.empty() && e.substr(0, e.find('/')).find(':') == std::string::npos;
}

struct LineKind;

// What a line's text names: its kind, and the address after the kind's
// prefix. A tcp: or listen: line whose address does not read, a device path
// that a mistyped kind made (NamesADevice), or an fd: line whose number does
// not read (fd -1) is not readable.
struct Address {
    const LineKind* kind = nullptr;
    bool readable = true;
    std::string host, service;
    int fd = -1;
};

struct LineKind {
    // What the line starts with, or is whole; nullptr: a device's path, the
    // line that is none of the others.
    const char* prefix;
    bool whole;
    const char* written;          // as a dry run lists the kinds
    const char* usage;            // as --help lists them
    // The line is descriptors 0 and 1, which a local console has too.
    bool console;
    bool (*read)(const std::string& rest, Address& at);
    std::unique_ptr<FdWire> (*open)(const LineWiring& w, const Address& at);
    std::string (*words)(const LineWiring& w, const Address& at);
    LineVerdict (*look)(const LineWiring& w, const Address& at);
};

// The table, below the functions its rows name.
constexpr size_t KindCount = 5;
extern const LineKind Kinds[KindCount];

// The kinds as a dry run names them: "a device path (/dev/ttyUSB0),
// tcp:HOST:PORT, ... or stdio", and the others than a device's path alone.
std::string KindsInWords()
{
    std::string text;
    for (size_t i = 0; i < std::size(Kinds); ++i) {
        if (i > 0) text += i + 1 == std::size(Kinds) ? " or " : ", ";
        text += Kinds[i].written;
    }
    return text;
}

std::string OtherKinds()
{
    std::string text;
    for (const LineKind& kind : Kinds) {
        if (!kind.prefix) continue;
        if (!text.empty()) text += ", ";
        text += kind.written;
    }
    return text;
}

LineVerdict Usable(const std::string& found) { return {true, found, ""}; }
LineVerdict Unusable(const std::string& found, const std::string& change) { return {false, found, change}; }

LineVerdict NoneOfTheKinds(const LineWiring& w);

std::string CannotRead(const LineWiring& w) { return "cannot read the endpoint \"" + w.endpoint + "\""; }

std::unique_ptr<FdWire> Unopened(const LineWiring& w)
{
    std::fprintf(stderr, "tavrix: %s: %s\n", w.port.c_str(), CannotRead(w).c_str());
    return nullptr;
}

// ---- a serial device --------------------------------------------------------

bool ReadDevice(const std::string& path, Address& at)
{
    at.readable = NamesADevice(path);
    return at.readable;
}

std::unique_ptr<FdWire> OpenDevice(const LineWiring& w, const Address&) { return OpenDeviceWire(w.endpoint, w.port); }

std::string DeviceInWords(const LineWiring& w, const Address& at)
{
    return at.readable ? "the serial device " + w.endpoint : CannotRead(w);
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
std::string Rewire(const LineWiring& w)
{
    const std::string var = "TAVRIX_" + w.port;
    switch (w.origin) {
    case LineOrigin::Default:
        return w.port + " is not wired, so it is its default device " + w.endpoint + ": wire it with " + var +
               " (" + KindsInWords() + "), or have the drop file name the port that is wired";
    case LineOrigin::Variable:
        return "correct " + var + ": the path of the caller's serial device (/dev/ttyS0, /dev/ttyUSB0), or another "
               "kind of line (" + OtherKinds() + "), then its options";
    case LineOrigin::HandOver: break;
    }
    return "have the BBS write the descriptor of the caller's line, or wire " + var + " (" + KindsInWords() + ")";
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

LineVerdict LookAtDevice(const LineWiring& w, const Address& at)
{
    if (!at.readable) return NoneOfTheKinds(w);
    const std::string& path = w.endpoint;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return Unusable(path + ": " + std::strerror(errno), Rewire(w));
    if (!S_ISCHR(st.st_mode))
        return Unusable(path + " is " + KindOf(st.st_mode) + ", not a serial device", Rewire(w));
    if (std::string cls = DeviceClass(st.st_rdev); !cls.empty() && cls != "tty")
        return Unusable(path + " is a character device of the kernel's " + cls + " class, not a terminal: the "
                        "door would refuse it as the caller's line", Rewire(w));
    if (access(path.c_str(), R_OK | W_OK) != 0)
        return Unusable(path + ": the door's user may not read and write it (" + std::strerror(errno) + ")",
                        "let the user the door runs as read and write " + path +
                            " (the group that owns it, often dialout), or run the door as a user who may");
    return Usable(path + ", a character device the door's user may read and write (not opened here)");
}

// ---- tcp: and listen: -------------------------------------------------------

bool ReadTcp(const std::string& rest, Address& at) { return SplitHostPort(rest, false, at.host, at.service); }
bool ReadListen(const std::string& rest, Address& at) { return SplitHostPort(rest, true, at.host, at.service); }

std::unique_ptr<FdWire> OpenTcp(const LineWiring& w, const Address& at)
{
    if (!at.readable) return Unopened(w);
    if (!PortInRange(w, at.service, 1)) return nullptr;
    return ConnectSocketWire(at.host, at.service, w.port);
}

std::unique_ptr<FdWire> OpenListen(const LineWiring& w, const Address& at)
{
    if (!at.readable) return Unopened(w);
    // Port 0 lets the kernel pick one, which the door then tells.
    if (!PortInRange(w, at.service, 0)) return nullptr;
    return ListenSocketWire(at.host, at.service, w.port);
}

std::string TcpInWords(const LineWiring& w, const Address& at)
{
    if (!at.readable) return CannotRead(w);
    return "a TCP connection to " + at.host + " port " + at.service;
}

std::string ListenInWords(const LineWiring& w, const Address& at)
{
    if (!at.readable) return CannotRead(w);
    return "waits for one caller on " + at.host +
           (at.service == "0" ? ", at a port the system picks" : " port " + at.service);
}

LineVerdict LookAtTcp(const LineWiring& w, const Address& at)
{
    if (!at.readable) return NoneOfTheKinds(w);
    const std::string var = "TAVRIX_" + w.port;
    if (PortOutsideRange(at.service, 1))
        return Unusable(w.endpoint + ": port " + at.service + " is outside 1 to 65535",
                        "a port from 1 to 65535 in " + var);
    const std::string error = SocketResolveError(at.host, at.service, false);
    if (!error.empty())
        return Unusable(SocketEndpoint(at.host, at.service) + " does not resolve: " + error,
                        "a host and port in " + var + " that this machine's resolver knows");
    return Usable(SocketEndpoint(at.host, at.service) + " resolves; a run connects there (not tried here)");
}

LineVerdict LookAtListen(const LineWiring& w, const Address& at)
{
    if (!at.readable) return NoneOfTheKinds(w);
    const std::string var = "TAVRIX_" + w.port;
    if (PortOutsideRange(at.service, 0))
        return Unusable(w.endpoint + ": port " + at.service + " is outside 0 to 65535",
                        "a port from 0 to 65535 in " + var + " (0: one the system picks)");
    const std::string where = SocketEndpoint(at.host, at.service);
    const std::string error = SocketResolveError(at.host, at.service, true);
    if (!error.empty())
        return Unusable(where + " does not resolve: " + error, "an address of this machine in " + var);
    // As the run binds: each address in turn, the first that binds is free.
    const std::string bindError = SocketBindError(at.host, at.service);
    if (bindError.empty()) return Usable(where + " is free to listen on (bound and let go)");
    return Unusable("cannot listen on " + where + ": " + bindError,
                    "end what holds " + where + ", or give " + var + " another address or port");
}

// ---- fd:N -------------------------------------------------------------------

bool ReadFd(const std::string& rest, Address& at)
{
    if (!Number(rest, at.fd, INT_MAX)) at.fd = -1;
    return at.fd >= 0;
}

// What makes an open-looking descriptor no line for the caller, as the run
// and the check both find it; st is its file where it is open.
enum class FdFault : uint8_t { None, Standard, NotOpen, Console };

FdFault FaultOf(const LineWiring& w, int fd, struct stat& st)
{
    // The door's own standard descriptors are never the line a BBS keeps
    // open for it; a drop file that ends before its handle line reads as 0.
    if (w.origin == LineOrigin::HandOver && fd <= 2) return FdFault::Standard;
    // The PC's own descriptors (the wake-up pipe) never stand in for one the
    // BBS closed.
    if (!HostInherited(fd) || fstat(fd, &st) != 0) return FdFault::NotOpen;
    // The console's keys and screen are descriptors 0 and 1.
    if (fd <= 1 && LocalConsolePresent()) return FdFault::Console;
    return FdFault::None;
}

const char* const Standard[] = {"input", "output", "error"};
const char* const ConsoleShares = " is the console's: the console and the caller cannot share it";

std::unique_ptr<FdWire> OpenFd(const LineWiring& w, const Address& at)
{
    const char* port = w.port.c_str();
    const char* e = w.endpoint.c_str();
    struct stat st;
    switch (at.fd < 0 ? FdFault::NotOpen : FaultOf(w, at.fd, st)) {
    case FdFault::Standard:
        std::fprintf(stderr,
                     "tavrix: %s: %s, the drop file's handle, is the door's own standard %s, not the caller's "
                     "line: the BBS must write the descriptor it keeps open for the door%s\n",
                     port, e, Standard[at.fd],
                     at.fd == 0 ? " (a drop file that ends before its handle line reads as 0)" : "");
        return nullptr;
    case FdFault::NotOpen:
        std::fprintf(stderr, "tavrix: %s: %s is no open descriptor\n", port, e);
        return nullptr;
    case FdFault::Console:
        std::fprintf(stderr, "tavrix: %s: %s%s\n", port, e, ConsoleShares);
        return nullptr;
    case FdFault::None: break;
    }
    if (S_ISSOCK(st.st_mode)) return AdoptSocketWire(at.fd, w.port);
    return AdoptDeviceWire(at.fd, w.port);
}

std::string FdInWords(const LineWiring& w, const Address& at)
{
    if (at.fd < 0) return CannotRead(w);
    return "descriptor " + std::to_string(at.fd) + ", a socket or terminal the BBS keeps open for the caller";
}

LineVerdict LookAtDescriptor(const LineWiring& w, const Address& at)
{
    if (at.fd < 0) {
        if (w.origin != LineOrigin::HandOver) return NoneOfTheKinds(w);
        return Unusable(w.endpoint.substr(3) + ", the drop file's handle, is no descriptor",
                        "have the BBS write the descriptor it keeps open for the caller's line");
    }
    const int fd = at.fd;
    const std::string var = "TAVRIX_" + w.port;
    const bool handed = w.origin == LineOrigin::HandOver;
    const std::string which = "descriptor " + std::to_string(fd) + (handed ? ", the drop file's handle," : "");
    struct stat st;
    switch (FaultOf(w, fd, st)) {
    case FdFault::Standard:
        return Unusable(which + " is the door's own standard " + Standard[fd] + ", not the caller's line",
                        "have the BBS write the descriptor it keeps open for the caller's line (3 or above)" +
                            std::string(fd == 0 ? "; a drop file that ends before its handle line reads as 0" : ""));
    case FdFault::NotOpen:
        return Unusable(which + " is not open in this process",
                        "the BBS must keep descriptor " + std::to_string(fd) +
                            " open for the door it starts; a check run by hand cannot see the BBS's descriptors, "
                            "so run it as the BBS runs the door, or wire " + var + " to the caller's line");
    case FdFault::Console:
        return Unusable(which + ConsoleShares,
                        "the descriptor of the caller's line, or TAVRIX_CONSOLE=none for a door whose caller is "
                        "on descriptors 0 and 1");
    case FdFault::None: break;
    }
    const std::string change = "the BBS must hand over the caller's line: a connected stream socket or a terminal";
    if (S_ISSOCK(st.st_mode)) {
        if (const char* wrong = SocketNotAConnection(fd)) return Unusable(which + " is " + wrong, change);
        return Usable(which + (handed ? " " : ", ") + "a connected stream socket, open in this process");
    }
    if (!isatty(fd)) return Unusable(which + " is " + KindOf(st.st_mode) + ", not a socket or a terminal", change);
    return Usable(which + (handed ? " " : ", ") + "a terminal, open in this process");
}

// ---- stdio ------------------------------------------------------------------

std::unique_ptr<FdWire> OpenStdio(const LineWiring&, const Address&) { return OpenStdioWire(); }

std::string StdioInWords(const LineWiring&, const Address&) { return "descriptors 0 and 1, a stdio door's terminal"; }

LineVerdict LookAtStdio(const LineWiring&, const Address&)
{
    return Usable("descriptors 0 and 1, the caller's terminal (no local console)");
}

// ---- the options ------------------------------------------------------------

// What an option stacks on the line or sets.
enum class Sets : uint8_t {
    Protocol,        // a filter on a socket, nearest the descriptor
    Utf8Terminal,    // the caller's terminal reads and types UTF-8
    EverySequence,   // every escape sequence reaches it, not only ANSI.SYS's
    Uart,            // where the port's UART sits
};

struct LineOption {
    const char* name;
    Sets sets;
    // The option takes =VALUE, as --help names it, up to highest, into the
    // wiring's field.
    const char* value;
    long highest;
    int LineWiring::*field;
    const char* words;            // after the line in a dry run's words
    const char* usage;            // a line of its own in --help
    std::unique_ptr<WireFilter> (*protocol)();
};

std::unique_ptr<WireFilter> Telnet() { return std::make_unique<TelnetFilter>(); }

// ---- the tables -------------------------------------------------------------

// The protocols stack on a socket in the order of their rows here, the first
// nearest the descriptor, whatever order TAVRIX_COMn names them in; the
// terminal's filters (UTF-8 keys, ANSI.SYS) go on top of them all.
const LineOption Options[] = {
    {"telnet", Sets::Protocol, nullptr, 0, nullptr, ", speaking telnet", nullptr, Telnet},
    {"utf8", Sets::Utf8Terminal, nullptr, 0, nullptr, ", to a UTF-8 terminal", nullptr, nullptr},
    {"raw", Sets::EverySequence, nullptr, 0, nullptr, ", every escape sequence passing",
     ",raw passes every escape sequence to the caller (unset: ANSI.SYS's)", nullptr},
    {"base", Sets::Uart, "ADDR", 0xFFFF, &LineWiring::base, nullptr, nullptr, nullptr},
    {"irq", Sets::Uart, "N", 15, &LineWiring::irq, nullptr, nullptr, nullptr},
};

const LineKind Kinds[KindCount] = {
    {nullptr, false, "a device path (/dev/ttyUSB0)", "a device (unset: /dev/ttyS0 to /dev/ttyS7)", false, ReadDevice,
     OpenDevice, DeviceInWords, LookAtDevice},
    {"tcp:", false, "tcp:HOST:PORT", "tcp:HOST:PORT", false, ReadTcp, OpenTcp, TcpInWords, LookAtTcp},
    {"listen:", false, "listen:[HOST:]PORT", "listen:[HOST:]PORT", false, ReadListen, OpenListen, ListenInWords,
     LookAtListen},
    {"fd:", false, "fd:N", "fd:N (a descriptor handed over)", false, ReadFd, OpenFd, FdInWords, LookAtDescriptor},
    {"stdio", true, "stdio", "stdio", true, nullptr, OpenStdio, StdioInWords, LookAtStdio},
};

Address ReadAddress(const std::string& line)
{
    Address at;
    for (const LineKind& kind : Kinds) {
        if (!kind.prefix) continue;
        size_t length = std::strlen(kind.prefix);
        if (kind.whole ? line != kind.prefix : line.compare(0, length, kind.prefix) != 0) continue;
        at.kind = &kind;
        at.readable = !kind.read || kind.read(line.substr(length), at);
        return at;
    }
    at.kind = &Kinds[0];
    ReadDevice(line, at);
    return at;
}

bool Given(const LineWiring& w, Sets sets)
{
    for (size_t i = 0; i < std::size(Options); ++i) {
        if (Options[i].sets == sets && (w.options >> i & 1)) return true;
    }
    return false;
}

uint32_t OptionBit(const char* name)
{
    for (size_t i = 0; i < std::size(Options); ++i) {
        if (std::strcmp(Options[i].name, name) == 0) return 1u << i;
    }
    return 0;
}

std::string ConsoleConflict(const LineKind& kind)
{
    return std::string(kind.written) + " needs TAVRIX_CONSOLE=none: the console and the caller cannot share "
                                       "descriptors 0 and 1";
}

LineVerdict NoneOfTheKinds(const LineWiring& w)
{
    return Unusable("\"" + w.endpoint + "\" is none of the kinds of line: " + KindsInWords(), Rewire(w));
}

}  // namespace

LineWiring ReadLineWiring(int n)
{
    LineWiring w;
    w.port = "COM" + std::to_string(n);
    const std::string var = "TAVRIX_" + w.port;
    const char* value = std::getenv(var.c_str());
    if (!value || !*value) {
        w.endpoint = "/dev/ttyS" + std::to_string(n - 1);
        return w;
    }
    const std::string text = value;
    w.value = text;
    w.origin = LineOrigin::Variable;
    size_t comma = text.find(',');
    w.endpoint = text.substr(0, comma);
    while (comma != std::string::npos) {
        size_t next = text.find(',', comma + 1);
        const std::string option =
            text.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        comma = next;
        bool known = false;
        for (size_t i = 0; i < std::size(Options) && !known; ++i) {
            const LineOption& o = Options[i];
            const size_t length = std::strlen(o.name);
            int v = 0;
            if (!o.value) {
                known = option == o.name;
            } else if (option.compare(0, length, o.name) == 0 && option.size() > length && option[length] == '=' &&
                       Number(option.substr(length + 1), v, o.highest)) {
                known = true;
                w.*o.field = v;
            }
            if (known) w.options |= 1u << i;
        }
        if (!known) std::fprintf(stderr, "tavrix: %s: option \"%s\" ignored\n", var.c_str(), option.c_str());
    }
    return w;
}

void HandOverLine(LineWiring& w, int32_t handle, bool telnet)
{
    w.endpoint = "fd:" + std::to_string(handle);
    w.options = telnet ? OptionBit("telnet") : 0;
    w.origin = LineOrigin::HandOver;
}

std::string LineConflict(const LineWiring& w)
{
    const LineKind& kind = *ReadAddress(w.endpoint).kind;
    return kind.console && LocalConsolePresent() ? ConsoleConflict(kind) : "";
}

std::unique_ptr<Wire> OpenLine(const LineWiring& w)
{
    const Address at = ReadAddress(w.endpoint);
    std::unique_ptr<FdWire> line = at.kind->open(w, at);
    if (!line) return nullptr;
    // A protocol is the caller's client's, which only a socket has; the
    // caller's terminal takes ANSI.SYS's sequences or every one, in code
    // page 437 or UTF-8, and a code page 437 one that takes every sequence
    // needs no filter at all.
    for (size_t i = 0; i < std::size(Options); ++i) {
        if (Options[i].sets == Sets::Protocol && (w.options >> i & 1) && line->IsSocket())
            line->Stack(Options[i].protocol());
    }
    const bool utf8 = Given(w, Sets::Utf8Terminal);
    const bool every = Given(w, Sets::EverySequence);
    if (utf8) line->Stack(std::make_unique<Utf8Keys>());
    if (utf8 || !every)
        line->Stack(std::make_unique<AnsiLineFilter>(utf8 ? AnsiFilter::Terminal::Utf8 : AnsiFilter::Terminal::Cp437,
                                                     every ? AnsiFilter::Sequences::All
                                                           : AnsiFilter::Sequences::AnsiSys));
    return line;
}

std::string LineWritten(const LineWiring& w)
{
    std::string text = w.endpoint;
    for (size_t i = 0; i < std::size(Options); ++i) {
        if ((w.options >> i & 1) && !Options[i].value) text += std::string(",") + Options[i].name;
    }
    return text;
}

std::string LineInWords(const LineWiring& w)
{
    const Address at = ReadAddress(w.endpoint);
    std::string text = at.kind->words(w, at);
    for (size_t i = 0; i < std::size(Options); ++i) {
        if ((w.options >> i & 1) && Options[i].words) text += Options[i].words;
    }
    return text;
}

LineVerdict LookAtLine(const LineWiring& w, bool refused)
{
    const Address at = ReadAddress(w.endpoint);
    if (refused)
        return Unusable(ConsoleConflict(*at.kind), "TAVRIX_CONSOLE=none, for a door whose caller is on descriptors 0 "
                                                   "and 1 (the BBS's terminal), or wire TAVRIX_" + w.port +
                                                       " to the caller's line");
    return at.kind->look(w, at);
}

// The kinds wrapped to the width of a terminal, under the syntax line.
std::vector<std::string> LineUsage()
{
    constexpr size_t Width = 79;
    const std::string indent = "      ";
    std::string syntax = "  TAVRIX_COM1..8=LINE";
    for (const LineOption& o : Options)
        syntax += std::string("[,") + o.name + (o.value ? std::string("=") + o.value : "") + "]";
    std::vector<std::string> lines = {syntax + "  COM n's line:"};

    std::vector<std::string> words;
    for (size_t i = 0; i < std::size(Kinds); ++i) {
        const size_t last = std::size(Kinds) - 1;
        if (i == last) words.push_back("or");
        words.push_back(std::string(Kinds[i].usage) + (i == last ? ";" : i + 1 == last ? "" : ","));
    }
    std::string line = indent;
    for (const std::string& word : words) {
        if (line.size() > indent.size() && line.size() + 1 + word.size() > Width) {
            lines.push_back(line);
            line = indent;
        }
        if (line.size() > indent.size()) line += ' ';
        line += word;
    }
    lines.push_back(line);

    for (const LineOption& o : Options) {
        if (o.usage) lines.push_back(indent + o.usage);
    }
    return lines;
}
