#pragma once

#include "tests/sim/Behaviour.h"

#include <cstdint>
#include <span>

namespace sim {

struct PlvPersistenceOptions {
    // How long the bits of a save stay set in the dirty word: a time, requests(k) for the
    // next k reads of the dirty word, none() for not even the first, forever() for a core
    // that never finishes.
    Duration saveTime = Duration::requests(2);
};

// The settings groups of a PLV1280 core: a mask written to GROUP_SAVE_TRIGGER sets those
// bits of GROUP_DIRTY_FLAGS, which clear again once the save has taken its time. Bits a
// test put into the dirty word itself stay. A new save starts the time again.
class PlvPersistence {
public:
    static constexpr uint32_t GROUP_DIRTY_FLAGS = 0xB00;
    static constexpr uint32_t GROUP_SAVE_TRIGGER = 0xB04;

    void afterWrite(CameraControl& control, uint32_t address, std::span<const uint8_t> bytes,
                    const PlvPersistenceOptions& options);
    void beforeRead(CameraControl& control, uint32_t address, uint32_t size);

private:
    Countdown m_saving;
    uint32_t m_saved = 0; // bits of the running save
};

} // namespace sim
