#pragma once

#include <map>
#include <span>
#include <vector>

#include "core/properties/Properties.h"

namespace core::testing {

// The adapters under test bring their own device functions; the set only needs a device.
class NullDevice : public connection::IDeviceInterface {
public:
    NullDevice() : IDeviceInterface(LITTLE) {}
    VoidResult readData(std::span<uint8_t>, uint32_t, ProgressTask) override { return VoidResult::createOk(); }
    VoidResult writeData(std::span<const uint8_t>, uint32_t, ProgressTask) override { return VoidResult::createOk(); }
    ValueResult<std::vector<uint8_t>> readSomeData(uint32_t, ProgressTask) override {
        return ValueResult<std::vector<uint8_t>>(std::vector<uint8_t>{});
    }
};

class TestProperties : public Properties {
public:
    using Properties::Properties;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override { return versions; }
    std::map<PropertyId, Version> versions;
};

} // namespace core::testing
