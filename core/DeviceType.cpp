/*
 * Hands out device type ids in registration order: each new type's id is the number of types
 * registered before it.
 */
#include "core/DeviceType.h"

namespace core {

constinit std::vector<DeviceType> DeviceType::m_allDevices;

DeviceType DeviceType::createDeviceType() {
    const DeviceType type(static_cast<uint64_t>(m_allDevices.size()));
    m_allDevices.push_back(type);
    return type;
}

const std::vector<DeviceType>& DeviceType::getAllDeviceTypes() {
    return m_allDevices;
}

} // namespace core
