// The sysop's status line on row 24 of the local screen.
#pragma once

#include <cstdint>

#include "records/caller.h"

void ShowStatusLine(CallerRecord Info, int32_t MinutesLeft);
