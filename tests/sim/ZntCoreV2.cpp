/*
 * Derives the ZNT640V2 personality from the ZNT640 one with the same options: it renames it, drops
 * every initial-bytes entry starting in the registers 0x224 to 0x22F or that span above
 * 0xD0800000, and replaces the identifier bytes in main firmware and loader.
 */
#include "tests/sim/ZntCoreV2.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t DIGITAL_ZOOM_FIRST = 0x224;
constexpr uint32_t DIGITAL_ZOOM_LAST = 0x22F;
constexpr uint32_t FLASH_COPY_OFFSET = 0xD0800000;

bool isDigitalZoom(uint32_t address) {
    // Entries are matched by start address only.
    const auto within = [address](uint32_t first) {
        return address >= first && address <= first + (DIGITAL_ZOOM_LAST - DIGITAL_ZOOM_FIRST);
    };
    return within(DIGITAL_ZOOM_FIRST) || within(FLASH_COPY_OFFSET + DIGITAL_ZOOM_FIRST);
}

} // namespace

Personality znt640v2Personality(const ZntCoreOptions& options) {
    Personality p = znt640Personality(options);
    p.name = "znt640v2";
    std::erase_if(p.initialBytes, [](const InitialBytes& entry) { return isDigitalZoom(entry.address); });
    for (auto& entry : p.initialBytes) {
        if (entry.address == ZntCore::IDENTIFIER) {
            entry.bytes = {0x4B, 0x06, 0x4E, 0x06};
        }
    }
    for (auto& entry : p.loaderBytes) {
        if (entry.address == ZntCore::IDENTIFIER) {
            entry.bytes = {0x4B, 0x06, 0x4C, 0x06};
        }
    }
    return p;
}

} // namespace sim
