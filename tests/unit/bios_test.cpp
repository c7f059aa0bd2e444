// Tests of INT 14h dispatch: the scripted handler and the PC without a FOSSIL driver.
#include "platform/bios.h"

#include <gtest/gtest.h>

namespace {

Registers Block(uint16_t ax)
{
    return Registers{ax, 0x1111, 0x2222, 0x0001, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0002};
}

bool Same(const Registers& a, const Registers& b)
{
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.bp == b.bp &&
           a.si == b.si && a.di == b.di && a.ds == b.ds && a.es == b.es && a.flags == b.flags;
}

TEST(Bios, Int14WithoutFossilDriverDoesNotActivate)
{
    BiosSetInt14ForTest(nullptr);
    Registers regs = Block(0x0400);
    Intr(0x14, regs);
    EXPECT_NE(regs.ax, 0x1954);
}

TEST(Bios, Int14GoesToTheTestHandlerAndOnlyInt14)
{
    int calls = 0;
    BiosSetInt14ForTest([&](Registers& r) {
        ++calls;
        if (r.ah() == 4) {
            r.ax = 0x1954;
            r.bx = 0x051B;
        }
    });
    Registers regs = Block(0x0400);
    Intr(0x14, regs);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(regs.ax, 0x1954);
    EXPECT_EQ(regs.bh(), 5);
    EXPECT_EQ(regs.bl(), 0x1B);

    for (int number : {0x10, 0x13, 0x15, 0x16, 0x21}) {
        Registers other = Block(0x0400);
        Intr(static_cast<uint8_t>(number), other);
        EXPECT_TRUE(Same(other, Block(0x0400))) << number;
    }
    EXPECT_EQ(calls, 1);

    BiosSetInt14ForTest(nullptr);
    regs = Block(0x0400);
    Intr(0x14, regs);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(regs.ax, 0x1954);
}

}  // namespace
