// A COM port's wiring in words, as a sysop's dry run shows it: the value
// and where it comes from, the line it stands for, the UART; nothing opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/boot.h"
#include "platform/hw/comports.h"

namespace {

TEST(ComPortWiring, EachValueInWords)
{
    struct Case {
        int Port;
        const char* Value;  // TAVRIX_COMn; nullptr for unset
        std::vector<std::string> Lines;
    };
    const std::vector<Case> Cases = {
        {1, nullptr, {"TAVRIX_COM1 unset: /dev/ttyS0", "the serial device /dev/ttyS0", "UART at 0x3F8, IRQ 4"}},
        {4, nullptr, {"TAVRIX_COM4 unset: /dev/ttyS3", "the serial device /dev/ttyS3", "UART at 0x2E8, IRQ 3"}},
        {2, "/dev/ttyUSB0,utf8",
         {"TAVRIX_COM2=/dev/ttyUSB0,utf8", "the serial device /dev/ttyUSB0, to a UTF-8 terminal",
          "UART at 0x2F8, IRQ 3"}},
        {2, "/dev/ttyUSB0,utf8,raw",
         {"TAVRIX_COM2=/dev/ttyUSB0,utf8,raw",
          "the serial device /dev/ttyUSB0, to a UTF-8 terminal, every escape sequence passing",
          "UART at 0x2F8, IRQ 3"}},
        {1, "listen:2323,raw,telnet",
         {"TAVRIX_COM1=listen:2323,raw,telnet",
          "waits for one caller on 127.0.0.1 port 2323, speaking telnet, every escape sequence passing",
          "UART at 0x3F8, IRQ 4"}},
        {1, "listen:2323,telnet",
         {"TAVRIX_COM1=listen:2323,telnet", "waits for one caller on 127.0.0.1 port 2323, speaking telnet",
          "UART at 0x3F8, IRQ 4"}},
        {1, "listen:0.0.0.0:0",
         {"TAVRIX_COM1=listen:0.0.0.0:0", "waits for one caller on 0.0.0.0, at a port the system picks",
          "UART at 0x3F8, IRQ 4"}},
        {3, "tcp:[::1]:23,telnet",
         {"TAVRIX_COM3=tcp:[::1]:23,telnet", "a TCP connection to ::1 port 23, speaking telnet",
          "UART at 0x3E8, IRQ 4"}},
        {1, "fd:5",
         {"TAVRIX_COM1=fd:5", "descriptor 5, a socket or terminal the BBS keeps open for the caller",
          "UART at 0x3F8, IRQ 4"}},
        {1, "tcp:nowhere", {"TAVRIX_COM1=tcp:nowhere", "cannot read the endpoint \"tcp:nowhere\"", "UART at 0x3F8, IRQ 4"}},
        {5, nullptr,
         {"TAVRIX_COM5 unset: /dev/ttyS4", "the serial device /dev/ttyS4",
          "no UART of its own (a FOSSIL driver serves it)"}},
        {6, "fd:7,base=0x2A0,irq=5",
         {"TAVRIX_COM6=fd:7,base=0x2A0,irq=5", "descriptor 7, a socket or terminal the BBS keeps open for the caller",
          "UART at 0x2A0, IRQ 5"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Value ? C.Value : "unset");
        std::string Var = "TAVRIX_COM" + std::to_string(C.Port);
        if (C.Value)
            setenv(Var.c_str(), C.Value, 1);
        else
            unsetenv(Var.c_str());
        PcResetForTest();
        EXPECT_EQ(ComPortWiring(C.Port), C.Lines);
        unsetenv(Var.c_str());
    }
    EXPECT_EQ(ComPortWiring(0), std::vector<std::string>{});
    EXPECT_EQ(ComPortWiring(9), std::vector<std::string>{});
    PcResetForTest();
}

// A drop file's handle is COM1's line while TAVRIX_COM1 is unset; set, the
// sysop's wiring stands.
TEST(ComPortWiring, TheDropFilesHandOver)
{
    unsetenv("TAVRIX_COM1");
    PcResetForTest();
    ComPortHandOver(1, 3, true);
    EXPECT_EQ(ComPortWiring(1), (std::vector<std::string>{
                                    "fd:3,telnet, the drop file's handle (TAVRIX_COM1 unset)",
                                    "descriptor 3, a socket or terminal the BBS keeps open for the caller, speaking telnet",
                                    "UART at 0x3F8, IRQ 4"}));

    setenv("TAVRIX_COM1", "listen:2323", 1);
    PcResetForTest();
    ComPortHandOver(1, 3, true);
    EXPECT_EQ(ComPortWiring(1)[0], "TAVRIX_COM1=listen:2323");
    unsetenv("TAVRIX_COM1");
    PcResetForTest();
}

}  // namespace
