#include <gtest/gtest.h>

#include "core/devices/znt/DevicesZnt640.h"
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
    void SetUp() override { startV2(); }

    void startV2(const sim::ZntCoreOptions& options = {}) {
        startCore(options, &sim::znt640v2Personality);
        v2 = PropertiesZnt640V2::createInstance(Properties::DIRECT, nullptr, &norvane, &hlx);
        v2->setWaitClock(clock);
        set = v2;
    }

    // A forced type field stays over every restart; none: the core's own mode.
    void connectAs(std::optional<uint8_t> typeField) {
        act([&](ZntCore& znt, sim::CameraControl&) { znt.setTypeField(typeField); });
        ASSERT_TRUE(connect().isOk());
        camera->clearFrames();
    }

    static VoidResult connectSet(PropertiesZnt640& properties, const connection::SerialPortInfo& port) {
        auto state = properties.createConnectionStateTransaction();
        const VoidResult result = state.connectUart(port, Baudrate::B_3000000, ProgressTask());
        state.disconnectCore();
        return result;
    }

    ProgressController controller() { return notifier->getOrCreateProgressController(); }

    std::shared_ptr<PropertiesZnt640V2> v2;
    std::shared_ptr<PropertiesZnt640> znt640 = set;
    std::shared_ptr<ProgressNotifier> notifier = ProgressNotifier::createProgressNotifier();
};

TEST_F(ZntV2, OneIdentificationTableAcrossBothModels) {
    struct Case {
        std::vector<uint8_t> identifier;
        std::string v2General;
        std::string znt640General;
    };
    const std::vector<Case> cases = {
        {{0x4B, 0x06, 0x4E, 0x06}, "", "Unknown device type!"},
        {{0x4B, 0x06, 0x4C, 0x06}, "", ""},
        {{0x4B, 0x06, 0x4C, 0x07}, "Unknown device type!", "Unsupported firmware version!"},
        {{0x4B, 0x06, 0x4E, 0x07}, "Unknown device type!", "Unknown device type!"},
        {{0x4B, 0x06, 0x4D, 0x06}, "Unknown device type!", ""},
    };
    for (const Case& c : cases) {
        const std::string bytes = utils::format("{} {} {} {}", utils::numberToHex(c.identifier[0], true),
                                                utils::numberToHex(c.identifier[1], true),
                                                utils::numberToHex(c.identifier[2], true),
                                                utils::numberToHex(c.identifier[3], true));
        SCOPED_TRACE(bytes);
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
    EXPECT_EQ(camera->peek(0, 4), (std::vector<uint8_t>{0x4B, 0x06, 0x4C, 0x06}));
    // Whichever set is asked first takes it: the camera target asks the ZNT640 first.
    {
        auto state = znt640->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectUart(port(), Baudrate::B_3000000, ProgressTask()).isOk());
        EXPECT_EQ(state.getCurrentDeviceType(), DevicesZnt640::LOADER);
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
        EXPECT_NE(set->getCurrentDeviceType(transaction), DevicesZnt640::MAIN_USER);
        EXPECT_EQ(set->getCurrentMemorySpace(transaction).getMemoryDescriptors().size(), c.descriptors);
        EXPECT_EQ(set->getSizeInPixels(transaction), c.size);
        EXPECT_EQ(transaction.getValue<LoginRole::Item>(PropertyIdList::LOGIN_ROLE)->getValue(), c.role);
        // The status functions know the V2 types: the versions are readable everywhere.
        EXPECT_TRUE(transaction.getValue<Version>(PropertyIdList::LOADER_FIRMWARE_VERSION).hasOkValue());
    }
    set->createConnectionStateTransaction().disconnectCore();
    EXPECT_FALSE(deviceType().has_value());
}

TEST_F(ZntV2, TriggersAndResetsUseTheV2DeviceTypes) {
    connectAs(std::nullopt);
    {
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::NUC_OFFSET_UPDATE).isOk());
        EXPECT_EQ(exclusive.activateCommonTriggerAndWaitTillFinished(static_cast<CommonTrigger::Item>(4))
                      .getGeneralErrorMessage(),
                  "Trigger not available.");
    }
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{4}));
    EXPECT_EQ(PropertiesZnt640V2::getResetTriggerDescriptors().at(ResetTrigger::STAY_IN_LOADER).deviceTypes,
              (std::set<DeviceType>{DevicesZnt640V2::LOADER}));
    EXPECT_TRUE(PropertiesZnt640V2::supportsResetTrigger(ResetTrigger::RESET_TO_FACTORY_DEFAULT));

    ASSERT_TRUE(set->resetCore(controller()).isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640V2::MAIN_USER);
    ASSERT_TRUE(set->setAdminMode("00112233445566778899AABBCCDDEEFF", controller()).isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640V2::MAIN_ADMIN);
    ASSERT_TRUE(set->resetCore(controller()).isOk());
    EXPECT_EQ(deviceType(), DevicesZnt640V2::MAIN_USER);
}

} // namespace
} // namespace core
