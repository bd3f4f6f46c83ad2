#pragma once

#include <cstdint>
#include <set>

#include "core/DeviceType.h"
#include "core/connection/AddressRange.h"

namespace core {

// One trigger: the word written at the first address of its register, and the
// device types in which it may be fired.
struct TriggerDescriptor {
    connection::AddressRange range;
    uint32_t value = 0;
    std::set<DeviceType> deviceTypes;

    bool operator==(const TriggerDescriptor&) const = default;
};

} // namespace core
