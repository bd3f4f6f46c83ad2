/*
 * Tests the ZNT640V2 property set against a simulated V2 core, next to the ZNT640 set from the
 * base fixture. ZntV2 starts a V2 personality and replaces `set` with the V2 set, while znt640
 * keeps the fixture's original ZNT640 set, so both can be tried on one port in turn. A set must
 * release the port with disconnectCore before the other set can connect. Tests cover
 * identification, device types, triggers and resets, the missing digital zoom, image capture,
 * refresh groups and equivalent ids, signed SNUC matrix elements, and the V2 firmware update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/devices/common/PresetMatrices.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/PresetIdZnt640.h"
#include "core/devices/znt/PropertiesZnt640Update.h"
#include "core/devices/znt/PropertiesZnt640V2.h"
#include "core/progress/ProgressNotifier.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/ZntCoreV2.h"

namespace core {
namespace {

using sim::ZntCore;
using testutil::ZntFixture;

// A simulated ZNT640V2 core, with the V2 set as `set` and a ZNT640 set beside it.
class ZntV2 : public ZntFixture {
protected:
    // Replaces the base SetUp rather than calling it; startV2 starts the core itself.
    void SetUp() override { startV2(); }

    // Starts a V2 core and a new V2 set on the fixture's plug-in fakes and clock. The set then
    // becomes the fixture's set, so connect and deviceType use it.
    void startV2(const sim::ZntCoreOptions& options = {}) {
        startCore(options, &sim::znt640v2Personality);
        v2 = PropertiesZnt640V2::createInstance(Properties::DIRECT, nullptr, &norvane, &hlx);
        v2->setWaitClock(clock);
        set = v2;
    }

    // A forced type field stays over every restart; none: the core's own mode.
    void connectAs(std::optional<uint8_t> typeField) {
        // Set before connecting, so identification reads the forced type; nullopt leaves the
        // core's own mode.
        act([&](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(typeField); });
        ASSERT_TRUE(connect().isOk());
        // Frames from the connect are dropped, so frame checks see only the test's own traffic.
        camera->clearFrames();
    }

    static VoidResult connectSet(PropertiesZnt640& properties, const connection::SerialPortInfo& port) {
        auto state = properties.createConnectionStateTransaction();
        const VoidResult result = state.connectUart(port, Baudrate::B_3000000, ProgressTask());
        // The core is released whatever the result, so the other set can take the port next.
        state.disconnectCore();
        return result;
    }

    ProgressController controller() { return notifier->getOrCreateProgressController(); }

    std::shared_ptr<PropertiesZnt640V2> v2;
    // Copied while set still holds the base fixture's ZNT640 set, before SetUp replaces it with
    // v2.
    std::shared_ptr<PropertiesZnt640> znt640 = set;
    std::shared_ptr<ProgressNotifier> notifier = ProgressNotifier::createProgressNotifier();
};

TEST_F(ZntV2, OneIdentificationTableAcrossBothModels) {
    struct Case {
        std::vector<uint8_t> identifier;
        std::string v2General;
        std::string znt640General;
    };
    // An empty message means the connect succeeded. Row two is accepted by both sets, and row five
    // only by the ZNT640 set.
    const std::vector<Case> cases = {
        {{0x4B, 0x06, 0x4E, 0x06}, "", "Unknown device type!"},
        {{0x4B, 0x06, 0x4C, 0x06}, "", ""},
        {{0x4B, 0x06, 0x4C, 0x07}, "Unknown device type!", "Unsupported firmware version!"},
        {{0x4B, 0x06, 0x4E, 0x07}, "Unknown device type!", "Unknown device type!"},
        {{0x4B, 0x06, 0x4D, 0x06}, "Unknown device type!", ""},
    };
    for (const Case& c : cases) {
        // The bytes in hex, in the same form the trace and the V2 detail message use.
        const std::string bytes = utils::format("{} {} {} {}", utils::numberToHex(c.identifier[0], true),
                                                utils::numberToHex(c.identifier[1], true),
                                                utils::numberToHex(c.identifier[2], true),
                                                utils::numberToHex(c.identifier[3], true));
        SCOPED_TRACE(bytes);
        // Poked at address 0, where identification reads the identifier.
        ASSERT_TRUE(camera->poke(0, c.identifier));
        const VoidResult second = connectSet(*v2, port());
        EXPECT_EQ(second.getGeneralErrorMessage(), c.v2General);
        if (!c.v2General.empty()) {
            EXPECT_EQ(second.getDetailErrorMessage(), "id: [" + bytes + "]");
        }
        EXPECT_EQ(connectSet(*znt640, port()).getGeneralErrorMessage(), c.znt640General);
    }
}

TEST_F(ZntV2, LoaderAnswersLikeAZnt640Loader) {
    sim::ZntCoreOptions options;
    options.startInLoader = true;
    startV2(options);
    // The V2 loader reports the same identifier bytes that both sets accept.
    EXPECT_EQ(camera->peek(0, 4), (std::vector<uint8_t>{0x4B, 0x06, 0x4C, 0x06}));
    // Whichever set is asked first takes it: the camera target asks the ZNT640 first.
    {
        auto state = znt640->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectUart(port(), Baudrate::B_3000000, ProgressTask()).isOk());
        EXPECT_EQ(state.getCurrentDeviceType(), DevicesZnt640::LOADER);
        // Released so that the V2 set can connect next.
        state.disconnectCore();
    }
    ASSERT_TRUE(connect().isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640V2::LOADER);
}

TEST_F(ZntV2, ConnectsInEachDeviceTypeOfItsOwn) {
    struct Case {
        const char* name;
        uint8_t typeField;
        DeviceType type;
        size_t descriptors;
        LoginRole::Item role;
        Size size;
    };
    // Type fields 1, 2 and 3 select user, admin and loader; the loader has 9 memory descriptors
    // and a 0x0 image size.
    const std::vector<Case> cases = {
        {"user", 1, DevicesZnt640V2::MAIN_USER, 11, LoginRole::USER, {640, 480}},
        {"admin", 2, DevicesZnt640V2::MAIN_ADMIN, 11, LoginRole::ADMIN, {640, 480}},
        {"loader", 3, DevicesZnt640V2::LOADER, 9, LoginRole::LOADER, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectAs(c.typeField);
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(set->getCurrentDeviceType(transaction), c.type);
        // A V2 type never equals the ZNT640 one.
        EXPECT_NE(set->getCurrentDeviceType(transaction), DevicesZnt640::MAIN_USER);
        EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), c.descriptors);
        EXPECT_EQ(set->getSizeInPixels(transaction), c.size);
        EXPECT_EQ(transaction.getValue<LoginRole::Item>(PropertyIdList::LOGIN_ROLE)->getValue(), c.role);
        // The status functions know the V2 types: the versions are readable everywhere.
        EXPECT_TRUE(transaction.getValue<Version>(PropertyIdList::LOADER_FIRMWARE_VERSION).hasOkValue());
    }
    // After release, the set reports no device type.
    set->createConnectionStateTransaction().disconnectCore();
    EXPECT_FALSE(deviceType().has_value());
}

TEST_F(ZntV2, TriggersAndResetsUseTheV2DeviceTypes) {
    connectAs(std::nullopt);
    {
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        // The NUC offset trigger writes one word; the unavailable trigger below is refused without
        // a write, so only one trigger word is recorded.
        ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::NUC_OFFSET_UPDATE).isOk());
        EXPECT_EQ(exclusive.activateCommonTriggerAndWaitTillFinished(static_cast<CommonTrigger::Item>(4))
                      .getGeneralErrorMessage(),
                  "Trigger not available.");
    }
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{4}));
    // Staying in the loader applies only to the V2 loader type.
    EXPECT_EQ(PropertiesZnt640V2::getResetTriggerDescriptors().at(ResetTrigger::STAY_IN_LOADER).deviceTypes,
              (std::set<DeviceType>{DevicesZnt640V2::LOADER}));
    EXPECT_TRUE(PropertiesZnt640V2::supportsResetTrigger(ResetTrigger::RESET_TO_FACTORY_DEFAULT));

    // Setting admin mode switches the type to MAIN_ADMIN, and each reset brings it back to
    // MAIN_USER.
    ASSERT_TRUE(set->resetCore(controller()).isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640V2::MAIN_USER);
    ASSERT_TRUE(set->setAdminMode("00112233445566778899AABBCCDDEEFF", controller()).isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640V2::MAIN_ADMIN);
    ASSERT_TRUE(set->resetCore(controller()).isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640V2::MAIN_USER);
}


TEST_F(ZntV2, NoDigitalZoomAndEighteenVersionedIds) {
    connectAs(std::nullopt);
    const auto& zoom = PropertyIdList::DIGITAL_ZOOM_SCALE_CURRENT;
    {
        auto transaction = set->createPropertiesTransaction();
        // The V2 set has no adapter for the zoom, while the ZNT640 set keeps one.
        EXPECT_EQ(transaction.getPropertyAdapter(zoom), nullptr);
        EXPECT_FALSE(transaction.isPropertyReadable(zoom));
    }
    EXPECT_EQ(znt640->getPropertyAdapters().count(zoom), 1u);
    // Eighteen versioned ids, equal to the V2 list and without the zoom; the ZNT640 set has 24.
    EXPECT_EQ(set->getVersionedPropertyIds().size(), 18u);
    EXPECT_EQ(set->getVersionedPropertyIds(), getVersionedPropertyIdsZnt640V2());
    EXPECT_EQ(set->getVersionedPropertyIds().count(zoom), 0u);
    EXPECT_EQ(znt640->getVersionedPropertyIds().size(), 24u);
    // The twelve bytes from 0x224 stay zero after connecting.
    EXPECT_EQ(camera->peek(0x224, 12), std::vector<uint8_t>(12, 0));

    using L = PropertyIdList;
    for (const PropertyId& id : {L::DIGITAL_ZOOM_SCALE_CURRENT, L::DIGITAL_ZOOM_SCALE_IN_FLASH,
                                 L::DIGITAL_ZOOM_CENTER_X_CURRENT, L::DIGITAL_ZOOM_CENTER_X_IN_FLASH,
                                 L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH}) {
        SCOPED_TRACE(id.getIdString());
        auto transaction = set->createPropertiesTransaction();
        const auto read = transaction.getValue<uint32_t>(id);
        ASSERT_TRUE(read.has_value());
        // Each zoom id answers both reads and writes with the same error.
        EXPECT_EQ(read->getGeneralErrorMessage(), "Unsupported property!");
        EXPECT_EQ(transaction.setValue<uint32_t>(id, 2).getGeneralErrorMessage(), "Unsupported property!");
    }
    // No write reaches the three words from 0x224 to 0x22C.
    EXPECT_EQ(writesAt(0x224) + writesAt(0x228) + writesAt(0x22C), 0u);
}

TEST_F(ZntV2, CapturesFramesOfItsMainFirmwareSize) {
    connectAs(std::nullopt);
    {
        // The capture takes these only as the value store holds them.
        auto transaction = set->createPropertiesTransaction();
        using L = PropertyIdList;
        for (const PropertyId& id :
             {L::CURRENT_C_INT, L::FRAMERATE_CURRENT, L::MAIN_FIRMWARE_VERSION, L::ARTICLE_NUMBER_CURRENT}) {
            // Touching each id fills the value store before the exclusive transaction starts.
            transaction.touch(id);
        }
    }
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    // One frame at the main firmware's 640x480, with one pixel per element.
    const auto images = exclusive.captureImages(1, controller());
    ASSERT_TRUE(images.isOk()) << images.toString() << " " << images.getDetailErrorMessage();
    ASSERT_EQ(images.getValue().size(), 1u);
    EXPECT_EQ(images.getValue()[0]->width, 640u);
    EXPECT_EQ(images.getValue()[0]->height, 480u);
    EXPECT_EQ(images.getValue()[0]->pixels.size(), size_t{640} * 480);
}

class ZntV2Refresh : public ZntV2 {
protected:
    void pokeWord(uint32_t address, uint32_t value) {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        ASSERT_TRUE(camera->poke(address, bytes));
    }
    template <typename T = uint32_t>
    T refreshAndRead(PropertyId requested, PropertyId read) {
        // Held in an optional, the form refreshProperties takes; the test expects it to still be
        // present afterwards.
        std::optional<Properties::PropertiesTransaction> transaction = set->createPropertiesTransaction();
        set->refreshProperties({requested}, transaction);
        EXPECT_TRUE(transaction.has_value());
        // Reads `read` after refreshing `requested`, which may be a different id, such as an
        // equivalent.
        return transaction->getValue<T>(read)->getValue();
    }
};

TEST_F(ZntV2Refresh, ShutterPositionIsReadAgainOnlyWhenTheNucRegistersChanged) {
    const auto& position = PropertyIdList::INTERNAL_SHUTTER_POSITION;
    connectAs(std::nullopt);
    // The shutter position is not volatile; it sits in the NUC update group with the shutter
    // counter.
    EXPECT_EQ(set->getVolatilePropertyIds().count(position), 0u);
    EXPECT_EQ(set->getVolatilePropertyIds().size(), 7u);
    EXPECT_EQ(set->getUpdateGroupPropertyIds().at(PropertiesZnt640::UpdateGroup::NUC),
              (std::vector<PropertyId>{PropertyIdList::SHUTTER_COUNTER, position}));
    EXPECT_EQ(set->getUpdateGroupPropertyIds().at(PropertiesZnt640::UpdateGroup::BOLOMETER).size(), 5u);
    using State = InternalShutterState::Item;
    const State before = refreshAndRead<State>(position, position);
    // A change to register 0x314 alone is not read again.
    pokeWord(0x314, 1);
    EXPECT_EQ(refreshAndRead<State>(position, position), before);
    // Raising the NUC-changed status bit for one status read makes the next refresh read the
    // position again.
    act([](ZntCore& znt, sim::CameraControl& control) {
        znt.raiseStatusBits(control, ZntCore::NUC_CHANGED, sim::Duration::statusReads(1));
    });
    EXPECT_NE(refreshAndRead<State>(position, position), before);
}

TEST_F(ZntV2Refresh, IdWithoutAdapterRefreshesThroughItsEquivalent) {
    // Static, so the id is created only once even when the test runs again.
    static const PropertyId alias = PropertyId::getOrCreatePropertyId("TEST_V2_NUC_AGE_ALIAS", "", false);
    const auto& age = PropertyIdList::TIME_FROM_LAST_NUC_OFFSET_UPDATE;
    PropertyId::registerEquivalentPropertyIds({alias, age});
    connectAs(std::nullopt);
    // 12 is the simulator's starting value.
    EXPECT_EQ(refreshAndRead(age, age), 12u);
    pokeWord(0x304, 40);
    // The alias has no adapter, yet refreshing it read the register again through the age id.
    EXPECT_EQ(refreshAndRead(alias, age), 40u);
    // The ZNT640 skips an id it has no adapter for; it takes the port once the V2 set gave it up.
    set->createConnectionStateTransaction().disconnectCore();
    set = znt640;
    // An identifier that only the ZNT640 set accepts, as in the identification table.
    ASSERT_TRUE(camera->poke(0, std::vector<uint8_t>{0x4B, 0x06, 0x4D, 0x06}));
    ASSERT_TRUE(connect().isOk());
    EXPECT_EQ(refreshAndRead(age, age), 40u);
    pokeWord(0x304, 41);
    // The ZNT640 set skipped the alias, so the value stays 40 although the register now holds 41.
    EXPECT_EQ(refreshAndRead(alias, age), 40u);
}

TEST(ZntV2SnucElements, SignedElementsAndTheirBounds) {
    using namespace presets;
    EXPECT_EQ(PropertiesZnt640V2::SNUC_MIN_FLOAT_VALUE, -0.5f);
    // One element unit is 1/16384, so the raw range -8192 to 8191 spans -0.5 to 0.49993896484375.
    EXPECT_EQ(PropertiesZnt640V2::SNUC_MAX_FLOAT_VALUE, 8191.0f / 16384.0f);
    struct Case {
        float value;
        std::optional<int16_t> raw;
    };
    // Values map by multiplying by 16384, so 0.25 gives 4096; 0.5, anything just below -0.5, and
    // NaN are refused.
    const std::vector<Case> writes = {
        {-0.5f, -8192}, {0.49993896484375f, 8191}, {0.0f, 0}, {0.25f, 4096},
        {0.5f, std::nullopt}, {-0.50001f, std::nullopt}, {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : writes) {
        SCOPED_TRACE(c.value);
        const ValueResult<int16_t> raw = signedSnucToElement(c.value);
        if (c.raw) {
            ASSERT_TRUE(raw.isOk());
            EXPECT_EQ(raw.getValue(), *c.raw);
        } else {
            EXPECT_EQ(raw.getGeneralErrorMessage(), "Invalid value!");
        }
    }
    EXPECT_EQ(signedSnucToElement(0.5f).getDetailErrorMessage(),
              utils::format("value: {} min: {} max: {}", 0.5f, -0.5f, 0.49993896484375f));
    // Reading divides any int16 by 16384, so raw values outside the write range still convert:
    // -32768 gives -2.0.
    for (int raw : {-32768, -1, 16384, 32767}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(signedSnucFromElement(static_cast<int16_t>(raw)).getValue(), raw / 16384.0f);
    }
    // The slot checks the count only: 0.5 passes and is refused by the write.
    SnucMatrix matrix{std::vector<float>(MATRIX_SIZE, 0.5f)};
    EXPECT_TRUE(validateSignedSnucMatrix(matrix).isOk());
    matrix.data.pop_back();
    // The detail message for a matrix one element short of MATRIX_SIZE, which is 307200.
    EXPECT_EQ(validateSignedSnucMatrix(matrix).getDetailErrorMessage(), "size: 307199 expected: 307200");
}

// A connected V2 core with one SNUC preset; its SNUC matrix shares the offset code.
class ZntV2Snuc : public ZntV2 {
protected:
    // Codes passed to laidOutAddress for the preset's id word and for its matrix.
    static constexpr uint8_t ID_CODE = 2;
    static constexpr uint8_t MATRIX_CODE = 4;

    void SetUp() override {
        sim::ZntCoreOptions options;
        options.presets = sim::ZntPresetTable::laidOut(15, 1);
        startV2(options);
        const PresetId snuc{Lens::ZNT_25, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_SNUC, Range::R2};
        // The encoded id is written little-endian into preset 0's id slot before connecting, so
        // the set finds a SNUC preset there.
        const uint32_t code = encodePresetIdZnt640(snuc).getValue();
        ASSERT_TRUE(camera->poke(sim::ZntPresetTable::laidOutAddress(0, ID_CODE),
                                 std::vector<uint8_t>{uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16),
                                                      uint8_t(code >> 24)}));
        ASSERT_TRUE(connect().isOk());
    }

    const PropertyId id = PropertyIdList::getPresetSnucMatrixPropertyId(0);
    const uint32_t address = sim::ZntPresetTable::laidOutAddress(0, MATRIX_CODE);
};

TEST_F(ZntV2Snuc, PresetMatrixHoldsSignedElements) {
    SnucMatrix matrix{std::vector<float>(presets::MATRIX_SIZE, 0.0f)};
    matrix.data[0] = -0.5f;
    matrix.data[1] = 0.49993896484375f;
    {
        auto transaction = set->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue<SnucMatrix>(id, matrix).isOk());
        ASSERT_TRUE(transaction.getLastWriteResult(id).isOk()) << transaction.getLastWriteResult(id).toString();
    }
    // Little-endian int16: 00 E0 is -8192 and FF 1F is 8191.
    EXPECT_EQ(camera->peek(address, 4), (std::vector<uint8_t>{0x00, 0xE0, 0xFF, 0x1F})); // -8192, 8191

    // No raw value is refused on the way in.
    ASSERT_TRUE(camera->poke(address, std::vector<uint8_t>{0x00, 0x80, 0xFF, 0x7F}));
    {
        auto transaction = set->createPropertiesTransaction();
        // The stored value is reset, so the read below comes from the poked bytes.
        transaction.resetValue(id);
        const auto read = transaction.getValue<SnucMatrix>(id);
        ASSERT_TRUE(read.hasOkValue());
        // 00 80 is -32768 and reads as -2.0; FF 7F is 32767.
        EXPECT_EQ(read->getValue().data[0], -2.0f);
        EXPECT_EQ(read->getValue().data[1], 32767.0f / 16384.0f);
    }

    // 0.5 passes the slot and is refused by the conversion before any byte goes out.
    matrix.data[2] = 0.5f;
    camera->clearFrames();
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.setValue<SnucMatrix>(id, matrix);
        const VoidResult written = transaction.getLastWriteResult(id);
        EXPECT_EQ(written.getGeneralErrorMessage(), "Invalid value!");
        EXPECT_EQ(written.getDetailErrorMessage(),
                  utils::format("value: {} min: {} max: {}", 0.5f, -0.5f, 0.49993896484375f));
    }
    // No write frame may fall inside the matrix's bytes.
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        const bool inside = frame.address >= address && frame.address < address + presets::MATRIX_BYTES;
        EXPECT_FALSE(inside && frame.command == testutil::WRITE_COMMAND) << frame.address;
    }
}

// Like TestPackage, but always a USB package.
struct V2Package {
    struct Member {
        uint32_t address = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Member> members;
    const std::vector<Member>& getUpdateData() const { return members; }
    FirmwareType::Item getFirmwareType() const { return FirmwareType::USB; }
};

TEST_F(ZntV2, FirmwareUpdateHasItsOwnTitlesAndComesBackToMain) {
    std::vector<std::string> tasks;
    notifier->boundTaskStarted.connect(
        [&tasks](const std::string& name, int32_t total, bool) { tasks.push_back(name + " " + std::to_string(total)); });
    connectAs(std::nullopt);
    const V2Package package{{{0xD0000000, std::vector<uint8_t>(64, 0x5A)}}};
    ASSERT_TRUE(set->updateFirmware(package, controller()).isOk());
    // The V2 titles differ from the ZNT640 ones and carry the member's size of 64 bytes.
    EXPECT_EQ(tasks, (std::vector<std::string>{
                         "Updating part of firmware, please do not close the application or disconnect the device. 64",
                         "Checking updated part of firmware, please do not close the application or disconnect the "
                         "device. 64"}));
    EXPECT_EQ(camera->peek(0xD0000000, 64), std::vector<uint8_t>(64, 0x5A));
    // The same three trigger words as the ZNT640 update.
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_EQ(deviceType(), DevicesZnt640V2::MAIN_USER);
}

TEST_F(ZntV2, FirmwareUpdateMakesNoVideoCheck) {
    // USB plug-in on a UART link whose video device another process holds: the ZNT640
    // would stop here.
    ASSERT_TRUE(camera->poke(0x104, std::vector<uint8_t>{14, 0, 0, 0}));
    // Not kept: a link held here would keep the port from the restarts' reconnects.
    int lookups = 0;
    // The finder counts each lookup, so any video check would show up in lookups.
    ASSERT_TRUE(installUartLink([&lookups](const std::string&) {
        ++lookups;
        return connection::VideoDevice{"/nonexistent/video-held", ""};
    }));
    const V2Package package{{{0xD0000000, std::vector<uint8_t>(64, 0x33)}}};
    camera->clearFrames();
    const VoidResult result = set->updateFirmware(package, controller());
    ASSERT_TRUE(result.isOk()) << result.toString();
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_EQ(camera->peek(0xD0000000, 64), std::vector<uint8_t>(64, 0x33));
    // No stream was made to look for the video device.
    EXPECT_EQ(lookups, 0);
}

} // namespace
} // namespace core
