// DOS share locks on the configuration and drop files, with the bounded,
// reported wait a multi-node system needs.
#include "dosfile/share.h"

#include "platform/dos/dos.h"
#include "platform/rtl/crt.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/shortstr.h"
#include "term/output.h"

uint16_t DosMajor;

namespace {

// A lock is held for a moment only (the door reads the file and lets go), so
// the first retry comes soon: a node that met another starting at the same
// instant gets the file a moment after it. The other pauses spread the tries
// over the whole wait, the tenth at 9 s: nodes that lost a try together
// would meet again after equal pauses, so each is drawn from a range and the
// eight are scaled to fill the wait.
constexpr int32_t FirstPauseLeastMs = 20;
constexpr int32_t FirstPauseMostMs = 250;
constexpr int32_t LaterPauseLeast = 750;
constexpr int32_t LaterPauseMost = 1250;
constexpr int32_t WholeWaitMs = 9000;

// The pauses before the tries 2 to 10.
void DrawPauses(uint32_t (&pauses)[LockTries - 1])
{
    pauses[0] = static_cast<uint32_t>(FirstPauseLeastMs +
                                      Random(static_cast<uint16_t>(FirstPauseMostMs - FirstPauseLeastMs + 1)));
    int32_t weights[LockTries - 2];
    int32_t total = 0;
    for (int32_t& w : weights) {
        w = LaterPauseLeast + Random(static_cast<uint16_t>(LaterPauseMost - LaterPauseLeast + 1));
        total += w;
    }
    // Each try's time from the running sum, so that the roundings never
    // add up: the last try comes at WholeWaitMs exactly.
    int64_t left = WholeWaitMs - static_cast<int64_t>(pauses[0]);
    int64_t sum = 0;
    int64_t before = 0;
    for (int i = 0; i < LockTries - 2; ++i) {
        sum += weights[i];
        int64_t at = (left * sum + total / 2) / total;
        pauses[i + 1] = static_cast<uint32_t>(at - before);
        before = at;
    }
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
    if (result == DosOk) return;
    uint32_t pauses[LockTries - 1];
    DrawPauses(pauses);
    int tries = 1;
    // Only a refused try is followed by a pause, so the tenth, the last,
    // is made at the end of the wait, and the message that names the
    // refusal follows the retry, even one that succeeds.
    while (result != DosOk && tries < LockTries) {
        uint16_t refused = result;
        Delay(pauses[tries - 1]);
        result = LockRegion(handle, offset, length);
        ++tries;
        SendLine(UseFossil, LocalMode, true, "Waiting to access file " + IntStr(refused));
    }
    if (result != DosOk) Halt(0);
}
