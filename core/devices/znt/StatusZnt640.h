#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/DeviceType.h"

namespace core {

// The ZNT640 STATUS word (device address 12), bit 0 the least significant. The
// change bits 27, 28, 30 and 31 mark register groups the core changed on its own.
class StatusZnt640 {
public:
    StatusZnt640() = default;
    explicit StatusZnt640(uint32_t word) : m_word(word) {}

    uint32_t getWord() const { return m_word; }

    bool isNucActive() const { return bit(0); }
    bool isCameraNotReady() const { return bit(1); }
    bool isValidTfpa() const { return bit(2); }
    // Bits 3-4: 0 none, 1 MAIN_USER, 2 MAIN_ADMIN, 3 LOADER.
    uint32_t getDeviceTypeField() const { return (m_word >> 3) & 0x3u; }
    std::optional<DeviceType> getDeviceType() const;
    bool isMotorfocusBusy() const { return bit(5); }
    bool isMotorfocusAvailable() const { return bit(6); }
    // Bits 7-8, 0 to 3.
    uint32_t getBayonetState() const { return (m_word >> 7) & 0x3u; }
    bool isMotorfocusRunning() const { return bit(9); }
    bool isMotorfocusPositionReached() const { return bit(10); }
    bool isAnyTriggerActive() const { return bit(11); }
    bool nucRegistersChanged() const { return bit(27); }
    bool bolometerRegistersChanged() const { return bit(28); }
    bool focusRegistersChanged() const { return bit(30); }
    bool presetsRegistersChanged() const { return bit(31); }

    // "isReady: Y" or "isReady: N".
    std::string toString() const;

    bool operator==(const StatusZnt640&) const = default;

private:
    bool bit(unsigned index) const { return ((m_word >> index) & 1u) != 0; }

    uint32_t m_word = 0;
};

} // namespace core
