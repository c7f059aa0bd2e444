// The text-screen and keyboard library as the door starts it: screen,
// keyboard and millisecond pauses.
#pragma once

#include <cstdint>

#include "platform/bios/keyboard.h"
#include "platform/hw/video.h"

// The library's start-up: takes the keyboard and the screen over and binds
// the standard text streams to direct video and the keyboard.
void CrtInit();

// A pause in milliseconds.
void Delay(uint32_t milliseconds);
