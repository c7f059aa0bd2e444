// A COM port wired to a TCP connection.
//
// Lowering DTR hangs up with a shutdown; the door's end closes a connection
// the door made or took itself, and only closes (never shuts down) one that
// the BBS handed over, whose other copy still holds the caller.
#include "platform/hw/wire_socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/hostcall.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/pc_points.h"

namespace {

// How long a connect the door makes may take before it gives up.
constexpr int ConnectTimeoutMs = 30000;
// TCP keepalive on the connections the door makes or takes itself: a peer
// that vanished without a word is carrier loss after a minute of silence
// and five unanswered probes ten seconds apart, within two minutes.
constexpr int KeepIdleSeconds = 60;
constexpr int KeepIntervalSeconds = 10;
constexpr int KeepProbes = 5;

class SocketWire : public FdWire {
public:
    explicit SocketWire(bool adopted) : adopted_(adopted) {}

    void Begin(int fd)
    {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A descriptor the BBS handed over keeps the options the BBS gave it.
        if (!adopted_) {
            int idle = KeepIdleSeconds;
            int interval = KeepIntervalSeconds;
            int probes = KeepProbes;
            setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
            setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
            setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
            setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
        }
        Start(fd);
    }

    bool IsSocket() const override { return true; }

protected:
    // Sent and not yet acknowledged by the caller's end.
    size_t HostQueued() override
    {
        int queued = 0;
        return ioctl(Fd(), SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
    }

    void HangUp() override
    {
        shutdown(Fd(), SHUT_RDWR);
        LoseCarrier();
    }

    void Release() override
    {
        // A connection the BBS handed over stays up in the BBS's copy.
        if (!adopted_) shutdown(Fd(), SHUT_WR);
    }

private:
    bool adopted_;
};

struct Resolved {
    struct addrinfo* list = nullptr;
    ~Resolved()
    {
        if (list) freeaddrinfo(list);
    }
};

// getaddrinfo's code for a stream socket on host:service.
int ResolveStream(const std::string& host, const std::string& service, bool passive, Resolved& out)
{
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    return getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list);
}

bool Resolve(const std::string& host, const std::string& service, bool passive, Resolved& out,
             const std::string& port, const char* what)
{
    int rc = ResolveStream(host, service, passive, out);
    if (rc != 0) {
        std::fprintf(stderr, "tavrix: %s: %s(%s): %s\n", port.c_str(), what,
                     SocketEndpoint(host, service).c_str(), gai_strerror(rc));
        return false;
    }
    return true;
}

// A socket bound to the first of the addresses that binds (and listens,
// where asked), as the listen: line takes them; -1 with the last failure's
// errno in err.
int BindFirst(const struct addrinfo* list, bool listening, int& err)
{
    err = 0;
    for (const struct addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && (!listening || listen(fd, 1) == 0)) return fd;
        err = errno;
        HostClose(fd);
    }
    return -1;
}

std::string LocalEndpoint(int fd)
{
    struct sockaddr_storage addr;
    socklen_t len = sizeof addr;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0 ||
        getnameinfo(reinterpret_cast<struct sockaddr*>(&addr), len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return SocketEndpoint(host, service);
}

struct Accept {
    int listener = -1;
    int fd = -1;
};

void OnListenerReady(void* context, short)
{
    Accept* a = static_cast<Accept*>(context);
    int fd;
    do fd = accept4(a->listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) a->fd = fd;
}

}  // namespace

std::unique_ptr<FdWire> ConnectSocketWire(const std::string& host, const std::string& service,
                                          const std::string& port)
{
    Resolved r;
    if (!Resolve(host, service, false, r, port, "connect")) return nullptr;
    // The connect is one more wait of the machine: a stop is honoured at
    // once, and every address tried shares the one deadline. A stop there
    // still closes the socket.
    struct Waiting {
        int fd = -1;
        int watch = -1;
        int timer = -1;
        bool ready = false;
        bool timedOut = false;
        ~Waiting()
        {
            HostUnwatch(watch);
            HostTimerCancel(timer);
            if (fd >= 0) HostClose(fd);
        }
    } w;
    w.timer = HostTimerAt(
        PcClockMs() + ConnectTimeoutMs,
        [](void* context) {
            Waiting* waiting = static_cast<Waiting*>(context);
            waiting->timer = -1;
            waiting->timedOut = true;
        },
        &w);
    int err = 0;
    for (struct addrinfo* ai = r.list; ai; ai = ai->ai_next) {
        w.fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (w.fd < 0) {
            err = errno;
            continue;
        }
        int rc = connect(w.fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
            w.ready = false;
            w.watch = HostWatch(
                w.fd, POLLOUT, [](void* context, short) { static_cast<Waiting*>(context)->ready = true; }, &w);
            while (!w.ready && !w.timedOut) {
                PcStopPoint();
                HostRun(-1);
            }
            HostUnwatch(w.watch);
            w.watch = -1;
            if (!w.ready) {
                std::fprintf(stderr, "tavrix: %s: connect(%s): timed out\n", port.c_str(),
                             SocketEndpoint(host, service).c_str());
                return nullptr;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            if (getsockopt(w.fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
            rc = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (rc == 0) {
            auto wire = std::make_unique<SocketWire>(false);
            wire->Begin(w.fd);
            w.fd = -1;
            return wire;
        }
        err = errno;
        HostClose(w.fd);
        w.fd = -1;
    }
    std::fprintf(stderr, "tavrix: %s: connect(%s): %s\n", port.c_str(), SocketEndpoint(host, service).c_str(),
                 std::strerror(err));
    return nullptr;
}

std::unique_ptr<FdWire> ListenSocketWire(const std::string& host, const std::string& service,
                                         const std::string& port)
{
    Resolved r;
    if (!Resolve(host, service, true, r, port, "listen")) return nullptr;
    int err = 0;
    int listener = BindFirst(r.list, true, err);
    if (listener < 0) {
        std::fprintf(stderr, "tavrix: %s: listen(%s): %s\n", port.c_str(), SocketEndpoint(host, service).c_str(),
                     std::strerror(err));
        return nullptr;
    }
    std::string where = LocalEndpoint(listener);
    std::fprintf(stderr, "tavrix: %s waiting for a caller on %s\n", port.c_str(), where.c_str());
    std::fflush(stderr);

    // The wait for the caller is a stop point like any other wait; a stop
    // there still closes the listener.
    struct Waiting {
        Accept a;
        int watch = -1;
        ~Waiting()
        {
            HostUnwatch(watch);
            HostClose(a.listener);
        }
    } w;
    w.a.listener = listener;
    w.watch = HostWatch(listener, POLLIN, OnListenerReady, &w.a);
    while (w.a.fd < 0) {
        PcStopPoint();
        HostRun(1000);
    }
    Accept a = w.a;
    auto wire = std::make_unique<SocketWire>(false);
    wire->Begin(a.fd);
    return wire;
}

const char* SocketNotAConnection(int fd)
{
    int type = 0;
    int listening = 0;
    socklen_t len = sizeof type;
    struct sockaddr_storage peer;
    socklen_t peerLen = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
        return type == SOCK_DGRAM ? "a datagram socket, not a connection" : "not a stream socket";
    if (len = sizeof listening, getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
        return "a listening socket, not a connection";
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &peerLen) != 0 && errno == ENOTCONN)
        return "a socket with no connection";
    return nullptr;
}

std::unique_ptr<FdWire> AdoptSocketWire(int fd, const std::string& port)
{
    // Only a connection carries a caller; any other socket is said so, and
    // the port has no line.
    const char* wrong = SocketNotAConnection(fd);
    if (wrong) {
        std::fprintf(stderr, "tavrix: %s: fd:%d is %s\n", port.c_str(), fd, wrong);
        return nullptr;
    }
    auto wire = std::make_unique<SocketWire>(true);
    wire->Begin(fd);
    return wire;
}

std::string SocketEndpoint(const std::string& host, const std::string& service)
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + service;
}

std::string SocketResolveError(const std::string& host, const std::string& service, bool passive)
{
    Resolved r;
    int rc = ResolveStream(host, service, passive, r);
    if (rc == 0) return {};
    return rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
}

std::string SocketBindError(const std::string& host, const std::string& service)
{
    Resolved r;
    if (ResolveStream(host, service, true, r) != 0) return SocketResolveError(host, service, true);
    int err = 0;
    int fd = BindFirst(r.list, false, err);
    if (fd < 0) return std::strerror(err);
    HostClose(fd);
    return {};
}
