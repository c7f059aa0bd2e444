// What the door run showed and how it ended.
#include "door/runrecord.h"

RunRecord ThisRun;
