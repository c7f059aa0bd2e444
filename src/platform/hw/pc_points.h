// The safe point, the stop point and the note of activity, inline for pc.h,
// with the CPU's flags they ask: nothing else reads these flags, and only
// pc.cpp writes them.
#pragma once

#include "platform/hw/signals.h"

namespace PcPoints {
// A safe point can deliver: interrupts are on and the controller may have
// one to give.
extern bool Delivers;
// Something happened since PcActivity last looked.
extern bool Active;
// What the points do when their flag is up.
void Deliver();
void TakeStop();
}  // namespace PcPoints

inline void PcSafePoint()
{
    if (PcPoints::Delivers) PcPoints::Deliver();
}

inline void PcStopPoint()
{
    if (PcStopPending()) PcPoints::TakeStop();
}

inline void PcNoteActivity() { PcPoints::Active = true; }
