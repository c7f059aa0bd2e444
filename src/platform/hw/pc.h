// The PC's CPU and bus as the devices and the machine's layers see them
// (cpu.h is what a driver programs): the halt's watch and the delay, which
// wait in the host's loop, the ports a device answers, the interrupt
// controller, and the delivery of interrupts at safe points.
//
// Everything runs on the program's one thread. A device raises its IRQ from
// a host event or a port access; the interrupt controller hands it to the
// CPU, which delivers it at the next safe point (PcSafePoint) while the
// interrupt flag is set. SIGTERM and SIGHUP are taken only at stop points,
// where the door waits or polls, never inside a hardware interrupt handler.
#pragma once

#include <cstdint>

#include "platform/hw/cpu.h"
#include "platform/hw/pc_points.h"

// ---- the CPU -----------------------------------------------------------------

// A look the board takes at every WaitForInterrupt before the host waits: a
// halted CPU is where a device whose interrupt can never come shows. None
// (nullptr) takes no look.
using HaltWatch = void (*)();
void PcSetHaltWatch(HaltWatch watch);

// Waits for interrupts and host events until the deadline: the door's delay.
void PcWaitUntil(int64_t deadlineMs);

// ---- the port bus ------------------------------------------------------------

// A device answering a range of ports. An address with nothing behind it
// reads 0xFF and ignores writes.
using PortReader = uint8_t (*)(void* device, uint16_t port);
using PortWriter = void (*)(void* device, uint16_t port, uint8_t value);
void PcMapPorts(uint16_t first, uint16_t count, void* device, PortReader reader, PortWriter writer);
void PcUnmapPorts(uint16_t first, uint16_t count);

// ---- interrupt delivery ------------------------------------------------------

// The interrupt controller: its acknowledge gives the vector of the
// interrupt to deliver now, or -1; pending says one would be given.
using InterruptAcknowledge = int (*)();
using InterruptPending = bool (*)();
void PcSetInterruptController(InterruptAcknowledge acknowledge, InterruptPending pending = nullptr);
// The controller's INTR output. A controller with a pending function reports
// every change of it here, and a safe point acknowledges only while it is
// high; one without is asked at every safe point.
void PcInterruptRequest(bool high);

// The CPU's part of the machine's reset: the flag on, every vector back to
// its default, the bus and the controller cleared, no halt watch.
void PcCoreReset();
