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
#include "core/devices/common/DeviceEnums.h"
#include "core/devices/common/TriggerDescriptor.h"
#include "core/devices/znt/DeviceCodesZnt640.h"
#include "core/devices/znt/MemorySpaceZnt640.h"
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

    // The digital-zoom registers and their adapters.
    bool digitalZoom = true;
    // A refresh of an id without an adapter goes through the first equivalent id
    // that has one.
    bool refreshThroughEquivalentIds = false;
    // Preset SNUC matrix elements: signed -0.5 .. 8191/16384, else unsigned 0 .. 1.
    bool signedSnucMatrix = false;
    // The firmware update: whether a USB plug-in's video device is checked first,
    // whether the rate and device type are read before the exclusive transaction,
    // and the titles of the member tasks.
    bool updateVideoCheck = true;
    bool updateReadsLinkFirst = false;
    std::string_view updateWriteTitle;
    std::string_view updateCheckTitle;

    bool isMain(const std::optional<DeviceType>& type) const {
        return type && (*type == mainUser || *type == mainAdmin);
    }
};

// The ZNT640 and the ZNT640V2, built on first use.
const ZntModelDescription& getZnt640Description();
const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptorsZnt640();
const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptorsZnt640();
const ZntModelDescription& getZnt640V2Description();
const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptorsZnt640V2();
const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptorsZnt640V2();
const std::map<PropertyId, Version>& getVersionedPropertyIdsZnt640V2();

// The ZNT model whose device types include `type`; null for none.
const ZntModelDescription* findZntModel(const DeviceType& type);

// The trigger tables of a ZNT model, over its three device types.
std::map<CommonTrigger::Item, TriggerDescriptor> makeZntCommonTriggers(DeviceType mainUser, DeviceType mainAdmin);
std::map<ResetTrigger::Item, TriggerDescriptor> makeZntResetTriggers(DeviceType mainUser, DeviceType mainAdmin,
                                                                     DeviceType loader);
// The ZNT640 versioned ids; without the digital-zoom ones when `digitalZoom` is false.
std::map<PropertyId, Version> makeZntVersionedIds(bool digitalZoom);

} // namespace core
