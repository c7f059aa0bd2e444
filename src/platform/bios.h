// Software interrupts the door calls with a register block: INT 14h.
#pragma once

#include <cstdint>
#include <functional>

struct Registers {
    uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
};

// Issues software interrupt number with the registers, which hold what the
// handler returned afterwards.
void Intr(uint8_t number, Registers& regs);

// Test seam: a scripted handler for INT 14h (nullptr gives the host's back).
void BiosSetInt14ForTest(std::function<void(Registers&)> handler);
