#pragma once

#include <vector>

#include "core/devices/znt/PropertiesZnt640.h"

namespace core {

// The package type lives in a later layer; the update borrows its members as they stand.
template <typename Package>
VoidResult PropertiesZnt640::updateFirmware(const Package& package, ProgressController controller,
                                            const RestartedElsewhere& restartedElsewhere) {
    std::vector<FirmwareMember> members;
    members.reserve(package.getUpdateData().size());
    for (const auto& member : package.getUpdateData()) {
        members.push_back({member.address, std::span<const uint8_t>(member.data)});
    }
    return updateFirmwareMembers(members, package.getFirmwareType(), std::move(controller), restartedElsewhere);
}

} // namespace core
