// The plug-in object over the scripted SDK layer: listing, IP settings, port items.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Logging.h"
#include "plugins/norvane/Norvane.h"
#include "tests/connection/TestHelpers.h"
#include "tests/norvane/ScriptedSdk.h"

namespace cc = core::connection;
using testutil::expectError;

namespace {

// Each test gets a fresh scripted SDK and a fresh plug-in object. `sdk` is declared first, so its
// constructor has already set the script variable and emptied the script when `Norvane::create`
// runs.
class DeviceManagement : public ::testing::Test {
protected:
    norvanetest::ScriptedSdk sdk;
    std::shared_ptr<cc::INorvane> plugin = cc::Norvane::create(logging::channelFilters);
};

// Builds a NETWORK record with a fixed IP. The caller picks the MAC as absent, empty or set, and
// `setIpAddress` handles these three cases differently.
cc::EbusDevice networkRecord(std::optional<std::string> mac) {
    cc::EbusDevice device;
    device.type = cc::EbusDevice::NETWORK;
    device.mac = std::move(mac);
    device.ip = "10.0.0.9";
    return device;
}

} // namespace

TEST_F(DeviceManagement, ListsEachDeviceOnceInDiscoveryOrderWithTheFieldsOfItsType) {
    // Each `type` number maps to a record type as the assertions expect: 0 gives NETWORK, 2 and 3
    // give USB, and 1 and 4 give UNKNOWN. Uid A is listed on both eth0 and eth1.
    sdk.write(R"(
interface eth0
device uid=A id=gev-a type=0 name=Left mac=00:11:22:33:44:55 ip=10.0.0.2 subnet=255.255.255.0 gateway=10.0.0.1
device uid=B id=usb-b type=2 name=Front valid=0
interface eth1
device uid=A id=gev-a-again type=0 name=Shadow mac=ff:ff:ff:ff:ff:ff ip=10.0.1.2
device uid=C id=usb-c type=3 name=Back
device uid=D id=odd-d type=1 name=Odd
device uid=E id=odd-e type=4 name=Other
)");
    const auto devices = plugin->findDevices();
    // Six device lines share one unique id between two of them, so the plug-in must report 6 - 1 =
    // 5 records.
    ASSERT_EQ(devices.size(), 5u);

    // The shared unique id gives the record of the lower interface.
    EXPECT_EQ(devices[0].type, cc::EbusDevice::NETWORK);
    EXPECT_EQ(devices[0].connectionID, "gev-a");
    EXPECT_EQ(devices[0].serialNumber, "Left");
    EXPECT_EQ(devices[0].mac, "00:11:22:33:44:55");
    EXPECT_EQ(devices[0].ip, "10.0.0.2");
    EXPECT_EQ(devices[0].subnet, "255.255.255.0");
    EXPECT_EQ(devices[0].gateway, "10.0.0.1");
    EXPECT_TRUE(devices[0].configurationValid);

    // Expected values for records 1 to 4, in script order after the kept eth0 record.
    const struct {
        const char* id;
        cc::EbusDevice::Type type;
        const char* name;
        bool valid;
    } rows[] = {
        {"usb-b", cc::EbusDevice::USB, "Front", false},  // invalid, still listed
        {"usb-c", cc::EbusDevice::USB, "Back", true},
        {"odd-d", cc::EbusDevice::UNKNOWN, "Odd", true},
        {"odd-e", cc::EbusDevice::UNKNOWN, "Other", true},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].id);
        const auto& device = devices[i + 1];
        EXPECT_EQ(device.connectionID, rows[i].id);
        EXPECT_EQ(device.type, rows[i].type);
        EXPECT_EQ(device.serialNumber, rows[i].name);
        EXPECT_EQ(device.configurationValid, rows[i].valid);
        // Only NETWORK records carry address fields. Here the script gives none, so all four
        // optionals stay empty.
        EXPECT_FALSE(device.mac || device.gateway || device.subnet || device.ip);
    }
}

TEST_F(DeviceManagement, NoInterfaceGivesAnEmptyList) {
    // With no script there is no interface. An interface with no device lines also yields nothing.
    EXPECT_TRUE(plugin->findDevices().empty());
    sdk.write("interface eth0\n");
    EXPECT_TRUE(plugin->findDevices().empty());
}

TEST_F(DeviceManagement, SetIpAddressRefusesNonGigeRecordsAndPassesTheSettingsOn) {
    sdk.write("setip ok\n");
    cc::EbusDevice usb;
    usb.type = cc::EbusDevice::USB;
    usb.mac = "00:00:00:00:00:01";
    expectError(plugin->setIpAddress(usb, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}), "Device is not a GigE Vision device",
                "", nullptr);
    // The type is checked before the MAC. A USB record with a MAC and a default record both get
    // the type error, and only a NETWORK record without a MAC gets the MAC error.
    expectError(plugin->setIpAddress(cc::EbusDevice{}, {}), "Device is not a GigE Vision device", "", nullptr);
    expectError(plugin->setIpAddress(networkRecord(std::nullopt), {}), "Device MAC address is missing", "", nullptr);
    EXPECT_TRUE(ebusscript::ipConfigurations().empty());

    // An empty MAC and empty settings go to the SDK as they are; the record's own IP is not used.
    EXPECT_TRUE(plugin->setIpAddress(networkRecord(""), {"", "", ""}).isOk());
    EXPECT_TRUE(plugin->setIpAddress(networkRecord("aa:bb"), {"1.2.3.4", "255.0.0.0", "1.0.0.1"}).isOk());
    // Only the two accepted calls reach the SDK, in call order.
    const auto calls = ebusscript::ipConfigurations();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mac, "");
    EXPECT_EQ(calls[0].ip, "");
    EXPECT_EQ(calls[1].mac, "aa:bb");
    EXPECT_EQ(calls[1].ip, "1.2.3.4");
    EXPECT_EQ(calls[1].subnet, "255.0.0.0");
    EXPECT_EQ(calls[1].gateway, "1.0.0.1");
}

// A failed SDK call puts its code name and description, joined by " - ", into the detail message.
TEST_F(DeviceManagement, SetIpAddressFailureNamesCodeAndDescription) {
    sdk.write("setip fail\n");
    expectError(plugin->setIpAddress(networkRecord("aa:bb"), {"1.2.3.4", "255.0.0.0", "1.0.0.1"}),
                "Failed to set network settings!", "GENERIC_ERROR - scripted IP configuration failure", nullptr);
}

TEST_F(DeviceManagement, PortItemsAreTheSdkPortPlusOne) {
    // The camera accepts only SDK serial port 2.
    sdk.write("device id=cam port=2\n");
    cc::EbusDevice byId;
    byId.connectionID = "cam";
    // Item 3, as the host passes it, is SDK port 2; a record with only a connection id connects.
    const auto link = plugin->createConnection(byId, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {640, 480}, 60);
    ASSERT_TRUE(link.isOk()) << link.getDetailErrorMessage();
    EXPECT_TRUE(link.getValue()->isOpened());
    link.getValue()->closeConnection();

    // Item 0 maps to SDK port -1. The SDK refuses it, and the plug-in tags the error with
    // INFO_TRANSMISSION_FAILED.
    const auto refused = plugin->createConnection(byId, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_0, {640, 480}, 60);
    expectError(refused, "Connection error", "eBUS error code: INVALID_PARAMETER (invalid serial port)",
                &cc::INFO_TRANSMISSION_FAILED);
    const auto calls = ebusscript::calls("cam");
    // Both open attempts reach the SDK log, which shows the item-to-port mapping: item 3 becomes
    // "2" and item 0 becomes "-1".
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SerialOpen 2"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SerialOpen -1"), calls.end());

    // A port value outside the known items throws `std::out_of_range` instead of returning an
    // error result.
    EXPECT_THROW(plugin->createConnection(byId, core::Baudrate::B_921600, static_cast<cc::EbusSerialPort>(11),
                                          {640, 480}, 60),
                 std::out_of_range);
}

TEST_F(DeviceManagement, SizeErrorsOfTheLinkComeBackUnchanged) {
    sdk.write("device id=cam\n");
    cc::EbusDevice byId;
    byId.connectionID = "cam";
    // The size detail is width, "x", height: {0, 480} gives "0x480" and {640, -1} gives "640x-1".
    expectError(plugin->createConnection(byId, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {0, 480}, 60),
                "Invalid stream size!", "0x480", nullptr);
    expectError(plugin->createConnection(byId, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {640, -1}, 60),
                "Invalid stream size!", "640x-1", nullptr);
    // Nothing was contacted.
    EXPECT_TRUE(ebusscript::calls("cam").empty());
}

TEST(BoundaryRecords, ADefaultRecordCopiedIsADefaultRecord) {
    // Stops the build if either enum type stops being four bytes wide.
    static_assert(sizeof(cc::EbusDevice::Type) == 4 && sizeof(cc::EbusSerialPort) == 4);
    const cc::EbusDevice original;
    const cc::EbusDevice copy = original;
    // A default record is UNKNOWN, so `setIpAddress` refuses it as non-GigE.
    EXPECT_EQ(copy.type, cc::EbusDevice::UNKNOWN);
    EXPECT_FALSE(copy.mac || copy.gateway || copy.subnet || copy.ip);
    EXPECT_TRUE(copy.serialNumber.empty() && copy.connectionID.empty());
    EXPECT_FALSE(copy.configurationValid);
}
