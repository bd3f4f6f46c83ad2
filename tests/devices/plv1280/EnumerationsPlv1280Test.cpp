/*
 * Checks the PLV1280 enumeration tables by reading their static ALL_ITEMS maps directly. Each
 * value table must map items to codes and back through the lookup helpers, and a few rows must
 * differ from the shared family values. The bus device tables must hold the expected counts, names
 * and addresses, and the update triggers must map to bits at one address range.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"

namespace {

// Every row's code leads back to its own item; the codes in `unused` lead nowhere.
template <typename Item>
void expectRoundTrip(const std::map<Item, core::EnumValueDeviceDescription>& table,
                     const std::vector<uint32_t>& unused) {
    // Rows come in map key order; the trace labels any failure with the row's id.
    for (const auto& [item, description] : table) {
        SCOPED_TRACE(description.id);
        // Both directions are checked: a code shared by two rows would make the reverse lookup on
        // the next line return one item, so it fails for the other row.
        EXPECT_EQ(core::findEnumDeviceValue(table, item), description.deviceValue);
        EXPECT_EQ(core::findEnumItemByDeviceValue(table, description.deviceValue), item);
    }
    for (uint32_t code : unused) {
        SCOPED_TRACE(code);
        // A code held by no row must give an empty optional, not a default item.
        EXPECT_FALSE(core::findEnumItemByDeviceValue(table, code).has_value());
    }
}

// Collects the ids in the map's key order, so comparing the result with a vector checks the order
// as well as the content.
template <typename Item>
std::vector<std::string> ids(const std::map<Item, core::EnumValueDeviceDescription>& table) {
    std::vector<std::string> out;
    for (const auto& row : table) {
        out.push_back(row.second.id);
    }
    return out;
}

} // namespace

TEST(EnumerationsPlv1280, CodesLeadBackToTheirItems) {
    expectRoundTrip(core::SensorCintPlv1280::ALL_ITEMS, {6});
    expectRoundTrip(core::BaudratePlv1280::ALL_ITEMS, {3});
    expectRoundTrip(core::ImageEqualizationTypePlv1280::ALL_ITEMS, {2});
    expectRoundTrip(core::ShutterUpdateModePlv1280::ALL_ITEMS, {2});
    // Plugin codes have several gaps here; USB's own code is checked separately below.
    expectRoundTrip(core::PluginPlv1280::ALL_ITEMS, {4, 6, 8, 10, 12, 13, 16});
    expectRoundTrip(core::ImageGeneratorPlv1280::ALL_ITEMS, {5});
    expectRoundTrip(core::BolometerConfigurationSelectPlv1280::ALL_ITEMS, {2});
}

TEST(EnumerationsPlv1280, RowsThatDifferFromTheFamily) {
    const auto& plugin = core::PluginPlv1280::ALL_ITEMS;
    // The row is absent on this model; count is used because at() would throw on a missing key.
    EXPECT_EQ(plugin.count(core::Plugin::HLX), 0u);
    EXPECT_EQ(plugin.at(core::Plugin::USB).deviceValue, 14u);
    EXPECT_EQ(plugin.at(core::Plugin::GIGE).displayText, "GigE");
    EXPECT_EQ(plugin.at(core::Plugin::PLEORA_USB).displayText, "Pleora USB");
    // Automatic is code 1 here.
    EXPECT_EQ(core::ImageEqualizationTypePlv1280::ALL_ITEMS.at(core::ImageEqualizationType::AUTO_GAIN_CONTROL)
                  .deviceValue,
              1u);
    // begin() is the smallest key under the enum's ordering, so this pins which sensor item sorts
    // first.
    EXPECT_EQ(core::SensorCintPlv1280::ALL_ITEMS.begin()->first, core::SensorCint::CINT_1_0_GAIN_6_00);
    EXPECT_EQ(core::SensorCintPlv1280::ALL_ITEMS.at(core::SensorCint::CINT_6_0_GAIN_1_00).displayText,
              "6.0 pF (1.0x)");
    // Ascending rates: the reconnect walks them from the last.
    EXPECT_EQ(ids(core::BaudratePlv1280::ALL_ITEMS),
              (std::vector<std::string>{"B_115200", "B_921600", "B_3000000"}));
    EXPECT_EQ(core::BaudratePlv1280::ALL_ITEMS.at(core::Baudrate::B_3000000).displayText, "3000000");
    EXPECT_EQ(core::ImageGeneratorPlv1280::ALL_ITEMS.at(core::ImageGenerator::ADC_1).displayText,
              "Static test pattern");
}

TEST(EnumerationsPlv1280, BusDevices) {
    const auto& i2c = core::I2cDevicePlv1280::ALL_ITEMS;
    // ASSERT stops the test when the count is off, before the per-row checks run.
    ASSERT_EQ(i2c.size(), 7u);
    EXPECT_EQ(i2c.at(core::I2cDevicePlv1280::FRAM).address.value, 0x10050u);
    EXPECT_EQ(i2c.at(core::I2cDevicePlv1280::CLOCK_GENERATOR).name, "Clock generator");
    const auto& spi = core::SpiDevicePlv1280::ALL_ITEMS;
    ASSERT_EQ(spi.size(), 1u);
    EXPECT_EQ(spi.at(core::SpiDevicePlv1280::ADC).name, "ADC");
    EXPECT_EQ(spi.at(core::SpiDevicePlv1280::ADC).address.value, 0u);
}

// Each update step writes its value at TRIGGER in either mode. The table is built after
// the device types: read before them, its set would hold one default type, not two.
TEST(EnumerationsPlv1280, UpdateTriggers) {
    using core::UpdateTriggerPlv1280;
    // If the two constants were equal the set would shrink to one element, so the ASSERT guards
    // the map comparison below.
    const std::set<core::DeviceType> both = {core::DevicesPlv1280::MAIN_USER, core::DevicesPlv1280::MAIN_ADMIN};
    ASSERT_EQ(both.size(), 2u);
    // All three steps share this range and differ only in their value, 0x20, 0x40 or 0x80, each a
    // single distinct bit.
    const core::connection::AddressRange trigger{0x4, 0x7};
    // The whole map is compared, so an extra or missing row fails as well as a wrong one.
    EXPECT_EQ(UpdateTriggerPlv1280::ALL_ITEMS,
              (std::map<UpdateTriggerPlv1280::Item, core::TriggerDescriptor>{
                  {UpdateTriggerPlv1280::APPLY_UPDATE, {trigger, 0x20, both}},
                  {UpdateTriggerPlv1280::ENTER_UPDATE_MODE, {trigger, 0x40, both}},
                  {UpdateTriggerPlv1280::EXIT_UPDATE_MODE, {trigger, 0x80, both}},
              }));
}
