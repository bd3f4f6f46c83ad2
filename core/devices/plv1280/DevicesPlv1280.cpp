/*
 * Defines the PLV1280 model's constants at static initialisation: the two device types, the
 * firmware-update trigger table, and lookup tables that pair each supported family enumeration
 * item with a display name, an identifier and the PLV1280 register code. Definitions in one
 * translation unit run top to bottom, so the trigger rows below can copy both device types. Each
 * table is filled once and only read afterwards. Within each table no register code or bus address
 * appears twice, so a value read back matches at most one row.
 */
#include "core/devices/plv1280/DevicesPlv1280.h"

#include "core/Format.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"

namespace core {

// Load-time order matters: every table after the device types may hold them.
const DeviceType DevicesPlv1280::MAIN_USER = DeviceType::createDeviceType();
const DeviceType DevicesPlv1280::MAIN_ADMIN = DeviceType::createDeviceType();

namespace {

// Builds one trigger row whose value is written into the TRIGGER word at 0x4..0x7; for example,
// ENTER_UPDATE_MODE writes 0x40. Both device types are copied into the row, so this must not run
// before they are created.
TriggerDescriptor updateTrigger(uint32_t value) {
    return {connection::MemorySpacePlv1280::TRIGGER, value, {DevicesPlv1280::MAIN_USER, DevicesPlv1280::MAIN_ADMIN}};
}

} // namespace

const std::map<UpdateTriggerPlv1280::Item, TriggerDescriptor> UpdateTriggerPlv1280::ALL_ITEMS = {
    {APPLY_UPDATE, updateTrigger(0x20)},
    {ENTER_UPDATE_MODE, updateTrigger(0x40)},
    {EXIT_UPDATE_MODE, updateTrigger(0x80)},
};

// Returns WIDTH by HEIGHT, that is 1280 by 1024, cast to Size's signed 32-bit fields; both values
// fit, so nothing is lost.
Size DevicesPlv1280::getSizeInPixels(const DeviceType&) {
    return {static_cast<int32_t>(WIDTH), static_cast<int32_t>(HEIGHT)};
}

namespace {

// The display name is the item's speed from Baudrate::getBaudrateSpeed formatted as text, so the
// names follow the speed table.
EnumValueDeviceDescription baudrateRow(Baudrate::Item item, const char* id, uint32_t code) {
    return {utils::format("{}", Baudrate::getBaudrateSpeed(item)), id, code};
}

} // namespace

// Codes rise with the integration capacitance, 0 for 1.0 pF up to 5 for 6.0 pF.
const std::map<SensorCint::Item, EnumValueDeviceDescription> SensorCintPlv1280::ALL_ITEMS = {
    {SensorCint::CINT_1_0_GAIN_6_00, {"1.0 pF (6.0x)", "CINT_1_0_GAIN_6_00", 0}},
    {SensorCint::CINT_2_0_GAIN_3_00, {"2.0 pF (3.0x)", "CINT_2_0_GAIN_3_00", 1}},
    {SensorCint::CINT_3_0_GAIN_2_00, {"3.0 pF (2.0x)", "CINT_3_0_GAIN_2_00", 2}},
    {SensorCint::CINT_4_0_GAIN_1_50, {"4.0 pF (1.5x)", "CINT_4_0_GAIN_1_50", 3}},
    {SensorCint::CINT_5_0_GAIN_1_20, {"5.0 pF (1.2x)", "CINT_5_0_GAIN_1_20", 4}},
    {SensorCint::CINT_6_0_GAIN_1_00, {"6.0 pF (1.0x)", "CINT_6_0_GAIN_1_00", 5}},
};

const std::map<Baudrate::Item, EnumValueDeviceDescription> BaudratePlv1280::ALL_ITEMS = {
    {Baudrate::B_115200, baudrateRow(Baudrate::B_115200, "B_115200", 0)},
    {Baudrate::B_921600, baudrateRow(Baudrate::B_921600, "B_921600", 1)},
    {Baudrate::B_3000000, baudrateRow(Baudrate::B_3000000, "B_3000000", 2)},
};

// Register codes do not follow item order here: automatic gain control is 1 and manual is 0, so a
// register read of 0 gives MANUAL_GAIN_CONTROL.
const std::map<ImageEqualizationType::Item, EnumValueDeviceDescription> ImageEqualizationTypePlv1280::ALL_ITEMS = {
    {ImageEqualizationType::AUTO_GAIN_CONTROL, {"Automatic", "AUTO_GAIN_CONTROL", 1}},
    {ImageEqualizationType::MANUAL_GAIN_CONTROL, {"Manual", "MANUAL_GAIN_CONTROL", 0}},
};

const std::map<ShutterUpdateMode::Item, EnumValueDeviceDescription> ShutterUpdateModePlv1280::ALL_ITEMS = {
    {ShutterUpdateMode::PERIODIC, {"Periodic", "PERIODIC", 0}},
    {ShutterUpdateMode::ADAPTIVE, {"Adaptive", "ADAPTIVE", 1}},
};

// Codes are sparse and not in item order; a plugin register value such as 4 or 6 matches no row
// and so names no plugin.
const std::map<Plugin::Item, EnumValueDeviceDescription> PluginPlv1280::ALL_ITEMS = {
    {Plugin::ONVIF, {"ONVIF", "ONVIF", 0}},
    {Plugin::HDMI, {"HDMI", "HDMI", 1}},
    {Plugin::CVBS, {"CVBS", "CVBS", 3}},
    {Plugin::GIGE, {"GigE", "GIGE", 7}},
    {Plugin::QOMB, {"QOMB", "QOMB", 11}},
    {Plugin::USB, {"USB", "USB", 14}},
    {Plugin::CMOS, {"CMOS", "CMOS", 15}},
    {Plugin::SDI, {"SDI", "SDI", 2}},
    {Plugin::MIPI, {"MIPI", "MIPI", 5}},
    {Plugin::PLEORA_USB, {"Pleora USB", "PLEORA_USB", 9}},
};

// Codes run 0 to 4 in item order.
const std::map<ImageGenerator::Item, EnumValueDeviceDescription> ImageGeneratorPlv1280::ALL_ITEMS = {
    {ImageGenerator::SENSOR, {"Infrared detector", "SENSOR", 0}},
    {ImageGenerator::ADC_1, {"Static test pattern", "ADC_1", 1}},
    {ImageGenerator::ADC_2, {"ADC test pattern 2", "ADC_2", 2}},
    {ImageGenerator::TEST_PATTERN_DYNAMIC, {"Dynamic test pattern", "TEST_PATTERN_DYNAMIC", 3}},
    {ImageGenerator::TEST_PATTERN_STATIC, {"Internal static test pattern", "TEST_PATTERN_STATIC", 4}},
};

// Each code equals its item's enum value.
const std::map<BolometerConfigurationSelectPlv1280::Item, EnumValueDeviceDescription>
    BolometerConfigurationSelectPlv1280::ALL_ITEMS = {
        {MANUAL, {"Manual", "MANUAL", 0}},
        {PRESET, {"Preset", "PRESET", 1}},
};

// Each row pairs a display name with the device's I2C bus address.
const std::map<I2cDevicePlv1280::Item, connection::TcsiBusDeviceDescription<connection::TcsiI2cBusAddress>>
    I2cDevicePlv1280::ALL_ITEMS = {
        {FRAM, {"FRAM", {0x10050}}},
        {FPGA_TEMPERATURE, {"FPGA temperature", {0x10053}}},
        {SHUTTER_TEMPERATURE, {"Shutter temperature", {0x10051}}},
        {KTD_LED, {"KTD LED", {0x10030}}},
        {PLUGIN_EXPANDER, {"Plugin expander", {0x10020}}},
        {SENSOR, {"Sensor", {0x10012}}},
        {CLOCK_GENERATOR, {"Clock generator", {0x10070}}},
};

// The ADC is the only SPI device, at bus address 0.
const std::map<SpiDevicePlv1280::Item, connection::TcsiBusDeviceDescription<connection::TcsiSpiBusAddress>>
    SpiDevicePlv1280::ALL_ITEMS = {
        {ADC, {"ADC", {0}}},
};

} // namespace core
