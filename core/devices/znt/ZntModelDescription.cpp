/*
 * Builds the ZNT640 model description and the table builders that ZNT models share, and finds the
 * description a device type belongs to. The trigger and versioned-id builders take device types or
 * flags, so each model fills them with its own values. The ZNT640 tables and description are
 * function-local statics, built on first call and then returned by reference. findZntModel only
 * compares device types against the two descriptions.
 */
#include "core/devices/znt/ZntModelDescription.h"

#include "core/devices/znt/DevicesZnt640.h"
#include "core/properties/PropertyIdList.h"

namespace core {

using connection::MemorySpaceZnt640;
using L = PropertyIdList;

// The ordinary triggers list both main device types, while items 4 and 5 sit in the factory
// trigger space and list only the admin type. The loader type appears in none, so no common
// trigger is listed for a core in its loader.
std::map<CommonTrigger::Item, TriggerDescriptor> makeZntCommonTriggers(DeviceType mainUser, DeviceType mainAdmin) {
    const std::set<DeviceType> main{mainAdmin, mainUser};
    const std::set<DeviceType> admin{mainAdmin};
    const auto trigger = MemorySpaceZnt640::TRIGGER;
    const auto factory = MemorySpaceZnt640::TRIGGER_FACTORY;
    return std::map<CommonTrigger::Item, TriggerDescriptor>{
        {CommonTrigger::NUC_OFFSET_UPDATE, {trigger, 0x4, main}},
        {CommonTrigger::CLEAN_DP, {trigger, 0x8, main}},
        {CommonTrigger::SET_SELECTED_PRESET, {trigger, 0x10, main}},
        {CommonTrigger::FRAME_CAPTURE_START, {trigger, 0x40, main}},
        // Factory dead-pixel list and a second factory command: administrator only.
        {static_cast<CommonTrigger::Item>(4), {factory, 0x1, admin}},
        {static_cast<CommonTrigger::Item>(5), {factory, 0x2, admin}},
    };
}

// The loader set holds only loaderType, so RESET_FROM_LOADER and STAY_IN_LOADER are the only
// entries listed for a core in its loader; every other entry lists the two main types.
std::map<ResetTrigger::Item, TriggerDescriptor> makeZntResetTriggers(DeviceType mainUser, DeviceType mainAdmin,
                                                                 DeviceType loaderType) {
    const std::set<DeviceType> main{mainAdmin, mainUser};
    const std::set<DeviceType> loader{loaderType};
    const auto trigger = MemorySpaceZnt640::TRIGGER;
    // 1 and 2 mean different things in the loader and in main firmware; the
    // device types keep each from the other.
    return std::map<ResetTrigger::Item, TriggerDescriptor>{
        {ResetTrigger::RESET_FROM_LOADER, {trigger, 0x1, loader}},
        {ResetTrigger::STAY_IN_LOADER, {trigger, 0x2, loader}},
        {ResetTrigger::SOFTWARE_RESET, {trigger, 0x1, main}},
        {ResetTrigger::RESET_TO_LOADER, {trigger, 0x2, main}},
        {ResetTrigger::RESET_TO_FACTORY_DEFAULT, {trigger, 0x80, main}},
        // Restart that applies the administrator key.
        {static_cast<ResetTrigger::Item>(5), {trigger, 0x80000000u, main}},
    };
}

const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptorsZnt640() {
    // Built once on first call; C++ initialises a function-local static only once, even under
    // concurrent first calls.
    static const auto TRIGGER_DESCRIPTORS = makeZntCommonTriggers(DevicesZnt640::MAIN_USER, DevicesZnt640::MAIN_ADMIN);
    return TRIGGER_DESCRIPTORS;
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptorsZnt640() {
    static const auto TRIGGER_DESCRIPTORS =
        makeZntResetTriggers(DevicesZnt640::MAIN_USER, DevicesZnt640::MAIN_ADMIN, DevicesZnt640::LOADER);
    return TRIGGER_DESCRIPTORS;
}

// Each id maps to the firmware version given with its group; if an id were listed twice, emplace
// would keep the first version.
std::map<PropertyId, Version> makeZntVersionedIds(bool digitalZoom) {
    std::map<PropertyId, Version> ids;
    auto add = [&ids](std::initializer_list<PropertyId> list, Version version) {
        for (const PropertyId& id : list) {
            ids.emplace(id, version);
        }
    };
    add({L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_PIN_0_CURRENT, L::AUXILARY_TRIGGER_PIN_1_CURRENT,
         L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, L::AUXILARY_TRIGGER_PIN_0_IN_FLASH,
         L::AUXILARY_TRIGGER_PIN_1_IN_FLASH, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH},
        Version(2, 1, 28));
    add({L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH, L::VIDEO_STANDARD_CVBS_CURRENT,
         L::VIDEO_STANDARD_CVBS_IN_FLASH},
        Version(3, 0, 7));
    // With false, the six digital-zoom ids are left out of the map entirely.
    if (digitalZoom) {
        add({L::DIGITAL_ZOOM_SCALE_CURRENT, L::DIGITAL_ZOOM_SCALE_IN_FLASH, L::DIGITAL_ZOOM_CENTER_X_CURRENT,
             L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH},
            Version(3, 1, 13));
    }
    add({L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, L::MAX_AMPLIFICATION_CURRENT,
         L::MAX_AMPLIFICATION_IN_FLASH, L::PLATEAU_SMOOTHING_CURRENT, L::PLATEAU_SMOOTHING_IN_FLASH},
        Version(2, 1, 24));
    return ids;
}

const ZntModelDescription& getZnt640Description() {
    // The trigger and versioned-id maps are copied into the description. Members not named keep
    // their defaults: digital zoom on, no equivalent-id refresh, unsigned SNUC matrix, video check
    // on, and the link read inside the exclusive transaction.
    static const ZntModelDescription DESCRIPTION{
        .deviceName = DevicesZnt640::DEVICE_NAME,
        .mainUser = DevicesZnt640::MAIN_USER,
        .mainAdmin = DevicesZnt640::MAIN_ADMIN,
        .loader = DevicesZnt640::LOADER,
        .loaderId = {0x4B, 0x06, 0x4C},
        .mainId = {0x4B, 0x06, 0x4D},
        .versionByte = 6,
        .deviceTypeFromStatusField = &DevicesZnt640::fromStatusField,
        .deviceSpace = &MemorySpaceZnt640::getDeviceSpace,
        .sizeInPixels = &DevicesZnt640::getSizeInPixels,
        .commonTriggers = getCommonTriggerDescriptorsZnt640(),
        .resetTriggers = getResetTriggerDescriptorsZnt640(),
        .versionedPropertyIds = makeZntVersionedIds(true),
        .nucGroup = {L::SHUTTER_COUNTER},
        .bolometerGroup = {L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_VOFF_DAC,
                           L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, L::CURRENT_C_INT, L::CURRENT_T_INT},
        .focusGroup = {L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER},
        .presetsGroup = {L::CURRENT_PRESET_INDEX},
        .volatileGeneral = {L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE},
        .volatileNuc = {L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, L::INTERNAL_SHUTTER_POSITION},
        .volatileBolometer = {L::BOLOMETER_TEMPERATURE_ADC},
        .volatileFilters = {L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT},
        .volatileFocus = {L::CURRENT_MF_POSITION},
        .updateWriteTitle = "Updating part of firmware, please do not close the application, disconnect the device or "
                            "connect to the camera stream.",
        .updateCheckTitle = "Checking updated part of firmware, please do not close the application, disconnect the "
                            "device or connect to the camera stream.",
    };
    return DESCRIPTION;
}

const ZntModelDescription* findZntModel(const DeviceType& type) {
    // The ZNT640 is checked before the V2, so the first description listing the type wins. The
    // returned pointer refers to a static and stays valid.
    for (const ZntModelDescription* model : {&getZnt640Description(), &getZnt640V2Description()}) {
        if (type == model->mainUser || type == model->mainAdmin || type == model->loader) {
            return model;
        }
    }
    // Types belonging to neither model give null.
    return nullptr;
}

} // namespace core
