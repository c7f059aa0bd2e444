// A usual COM address left empty because TAVRIX_COMn put that port's card at
// another base: it reads 0xFF as an empty address does, and its first access
// in a run says on standard error where the card is and what to change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/boot.h"
#include "platform/hw/comports.h"
#include "platform/hw/pc.h"

namespace {

class EmptyUartAddress : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* name : {"TAVRIX_COM1", "TAVRIX_COM2", "TAVRIX_COM5"}) unsetenv(name);
        PcResetForTest();
    }
};

}  // namespace

TEST_F(EmptyUartAddress, FirstAccessTellsWhereTheCardIs)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> env;
        uint16_t port;      // read, then written, then read again
        uint8_t value;      // what the first read gives
        std::string told;
    };
    const std::vector<Case> cases = {
        {"COM1 moved to COM4's address", {{"TAVRIX_COM1", "tcp:127.0.0.1:9,base=0x2E8"}}, 0x3F9, 0xFF,
         "tavrix: no UART answers at 0x3F8, where COM1's UART would be: TAVRIX_COM1 puts it at 0x2E8, IRQ 4; give "
         "COM1's record in port.dat the base $2E8 and IRQ 4, or take base= off TAVRIX_COM1\n"},
        {"COM2 moved with its IRQ", {{"TAVRIX_COM2", "tcp:127.0.0.1:9,base=$2A8,irq=5"}}, 0x2FE, 0xFF,
         "tavrix: no UART answers at 0x2F8, where COM2's UART would be: TAVRIX_COM2 puts it at 0x2A8, IRQ 5; give "
         "COM2's record in port.dat the base $2A8 and IRQ 5, or take base= off TAVRIX_COM2\n"},
        {"COM1 moved onto COM2's address", {{"TAVRIX_COM1", "tcp:127.0.0.1:9,base=0x2F8"}}, 0x3F8, 0xFF,
         "tavrix: no UART answers at 0x3F8, where COM1's UART would be: TAVRIX_COM1 puts it at 0x2F8, IRQ 4; give "
         "COM1's record in port.dat the base $2F8 and IRQ 4, or take base= off TAVRIX_COM1\n"},
        // Another port's card at the address answers there: not empty.
        {"COM5's card at COM1's address",
         {{"TAVRIX_COM1", "tcp:127.0.0.1:9,base=0x2E8"}, {"TAVRIX_COM5", "fd:HANDLE,base=0x3F8"}}, 0x3FF, 0x00, ""},
        // An address that is no COM port's usual one says nothing.
        {"an empty address of no COM port", {{"TAVRIX_COM1", "tcp:127.0.0.1:9,base=0x2E8"}}, 0x2A9, 0xFF, ""},
        {"every card where it belongs", {}, 0x2A9, 0xFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Twice: once a run, and again in the next. A line's descriptor
        // goes with the machine's reset, so each run has one of its own.
        for (int run = 1; run <= 2; ++run) {
            for (auto [name, value] : c.env) {
                size_t at = value.find("HANDLE");
                if (at != std::string::npos) value.replace(at, 6, std::to_string(dup(pair[0])));
                setenv(name, value.c_str(), 1);
            }
            PcResetForTest();
            ComPortsNameTable("port.dat");
            testing::internal::CaptureStderr();
            EXPECT_EQ(inportb(c.port), c.value);
            outportb(c.port, 0);
            inportb(static_cast<uint16_t>(c.port - 1));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told) << "run " << run;
        }
        for (const auto& entry : c.env) unsetenv(entry.first);
    }
    PcResetForTest();
    close(pair[0]);
    close(pair[1]);
}

// A write is an access too: the driver's probe may begin with one. A
// program that names no port table of its own is told of the table.
TEST_F(EmptyUartAddress, AWriteTellsToo)
{
    setenv("TAVRIX_COM1", "tcp:127.0.0.1:9,base=0x2E8", 1);
    PcResetForTest();
    testing::internal::CaptureStderr();
    outportb(0x3F9, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tavrix: no UART answers at 0x3F8, where COM1's UART would be: TAVRIX_COM1 puts it at 0x2E8, IRQ 4; give "
              "COM1's record in the port table the base $2E8 and IRQ 4, or take base= off TAVRIX_COM1\n");
    EXPECT_FALSE(ComPortsInUse()) << "no line is opened for an empty address";
}
