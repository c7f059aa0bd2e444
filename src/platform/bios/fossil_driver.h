// The host FOSSIL driver on INT 14h: functions 0 to 6 of the FOSSIL
// interface over every COM port's wire, FOSSIL port k being COM k+1.
//
// Each port has a transmit buffer of 1,024 bytes and a receive buffer of
// 4,096 bytes, of the few kilobytes a DOS FOSSIL driver gives a port. The
// receive buffer takes what the wire brings at every call but a send; while
// it is full the driver takes nothing more from the wire, as a real driver
// lowers RTS, so a caller who sends faster than the door reads is held back
// by the wire, never dropped, and the driver never grows. A byte taken
// (function 2) or found waiting (function 3) is activity for the machine,
// so a prompt's key poll does not idle while keys wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/hw/cpu.h"
#include "platform/hw/wire.h"

void FossilDriverInt14(Registers& regs);

// The door's end: what the driver holds goes onto the wires, whether or not
// a port was deactivated, until the end's deadline (HostEndDeadlineMs),
// which the wires' own drains share; what is left then is dropped.
void FossilDriverShutdown();

// The machine's part of the reset: every port inactive, buffers empty.
void FossilDriverReset();

// The driver's ports, in the open so that the common case of function 1
// can be done where INT 14h is issued (FossilDriverHold).
namespace FossilDriver {

constexpr int Ports = 8;
constexpr size_t TxBufferSize = 1024;
constexpr size_t RxBufferSize = 4096;

struct Port {
    bool active = false;
    // The port's wire, looked up at the first call after a reset: a COM
    // port's wire stays the same until the machine shuts down.
    bool wired = false;
    Wire* wire = nullptr;
    // What the wire's State said while its count of changes stays at seen:
    // its status bits (all sent, carrier), and for function 1 the status of
    // a byte held at once (with data ready as the receive buffer has it)
    // and the end of the buffer such a byte may go up to, 0 unless the wire
    // was live.
    bool known = false;
    uint32_t seen = 0;
    uint16_t lines = 0;
    uint16_t heldStatus = 0;
    size_t holdEnd = 0;
    // Bytes the driver holds for the wire: tx[head, tail).
    size_t head = 0;
    size_t tail = 0;
    uint8_t tx[TxBufferSize];
    // Bytes received for the door: rxCount of them from rx[rxHead], a ring.
    size_t rxHead = 0;
    size_t rxCount = 0;
    uint8_t rx[RxBufferSize];

    void Forget()
    {
        known = false;
        lines = 0;
        holdEnd = 0;
    }
    size_t Held() const { return tail - head; }
    void Lose() { head = tail = 0; }
    void Hold(uint8_t byte)
    {
        if (tail == TxBufferSize) {
            std::memmove(tx, tx + head, Held());
            tail -= head;
            head = 0;
        }
        tx[tail++] = byte;
    }
};
extern Port PortOf[Ports];

}  // namespace FossilDriver

// Function 1 on a wire known to be live whose count of changes stands,
// with room to hold the byte without moving the buffer: the byte is held
// and the call returns the status of a held byte, as FossilDriverInt14
// does then. False, with nothing done, for every other call.
inline bool FossilDriverHold(Registers& regs)
{
    if (regs.ah() != 1 || regs.dx >= FossilDriver::Ports) return false;
    FossilDriver::Port& p = FossilDriver::PortOf[regs.dx];
    if (p.tail >= p.holdEnd || p.wire->Changes() != p.seen) return false;
    p.tx[p.tail++] = regs.al();
    regs.ax = p.heldStatus;
    return true;
}
