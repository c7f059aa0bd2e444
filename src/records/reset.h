// The door's modules put back as at program load, for the next test: each
// module with state of its own adds the step that puts it back, as a unit's
// initialisation at load, and a test calls the one reset.
#pragma once

// A module's step: what a run that ended halfway left open is closed, and
// the module's tables are as built in.
using ModuleReset = void (*)();
// Once per module, at load; true, for the constant that holds it.
bool AddModuleReset(ModuleReset Reset);

// Test seam: every module's step, in no particular order (the modules share
// no state).
void DoorResetForTest();
