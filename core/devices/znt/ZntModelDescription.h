#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/DeviceType.h"
#include "core/ImageData.h"
#include "core/Version.h"
#include "core/devices/znt/MemorySpaceZnt640.h"
#include "core/devices/znt/TriggerDescriptor.h"
#include "core/devices/znt/DeviceCodesZnt640.h"
#include "core/devices/znt/ZntEnums.h"
#include "core/properties/PropertyId.h"

namespace core {

// What tells one ZNT model from another: its device types, how it identifies
// itself, its memory map per device type, its trigger tables and its refresh
// tables. The property set's code reads all of it from here, so a second model
// is a second description.
struct ZntModelDescription {
    std::string_view deviceName;
    DeviceType mainUser;
    DeviceType mainAdmin;
    DeviceType loader;

    // Leading identifier bytes at address 0; when versionByte is set, the byte
    // after them must equal it ("Unsupported firmware version!" otherwise).
    std::vector<uint8_t> loaderId;
    std::vector<uint8_t> mainId;
    std::optional<uint8_t> versionByte;

    // The STATUS device-type field (bits 3-4) as a device type of this model.
    std::optional<DeviceType> (*deviceTypeFromStatusField)(uint32_t field);
    connection::MemorySpaceZnt640 (*deviceSpace)(const std::optional<DeviceType>& deviceType);
    Size (*sizeInPixels)(DeviceType type);

    std::map<CommonTrigger::Item, TriggerDescriptor> commonTriggers;
    std::map<ResetTrigger::Item, TriggerDescriptor> resetTriggers;
    std::map<PropertyId, Version> versionedPropertyIds;

    // Refresh tables, filled into the set by createAdapters at their steps.
    std::vector<PropertyId> nucGroup;
    std::vector<PropertyId> bolometerGroup;
    std::vector<PropertyId> focusGroup;
    std::vector<PropertyId> presetsGroup;
    std::vector<PropertyId> volatileGeneral;   // after the general adapters
    std::vector<PropertyId> volatileNuc;       // after the NUC adapters
    std::vector<PropertyId> volatileBolometer; // after the bolometer adapters
    std::vector<PropertyId> volatileFilters;   // after the filter adapters
    std::vector<PropertyId> volatileFocus;     // after the focus adapters

    bool isMain(const std::optional<DeviceType>& type) const {
        return type && (*type == mainUser || *type == mainAdmin);
    }
};

// The ZNT640, built on first use.
const ZntModelDescription& getZnt640Description();
const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptorsZnt640();
const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptorsZnt640();

} // namespace core
