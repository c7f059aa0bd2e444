// The door's settings from the command line and tavrix.cfg: set by the
// configuration step, read by the whole run.
#pragma once

#include "platform/rtl/shortstr.h"

// The FOSSIL switch as written on the command line, upper-cased.
extern ShortString<60> FossilSwitch;
// The sysop turned on multi-node sharing (the NODE switch).
extern bool MultiNode;

// Lines 2 to 4 of tavrix.cfg: the area list file, the areas to scan (empty:
// every area) and the BBS's name.
extern Str255 AreaListName;
extern Str255 AreaSelection;
extern ShortString<60> SystemName;
