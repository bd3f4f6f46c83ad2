#include "core/devices/plv1280/DevicesPlv1280.h"

namespace core {

// Load-time order matters: the tables defined after these hold them.
const DeviceType DevicesPlv1280::MAIN_USER = DeviceType::createDeviceType();
const DeviceType DevicesPlv1280::MAIN_ADMIN = DeviceType::createDeviceType();

Size DevicesPlv1280::getSizeInPixels(const DeviceType&) {
    return {static_cast<int32_t>(WIDTH), static_cast<int32_t>(HEIGHT)};
}

} // namespace core
