// The 8250/16450 UART model: register file, wire side, interrupt line.
//
//   Register and bit names    as the data sheet gives them
//   Wire side                 transmitter, receiver and its credit, modem
//                             lines, DTR
//   Interrupt identification  IIR and the IRQ line
//   Register access           one switch per direction on the offset
//
// Loop-back (MCR bit 4) is modelled: THR feeds RBR (a byte landing on an
// unread one sets overrun), the modem outputs feed the modem status inputs,
// the wire neither sends nor receives and OUT2 holds the IRQ line low. A
// break (LCR bit 6) has no meaning on a wire and is only kept in LCR.
#include "platform/hw/uart8250.h"

#include <algorithm>
#include <array>

#include "platform/hw/hostloop.h"
#include "platform/hw/pc.h"
#include "platform/hw/pic8259.h"

// ---------------------------------------------------------------------------
// Register and bit names

namespace {

// Offsets from the base address.
constexpr uint8_t RegRbr = 0;  // receiver buffer (read), THR (write); DLL with DLAB
constexpr uint8_t RegIer = 1;  // interrupt enable; DLM with DLAB
constexpr uint8_t RegIir = 2;  // interrupt identification (read); FCR on a 16550
constexpr uint8_t RegLcr = 3;  // line control
constexpr uint8_t RegMcr = 4;  // modem control
constexpr uint8_t RegLsr = 5;  // line status
constexpr uint8_t RegMsr = 6;  // modem status
constexpr uint8_t RegScr = 7;  // scratch

// IER
constexpr uint8_t IerErbfi = 0x01;  // received data available interrupt
constexpr uint8_t IerEtbei = 0x02;  // transmitter holding register empty interrupt
constexpr uint8_t IerElsi = 0x04;   // receiver line status interrupt
constexpr uint8_t IerEdssi = 0x08;  // modem status interrupt
constexpr uint8_t IerUsed = 0x0F;   // bits 7-4 always read 0

// IIR: bit 0 clear while an interrupt is pending, bits 2-1 its cause,
// bits 7-3 always 0.
constexpr uint8_t IirNoInt = 0x01;  // nothing pending
constexpr uint8_t IirRls = 0x06;    // receiver line status (highest)
constexpr uint8_t IirRda = 0x04;    // received data available
constexpr uint8_t IirThre = 0x02;   // transmitter holding register empty
constexpr uint8_t IirMs = 0x00;     // modem status (lowest)

// LCR
constexpr uint8_t LcrDlab = 0x80;   // divisor latch access bit

// MCR
constexpr uint8_t McrDtr = 0x01;    // data terminal ready
constexpr uint8_t McrRts = 0x02;    // request to send
constexpr uint8_t McrOut1 = 0x04;   // user output 1
constexpr uint8_t McrOut2 = 0x08;   // user output 2: the PC's IRQ enable
constexpr uint8_t McrLoop = 0x10;   // loop-back diagnostic mode
constexpr uint8_t McrUsed = 0x1F;   // bits 7-5 always read 0

// LSR
constexpr uint8_t LsrDr = 0x01;     // data ready
constexpr uint8_t LsrOe = 0x02;     // overrun error
constexpr uint8_t LsrPe = 0x04;     // parity error
constexpr uint8_t LsrFe = 0x08;     // framing error
constexpr uint8_t LsrBi = 0x10;     // break interrupt
constexpr uint8_t LsrThre = 0x20;   // transmitter holding register empty
constexpr uint8_t LsrTemt = 0x40;   // transmitter empty (THR and shift register)
constexpr uint8_t LsrErrors = LsrOe | LsrPe | LsrFe | LsrBi;  // cleared by reading LSR

// MSR
constexpr uint8_t MsrDcts = 0x01;   // delta clear to send
constexpr uint8_t MsrDdsr = 0x02;   // delta data set ready
constexpr uint8_t MsrTeri = 0x04;   // trailing edge ring indicator
constexpr uint8_t MsrDdcd = 0x08;   // delta data carrier detect
constexpr uint8_t MsrCts = 0x10;    // clear to send
constexpr uint8_t MsrDsr = 0x20;    // data set ready
constexpr uint8_t MsrRi = 0x40;     // ring indicator
constexpr uint8_t MsrDcd = 0x80;    // data carrier detect
constexpr uint8_t MsrDeltas = 0x0F; // cleared by reading MSR
constexpr uint8_t MsrLines = 0xF0;

// The PC's 1.8432 MHz crystal over the 16x sampling clock.
constexpr uint32_t BaudClock = 115200;
// A start bit, eight data bits and a stop bit.
constexpr int64_t BitsPerCharacter = 10;
// The characters the line may bring back to back. A person's keys typed
// together (an answer and the key after it) come at once, as the host got
// them, while a flood, or a host process that stalled, which a PC never
// does, gets the line's own pace after this many and never overruns a
// driver's ring.
constexpr int64_t CreditCharacters = 16;

void OnWireChanged(void* uart)
{
    static_cast<Uart8250*>(uart)->WireChanged();
}

}  // namespace

Uart8250::Uart8250(uint8_t irq, uint8_t source) : irq_(irq), pic_(PicConnect(irq, source))
{
    Reset();
}

Uart8250::~Uart8250()
{
    if (wire_)
        wire_->SetListener(nullptr, nullptr);
    HostTimerCancel(rxTimer_);
    PicDrive(pic_, false);
}

void Uart8250::Reset()
{
    r_ = Regs{};
    out2_ = false;
    ModemLines();
    r_.msr &= MsrLines;  // the lines as they stand are no change
    PassDtr();
    Receive();
    UpdateIrq();
}

void Uart8250::Attach(Wire* wire)
{
    if (wire_)
        wire_->SetListener(nullptr, nullptr);
    wire_ = wire;
    wireDtr_ = true;
    wireKnown_ = false;
    // Another line: it starts with the whole credit.
    rxWholeAt_ = LongAgo;
    HostTimerCancel(rxTimer_);
    rxTimer_ = -1;
    if (wire_)
        wire_->SetListener(OnWireChanged, this);
    PassDtr();
    WireChanged();
}

uint16_t Uart8250::Divisor() const
{
    return static_cast<uint16_t>(r_.dlm << 8 | r_.dll);
}

// ---------------------------------------------------------------------------
// Wire side
//
// A wire may call its listener from inside any call made to it (a hang-up
// on SetDtr, a failed write on Send), so each register is settled before the
// wire is called and WireChanged may run nested.

// Room first: a full wire asked for room may hand its output to the host,
// find the caller gone and drop its carrier on the way. The count is taken
// before asking, so a change made while answering is asked about next time.
void Uart8250::AskWire()
{
    wireSeen_ = wire_->Changes();
    wireRoom_ = wire_->CanSend();
    wireCarrier_ = wire_->Carrier();
    wireKnown_ = true;
}

// A wire with room answers the same until its count moves; a full one is
// asked every time, since asking is what may find it room. Returns whether
// it asked.
bool Uart8250::KnowWire()
{
    if (wireKnown_ && wireRoom_ && wire_->Changes() == wireSeen_)
        return false;
    AskWire();
    return true;
}

void Uart8250::WireChanged()
{
    Receive();
    Transmit();
    ModemLines();
    UpdateIrq();
}

// The byte in THR leaves as soon as the wire takes it; THR stays full while
// the wire has no room, as it would behind a slow line.
void Uart8250::Transmit()
{
    if (r_.lsr & LsrThre)
        return;
    bool loop = (r_.mcr & McrLoop) != 0;
    bool asked = false;
    if (!loop && wire_) {
        asked = KnowWire();
        if (!wireRoom_)
            return;
    }
    r_.lsr |= LsrThre | LsrTemt;
    r_.thrPending = true;
    if (loop) {
        if (r_.lsr & LsrDr)
            r_.lsr |= LsrOe;
        r_.rbr = r_.thr;
        r_.lsr |= LsrDr;
    } else if (wire_) {
        uint32_t before = wire_->Changes();
        wire_->Send(r_.thr);
        // The byte's own change is no news; a wire that it filled or that
        // lost its carrier counted more, and is asked again.
        if (wireSeen_ == before) {
            wireSeen_ = before + 1;
            // MSR shows the answers kept, unless they were asked just now.
            if (!asked && wire_->Changes() == wireSeen_)
                return;
        }
        ModemLines();  // CTS drops when the wire is full
    }
    // With no line attached the byte is shifted out to nothing.
}

// The next received byte is held in the wire until RBR was read, so the
// receiver never overruns however slowly the driver reads, and while the
// line's credit is spent, so a flood comes a character time apart however
// fast the wire brought it.
void Uart8250::Receive()
{
    if ((r_.mcr & McrLoop) || !wire_ || (r_.lsr & LsrDr) || !wire_->HasInput())
        return;
    int64_t now = PcClockUs();
    int64_t character = CharacterUs();
    // The furthest the credit's whole moment may lie ahead with a character
    // still in it.
    int64_t ahead = (CreditCharacters - 1) * character;
    if (rxWholeAt_ > now + ahead) {
        WakeReceiverAt(rxWholeAt_ - ahead);
        return;
    }
    r_.lsr |= LsrDr;
    r_.rbr = wire_->Take();
    rxWholeAt_ = std::max(rxWholeAt_, now) + character;
    if (rxTimer_ >= 0) {
        HostTimerCancel(rxTimer_);
        rxTimer_ = -1;
    }
}

// A driver that polls LSR, or reads IIR again in its handler, sees a byte
// as soon as its credit is back, whether or not the machine's loop ran
// since.
inline void Uart8250::ReceiveIfDue()
{
    if (rxTimer_ >= 0 && PcClockUs() >= rxTimerAt_) {
        Receive();
        UpdateIrq();
    }
}

void Uart8250::WakeReceiverAt(int64_t dueUs)
{
    if (rxTimer_ >= 0 && rxTimerAt_ == dueUs)
        return;
    HostTimerCancel(rxTimer_);
    rxTimerAt_ = dueUs;
    rxTimer_ = HostTimerAtUs(dueUs, OnReceiverDue, this);
}

void Uart8250::OnReceiverDue(void* uart)
{
    Uart8250& u = *static_cast<Uart8250*>(uart);
    u.rxTimer_ = -1;
    u.Receive();
    u.UpdateIrq();
}

// Ten bit times at the speed the divisor latch sets; a latch of 0 counts
// down from 65536.
int64_t Uart8250::CharacterUs() const
{
    int64_t divisor = Divisor() ? Divisor() : 65536;
    return (divisor * BitsPerCharacter * 1000000 + BaudClock / 2) / BaudClock;
}

// CTS is the wire's room, DSR and DCD its connection; in loop-back the modem
// outputs take their places (RTS, DTR, OUT1, OUT2 to CTS, DSR, RI, DCD).
// A change sets the delta bit, which stays until MSR is read.
void Uart8250::ModemLines()
{
    uint8_t lines = 0;
    if (r_.mcr & McrLoop) {
        if (r_.mcr & McrRts) lines |= MsrCts;
        if (r_.mcr & McrDtr) lines |= MsrDsr;
        if (r_.mcr & McrOut1) lines |= MsrRi;
        if (r_.mcr & McrOut2) lines |= MsrDcd;
    } else if (wire_) {
        KnowWire();
        if (wireCarrier_)
            lines |= MsrDsr | MsrDcd;
        // A line that has lost its carrier still takes bytes (into the
        // void), so a driver waiting for room never waits for ever.
        if (wireRoom_)
            lines |= MsrCts;
    }
    uint8_t old = r_.msr;
    if (lines == (old & MsrLines))
        return;
    uint8_t changed = (old ^ lines) & MsrLines;
    uint8_t deltas = old & MsrDeltas;
    if (changed & MsrCts) deltas |= MsrDcts;
    if (changed & MsrDsr) deltas |= MsrDdsr;
    if (changed & MsrDcd) deltas |= MsrDdcd;
    if ((old & MsrRi) && !(lines & MsrRi)) deltas |= MsrTeri;
    r_.msr = static_cast<uint8_t>(lines | deltas);
}

// In loop-back the chip holds its modem outputs inactive. The wire keeps
// the DTR it had there: a wire hangs up for good on DTR off, where a modem
// rides out a dip as short as a loop-back test.
void Uart8250::PassDtr()
{
    if (!wire_ || (r_.mcr & McrLoop))
        return;
    bool dtr = (r_.mcr & McrDtr) != 0;
    if (dtr == wireDtr_)
        return;
    wireDtr_ = dtr;
    wire_->SetDtr(dtr);
}

// ---------------------------------------------------------------------------
// Interrupt identification
//
// The causes in their fixed priority (line status, received data, THR
// empty, modem status); each counts only while its IER bit is on. The
// 8250's INTRPT output goes to the bus through a driver that OUT2 enables,
// and loop-back holds OUT2 inactive.

// The interrupt each set of enabled causes reports, causes in IER's bit
// order (bit 0 received data, 1 THR empty, 2 line status, 3 modem status).
constexpr uint8_t IirOfCauses[16] = {
    IirNoInt, IirRda, IirThre, IirRda, IirRls, IirRls, IirRls, IirRls,
    IirMs,    IirRda, IirThre, IirRda, IirRls, IirRls, IirRls, IirRls,
};

// The causes LSR and MSR hold, in IER's bit order: data ready for received
// data, any error bit for line status, any delta bit for modem status.
constexpr auto LsrCauses = [] {
    std::array<uint8_t, 256> causes{};
    for (int lsr = 0; lsr < 256; ++lsr)
        causes[lsr] = static_cast<uint8_t>((lsr & LsrDr ? IerErbfi : 0) | (lsr & LsrErrors ? IerElsi : 0));
    return causes;
}();
constexpr auto MsrCauses = [] {
    std::array<uint8_t, 256> causes{};
    for (int msr = 0; msr < 256; ++msr)
        causes[msr] = msr & MsrDeltas ? IerEdssi : 0;
    return causes;
}();

void Uart8250::UpdateIrq()
{
    uint8_t causes = static_cast<uint8_t>(LsrCauses[r_.lsr] | MsrCauses[r_.msr] | (r_.thrPending ? IerEtbei : 0));
    DriveIrq(IirOfCauses[causes & r_.ier]);
}

void Uart8250::DriveIrq(uint8_t iir)
{
    r_.iir = iir;
    bool level = iir != IirNoInt && out2_;
    if (level == line_) return;
    line_ = level;
    ++edges_;
    PicDrive(pic_, level);
}

// ---------------------------------------------------------------------------
// Register access
//
// One switch per direction. The port bus calls a copy of it made for each
// register, with the offset fixed, so an access costs no decode of its own.
// Only an access that can change a cause recomputes the interrupt
// identification; between accesses IIR and the IRQ line always stand as the
// registers give them.

[[gnu::always_inline]] inline uint8_t Uart8250::ReadRegister(uint8_t offset)
{
    uint8_t value;
    switch (offset) {
    case RegRbr:
        if (r_.lcr & LcrDlab)
            return r_.dll;
        value = r_.rbr;
        r_.lsr &= static_cast<uint8_t>(~LsrDr);
        Receive();
        UpdateIrq();
        return value;
    case RegIer:
        return (r_.lcr & LcrDlab) ? r_.dlm : r_.ier;
    case RegIir:
        ReceiveIfDue();
        value = r_.iir;
        if (value == IirThre) {
            // Nothing above THR empty was pending, so with it gone only a
            // modem status change can be left.
            r_.thrPending = false;
            DriveIrq((r_.ier & IerEdssi) && (r_.msr & MsrDeltas) ? IirMs : IirNoInt);
        }
        return value;
    case RegLcr:
        return r_.lcr;
    case RegMcr:
        return r_.mcr;
    case RegLsr:
        ReceiveIfDue();
        value = r_.lsr;
        if (value & LsrErrors) {
            r_.lsr &= static_cast<uint8_t>(~LsrErrors);
            UpdateIrq();
        }
        return value;
    case RegMsr:
        value = r_.msr;
        if (value & MsrDeltas) {
            r_.msr &= MsrLines;
            UpdateIrq();
        }
        return value;
    case RegScr:
        return r_.scr;
    default:
        return 0xFF;
    }
}

[[gnu::always_inline]] inline void Uart8250::WriteRegister(uint8_t offset, uint8_t value)
{
    switch (offset) {
    case RegRbr:
        if (r_.lcr & LcrDlab) {
            r_.dll = value;
            return;
        }
        // A byte written over one still waiting replaces it, as on the chip.
        r_.thr = value;
        r_.lsr &= static_cast<uint8_t>(~(LsrThre | LsrTemt));
        r_.thrPending = false;
        Transmit();
        break;
    case RegIer: {
        if (r_.lcr & LcrDlab) {
            r_.dlm = value;
            return;
        }
        uint8_t old = r_.ier;
        if ((value & IerUsed) == old)
            return;
        r_.ier = value & IerUsed;
        if ((r_.ier & IerEtbei) && !(old & IerEtbei) && (r_.lsr & LsrThre))
            r_.thrPending = true;
        break;
    }
    case RegLcr: {
        // The line takes the new rate once the latch is closed, so a speed
        // half written (low byte new, high byte old) never reaches it.
        bool latchClosed = (r_.lcr & LcrDlab) && !(value & LcrDlab);
        r_.lcr = value;
        if (latchClosed)
            PassSpeed();
        return;
    }
    case RegMcr:
        r_.mcr = value & McrUsed;
        out2_ = (r_.mcr & (McrOut2 | McrLoop)) == McrOut2;
        PassDtr();
        ModemLines();
        Receive();
        Transmit();
        break;
    case RegScr:
        r_.scr = value;
        return;
    default:
        // IIR is the 16550's FIFO control, which the 8250 and 16450 do not
        // have; LSR and MSR are read-only (writes are for factory test).
        return;
    }
    UpdateIrq();
}

uint8_t Uart8250::Read(uint8_t offset)
{
    return ReadRegister(offset);
}

void Uart8250::Write(uint8_t offset, uint8_t value)
{
    WriteRegister(offset, value);
}

template <uint8_t Offset>
uint8_t Uart8250::BusRead(void* uart, uint16_t)
{
    return static_cast<Uart8250*>(uart)->ReadRegister(Offset);
}

template <uint8_t Offset>
void Uart8250::BusWrite(void* uart, uint16_t, uint8_t value)
{
    static_cast<Uart8250*>(uart)->WriteRegister(Offset, value);
}

void Uart8250::MapPorts(uint16_t base)
{
    static constexpr PortReader BusReaders[8] = {
        BusRead<0>, BusRead<1>, BusRead<2>, BusRead<3>, BusRead<4>, BusRead<5>, BusRead<6>, BusRead<7>,
    };
    static constexpr PortWriter BusWriters[8] = {
        BusWrite<0>, BusWrite<1>, BusWrite<2>, BusWrite<3>, BusWrite<4>, BusWrite<5>, BusWrite<6>, BusWrite<7>,
    };
    for (uint32_t k = 0; k < 8 && base + k <= 0xFFFF; ++k)
        PcMapPorts(static_cast<uint16_t>(base + k), 1, this, BusReaders[k], BusWriters[k]);
}

// The baud generator runs from the latch as it stands after each byte
// written; a latch of 0 stops it, which a wire cannot show.
void Uart8250::PassSpeed()
{
    uint16_t divisor = Divisor();
    if (wire_ && divisor != 0)
        wire_->SetSpeed(BaudClock / divisor);
}
