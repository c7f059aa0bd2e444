// DOS share locks on the configuration and drop files, with the bounded,
// reported wait a multi-node system needs.
#include "dosfile/share.h"

#include "platform/rtl/crt.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/shortstr.h"
#include "term/output.h"

uint16_t DosMajor;
bool MultiNode;

namespace {

constexpr int LockTries = 10;
// Nodes that lost a try together would meet again at the next one after equal
// pauses, and only one of them would win each time; so each pause is drawn
// from a range, and the nine pauses of a wait still take 9 s in all.
constexpr int32_t ShortestPauseMs = 750;
constexpr int32_t LongestPauseMs = 1250;
constexpr int32_t WholeWaitMs = 9000;

// A pause within the range that leaves the pauses still to come a wait they
// can fill, each within the range too.
uint32_t RetryPause(int32_t waitLeft, int32_t pausesLeft)
{
    int32_t after = pausesLeft - 1;
    int32_t shortest = waitLeft - LongestPauseMs * after;
    int32_t longest = waitLeft - ShortestPauseMs * after;
    if (shortest < ShortestPauseMs) shortest = ShortestPauseMs;
    if (longest > LongestPauseMs) longest = LongestPauseMs;
    return static_cast<uint32_t>(shortest + Random(static_cast<uint16_t>(longest - shortest + 1)));
}

// DOS before 3.0 has no function 5Ch; answering "invalid function" here
// keeps such a system from being called at all.
uint16_t LockCall(uint16_t handle, bool unlock, uint32_t offset, uint32_t length)
{
    if (DosMajor < 3) return DosInvalidFunction;
    return DosLock(handle, unlock, offset, length);
}

}  // namespace

void InitShare()
{
    DosMajor = DosVersion() & 0xFF;
    Randomize();
}

uint16_t FileHandle(const TextFile& f)
{
    return TextHandle(f);
}

uint16_t FileHandle(const RecordFile& f)
{
    return RecordHandle(f);
}

uint16_t LockRegion(uint16_t handle, uint32_t offset, uint32_t length)
{
    return LockCall(handle, false, offset, length);
}

uint16_t UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length)
{
    return LockCall(handle, true, offset, length);
}

int32_t TextFileSize(TextFile& f)
{
    uint16_t handle = FileHandle(f);
    uint32_t here = 0;
    uint32_t size = 0;
    uint32_t back = 0;
    uint16_t err = DosSeek(handle, 0, DosSeekCurrent, here);
    if (err == DosOk) err = DosSeek(handle, 0, DosSeekEnd, size);
    if (err == DosOk) err = DosSeek(handle, static_cast<int32_t>(here), DosSeekStart, back);
    if (err != DosOk) RunError(err);
    // The read buffer no longer matches the DOS position's history; reading
    // starts afresh from where DOS stands.
    TextDropBuffer(f);
    return static_cast<int32_t>(size);
}

void WaitForAccess(TextFile& f, uint32_t offset, uint32_t length, bool UseFossil, bool LocalMode)
{
    uint16_t handle = FileHandle(f);
    uint16_t result = LockRegion(handle, offset, length);
    int tries = 1;
    int32_t waitLeft = WholeWaitMs;
    while (result != DosOk && tries < LockTries) {
        // The message names the refusal before the retry, so even a retry
        // that succeeds is followed by its message.
        uint16_t refused = result;
        result = LockRegion(handle, offset, length);
        ++tries;
        SendLine(UseFossil, LocalMode, true, "Waiting to access file " + IntStr(refused));
        // A pause with the lock granted would keep every other node out for
        // its length, one node through a pause however the tries are spread.
        if (result == DosOk) break;
        uint32_t pause = RetryPause(waitLeft, LockTries + 1 - tries);
        waitLeft -= static_cast<int32_t>(pause);
        Delay(pause);
    }
    if (result != DosOk) Halt(0);
}
