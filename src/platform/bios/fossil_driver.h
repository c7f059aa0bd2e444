// The host FOSSIL driver on INT 14h: functions 0 to 6 of the FOSSIL
// interface over every COM port's wire, FOSSIL port k being COM k+1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/hw/pc.h"
#include "platform/hw/wire.h"

void FossilDriverInt14(Registers& regs);

// The door's end: what the driver holds goes onto the wires (a moment at
// most for a slow peer), whether or not a port was deactivated.
void FossilDriverShutdown();

// The machine's part of the reset: every port inactive, buffers empty.
void FossilDriverReset();

// The driver's ports, in the open so that the common case of function 1
// can be done where INT 14h is issued (FossilDriverHold).
namespace FossilDriver {

constexpr int Ports = 8;
constexpr size_t TxBufferSize = 1024;

struct Port {
    bool active = false;
    // The port's wire, looked up at the first call after a reset: a COM
    // port's wire stays the same until the machine shuts down.
    bool wired = false;
    Wire* wire = nullptr;
    // What the wire's State said while its count of changes stays at seen:
    // its status bits (data ready, all sent, carrier), and for function 1
    // the status of a byte held at once and the end of the buffer such a
    // byte may go up to, 0 unless the wire was live.
    bool known = false;
    uint32_t seen = 0;
    uint16_t lines = 0;
    uint16_t heldStatus = 0;
    size_t holdEnd = 0;
    // Bytes the driver holds for the wire: tx[head, tail).
    size_t head = 0;
    size_t tail = 0;
    uint8_t tx[TxBufferSize];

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
