// The door's modules put back as at program load.
#include "records/reset.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Room for every module of the door; filled before main, so it must not
// need a constructor of its own.
constexpr size_t MaxModules = 16;
ModuleReset Resets[MaxModules];
size_t ResetCount;

}  // namespace

bool AddModuleReset(ModuleReset Reset)
{
    if (ResetCount == MaxModules) std::abort();
    Resets[ResetCount++] = Reset;
    return true;
}

void DoorResetForTest()
{
    for (size_t I = 0; I < ResetCount; ++I) Resets[I]();
}
