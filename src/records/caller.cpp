// The caller of this door run.
#include "records/caller.h"

CallerRecord CallerInfo;
