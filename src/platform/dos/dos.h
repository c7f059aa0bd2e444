// The DOS stand-in: the INT 21h services the door relies on, over host files.
//
// Every function that DOS would report through the carry flag returns a DOS
// error code here (0 for success). Names are DOS names: "\" separates
// directories, "X:" selects the drive mapped by TAVRIX_DRIVE_X, and each
// component is looked up without regard to ASCII case.
//
// The door's files are regular files: a name that stands for a FIFO, a
// device or a socket opens as no file there (file not found; creating over
// one is access denied), a directory as access denied, as DOS says. Every
// DOS call is a stop point: a SIGTERM or SIGHUP ends the program at the next
// one, so no file, however long, holds the door.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/pc_points.h"

// DOS error codes the stand-in reports.
enum DosError : uint16_t {
    DosOk = 0,
    DosInvalidFunction = 1,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosLockViolation = 33,
};

enum DosOpenMode : uint8_t {
    DosOpenRead = 0,
    DosOpenWrite = 1,
    DosOpenReadWrite = 2,
};

enum DosSeekFrom : uint8_t {
    DosSeekStart = 0,
    DosSeekCurrent = 1,
    DosSeekEnd = 2,
};

// The DOS standard handles. On a PC without a local console, standard input
// is the NUL device and standard output the console without its screen.
constexpr uint16_t DosStdIn = 0;
constexpr uint16_t DosStdOut = 1;
constexpr uint16_t DosStdErr = 2;

// INT 2Ah 80h and 81h: a stretch of DOS calls that a stop must not cut (a
// file put back as it was after a failed write); the stop waits for the
// next DOS call after it. Stretches nest.
namespace DosCritical {
extern int Depth;
}  // namespace DosCritical
void DosBeginCritical();
void DosEndCritical();
// The stop point every DOS call starts with.
inline void DosStopPoint()
{
    if (DosCritical::Depth == 0) PcStopPoint();
}

// INT 21h 3Dh, 3Ch, 3Fh, 40h, 42h, 3Eh.
uint16_t DosOpen(std::string_view name, DosOpenMode mode, uint16_t& handle);
uint16_t DosCreate(std::string_view name, uint16_t& handle);
uint16_t DosRead(uint16_t handle, void* buf, uint32_t count, uint32_t& got);
uint16_t DosWrite(uint16_t handle, const void* buf, uint32_t count, uint32_t& written);
uint16_t DosSeek(uint16_t handle, int32_t offset, DosSeekFrom from, uint32_t& position);
uint16_t DosClose(uint16_t handle);

// INT 21h 6Ch, open if the file exists, else create it (plain attributes),
// for reading and writing, in one step: a file that another process creates
// at the same moment is opened as it is, never emptied.
uint16_t DosOpenOrCreate(std::string_view name, uint16_t& handle);

// Writes at the end of the file as it is at the moment of writing, in one
// step, so that two processes appending at once both keep their bytes.
uint16_t DosAppend(uint16_t handle, const void* buf, uint32_t count, uint32_t& written);

// Opens a log: for writing only, every write landing at the end of the file
// as it is at that moment, the file created (plain attributes) when it does
// not exist. Writes go through DosAppend, one line in one write, so that
// processes sharing the log never split each other's lines.
uint16_t DosOpenAppend(std::string_view name, uint16_t& handle);

// INT 21h 40h with a count of 0: the file ends at the handle's position.
uint16_t DosTruncate(uint16_t handle);

// INT 21h 5Ch: lock (unlock false) or unlock a byte range. A range that
// another open file holds fails at once with DosLockViolation.
uint16_t DosLock(uint16_t handle, bool unlock, uint32_t offset, uint32_t length);

// True when name is an existing regular file: "exists as a file".
bool DosFileExists(std::string_view name);

// What stands under a DOS name on the host, for a sysop's report of why a
// name opens as no file: a link is followed, and one that leads to nothing
// is a BrokenLink.
enum class DosEntry : uint8_t { None, File, Directory, Fifo, Device, Socket, BrokenLink };
DosEntry DosEntryOf(std::string_view name);

// What creating name, where nothing stands under it, would answer (a DOS
// error code, DosOk when it would be made), for a sysop's dry run: the host
// is asked for the directory it would go in and the right to write there,
// a link with nothing behind it followed to where it points; nothing is
// created.
uint16_t DosCreateAnswer(std::string_view name);

// INT 21h 30h: AL major, AH minor (6.22 unless a test set another).
uint16_t DosVersion();

// INT 21h 2Ah and 2Ch: the host's local date and time (HostCalls.localTime).
void DosGetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
void DosGetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);

// A variable of the environment, "" when unset. PATH is shown with ";"
// between its directories, as DOS keeps it.
std::string DosGetEnv(std::string_view name);

// A pause of the given length; a host signal ends it early at its poll point.
void DosDelay(uint32_t milliseconds);

// The host path a DOS name refers to, after drive mapping and case-blind
// lookup (the name as written if it exists, else in lower case if that
// exists, else matched entry by entry); returns a DOS error code (3 for an unmapped drive, or for a ".."
// at a drive's root).
uint16_t DosHostPath(std::string_view name, std::string& hostPath);

// Forgets what the name lookups have learnt of the host's tree (part of the
// machine's reset, and for a test that moves to another directory).
void DosForgetHostNames();

// DOS's part of the machine's reset: every file handle (5 and up) closed
// with its locks, DOS 6.22 again, no critical stretch open, and the names
// forgotten.
void DosReset();

// Test seams: an older DOS, and what the program writes to DOS handle 1
// taken over (nullptr gives it back). The date and time come from the
// host-call table's local time.
void DosSetVersionForTest(uint8_t major, uint8_t minor);   // 0, 0 restores 6.22
void DosCaptureStdOut(std::string* sink);
