#pragma once

#include "tests/sim/Personality.h"
#include "tests/sim/ZntCore.h"

namespace sim {

// "znt640v2": the ZNT640 core of ZntCore.h with what the second model changes:
// identifier 4B 06 4E 06 in main firmware and 4B 06 4C 06 in the loader, and no
// digital-zoom registers (0x224..0x22F and their flash copies hold nothing). Its
// preset SNUC matrices hold signed 16-bit elements (value x 16384); the core keeps
// them as bytes like any flash, so a test writes them as it means them.
Personality znt640v2Personality(const ZntCoreOptions& options = {});

} // namespace sim
