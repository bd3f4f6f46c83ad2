#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "core/imaging/DeadPixel.h"
#include "core/imaging/ReplacementPixel.h"

namespace tests {

inline core::PixelCoordinates px(uint32_t row, uint32_t column) {
    return core::PixelCoordinates{row, column};
}

inline core::DeadPixel dead(const core::PixelCoordinates& at, std::initializer_list<core::PixelCoordinates> replacements) {
    core::DeadPixel pixel(at);
    for (const auto& replacement : replacements) {
        pixel.addReplacement(replacement);
    }
    return pixel;
}

inline core::ReplacementPixel replacement(const core::PixelCoordinates& at, std::optional<uint16_t> a,
                                          std::optional<uint16_t> b) {
    core::ReplacementPixel pixel(at);
    if (a) {
        pixel.setPixelIndexA(*a);
    }
    if (b) {
        pixel.setPixelIndexB(*b);
    }
    return pixel;
}

// Counts steps; reports cancellation from step `cancelAt` on (1-based).
struct FakeProgress {
    int* steps;
    int cancelAt = 0;

    bool advanceByIsCancelled(int n) {
        *steps += n;
        return cancelAt > 0 && *steps >= cancelAt;
    }
};

// Hands out a camera table piece by piece; past its end it fails like a device read.
// `shortBy` makes every view that many bytes shorter than asked for.
class TableReader {
public:
    explicit TableReader(std::vector<uint8_t> bytes, std::size_t shortBy = 0)
        : m_bytes(std::move(bytes)), m_shortBy(shortBy) {}

    core::DeadPixelReadFunction function() {
        return [this](std::size_t count) -> core::ValueResult<std::span<const uint8_t>> {
            if (m_offset + count > m_bytes.size()) {
                return core::ValueResult<std::span<const uint8_t>>::createError(
                    "Read error!", "end of table", &core::connection::INFO_NO_RESPONSE);
            }
            const std::span<const uint8_t> view(m_bytes.data() + m_offset, count - std::min(count, m_shortBy));
            m_offset += count;
            return view;
        };
    }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_shortBy;
    std::size_t m_offset = 0;
};

} // namespace tests
