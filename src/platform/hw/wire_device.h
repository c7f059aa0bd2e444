// A COM port wired to a host serial device or pseudo-terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/hw/wire.h"

// Opens the device at path in raw mode; nullptr when it cannot be opened
// (a line on standard error says why).
std::unique_ptr<Wire> OpenDeviceWire(const std::string& path, const std::string& port);
// Takes over an inherited terminal descriptor the BBS handed over; at the
// door's end it is closed, the terminal's modes as they were.
std::unique_ptr<Wire> AdoptDeviceWire(int fd, const std::string& port);
