#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/Baudrate.h"
#include "core/devices/common/DeviceEnums.h"
#include "core/devices/plv1280/TcsiBusDeviceDescription.h"

namespace core {

// The PLV1280's register codes of the family enumerations. An item missing from
// a table is not supported by the PLV1280; a code no row has maps to no item.
// Built when the module loads, read-only afterwards.

struct SensorCintPlv1280 {
    using Item = SensorCint::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// Ascending item order: the reconnect loop walks it from the last entry.
struct BaudratePlv1280 {
    using Item = Baudrate::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ImageEqualizationTypePlv1280 {
    using Item = ImageEqualizationType::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ShutterUpdateModePlv1280 {
    using Item = ShutterUpdateMode::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// Item 2 has no PLV1280 code.
struct PluginPlv1280 {
    using Item = Plugin::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ImageGeneratorPlv1280 {
    using Item = ImageGenerator::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct BolometerConfigurationSelectPlv1280 {
    enum Item : uint8_t {
        MANUAL = 0,
        PRESET = 1,
    };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// Devices behind the core's buses; data only, nothing looks them up.
struct I2cDevicePlv1280 {
    enum Item : uint8_t {
        FRAM = 0,
        FPGA_TEMPERATURE = 1,
        SHUTTER_TEMPERATURE = 2,
        KTD_LED = 3,
        PLUGIN_EXPANDER = 4,
        SENSOR = 5,
        CLOCK_GENERATOR = 6,
    };
    static const std::map<Item, connection::TcsiBusDeviceDescription<connection::TcsiI2cBusAddress>> ALL_ITEMS;
};

struct SpiDevicePlv1280 {
    enum Item : uint8_t {
        ADC = 0,
    };
    static const std::map<Item, connection::TcsiBusDeviceDescription<connection::TcsiSpiBusAddress>> ALL_ITEMS;
};

} // namespace core
