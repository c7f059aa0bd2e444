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
