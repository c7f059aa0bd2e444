// A COM port wired to a host serial device or pseudo-terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hw/wire_fd.h"

// Opens the device at path in raw mode; nullptr when it cannot be opened
// (a line on standard error says why).
std::unique_ptr<FdWire> OpenDeviceWire(const std::string& path, const std::string& port);
// Takes over an inherited terminal descriptor the BBS handed over; at the
// door's end it is closed, the terminal's modes as they were.
std::unique_ptr<FdWire> AdoptDeviceWire(int fd, const std::string& port);
// A terminal's line speed, at the nearest standard rate at or above the one
// asked for; 0 leaves it as it is.
void SetTerminalSpeed(int fd, uint32_t bitsPerSecond);
