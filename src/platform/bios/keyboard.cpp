// The BIOS keyboard: the type-ahead buffer filled from the keyboard's host
// side, and the polls that wait in the machine's loop once nothing happens.
#include "platform/bios/keyboard.h"

#include <cstring>
#include <utility>

#include "platform/hw/hostloop.h"
#include "platform/hw/keyboard.h"

namespace {

constexpr int IdleWaitMs = 100;    // the longest wait of a poll while nothing happens

using BiosKeys::QueueSize;
using BiosKeys::Queue;
unsigned& QueueHead = BiosKeys::Head;
unsigned& QueueCount = BiosKeys::Count;
bool& KeyTaken = BiosKeys::Taken;
std::function<void()> PollHook;

uint64_t SeenActivity = 0;         // the machine's activity at the last poll's end
constexpr int64_t BusyLookMs = 2;  // a busy poll's least time between looks at the host
int64_t LastLook = 0;

// What the keyboard has, while the buffer has room for a whole key; into
// the ring in at most two pieces.
void Fill()
{
    uint8_t keys[QueueSize];
    int n = KeyboardRead(keys, static_cast<int>(QueueSize - QueueCount));
    if (n == 0) return;
    unsigned count = static_cast<unsigned>(n);
    unsigned at = (QueueHead + QueueCount) % QueueSize;
    unsigned first = count < QueueSize - at ? count : QueueSize - at;
    std::memcpy(Queue + at, keys, first);
    std::memcpy(Queue, keys + first, count - first);
    QueueCount += count;
    PcNoteActivity();
}

}  // namespace

namespace BiosKeys {
uint8_t Queue[QueueSize];
unsigned Head = 0;
unsigned Count = 0;
bool Hooked = false;
bool Taken = false;
}  // namespace BiosKeys

bool KeyPressedAfterPoints()
{
    if (PollHook) PollHook();
    if (QueueCount > 0) return true;
    Fill();
    if (QueueCount > 0) return true;
    // A prompt polls in a loop. While output, port accesses or keys come
    // between polls (the pager's look after each listing line) a poll only
    // looks; once nothing has happened since the last one, it waits in the
    // machine's loop for a key, a wire or a timer, so an idle prompt leaves
    // the host's CPU alone. A script waits for no one.
    bool busy = PcActivity() != SeenActivity || KeyboardScripted();
    bool typedAhead = KeyTaken && KeyboardMayHoldMore();
    if (!busy) {
        HostRun(IdleWaitMs);
        LastLook = PcClockMs();
    } else if (typedAhead || PcClockMs() - LastLook >= BusyLookMs || PcTestClock()) {
        // A door busy with output looks at the host every millisecond or
        // so, not once per listing line; one that is taking keys typed
        // ahead looks for the next at once.
        HostRun(0);
        LastLook = PcClockMs();
        KeyTaken = false;
    }
    SeenActivity = PcActivity();
    PcSafePoint();
    Fill();
    return QueueCount > 0;
}

char ReadKeyWaiting()
{
    while (QueueCount == 0) {
        Fill();
        if (QueueCount > 0) break;
        PcStopPoint();
        HostRun(KeyboardScripted() ? 0 : IdleWaitMs);
        PcSafePoint();
        if (PollHook) PollHook();
    }
    return ReadKey();
}

void KeyboardSetPollHook(std::function<void()> hook)
{
    PollHook = std::move(hook);
    BiosKeys::Hooked = static_cast<bool>(PollHook);
}

void BiosKeyboardReset()
{
    PollHook = nullptr;
    BiosKeys::Hooked = false;
    QueueHead = QueueCount = 0;
    SeenActivity = 0;
    LastLook = 0;
    KeyTaken = false;
}
