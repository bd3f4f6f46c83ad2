/*
 * Binds the ZNT640 property code to the V2 model description. Construction, device-type testing
 * and the trigger tables all pass getZnt640V2Description or its tables where the base class would
 * use the ZNT640 ones.
 */
#include "core/devices/znt/PropertiesZnt640V2.h"

namespace core {

// setSelf is called on the new set before createAdapters, and the set is returned only after both.
std::shared_ptr<PropertiesZnt640V2> PropertiesZnt640V2::createInstance(
    Mode mode, const std::shared_ptr<IMainThreadIndicator>& indicator, connection::INorvane* norvane,
    connection::IHlxPlugin* hlxPlugin) {
    auto set = std::make_shared<PropertiesZnt640V2>(createDeviceInterface(getZnt640V2Description()), mode, indicator,
                                                    norvane, hlxPlugin);
    set->setSelf(set);
    set->createAdapters();
    return set;
}

PropertiesZnt640V2::PropertiesZnt640V2(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                                       const std::shared_ptr<IMainThreadIndicator>& indicator,
                                       connection::INorvane* norvane, connection::IHlxPlugin* hlxPlugin)
    : PropertiesZnt640(getZnt640V2Description(), device, mode, indicator, norvane, hlxPlugin) {}

ValueResult<DeviceType> PropertiesZnt640V2::testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                           ProgressTask) {
    // The progress task is unused; identification runs through the base test with the V2
    // description.
    return PropertiesZnt640::testDeviceType(getZnt640V2Description(), transaction);
}

const std::map<CommonTrigger::Item, TriggerDescriptor>& PropertiesZnt640V2::getCommonTriggerDescriptors() {
    return getCommonTriggerDescriptorsZnt640V2();
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& PropertiesZnt640V2::getResetTriggerDescriptors() {
    return getResetTriggerDescriptorsZnt640V2();
}

// A trigger is supported exactly when the V2 table has an entry for it, and the same holds for
// reset triggers below.
bool PropertiesZnt640V2::supportsCommonTrigger(CommonTrigger::Item item) {
    return getCommonTriggerDescriptors().count(item) != 0;
}

bool PropertiesZnt640V2::supportsResetTrigger(ResetTrigger::Item item) {
    return getResetTriggerDescriptors().count(item) != 0;
}

} // namespace core
