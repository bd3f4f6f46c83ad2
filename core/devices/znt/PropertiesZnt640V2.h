#pragma once

#include <map>
#include <memory>

#include "core/devices/znt/DeviceCodesZnt640V2.h"
#include "core/devices/znt/DevicesZnt640V2.h"
#include "core/devices/znt/MemorySpaceZnt640V2.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/devices/znt/StatusZnt640V2.h"

namespace core {

// The property set of a ZNT640V2 core: the ZNT640's code over the V2 model
// description. It identifies by all four identifier bytes, has no digital zoom,
// keeps the shutter position in the NUC group, refreshes through equivalent ids,
// holds signed SNUC matrix elements and updates firmware without the video check.
// The nested transaction classes are the ZNT640's.
class PropertiesZnt640V2 : public PropertiesZnt640 {
public:
    static constexpr float SNUC_MIN_FLOAT_VALUE = presets::SIGNED_SNUC_MIN_FLOAT_VALUE;
    static constexpr float SNUC_MAX_FLOAT_VALUE = presets::SIGNED_SNUC_MAX_FLOAT_VALUE;

    // Null plug-ins are accepted; only the connects that need one test them.
    static std::shared_ptr<PropertiesZnt640V2> createInstance(Mode mode,
                                                              const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                              connection::INorvane* norvane,
                                                              connection::IHlxPlugin* hlxPlugin);

    PropertiesZnt640V2(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                       const std::shared_ptr<IMainThreadIndicator>& indicator, connection::INorvane* norvane,
                       connection::IHlxPlugin* hlxPlugin);

    // LOADER_ID 4B 06 4C 06 or MAIN_ID 4B 06 4E 06, then the STATUS word.
    static ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                  ProgressTask task);
    static const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptors();
    static const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptors();
    static bool supportsCommonTrigger(CommonTrigger::Item item);
    static bool supportsResetTrigger(ResetTrigger::Item item);
};

} // namespace core
