/*
 * Spoils a loader's flash write after the fact: each address in `spoiled` that lies inside the
 * written range has its stored byte XORed with its mask, read and rewritten through the model.
 */
#include "tests/sim/ZntLoaderFlash.h"

#include "tests/sim/CameraModel.h"

namespace sim {

void spoilLoaderFlashWrite(CameraModel& model, const std::map<uint32_t, uint8_t>& spoiled, uint32_t address,
                           size_t size) {
    // The end is computed in 64 bits so that address + size cannot wrap past 0xFFFFFFFF.
    const uint64_t end = uint64_t{address} + size;
    for (auto it = spoiled.lower_bound(address); it != spoiled.end() && it->first < end; ++it) {
        const uint8_t stored = static_cast<uint8_t>(model.peek(it->first, 1).at(0) ^ it->second);
        model.poke(it->first, std::span<const uint8_t>(&stored, 1));
    }
}

} // namespace sim
