// The FOSSIL line byte built from the drop file's speed and the line format.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "comm/comm.h"

namespace {

TEST(FossilLineByte, SpeedParityStopAndDataBits)
{
    struct Case {
        uint8_t start;
        uint16_t speed;
        uint8_t format;
        uint8_t want;
    };
    const std::vector<Case> cases = {
        // Every speed FOSSIL knows, no parity, from the zero OpenComm starts with.
        {0x00, 300, 0, 0x43},
        {0x00, 600, 0, 0x63},
        {0x00, 1200, 0, 0x83},
        {0x00, 2400, 0, 0xA3},
        {0x00, 4800, 0, 0xC3},
        {0x00, 9600, 0, 0xE3},
        {0x00, 19200, 0, 0x03},
        {0x00, 38400, 0, 0x23},
        // Parity: 1 even, 2 odd.
        {0x00, 2400, 1, 0xBB},
        {0x00, 2400, 2, 0xAB},
        {0x00, 38400, 1, 0x3B},
        // A listed speed and format set all their bits, whatever was there.
        {0xFF, 2400, 0, 0xA3},
        {0xFF, 19200, 0, 0x03},
        {0x5C, 9600, 2, 0xEB},
        // Speeds and formats FOSSIL has no code for leave their bits.
        {0x00, 57600, 0, 0x03},
        {0x00, 0, 0, 0x03},
        {0x00, 2401, 1, 0x1B},
        {0xFF, 57600, 3, 0xFB},
        {0xA0, 14400, 0, 0xA3},
        {0x18, 1200, 5, 0x9B},
        {0x00, 1200, 255, 0x83},
    };
    for (const Case& c : cases) {
        uint8_t lineByte = c.start;
        FossilLineByte(lineByte, c.speed, c.format);
        EXPECT_EQ(lineByte, c.want) << "start 0x" << std::hex << int(c.start) << std::dec << " speed " << c.speed
                                    << " format " << int(c.format);
    }
}

}  // namespace
