/*
 * Builds the single description of the ZNT640 V2 model from the model's device identities,
 * firmware IDs, callbacks and property groups, in the form ZntModelDescription expects. Each table
 * getter keeps its table in a function-local static that is built on the first call and returned
 * by reference afterwards. getZnt640V2Description calls the three getters while its own static is
 * being initialised, so the first call to it builds all the tables at once.
 */
#include "core/devices/znt/DevicesZnt640V2.h"
#include "core/devices/znt/MemorySpaceZnt640V2.h"
#include "core/devices/znt/ZntModelDescription.h"
#include "core/properties/PropertyIdList.h"

namespace core {

using L = PropertyIdList;

const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptorsZnt640V2() {
    // Built by the generic ZNT trigger builder from this model's user and admin identities; C++
    // initialises the static once, even when first calls happen concurrently.
    static const auto TRIGGER_DESCRIPTORS =
        makeZntCommonTriggers(DevicesZnt640V2::MAIN_USER, DevicesZnt640V2::MAIN_ADMIN);
    return TRIGGER_DESCRIPTORS;
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptorsZnt640V2() {
    // Unlike the common triggers, the reset triggers also take the loader identity.
    static const auto TRIGGER_DESCRIPTORS =
        makeZntResetTriggers(DevicesZnt640V2::MAIN_USER, DevicesZnt640V2::MAIN_ADMIN, DevicesZnt640V2::LOADER);
    return TRIGGER_DESCRIPTORS;
}

const std::map<PropertyId, Version>& getVersionedPropertyIdsZnt640V2() {
    static const auto IDS = makeZntVersionedIds(false);
    return IDS;
}

const ZntModelDescription& getZnt640V2Description() {
    // Designated initialisers must follow the member order of ZntModelDescription; members that
    // are not named take their default values.
    static const ZntModelDescription DESCRIPTION{
        .deviceName = DevicesZnt640V2::DEVICE_NAME,
        .mainUser = DevicesZnt640V2::MAIN_USER,
        .mainAdmin = DevicesZnt640V2::MAIN_ADMIN,
        .loader = DevicesZnt640V2::LOADER,
        // All four bytes identify the core; there is no separate version byte.
        .loaderId = {0x4B, 0x06, 0x4C, 0x06},
        .mainId = {0x4B, 0x06, 0x4E, 0x06},
        .versionByte = std::nullopt,
        .deviceTypeFromStatusField = &DevicesZnt640V2::fromStatusField,
        .deviceSpace = [](const std::optional<DeviceType>& type) -> connection::MemorySpaceZnt640 {
            // Wraps the lookup so that it matches the description's callable type; an empty type
            // is passed on to getDeviceSpace unchanged.
            return connection::MemorySpaceZnt640V2::getDeviceSpace(type);
        },
        .sizeInPixels = &DevicesZnt640V2::getSizeInPixels,
        .commonTriggers = getCommonTriggerDescriptorsZnt640V2(),
        .resetTriggers = getResetTriggerDescriptorsZnt640V2(),
        .versionedPropertyIds = getVersionedPropertyIdsZnt640V2(),
        // The core reports shutter moves through the NUC change bit, so the position
        // is re-read only then.
        .nucGroup = {L::SHUTTER_COUNTER, L::INTERNAL_SHUTTER_POSITION},
        .bolometerGroup = {L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_VOFF_DAC, L::CURRENT_C_INT,
                           L::CURRENT_T_INT},
        .focusGroup = {L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER},
        .presetsGroup = {L::CURRENT_PRESET_INDEX},
        .volatileGeneral = {L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE},
        .volatileNuc = {L::TIME_FROM_LAST_NUC_OFFSET_UPDATE},
        .volatileBolometer = {L::BOLOMETER_TEMPERATURE_ADC},
        .volatileFilters = {L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT},
        .volatileFocus = {L::CURRENT_MF_POSITION},
        .digitalZoom = false,
        .refreshThroughEquivalentIds = true,
        .signedSnucMatrix = true,
        .updateVideoCheck = false,
        .updateReadsLinkFirst = true,
        .updateWriteTitle =
            "Updating part of firmware, please do not close the application or disconnect the device.",
        .updateCheckTitle =
            "Checking updated part of firmware, please do not close the application or disconnect the device.",
    };
    return DESCRIPTION;
}

} // namespace core
