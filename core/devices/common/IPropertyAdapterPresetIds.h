#pragma once

#include <memory>
#include <vector>

#include "core/devices/common/PresetId.h"
#include "core/properties/PropertyAdapterValue.h"

namespace core {

// An adapter computed from the PRESET_ID properties of a model's presets. The
// list comes and goes with the connection, in preset-index order.
class IPropertyAdapterPresetIds {
public:
    using PresetIdAdapters = std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>;

    virtual ~IPropertyAdapterPresetIds() = default;
    virtual void setPresetIdAdapters(const PresetIdAdapters& adapters) = 0;
};

} // namespace core
