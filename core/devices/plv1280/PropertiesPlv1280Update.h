#pragma once

#include <span>
#include <utility>

#include "core/devices/plv1280/PropertiesPlv1280.h"

namespace core {

// The package type lives in a later layer; the update takes its bytes as they stand.
template <typename Package>
VoidResult PropertiesPlv1280::updateFirmware(const Package& package, ProgressController controller) {
    const auto& data = package.getData();
    return updateFirmwareData(std::span<const uint8_t>(data.data(), data.size()), std::move(controller));
}

} // namespace core
