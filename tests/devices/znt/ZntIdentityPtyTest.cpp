/*
 * Drives a ZNT640 property set against a simulated camera to test its identity properties. These
 * cover the article number and its component codes, the maximum frame rate and its lock, serial
 * numbers with the production date taken from them, the bolometer serial number, and USB plug-in
 * descriptors. The ZntIdentity fixture connects in a chosen simulator mode, writes raw bytes into
 * named simulator registers, and reads or writes properties, each through its own transaction.
 * Tests compare result error texts and inspect the simulator's received frames and memory.
 * flashChanges counts non-read frames to the flash sector so that refused writes can be shown to
 * send nothing there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/devices/common/ArticleNumber.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/ZntRegisters.h"

namespace core {
namespace {

using connection::AddressRange;
using sim::ZntCore;
using P = PropertyIdList;

// Command byte of a read frame; flashChanges counts frames with any other command as changes.
constexpr uint8_t READ_COMMAND = 0x80;
// The stored article-number text runs from 0xD0800134 to 0xD0800153 inclusive, 32 bytes, which
// matches the 32-byte peeks below.
const AddressRange FLASH_TEXT{0xD0800134, 0xD0800153};
// Parse errors quote this pattern after the rejected text, so several expected details end with
// it.
const std::string PATTERN = "^(ZNT640|PLV1280)-(R|N)-(P|S|U)-(H25|H34|E25|E34|B25|B34)-(9|30|60)$";

// A register property the rules here read; registered only when the set has none
// of its own, so the same tests run over the set's real one.
template <typename T>
void ensureRegister(PropertiesZnt640& set, PropertyId id, AddressRange range, uint32_t readDevices,
                    std::function<ValueResult<T>(uint32_t)> decode) {
    // An adapter already present for this id is left in place, and the tests then run against it
    // rather than this one.
    if (set.getPropertyAdapters().count(id) != 0) {
        return;
    }
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<T>>(
        id,
        PropertiesZnt640::createStatusFunction(readDevices, PropertiesZnt640::ADMIN | PropertiesZnt640::USER, 0, 0),
        Properties::AdapterTaskCreator(set.getSelf()), connection::AddressRanges(range),
        [range, decode](connection::IDeviceInterface* device) -> ValueResult<T> {
            // Reads the whole range as 32-bit words but decodes only the first. A failed read
            // passes its error through unchanged.
            const auto words = device->readTypedDataFromRange<uint32_t>(range, ProgressTask());
            return words.isOk() ? decode(words.getValue().at(0)) : ValueResult<T>::createFromError(words);
        },
        nullptr);
    set.addValueAdapter(std::make_shared<PropertyValue<T>>(id, nullptr), adapter);
}

class ZntIdentity : public testutil::ZntFixture {
protected:
    void SetUp() override {
        ZntFixture::SetUp();
        // FPS_LOCK is bit 0 of the word at 0x220 and is readable in MAIN mode. With ADMIN or USER
        // it is the same mask as for PLUGIN_TYPE.
        ensureRegister<bool>(*set, P::FPS_LOCK, {0x220, 0x223}, PropertiesZnt640::MAIN,
                             [](uint32_t word) { return ValueResult<bool>((word & 1) != 0); });
        // PLUGIN_TYPE takes the low four bits of the word at 0x104 and is readable in MAIN and
        // LOADER. A code with no Plugin row, such as 4, gives an Invalid value error.
        ensureRegister<Plugin::Item>(*set, P::PLUGIN_TYPE, {0x104, 0x107},
                                     PropertiesZnt640::MAIN | PropertiesZnt640::LOADER,
                                     [](uint32_t word) -> ValueResult<Plugin::Item> {
                                         if (auto item = findEnumItemByDeviceValue(Plugin::ALL_ITEMS, word & 0xF)) {
                                             return *item;
                                         }
                                         return ValueResult<Plugin::Item>::createError("Invalid value!", "");
                                     });
    }

    void connectAs(sim::ZntMode mode) {
        // The simulator mode is set first, then the connection is made. A failed connection stops
        // the test.
        act([mode](ZntCore& znt, sim::CameraControl& control) { znt.setMode(control, mode); });
        ASSERT_TRUE(connect().isOk());
    }

    void setRegister(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(sim::setZnt640Register(*camera, name, bytes)) << name;
    }

    // Frames other than reads that reached the flash sector of the stored defaults.
    size_t flashChanges() const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            // The high half 0xD080 covers FLASH_TEXT and the rest of that sector. A write at
            // 0xD0800134 counts; a read there does not.
            count += frame.command != READ_COMMAND && (frame.address >> 16) == 0xD080 ? 1 : 0;
        }
        return count;
    }

    template <typename T>
    OptionalResult<T> read(PropertyId id) {
        // Each helper opens a fresh transaction, so consecutive calls do not share one.
        auto transaction = set->createPropertiesTransaction();
        return transaction.getValue<T>(id);
    }
    template <typename T>
    VoidResult write(PropertyId id, const T& value) {
        auto transaction = set->createPropertiesTransaction();
        return transaction.setValue<T>(id, value);
    }
    void expectError(const VoidResult& result, const std::string& general, const std::string& detail) {
        EXPECT_EQ(result.getGeneralErrorMessage(), general);
        EXPECT_EQ(result.getDetailErrorMessage(), detail);
    }
    template <typename T>
    void expectError(const OptionalResult<T>& result, const std::string& general, const std::string& detail) {
        // An empty optional fails here, so error texts are never taken from a missing value.
        ASSERT_TRUE(result.has_value());
        expectError(result->toVoidResult(), general, detail);
    }
};

TEST_F(ZntIdentity, ArticleNumberAndItsComponentsRead) {
    connectAs(sim::ZntMode::MainUser);
    auto transaction = set->createPropertiesTransaction();
    const auto current = transaction.getValue<ArticleNumber>(P::ARTICLE_NUMBER_CURRENT);
    ASSERT_TRUE(current.hasOkValue());
    // The simulator's default text is ZNT640-R-S-E25-30. The components decode its parts: E25 as
    // MOTORIC_E25, 30 as FPS_30, and S as the superior sensitivity text.
    EXPECT_EQ(transaction.getValueAsString(P::ARTICLE_NUMBER_CURRENT), "ZNT640-R-S-E25-30");
    EXPECT_EQ(transaction.getValue<Focus::Item>(P::FOCUS_TYPE_CURRENT)->getValue(), Focus::MOTORIC_E25);
    EXPECT_EQ(transaction.getValue<Framerate::Item>(P::MAX_FRAMERATE_IN_FLASH)->getValue(), Framerate::FPS_30);
    EXPECT_EQ(transaction.getValueAsString(P::DETECTOR_SENSITIVITY_CURRENT), "S (superior NETd 30mK)(LG + HG)");
    EXPECT_FALSE(transaction.isPropertyWritable(P::ARTICLE_NUMBER_IN_FLASH));
    EXPECT_FALSE(transaction.isPropertyWritable(P::FOCUS_TYPE_CURRENT));
}

TEST_F(ZntIdentity, DamagedOrForeignAreasReadAsErrorsInCompositeAndComponents) {
    connectAs(sim::ZntMode::MainUser);
    struct Case {
        std::vector<uint8_t> area;
        std::string general;
        std::string detail;
    };
    // Each area fails in its own way: an unknown frame rate in a valid layout, another model's
    // sensor code, a missing field, an all-zero area read as empty text, and text filling all 32
    // bytes. The last is cut to 18 fixed characters plus 14 X, losing the fifteenth.
    const std::vector<Case> cases = {
        {sim::zntText("ZNT640-R-S-E25-8.57"), "Article number error", "invalid framerate: 8.57"},
        {sim::zntText("PLV1280-N-P-H25-9"), "Invalid article number!", "sensor type: 1 expected: 0"},
        {sim::zntText("ZNT640-R-S-E25"), "Invalid format", "ZNT640-R-S-E25\nExpected pattern: " + PATTERN},
        {std::vector<uint8_t>(32, 0), "Invalid format", "\nExpected pattern: " + PATTERN},
        // 32 text bytes and no zero: the whole area is the text.
        {sim::zntText("ZNT640-R-S-E25-30-XXXXXXXXXXXXXXX"), "Invalid format",
         "ZNT640-R-S-E25-30-XXXXXXXXXXXXXX\nExpected pattern: " + PATTERN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        setRegister("ARTICLE_NUMBER_IN_FLASH", c.area);
        auto transaction = set->createPropertiesTransaction();
        transaction.resetValue(P::ARTICLE_NUMBER_IN_FLASH);
        expectError(transaction.getValue<ArticleNumber>(P::ARTICLE_NUMBER_IN_FLASH), c.general, c.detail);
        // The component SENSOR_TYPE_IN_FLASH reports the same messages as the composite, and the
        // text form of the failed composite is empty.
        expectError(transaction.getValue<Sensor::Item>(P::SENSOR_TYPE_IN_FLASH), c.general, c.detail);
        EXPECT_EQ(transaction.getValueAsString(P::ARTICLE_NUMBER_IN_FLASH), "");
    }
}

TEST_F(ZntIdentity, ComponentWriteOverAFailedOrUnparseableAreaIsRefused) {
    connectAs(sim::ZntMode::MainAdmin);
    struct Case {
        const char* name;
        std::optional<sim::FaultRule> readFault;
        std::vector<uint8_t> area;
    };
    // A failed read of the text, a frame rate outside the pattern and a different model each leave
    // no composite value for a component write to start from.
    const std::vector<Case> cases = {
        {"read fails",
         sim::FaultRule{.fault = sim::Fault::errorStatus(4), .command = READ_COMMAND,
                        .firstAddress = FLASH_TEXT.firstAddress, .lastAddress = FLASH_TEXT.lastAddress},
         sim::zntText("ZNT640-R-S-E25-30")},
        {"does not parse", std::nullopt, sim::zntText("ZNT640-R-S-E25-8.57")},
        {"another model", std::nullopt, sim::zntText("PLV1280-R-S-E25-30")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared on every pass so the read fault of the first case does not reach
        // later ones.
        camera->clearFaults();
        if (c.readFault) {
            camera->addRule(*c.readFault);
        }
        setRegister("ARTICLE_NUMBER_IN_FLASH", c.area);
        {
            auto transaction = set->createPropertiesTransaction();
            transaction.resetValue(P::ARTICLE_NUMBER_IN_FLASH);
        }
        // Frames are cleared only after the area is set, so flashChanges counts just the refused
        // write.
        camera->clearFrames();
        expectError(write(P::FOCUS_TYPE_IN_FLASH, Focus::MOTORIC_WITH_BAYONET_B34), "Unable to write",
                    "composite value not ready");
        EXPECT_EQ(flashChanges(), 0u);
        EXPECT_EQ(camera->peek(FLASH_TEXT.firstAddress, 32), c.area);
    }
    // The whole article number can still be written over the damaged area.
    camera->clearFaults();
    // A stored frame rate above the new maximum would be refused.
    ASSERT_TRUE(write(P::FRAMERATE_IN_FLASH, Framerate::FPS_8_57).isOk());
    const ArticleNumber whole = ArticleNumber::createFromString("ZNT640-N-U-B25-9").getValue();
    const VoidResult written = write(P::ARTICLE_NUMBER_IN_FLASH, whole);
    ASSERT_TRUE(written.isOk()) << written.getGeneralErrorMessage() << " / " << written.getDetailErrorMessage();
    // The new text replaces all 32 bytes, and reading back gives the same value.
    EXPECT_EQ(camera->peek(FLASH_TEXT.firstAddress, 32), sim::zntText("ZNT640-N-U-B25-9"));
    EXPECT_EQ(read<ArticleNumber>(P::ARTICLE_NUMBER_IN_FLASH)->getValue(), whole);
}

TEST_F(ZntIdentity, FlashWritesRewriteTheWholeZeroFilledText) {
    connectAs(sim::ZntMode::MainAdmin);
    // FPS_LOCK must read successfully before the flash writes that carry a frame rate.
    ASSERT_TRUE(read<bool>(P::FPS_LOCK).hasOkValue());
    // A component keeps the other four codes of the area.
    ASSERT_TRUE(write(P::FOCUS_TYPE_IN_FLASH, Focus::MOTORIC_WITH_BAYONET_B34).isOk());
    // Only E25 becomes B34 inside ZNT640-R-S-E25-30; the other four parts stay as they were.
    EXPECT_EQ(camera->peek(FLASH_TEXT.firstAddress, 32), sim::zntText("ZNT640-R-S-B34-30"));
    EXPECT_EQ(read<Focus::Item>(P::FOCUS_TYPE_IN_FLASH)->getValue(), Focus::MOTORIC_WITH_BAYONET_B34);

    // 17 characters: 17 bytes, then 15 zero bytes, over a longer text.
    setRegister("ARTICLE_NUMBER_IN_FLASH", sim::zntText("ZNT640-N-P-H25-9"));
    const auto value = ArticleNumber::createFromString("ZNT640-R-U-H34-60").getValue();
    ASSERT_TRUE(write(P::ARTICLE_NUMBER_IN_FLASH, value).isOk());
    std::vector<uint8_t> expected{'Z', 'N', 'T', '6', '4', '0', '-', 'R', '-', 'U', '-', 'H', '3', '4', '-', '6', '0'};
    expected.resize(32, 0);
    EXPECT_EQ(camera->peek(FLASH_TEXT.firstAddress, 32), expected);

    // Another model's sensor is no value of this model's sensor type.
    expectError(write(P::SENSOR_TYPE_IN_FLASH, Sensor::PLV1280), "Value is not valid for this property!", "value: 1");
    ArticleNumber broken = value;
    // A component already holding an error makes the whole write fail with that component's own
    // messages.
    broken.coreType = ValueResult<Core::Item>::createError("Core type unknown", "read failed");
    expectError(write(P::ARTICLE_NUMBER_IN_FLASH, broken), "Core type unknown", "read failed");
}

TEST_F(ZntIdentity, FrameRateLockGuardsTheMaximumInFlash) {
    // The lock word is set to 1 before connecting, so the lock is on from the first read.
    setRegister("FPS_LOCK", sim::zntWord(1));
    connectAs(sim::ZntMode::MainAdmin);
    ASSERT_TRUE(read<bool>(P::FPS_LOCK)->getValue());
    camera->clearFrames();
    // Raising the maximum to 60 while locked is refused before any frame reaches flash.
    expectError(write(P::MAX_FRAMERATE_IN_FLASH, Framerate::FPS_60), "Cannot set higher framerate while lock is active!",
                "FPS_LOCK is true but framerate value is 60");
    EXPECT_EQ(flashChanges(), 0u);
    // The current rate is lowered first. The maximum can then go down to 8.57, which the text
    // stores as 9, so ZNT640-R-S-E25-30 becomes ZNT640-R-S-E25-9.
    ASSERT_TRUE(write(P::FRAMERATE_IN_FLASH, Framerate::FPS_8_57).isOk());
    const VoidResult lowered = write(P::MAX_FRAMERATE_IN_FLASH, Framerate::FPS_8_57);
    ASSERT_TRUE(lowered.isOk()) << lowered.getGeneralErrorMessage() << " / " << lowered.getDetailErrorMessage();
    EXPECT_EQ(camera->peek(FLASH_TEXT.firstAddress, 32), sim::zntText("ZNT640-R-S-E25-9"));
}

TEST_F(ZntIdentity, UserModeCannotWriteTheFlashCopies) {
    connectAs(sim::ZntMode::MainUser);
    // In USER mode the mode check answers first: even an empty ArticleNumber gets the non-writable
    // message, and nothing reaches flash.
    expectError(write(P::ARTICLE_NUMBER_IN_FLASH, ArticleNumber()), "Unable to write!",
                "adapter in non-writable mode - property: ARTICLE_NUMBER_IN_FLASH");
    expectError(write(P::SERIAL_NUMBER_IN_FLASH, std::string("12345-678-2104")), "Unable to write!",
                "adapter in non-writable mode - property: SERIAL_NUMBER_IN_FLASH");
    EXPECT_EQ(flashChanges(), 0u);
}

TEST_F(ZntIdentity, SerialNumbersAndProductionDate) {
    connectAs(sim::ZntMode::MainAdmin);
    {
        auto transaction = set->createPropertiesTransaction();
        // The default serial ends in 2103, and the production date reads March 2021 from it,
        // taking 21 as the year and 03 as the month.
        EXPECT_EQ(transaction.getValue<std::string>(P::SERIAL_NUMBER_CURRENT)->getValue(), "12345-678-2103");
        EXPECT_EQ(transaction.getValue<std::string>(P::PRODUCTION_DATE)->getValue(), "March 2021");
        EXPECT_FALSE(transaction.isPropertyWritable(P::SERIAL_NUMBER_CURRENT));
        EXPECT_FALSE(transaction.isPropertyWritable(P::PRODUCTION_DATE));
    }
    // A date the pattern lets through still fails; the date follows its source.
    setRegister("SERIAL_NUMBER_CURRENT", sim::zntText("12345-678-2113"));
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.resetValue(P::SERIAL_NUMBER_CURRENT);
        expectError(transaction.getValue<std::string>(P::SERIAL_NUMBER_CURRENT), "Invalid date!",
                    "month is out of range");
        expectError(transaction.getValue<std::string>(P::PRODUCTION_DATE), "Serial number error!", "");
    }

    // Stored cleaned: printable and upper case, zero-filled to the register.
    ASSERT_TRUE(write(P::SERIAL_NUMBER_IN_FLASH, std::string("12345-678-2104\n")).isOk());
    EXPECT_EQ(sim::getZnt640Register(*camera, "SERIAL_NUMBER_IN_FLASH"), sim::zntText("12345-678-2104"));
    EXPECT_EQ(read<std::string>(P::SERIAL_NUMBER_IN_FLASH)->getValue(), "12345-678-2104");

    camera->clearFrames();
    // 33 characters is one past the 32-byte register.
    const std::string tooLong(33, '1');
    expectError(write(P::SERIAL_NUMBER_IN_FLASH, tooLong), "Serial number too long", tooLong + "\nMax length: 32");
    // A first group of four digits fails the five-digit pattern.
    expectError(write(P::SERIAL_NUMBER_IN_FLASH, std::string("1234-678-2104")), "Invalid format",
                "1234-678-2104\nExpected pattern: ^[0-9]{5}-[0-9]{3}-[0-9]{4}$");
    EXPECT_EQ(flashChanges(), 0u);
}

TEST_F(ZntIdentity, BolometerSerialNumberFromTheSensorBytes) {
    connectAs(sim::ZntMode::MainUser);
    struct Case {
        std::vector<uint8_t> bytes;
        std::array<uint32_t, 3> value;
        std::string text;
    };
    // All-0xFF bytes give 16383, 31 and 2047, the largest values of 14, 5 and 11 bits. The text
    // pads the second field to two digits and the third to three, as in 1-00-001.
    const std::vector<Case> cases = {
        {{0x30, 0x39, 0x07, 0x1C}, {3086, 8, 455}, "3086-08-455"},
        {{0x00, 0x04, 0x00, 0x04}, {1, 0, 1}, "1-00-001"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {16383, 31, 2047}, "16383-31-2047"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setRegister("BOLOMETER_SERIAL_NUMBER", c.bytes);
        camera->clearFrames();
        auto transaction = set->createPropertiesTransaction();
        transaction.resetValue(P::BOLOMETER_SERIAL_NUMBER);
        const auto value = transaction.getValue<std::array<uint32_t, 3>>(P::BOLOMETER_SERIAL_NUMBER);
        ASSERT_TRUE(value.hasOkValue());
        EXPECT_EQ(value->getValue(), c.value);
        EXPECT_EQ(transaction.getValueAsString(P::BOLOMETER_SERIAL_NUMBER), c.text);
        // The sensor area takes one byte per access.
        const auto frames = camera->frames();
        // Exactly four frames go to the 0x500000xx sensor range, one per byte read.
        EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                                [](const auto& frame) { return (frame.address & 0xFFFFFF00u) == 0x50000000u; }),
                  4);
        EXPECT_FALSE(transaction.isPropertyWritable(P::BOLOMETER_SERIAL_NUMBER));
    }
}

// USB devices behind the simulated ports, told apart by the ports' serial numbers.
struct StandInUsb {
    // Answers string descriptor indexes 1, 3 and 5 with the serial, usb- plus the serial, and fw-
    // plus the serial. Any other index gives an error.
    struct Device : connection::IUsbDevice {
        explicit Device(std::string serial) : serial(std::move(serial)) {}
        std::optional<Descriptor> getDescriptor() override { return Descriptor{0, 0, 1}; }
        bool open() override { return true; }
        ValueResult<std::string> readStringDescriptor(uint8_t index) override {
            switch (index) {
            case 1: return serial;
            case 3: return "usb-" + serial;
            case 5: return "fw-" + serial;
            default: return ValueResult<std::string>::createError("Failed to get USB string descriptor", "");
            }
        }
        void close() override {}
        std::string serial;
    };
    // Holds raw pointers it does not own; StandInUsb keeps ownership of the devices.
    struct List : connection::IUsbDeviceList {
        const std::vector<connection::IUsbDevice*>& getDevices() const override { return devices; }
        std::vector<connection::IUsbDevice*> devices;
    };
    struct System : connection::IUsbSystem {
        explicit System(StandInUsb& usb) : usb(usb) {}
        // Each listing gives every device StandInUsb holds at that moment and leaves the
        // VoidResult untouched.
        std::unique_ptr<connection::IUsbDeviceList> listDevices(VoidResult&) override {
            auto list = std::make_unique<List>();
            for (auto& device : usb.devices) {
                list->devices.push_back(device.get());
            }
            return list;
        }
        StandInUsb& usb;
    };

    connection::UsbSystemFactory factory() {
        // The factory keeps a pointer to this StandInUsb, so the object must outlive every system
        // the set creates from it.
        return [this] { return std::make_unique<System>(*this); };
    }
    std::vector<std::unique_ptr<Device>> devices;
};

TEST_F(ZntIdentity, UsbDescriptorsFollowThePluginAndTheLink) {
    StandInUsb usb;
    usb.devices.push_back(std::make_unique<StandInUsb::Device>("SN-A"));
    usb.devices.push_back(std::make_unique<StandInUsb::Device>("SN-B"));
    set->setUsbSystemFactory(usb.factory());
    // Connects over UART with the port's serial number replaced; the descriptors read afterwards
    // come from the device with that serial.
    const auto connectTo = [this](const std::string& serial) {
        connection::SerialPortInfo port = this->port();
        port.serialNumber = serial;
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectUart(port, Baudrate::B_3000000, ProgressTask()).isOk());
    };
    const auto firmwareVersion = [this] { return read<std::string>(P::USB_PLUGIN_FIRMWARE_VERSION); };

    // Before any connection the USB properties are not in the set at all.
    expectError(firmwareVersion(), "Unsupported property!",
                "Requested property id does not exist for current device: USB_PLUGIN_FIRMWARE_VERSION");
    connectTo("SN-A");
    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_FALSE(transaction.isPropertyReadable(P::USB_PLUGIN_FIRMWARE_VERSION)); // CMOS plug-in
        // Code 14 is USB in Plugin's table. After PLUGIN_TYPE is refreshed, the USB property
        // becomes readable but not writable and answers from SN-A.
        setRegister("PLUGIN_TYPE", sim::zntWord(14));
        transaction.refreshValue(P::PLUGIN_TYPE);
        EXPECT_TRUE(transaction.isPropertyReadable(P::USB_PLUGIN_FIRMWARE_VERSION));
        EXPECT_FALSE(transaction.isPropertyWritable(P::USB_PLUGIN_FIRMWARE_VERSION));
        EXPECT_EQ(transaction.getValue<std::string>(P::USB_PLUGIN_FIRMWARE_VERSION)->getValue(), "fw-SN-A");
        EXPECT_EQ(transaction.getValue<std::string>(P::USB_PLUGIN_SERIAL_NUMBER)->getValue(), "usb-SN-A");
    }
    // A new link to the same kind of core: new adapters on the new link, available at once.
    connectTo("SN-B");
    EXPECT_EQ(firmwareVersion()->getValue(), "fw-SN-B");

    {
        auto state = set->createConnectionStateTransaction();
        // Disconnecting the core removes the USB properties again. Reconnecting restores them on
        // the last link, SN-B.
        state.disconnectCore();
    }
    expectError(firmwareVersion(), "Unsupported property!",
                "Requested property id does not exist for current device: USB_PLUGIN_FIRMWARE_VERSION");
    {
        auto state = set->createConnectionStateTransaction();
        ASSERT_TRUE(state.reconnectCore().isOk());
    }
    EXPECT_EQ(firmwareVersion()->getValue(), "fw-SN-B");
    EXPECT_EQ(read<std::string>(P::USB_PLUGIN_SERIAL_NUMBER)->getValue(), "usb-SN-B");
}

} // namespace
} // namespace core
