// DOS share locks with a bounded, reported wait, for multi-node systems; the
// size of an open text file; the DOS version they depend on.
#pragma once

#include <cstdint>

#include "platform/rtl/recfile.h"
#include "platform/rtl/textfile.h"

// DOS major version, recorded at start-up; share locks need 3 or later.
extern uint16_t DosMajor;

// Start-up step: records DosMajor and seeds the run-time's random numbers,
// which spread the pauses of a lock wait.
void InitShare();

uint16_t FileHandle(const TextFile& f);
uint16_t FileHandle(const RecordFile& f);

// 0, or the DOS error code; 1 without calling DOS before DOS 3.
uint16_t LockRegion(uint16_t handle, uint32_t offset, uint32_t length);
uint16_t UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);

// Size in bytes of an open text file, taken by moving its DOS position to the
// end and back; what the file had buffered is given up.
int32_t TextFileSize(TextFile& f);

// The tries WaitForAccess makes.
constexpr int LockTries = 10;

// Locks the range, trying up to LockTries (10) times. A refused try is followed by a
// pause, the retry and a message naming the refusal's code; the first pause
// is drawn from 20 to 250 ms, the other eight at random and scaled so that
// the tenth try comes 9 s after the first. Ends the door with exit code 0 at
// once when the tenth try fails too.
void WaitForAccess(TextFile& f, uint32_t offset, uint32_t length, bool UseFossil, bool LocalMode);
