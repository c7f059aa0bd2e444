// A COM port wired to a TCP connection: one the door makes (tcp:), one it
// waits for (listen:), or one the BBS hands over (fd:N).
#pragma once

#include <memory>
#include <string>

#include "platform/hw/wire_fd.h"

// Each returns nullptr when the endpoint cannot be had; a line on standard
// error says why. Connects as a stop point, giving up after 30 s.
std::unique_ptr<FdWire> ConnectSocketWire(const std::string& host, const std::string& service,
                                          const std::string& port);
// Waits, as a stop point, for one caller on host:service.
std::unique_ptr<FdWire> ListenSocketWire(const std::string& host, const std::string& service,
                                         const std::string& port);
// An inherited connected stream socket (a listening, unconnected or
// datagram one is refused); at the door's end it is flushed and closed
// without a shutdown, so the BBS's copy still holds the caller.
std::unique_ptr<FdWire> AdoptSocketWire(int fd, const std::string& port);
// Why a socket carries no caller ("a listening socket, not a connection"),
// nullptr for a connected stream socket; the socket is only asked.
const char* SocketNotAConnection(int fd);

// host:service as the messages write it, an IPv6 host in brackets.
std::string SocketEndpoint(const std::string& host, const std::string& service);
// What a sysop's dry run may learn of a line without opening it: why the
// resolver knows no stream socket for host:service (empty when it does),
// and why no listener binds there now, as a listen: line binds (empty when
// one does: it is bound and let go at once).
std::string SocketResolveError(const std::string& host, const std::string& service, bool passive);
std::string SocketBindError(const std::string& host, const std::string& service);
