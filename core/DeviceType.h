#pragma once

#include <compare>
#include <cstdint>
#include <vector>

namespace core {

// What runs on the connected camera (a model and its firmware mode), registered
// once at load time. Ids are distinct and stable for the life of the process.
class DeviceType {
public:
    constexpr explicit DeviceType(uint64_t internalId) : m_internalId(internalId) {}

    uint64_t getInternalId() const { return m_internalId; }

    // Not thread-safe: only called from load-time initialisers.
    static DeviceType createDeviceType();
    static const std::vector<DeviceType>& getAllDeviceTypes();

    auto operator<=>(const DeviceType&) const = default;

private:
    uint64_t m_internalId;

    // Constant-initialised, so any other load-time initialiser may register.
    static constinit std::vector<DeviceType> m_allDevices;
};

} // namespace core
