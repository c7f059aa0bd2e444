// Tests of INT 14h dispatch: the scripted handler, the host FOSSIL driver and the plain BIOS.
#include "platform/bios/int14.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/dos/boot.h"
#include "support/int14script.h"

namespace {

Registers Block(uint16_t ax)
{
    // The registers all start with different values, so a handler that changes or swaps any of
    // them is caught by Same.
    return Registers{ax, 0x1111, 0x2222, 0x0001, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0002};
}

bool Same(const Registers& a, const Registers& b)
{
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.bp == b.bp &&
           a.si == b.si && a.di == b.di && a.ds == b.ds && a.es == b.es && a.flags == b.flags;
}

TEST(Bios, Int14IsTheHostFossilDriverUnlessTavrixFossilIsZero)
{
    struct Case {
        const char* value;   // nullptr: unset
        bool fossil;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value) setenv("TAVRIX_FOSSIL", c.value, 1);
        else unsetenv("TAVRIX_FOSSIL");
        // The variable is set before the reset, so that the machine comes up with it.
        PcResetForTest();
        Registers regs = Block(0x0400);
        Intr(0x14, regs);
        if (c.fossil) {
            EXPECT_EQ(regs.ax, 0x1954);
            EXPECT_EQ(regs.bx, 0x051B) << "revision 5, functions up to 1Bh";
        } else {
            EXPECT_TRUE(Same(regs, Block(0x0400))) << "the plain BIOS answers nothing";
        }
    }
    // The environment outlives the test, so the variable is removed and the machine reset once
    // more for the tests that follow.
    unsetenv("TAVRIX_FOSSIL");
    PcResetForTest();
}

TEST(Bios, Int14GoesToTheTestHandlerAndOnlyInt14)
{
    int calls = 0;
    // The lambda refers to the local calls and is kept beyond this statement, so it has to be
    // dropped before the test returns.
    testsupport::ScriptInt14([&](Registers& r) {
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

    // The same AH of 4 on other interrupts must neither reach the script nor change a register.
    for (int number : {0x10, 0x13, 0x15, 0x16, 0x21}) {
        Registers other = Block(0x0400);
        Intr(static_cast<uint8_t>(number), other);
        EXPECT_TRUE(Same(other, Block(0x0400))) << number;
    }
    EXPECT_EQ(calls, 1);

    setenv("TAVRIX_FOSSIL", "0", 1);
    PcResetForTest();
    // The reset has already taken the script off the vector, so this call leaves the vector alone
    // and only drops the lambda.
    testsupport::ScriptInt14(nullptr);
    regs = Block(0x0400);
    Intr(0x14, regs);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(regs.ax, 0x1954);
    unsetenv("TAVRIX_FOSSIL");
    PcResetForTest();
}

}  // namespace
