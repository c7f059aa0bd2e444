// One 8250/16450 UART of a COM port: its registers, its interrupt
// identification and the IRQ line it drives into the 8259.
//
// The serial side is a Wire. A byte written to THR goes to the wire as soon
// as the wire takes bytes; a received byte enters RBR from the wire only once
// the previous one was read, so the receiver never overruns on a wire, and
// at the line's pace: the line may bring up to 16 characters back to back,
// a credit of which one character comes back each character time (ten bit
// times at the divisor's speed). Keys typed together arrive together, ahead
// of the output they were typed ahead of; a flood arrives one character a
// character time after its first 16.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/hw/pic8259.h"
#include "platform/hw/wire.h"

class Uart8250 {
public:
    // irq: the 8259 line (0-7) behind OUT2. source: this UART's number among
    // the devices on that line (0-31), e.g. its COM port's index.
    Uart8250(uint8_t irq, uint8_t source);
    ~Uart8250();
    Uart8250(const Uart8250&) = delete;
    Uart8250& operator=(const Uart8250&) = delete;

    // The state a BBS hands over: IER 0, LCR 0x03 (8N1), MCR 0x03 (DTR and
    // RTS on, OUT2 off), THR and transmitter empty, divisor 12 (9600 bps),
    // scratch 0. The wire stays attached.
    void Reset();

    // Connects the line and becomes its listener. With none (nullptr) there
    // is no carrier, DSR or CTS and a byte written to THR goes nowhere, as
    // on a port with nothing plugged in. A wire must be detached (or the
    // UART gone) before it is destroyed. A new wire is taken to have DTR on,
    // as a live call has: it is told only if DTR is off. Its speed is set
    // when the divisor latch is next written.
    void Attach(Wire* wire);

    // Offset 0-7 from the port's base address; beyond 7 nothing answers:
    // reads give 0xFF, writes are lost.
    uint8_t Read(uint8_t offset);
    void Write(uint8_t offset, uint8_t value);

    // Puts the eight registers on the port bus at base, where every access
    // reaches this UART straight from the decode.
    void MapPorts(uint16_t base);

    // The wire's listener: takes a received byte into an empty RBR, sends a
    // held THR byte once the wire takes it, and follows carrier and room in
    // MSR.
    void WireChanged();

    uint16_t Divisor() const;
    uint8_t Irq() const { return irq_; }
    // The level on the IRQ line behind OUT2, and how many times it has
    // changed: a line high at two looks with the same count stayed high
    // between them.
    bool IrqLine() const { return line_; }
    uint32_t IrqEdges() const { return edges_; }

private:
    // The registers as the data sheet names them, and what a driver cannot
    // read but the chip keeps.
    struct Regs {
        uint8_t rbr = 0;          // receiver buffer
        uint8_t thr = 0;          // transmitter holding register
        uint8_t ier = 0;          // interrupt enable
        uint8_t lcr = 0x03;       // line control
        uint8_t mcr = 0x03;       // modem control
        uint8_t lsr = 0x60;       // line status
        uint8_t msr = 0;          // modem status
        uint8_t scr = 0;          // scratch
        uint8_t dll = 12;         // divisor latch, low byte
        uint8_t dlm = 0;          // divisor latch, high byte
        uint8_t iir = 0x01;       // interrupt identification, as last computed
        // The THR-empty interrupt is the one cause that no status bit holds:
        // LSR THRE stays set while the driver has nothing to send, yet a
        // driver that read IIR and saw "THR empty" must not see it again
        // until THR empties anew or IER bit 1 is switched on. Set when THR
        // empties and when IER bit 1 is enabled with THR empty; cleared by
        // the IIR read that reports it and by a write to THR.
        bool thrPending = false;
    };

    void Transmit();
    void Receive();
    // A byte whose credit came back since the wake-up was set enters RBR
    // before a status read shows the receiver.
    void ReceiveIfDue();
    void WakeReceiverAt(int64_t dueUs);
    static void OnReceiverDue(void* uart);
    int64_t CharacterUs() const;
    void ModemLines();
    void AskWire();
    bool KnowWire();
    void PassDtr();
    void PassSpeed();
    void UpdateIrq();
    // IIR as given, and the IRQ line with it.
    void DriveIrq(uint8_t iir);

    uint8_t ReadRegister(uint8_t offset);
    void WriteRegister(uint8_t offset, uint8_t value);
    // The port bus's handlers, one per register.
    template <uint8_t Offset>
    static uint8_t BusRead(void* uart, uint16_t port);
    template <uint8_t Offset>
    static void BusWrite(void* uart, uint16_t port, uint8_t value);

    Regs r_;
    Wire* wire_ = nullptr;
    // The wire's carrier and room as last asked, good while its change
    // count stands at wireSeen_ and it had room; the one change that the
    // UART's own Send of a byte counts is no news.
    bool wireKnown_ = false;
    bool wireCarrier_ = false;
    bool wireRoom_ = false;
    uint32_t wireSeen_ = 0;
    // The DTR the wire was last given; a wire starts with DTR on.
    bool wireDtr_ = true;
    // The receiver's credit, on the machine's clock in microseconds: the
    // moment it is whole again. Each byte taken moves that moment a
    // character time on, counted from now once it has passed. A byte enters
    // RBR once RBR was read and the credit holds a character, that is from
    // 15 character times before that moment on; the machine's loop is woken
    // then.
    static constexpr int64_t LongAgo = std::numeric_limits<int64_t>::min();
    int64_t rxWholeAt_ = LongAgo;
    int rxTimer_ = -1;             // the wake-up, while one is set
    int64_t rxTimerAt_ = 0;
    uint8_t irq_;
    // The level last put on the IRQ line; the 8259 is told only of changes,
    // since a driver touches the registers several times a byte.
    bool line_ = false;
    uint32_t edges_ = 0;
    // OUT2 on and loop-back off: the IRQ line reaches the bus.
    bool out2_ = false;
    PicInput pic_;
};
