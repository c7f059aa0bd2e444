// The door's settings from the command line and tavrix.cfg.
#include "records/settings.h"

ShortString<60> FossilSwitch;
bool MultiNode;

Str255 AreaListName;
Str255 AreaSelection;
ShortString<60> SystemName;
