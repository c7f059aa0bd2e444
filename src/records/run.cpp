// What the door run showed and how it ended.
#include "records/run.h"

RunRecord ThisRun;
