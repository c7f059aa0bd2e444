// The door's own driver for an 8250/16450 UART and the first 8259.
//
// The foreground and UartIsr share the rings, their counts and IER's ETBEI
// bit; the foreground switches interrupts off around every change of them
// and around each read-modify-write of IER, MCR, LCR and the 8259 mask. The
// handler runs with interrupts off from entry to exit.
//
// The handler runs wherever the PC delivers a pending interrupt, at the
// points PcSafePoint (platform/hw/pc_points.h) lists. Those include DOS's
// clock read (DosGetTime) and the BIOS's keyboard poll, so the caller's
// bytes reach the receive ring while a prompt polls the keys and watches
// the clock, with no call of the driver's.
#include "comm/uart.h"

#include "comm/linewait.h"
#include "comm/porttable.h"
#include "platform/dos/ports.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/run.h"

bool UartActive;

namespace {

// 8250 registers, offsets from the base address, and their bits, by the
// data sheet's names.
constexpr uint16_t RegRbr = 0;  // receiver buffer (read)
constexpr uint16_t RegThr = 0;  // transmitter holding register (write)
constexpr uint16_t RegDll = 0;  // divisor latch, low byte (with DLAB)
constexpr uint16_t RegIer = 1;  // interrupt enable; DLM, the latch's high byte, with DLAB
constexpr uint16_t RegIir = 2;  // interrupt identification
constexpr uint16_t RegLcr = 3;  // line control
constexpr uint16_t RegMcr = 4;  // modem control
constexpr uint16_t RegLsr = 5;  // line status
constexpr uint16_t RegMsr = 6;  // modem status

// IER
constexpr uint8_t IerErbfi = 0x01;  // received data available interrupt
constexpr uint8_t IerEtbei = 0x02;  // transmitter holding register empty interrupt
constexpr uint8_t IerEdssi = 0x08;  // modem status interrupt

// IIR: bit 0 clear while an interrupt is pending, bits 2-1 its cause.
constexpr uint8_t IirNoInt = 0x01;  // nothing pending
constexpr uint8_t IirCause = 0x06;  // bits 2-1
constexpr uint8_t IirRls = 0x06;    // receiver line status
constexpr uint8_t IirRda = 0x04;    // received data available
constexpr uint8_t IirThre = 0x02;   // transmitter holding register empty
constexpr uint8_t IirMs = 0x00;     // modem status

// LCR
constexpr uint8_t LcrWls7 = 0x02;         // word length select: 7 data bits
constexpr uint8_t LcrWls8 = 0x03;         // word length select: 8 data bits
constexpr uint8_t LcrStb = 0x04;          // two stop bits
constexpr uint8_t LcrPen = 0x08;          // parity enable
constexpr uint8_t LcrEps = 0x10;          // even parity select
constexpr uint8_t LcrStickParity = 0x20;  // the parity bit fixed: 0 with EPS, 1 without
constexpr uint8_t LcrSetBreak = 0x40; // set break
constexpr uint8_t LcrDlab = 0x80;     // divisor latch access bit

// MCR
constexpr uint8_t McrDtr = 0x01;    // data terminal ready
constexpr uint8_t McrRts = 0x02;    // request to send
constexpr uint8_t McrOut2 = 0x08;   // user output 2: the PC's IRQ enable

// LSR
constexpr uint8_t LsrThre = 0x20;   // transmitter holding register empty

// MSR
constexpr uint8_t MsrDcts = 0x01;   // delta clear to send
constexpr uint8_t MsrCts = 0x10;    // clear to send
constexpr uint8_t MsrDcd = 0x80;    // data carrier detect

// The first 8259: its ports, and OCW2's non-specific end of interrupt.
constexpr uint16_t PicCommand = 0x20;
constexpr uint16_t PicMask = 0x21;
constexpr uint8_t Ocw2Eoi = 0x20;

constexpr uint16_t RxSize = 128;
constexpr uint16_t TxSize = 16;
constexpr uint32_t UartClock = 115200;  // the divisor's base rate

// LCR bits 5-0 of each line-format code.
constexpr uint8_t LineFormatLcr[] = {
    LcrWls8,                                     // 0: 8 data bits, no parity
    LcrWls7 | LcrPen | LcrEps,                   // 1: 7 data bits, even parity
    LcrWls7 | LcrPen,                            // 2: 7 data bits, odd parity
    LcrWls7 | LcrPen | LcrEps | LcrStickParity,  // 3: 7 data bits, space parity
    LcrWls7 | LcrPen | LcrStickParity,           // 4: 7 data bits, mark parity
};

ExitHook UartExitSave;

uint16_t RbrPort, ThrPort, DllPort, IerPort, IirPort, LcrPort, McrPort, LsrPort, MsrPort;
uint8_t SavedIer;
uint8_t SavedMcr;
uint8_t SavedPicMask;
uint8_t IrqMaskBit;
uint8_t IrqVector;
InterruptHandler SavedVector;

// Slots are numbered from 1, as the rings' indices are.
uint8_t RxRing[RxSize + 1];
uint16_t RxHead = 1, RxTail = 1, RxCount;
uint8_t TxRing[TxSize + 1];
uint16_t TxHead = 1, TxTail = 1, TxCount;

// MSR as the driver read it last, kept from the handler's modem-status case,
// which a change of DCD raises, and from the foreground's reads; none read
// since the open is asked for once.
uint8_t ModemStatus;
bool ModemStatusRead;

uint8_t ReadModemStatus()
{
    ModemStatus = inportb(MsrPort);
    ModemStatusRead = true;
    return ModemStatus;
}

// Every byte taken or sent for the caller first looks for the carrier.
void EndOnCarrierLoss()
{
    if (!UartCarrier())
        UartCarrierDropped();
}

void SetIerBits(uint8_t bits, bool on)
{
    uint8_t ier = inportb(IerPort);
    outportb(IerPort, on ? static_cast<uint8_t>(ier | bits) : static_cast<uint8_t>(ier & ~bits));
}

}  // namespace

// The message goes to the local console only: the caller is gone.
void UartCarrierDropped()
{
    ThisRun.Ending = RunEnd::CarrierLost;
    Str255 Line = CarrierDroppedMessage;
    Line += '\a';
    WriteLn(Output, Line.View());
    Halt(0);
}

// Runs before every other start-up step, so its hook runs last at exit.
void InitUart()
{
    UartExitSave = ExitProc;
    ExitProc = UartExitHook;
}

void UartExitHook()
{
    UartClose();
    ExitProc = UartExitSave;
}

void UartResetRx()
{
    DisableInterrupts();
    RxCount = 0;
    RxHead = 1;
    RxTail = 1;
    EnableInterrupts();
}

void UartResetTx()
{
    DisableInterrupts();
    TxCount = 0;
    TxHead = 1;
    TxTail = 1;
    EnableInterrupts();
}

void UartOpen(uint16_t Port, uint16_t& Status)
{
    if (UartActive) {
        Status = UartAlreadyOpen;
        return;
    }
    if (Port < 1 || Port > 8) {
        Status = UartNoSuchPort;
        return;
    }
    // Addresses past 0x7FFF and IRQs past the first 8259 are no port this
    // driver can program.
    if (PortBase[Port] < 0 || PortIrq[Port] > 7)
        RunError(ErrRangeCheck);
    uint16_t base = static_cast<uint16_t>(PortBase[Port]);
    RbrPort = base + RegRbr;
    ThrPort = base + RegThr;
    DllPort = base + RegDll;
    IerPort = base + RegIer;
    IirPort = base + RegIir;
    LcrPort = base + RegLcr;
    McrPort = base + RegMcr;
    LsrPort = base + RegLsr;
    MsrPort = base + RegMsr;
    IrqVector = PortVector[Port];
    IrqMaskBit = static_cast<uint8_t>(1u << PortIrq[Port]);

    // A UART keeps a 0 written to IER; an empty address reads back 0xFF.
    SavedIer = inportb(IerPort);
    outportb(IerPort, 0);
    if (inportb(IerPort) != 0) {
        Status = UartNoUart;
        return;
    }
    Status = UartOpened;

    DisableInterrupts();
    SavedPicMask = inportb(PicMask);
    outportb(PicMask, SavedPicMask | IrqMaskBit);
    EnableInterrupts();

    UartResetTx();
    UartResetRx();

    SavedVector = GetIntVec(IrqVector);
    SetIntVec(IrqVector, UartIsr);
    ModemStatusRead = false;
    UartActive = true;

    outportb(LcrPort, LcrWls8);   // 8 data bits, no parity, one stop bit

    // DTR stays as the BBS left it.
    DisableInterrupts();
    SavedMcr = inportb(McrPort);
    outportb(McrPort, static_cast<uint8_t>((SavedMcr & McrDtr) | McrRts | McrOut2));
    EnableInterrupts();

    // The THR-empty interrupt stays off until there is something to send.
    outportb(IerPort, IerErbfi | IerEdssi);

    DisableInterrupts();
    outportb(PicMask, inportb(PicMask) & static_cast<uint8_t>(~IrqMaskBit));
    EnableInterrupts();
}

// LCR and the divisor stay as the door set them; the rings keep their bytes.
void UartClose()
{
    if (!UartActive)
        return;
    UartActive = false;
    outportb(McrPort, SavedMcr);
    outportb(IerPort, SavedIer);
    DisableInterrupts();
    uint8_t now = inportb(PicMask);
    outportb(PicMask, static_cast<uint8_t>((now & ~IrqMaskBit) | (SavedPicMask & IrqMaskBit)));
    EnableInterrupts();
    SetIntVec(IrqVector, SavedVector);
}

void UartSetBaud(uint16_t Speed)
{
    if (!UartActive)
        return;
    if (Speed < 2)
        Speed = 2;
    uint32_t divisor = UartClock / Speed;
    DisableInterrupts();
    outportb(LcrPort, inportb(LcrPort) | LcrDlab);
    outport(DllPort, static_cast<uint16_t>(divisor));   // DLL and DLM
    outportb(LcrPort, inportb(LcrPort) & static_cast<uint8_t>(~LcrDlab));
    EnableInterrupts();
}

void UartSetLine(uint8_t LineFormat, uint8_t StopBits)
{
    uint8_t value = LineFormat < sizeof LineFormatLcr ? LineFormatLcr[LineFormat] : LineFormatLcr[0];
    if (StopBits == 2)
        value |= LcrStb;
    DisableInterrupts();
    outportb(LcrPort, static_cast<uint8_t>((inportb(LcrPort) & LcrSetBreak) | value));
    EnableInterrupts();
}

// A closed driver reports the carrier absent, so the first byte for the
// caller ends the door.
bool UartCarrier()
{
    return UartActive && (ReadModemStatus() & MsrDcd) != 0;
}

bool UartCarrierSeen()
{
    if (!UartActive)
        return false;
    if (!ModemStatusRead)
        ReadModemStatus();
    return (ModemStatus & MsrDcd) != 0;
}

char UartGetChar()
{
    EndOnCarrierLoss();
    if (!UartActive || RxCount == 0)
        return 0;
    DisableInterrupts();
    uint8_t byte = RxRing[RxTail];
    RxTail = RxTail >= RxSize ? 1 : RxTail + 1;
    --RxCount;
    EnableInterrupts();
    return static_cast<char>(byte);
}

void UartPutChar(char Byte)
{
    EndOnCarrierLoss();
    // A modem that lost the call, or a caller who reads nothing, may hold
    // CTS low for good: the carrier or the wait's hook ends the wait then.
    for (bool first = true; UartTxFull(); first = false) {
        WaitForInterrupt();
        EndOnCarrierLoss();
        if (SendWaitGivesUp(first))
            UartCarrierDropped();
    }
    DisableInterrupts();
    TxRing[TxHead] = static_cast<uint8_t>(Byte);
    TxHead = TxHead >= TxSize ? 1 : TxHead + 1;
    ++TxCount;
    // With CTS down the byte waits for the modem-status interrupt.
    if (ReadModemStatus() & MsrCts)
        SetIerBits(IerEtbei, true);
    EnableInterrupts();
}

void UartSendText(Str255 Text)
{
    for (int i = 0; i < Text.Length(); ++i)
        UartPutChar(Text[i]);
}

// The line end on this path is three bytes: NUL CR LF.
void UartSendLine(Str255 Text)
{
    UartSendText(Text);
    UartSendText(std::string_view("\0\r\n", 3));
}

void UartDropDtr()
{
    if (!UartActive)
        return;
    DisableInterrupts();
    outportb(McrPort, inportb(McrPort) & static_cast<uint8_t>(~McrDtr));
    EnableInterrupts();
}

bool UartRxEmpty()
{
    return RxCount == 0 || !UartActive;
}

bool UartTxFull()
{
    return TxCount >= TxSize && UartActive;
}

// Services every pending cause, one byte sent per THR-empty interrupt, then
// ends the interrupt at the 8259; the previous handler is never called.
void UartIsr(Registers&)
{
    for (;;) {
        uint8_t iir = inportb(IirPort);
        if (iir & IirNoInt)
            break;
        switch (iir & IirCause) {
        case IirRda: {
            uint8_t byte = inportb(RbrPort);
            if (RxCount < RxSize) {
                RxRing[RxHead] = byte;
                RxHead = RxHead >= RxSize ? 1 : RxHead + 1;
                ++RxCount;
            }
            break;
        }
        case IirThre:
            if (TxCount == 0 || !(ReadModemStatus() & MsrCts)) {
                SetIerBits(IerEtbei, false);
            } else if (inportb(LsrPort) & LsrThre) {
                outportb(ThrPort, TxRing[TxTail]);
                TxTail = TxTail >= TxSize ? 1 : TxTail + 1;
                --TxCount;
            }
            break;
        case IirMs: {
            uint8_t msr = ReadModemStatus();
            if (msr & MsrDcts)
                SetIerBits(IerEtbei, (msr & MsrCts) != 0);
            break;
        }
        case IirRls:
            inportb(LsrPort);
            break;
        }
    }
    outportb(PicCommand, Ocw2Eoi);
}
