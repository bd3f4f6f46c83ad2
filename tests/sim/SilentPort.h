#pragma once

#include "tests/sim/Fault.h"
#include "tests/sim/SimulatedCamera.h"

namespace sim {

// A port with no camera that answers: every frame is still recorded, with the
// host's line speed, and left unanswered, whatever the model and the rate.
inline void makeSilent(SimulatedCamera& camera) {
    FaultRule rule;
    rule.fault = Fault::noAnswer();
    camera.addRule(rule);
}

} // namespace sim
