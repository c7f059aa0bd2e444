// Single keys from the local keyboard and the caller's line, with the sysop
// keys F1 (close the door) and F2 (drop the caller's carrier).
#pragma once

// True when a key waits on either side; LocalKey says whether the local
// keyboard has one.
bool KeyWaiting(bool UseFossil, bool& LocalKey);
// One key from the side LocalKey names; called right after KeyWaiting.
char GetKey(bool UseFossil, bool LocalKey);

// A prompt's look at the caller's line on each pass of its wait, right after
// KeyWaiting: a line that has lost its carrier ends the door as a byte sent
// or taken for it would ("Carrier Dropped!"). It asks the modem status the
// UART driver keeps, or the FOSSIL status word KeyWaiting has just fetched,
// so it costs the line nothing. A local caller has no line to watch.
void WatchCarrier(bool UseFossil, bool LocalMode);

// Takes what the local keyboard has without waiting, while the door waits
// for room on the caller's line: F1 and F2 act as at a prompt, every other
// key is held for the prompts, which get it from GetKey in the order typed.
void TakeSysopKeys(bool UseFossil);
// Forgets the held keys (the door I/O start-up).
void DropHeldKeys();
