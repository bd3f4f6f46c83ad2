#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace sim {

class CameraModel;

// Flash bytes that a loader stores wrong: once a write covers one of these addresses,
// the byte there is kept XORed with its mask, so the host's read-back differs.
void spoilLoaderFlashWrite(CameraModel& model, const std::map<uint32_t, uint8_t>& spoiled, uint32_t address,
                           size_t size);

} // namespace sim
