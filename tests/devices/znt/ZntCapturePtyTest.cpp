/*
 * Tests ZNT640 image capture and the post-processing matrix read, both through
 * ConnectionExclusiveTransactionZnt640 against the simulated core of ZntFixture. It also tests
 * CoreImageParametersZnt filled from a properties transaction. The fixture records task names and
 * error messages from the ProgressNotifier signals, and the simulated camera logs every received
 * frame and written word, so a test sees both what a user would be told and what reached the core.
 * The order is: connect, read the needed properties into the value store, then capture. Refused
 * captures are checked to have written neither the count nor the trigger.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/devices/znt/CoreImageParametersZnt.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/progress/ProgressNotifier.h"
#include "core/properties/PropertyIdList.h"
#include "tests/connection/LogCapture.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/ZntCapture.h"

namespace core {
namespace {

using Ids = PropertyIdList;
using sim::ZntCore;
using testutil::ZntFixture;
namespace capture = sim::znt_capture;
using Images = PropertiesZnt640::ConnectionExclusiveTransactionZnt640::Images;

// The command byte of read frames in the camera's received-frame log, used to pick out reads and
// to aim fault rules.
constexpr uint8_t READ_COMMAND = 0x80;

// The four parameters a capture takes only as the value store holds them (made on use:
// the ids are static objects of another file).
std::vector<PropertyId> storeOnly() {
    return {Ids::CURRENT_C_INT, Ids::FRAMERATE_CURRENT, Ids::MAIN_FIRMWARE_VERSION, Ids::ARTICLE_NUMBER_CURRENT};
}

class ZntCapture : public ZntFixture {
protected:
    // A bound task's entry gets its total appended, as in "Image capture 1228800", so the expected
    // task lists check the totals too.
    void SetUp() override {
        ZntFixture::SetUp();
        notifier->unboundTaskStarted.connect([this](const std::string& name, bool) { tasks.push_back(name); });
        notifier->boundTaskStarted.connect(
            [this](const std::string& name, int32_t total, bool) { tasks.push_back(name + " " + std::to_string(total)); });
        notifier->errorMessage.connect([this](const std::string& text) { errors.push_back(text); });
    }

    // Connected in main firmware with the given properties read, as a user would have.
    void connectAndRead(const std::vector<PropertyId>& ids = storeOnly()) {
        ASSERT_TRUE(connect().isOk());
        auto transaction = set->createPropertiesTransaction();
        for (const PropertyId& id : ids) {
            transaction.touch(id);
            EXPECT_TRUE(transaction.hasValueResult(id)) << id.getIdString();
        }
    }

    // Clears the camera frames, tasks and errors before each capture, so each call's checks see
    // only that capture and the errors list has at most its own entry.
    ValueResult<Images> captureImages(int count) {
        camera->clearFrames();
        tasks.clear();
        errors.clear();
        auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
        return exclusive.captureImages(count, notifier->getOrCreateProgressController());
    }

    // Nothing of a capture reached the core.
    void expectNothingWritten() {
        EXPECT_EQ(writesAt(capture::COUNT), 0u);
        EXPECT_TRUE(wordsWrittenAt(ZntCore::TRIGGER).empty());
    }

    void setFreeze(bool frozen) {
        auto transaction = set->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue<bool>(Ids::IMAGE_FREEZE, frozen).isOk());
    }

    template <typename T>
    T valueOf(PropertyId id) {
        auto transaction = set->createPropertiesTransaction();
        const auto value = transaction.getValue<T>(id);
        EXPECT_TRUE(value.hasOkValue()) << id.getIdString();
        return value.hasOkValue() ? value->getValue() : T{};
    }

    // Samples the first pixel, the second, the end and start of rows one and two, and the last
    // pixel (640 × 480 − 1 = 307199).
    void expectFrame(const rkilib::CoreImage& image, uint32_t frame) {
        ASSERT_EQ(image.pixels.size(), size_t{640} * 480);
        for (const uint32_t pixel : {0u, 1u, 639u, 640u, 307199u}) {
            EXPECT_EQ(image.pixels[pixel], capture::framePixel(frame, pixel)) << "frame " << frame << " pixel " << pixel;
        }
    }

    std::shared_ptr<ProgressNotifier> notifier = ProgressNotifier::createProgressNotifier();
    std::vector<std::string> tasks;
    std::vector<std::string> errors;
};

TEST_F(ZntCapture, FramesBecomeImagesWithTheCoreParameters) {
    connectAndRead();
    const ValueResult<Images> result = captureImages(2);
    ASSERT_TRUE(result.isOk()) << result.toString() << " " << result.getDetailErrorMessage();
    const Images& images = result.getValue();
    ASSERT_EQ(images.size(), 2u);
    expectFrame(*images[0], 0);
    expectFrame(*images[1], 1);

    // The count and the trigger are each written exactly once per capture.
    EXPECT_EQ(wordsWrittenAt(capture::COUNT), (std::vector<uint32_t>{2}));
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{0x40}));
    // The bound task's total is 1228800 for two frames, which is 614400 per frame.
    EXPECT_EQ(tasks, (std::vector<std::string>{"Image capture", "Image capture 1228800"}));
    EXPECT_TRUE(errors.empty());

    const rkilib::CoreImage& image = *images[1];
    EXPECT_TRUE(image.valid);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    EXPECT_EQ(image.coreWidth, 640u);
    EXPECT_EQ(image.coreHeight, 480u);
    // The gain is derived from the stored C_INT value, not read from the core during capture.
    EXPECT_EQ(image.sensorGain, SensorCint::getRelativeGain(valueOf<SensorCint::Item>(Ids::CURRENT_C_INT)));
    EXPECT_EQ(image.sensorFrameRate, 30.0);
    EXPECT_EQ(image.sensorGsk, 12000u);
    EXPECT_EQ(image.sensorGfid, 8000u);
    EXPECT_EQ(image.sensorVoff1, 4000u);
    EXPECT_EQ(image.sensorVoff2, 0u);
    EXPECT_EQ(image.sensorIntegration, 100u);
    // The sum of two unsigned values is zero only when both are zero.
    EXPECT_EQ(image.sensorInterframe + image.sensorInterline, 0u);
    EXPECT_TRUE(image.sensorTSensitivity);
    EXPECT_FALSE(image.sensorHorizontalFlip || image.sensorVerticalFlip);
    EXPECT_EQ(image.fpgaTemperature, 25.0625);
    EXPECT_EQ(image.shutterTemperature, 24.5);
    EXPECT_EQ(image.fpaTemperature, valueOf<double>(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS));
    // Version, serial and article number come from the store filled by connectAndRead.
    EXPECT_EQ(image.firmwareVersion, (std::vector<uint32_t>{3, 1, 13}));
    EXPECT_EQ(image.coreSerialNumber, "12345-678-2103");
    EXPECT_EQ(image.coreArticleNumber, "ZNT640-R-S-E25-30");
    {
        auto transaction = set->createPropertiesTransaction();
        EXPECT_EQ(image.sensorName, transaction.getValueAsString(Ids::SENSOR_TYPE_CURRENT));
        EXPECT_FALSE(image.sensorName.empty());
    }
    EXPECT_EQ(image.sensorSerialNumber, (valueOf<std::array<uint32_t, 3>>(Ids::BOLOMETER_SERIAL_NUMBER)));
}

TEST_F(ZntCapture, FrozenImageIsCapturedAlone) {
    connectAndRead();
    setFreeze(true);
    const ValueResult<Images> one = captureImages(1);
    ASSERT_TRUE(one.isOk()) << one.getDetailErrorMessage();
    EXPECT_EQ(one.getValue().size(), 1u);

    // The frozen check comes before the count range check: even 256 gets the frozen message, not
    // the count message.
    for (const int count : {2, 256}) {
        SCOPED_TRACE(count);
        const ValueResult<Images> refused = captureImages(count);
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Single frozen image capture is only allowed");
        EXPECT_EQ(refused.getDetailErrorMessage(), "");
        EXPECT_EQ(errors, (std::vector<std::string>{"Single frozen image capture is only allowed"}));
        expectNothingWritten();
    }
}

// Count 0 still writes the count and the trigger and reads the first-frame address once, then
// returns an empty list.
TEST_F(ZntCapture, CountZeroRunsTheCaptureAndCountsOutsideAByteAreRefused) {
    connectAndRead();
    const ValueResult<Images> none = captureImages(0);
    ASSERT_TRUE(none.isOk()) << none.getDetailErrorMessage();
    EXPECT_TRUE(none.getValue().empty());
    EXPECT_EQ(wordsWrittenAt(capture::COUNT), (std::vector<uint32_t>{0}));
    EXPECT_EQ(wordsWrittenAt(ZntCore::TRIGGER), (std::vector<uint32_t>{0x40}));
    size_t addressReads = 0;
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        addressReads += frame.command == READ_COMMAND && frame.address == capture::FIRST_FRAME_ADDRESS ? 1 : 0;
    }
    EXPECT_EQ(addressReads, 1u);

    // Only the low byte would reach the core: 256 would capture nothing, -1 up to 255 frames.
    for (const int count : {256, -1, 1000}) {
        SCOPED_TRACE(count);
        const ValueResult<Images> refused = captureImages(count);
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Image capture failed!");
        EXPECT_EQ(refused.getDetailErrorMessage(), "count: " + std::to_string(count) + " max: 255");
        EXPECT_EQ(errors, (std::vector<std::string>{"Image capture failed!"}));
        expectNothingWritten();
    }
}

// The fault covers the third frame's address range (index 2), which the detail reports as "frame
// 3".
TEST_F(ZntCapture, FailedFrameReadDropsEveryImage) {
    connectAndRead();
    sim::FaultRule rule;
    rule.fault = sim::Fault::errorStatus(4);
    rule.command = READ_COMMAND;
    rule.firstAddress = capture::frameAddress(2);
    rule.lastAddress = capture::frameAddress(3) - 1;
    camera->addRule(rule);
    const ValueResult<Images> result = captureImages(5);
    // A failed frame drops every image, including those already read; there is no partial result.
    EXPECT_FALSE(result.hasValue());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Image capture failed!");
    // rfind from position 0 tests that the detail starts with the prefix, and the next check
    // requires the device error to follow it.
    EXPECT_EQ(result.getDetailErrorMessage().rfind("frame 3 read: ", 0), 0u) << result.getDetailErrorMessage();
    EXPECT_GT(result.getDetailErrorMessage().size(), std::string("frame 3 read: ").size());
    EXPECT_EQ(errors, (std::vector<std::string>{"Image capture failed!"}));
    // Frames 4 and 5 are not read.
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        EXPECT_FALSE(frame.command == READ_COMMAND && frame.address >= capture::frameAddress(3) &&
                     frame.address < capture::frameAddress(5));
    }
}

// Each case leaves a different parameter missing: the core is in the loader, or the firmware
// version or the frame rate is unread. The check runs before any write, and only the unbound
// "Image capture" task starts.
TEST_F(ZntCapture, IncompleteParametersRefuseTheCaptureBeforeAnyWrite) {
    struct Case {
        const char* name;
        bool inLoader;
        std::vector<PropertyId> read;
    };
    const std::vector<Case> cases = {
        {"in the loader", true, {}},
        {"firmware version never read", false, {Ids::CURRENT_C_INT, Ids::FRAMERATE_CURRENT, Ids::ARTICLE_NUMBER_CURRENT}},
        {"frame rate never read", false, {Ids::CURRENT_C_INT, Ids::MAIN_FIRMWARE_VERSION, Ids::ARTICLE_NUMBER_CURRENT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ZntCoreOptions options;
        options.startInLoader = c.inLoader;
        // Each case disconnects and starts a fresh core so its options and reads do not carry over
        // from the previous case.
        set->createConnectionStateTransaction().disconnectCore();
        startCore(options);
        connectAndRead(c.read);
        {
            // A connect may read the version for the versioned properties; drop it again.
            auto transaction = set->createPropertiesTransaction();
            for (const PropertyId& id : storeOnly()) {
                // Only ids the case did not read are reset; the ones it read stay.
                if (std::find(c.read.begin(), c.read.end(), id) == c.read.end()) {
                    transaction.resetValue(id);
                }
            }
        }
        const ValueResult<Images> result = captureImages(1);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Read parameters error!");
        EXPECT_EQ(result.getDetailErrorMessage(), "core image parameters not complete");
        EXPECT_EQ(tasks, (std::vector<std::string>{"Image capture"}));
        EXPECT_EQ(errors, (std::vector<std::string>{"Read parameters error!"}));
        expectNothingWritten();
    }
}

TEST_F(ZntCapture, UnreadGainDoesNotStopTheCapture) {
    // C_INT and the article number are left unread. The capture still succeeds and the gain comes
    // out as NaN.
    connectAndRead({Ids::FRAMERATE_CURRENT, Ids::MAIN_FIRMWARE_VERSION});
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.resetValue(Ids::CURRENT_C_INT);
        transaction.resetValue(Ids::ARTICLE_NUMBER_CURRENT);
    }
    const ValueResult<Images> result = captureImages(1);
    ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
    EXPECT_TRUE(std::isnan(result.getValue().at(0)->sensorGain));
}

class ZntImageParametersPty : public ZntCapture {
protected:
    // Builds fresh parameters from a new transaction on each call, so nothing carries over between
    // calls.
    CoreImageParametersZnt<PropertiesZnt640> update() {
        CoreImageParametersZnt<PropertiesZnt640> parameters;
        auto transaction = set->createPropertiesTransaction();
        parameters.updateParameters(transaction);
        return parameters;
    }
};

TEST_F(ZntImageParametersPty, ParametersReadWhatIsMissingAndTakeTheRestFromTheStore) {
    ASSERT_TRUE(connect().isOk());
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.resetValue(Ids::MAIN_FIRMWARE_VERSION);
        transaction.resetValue(Ids::CURRENT_C_INT);
        transaction.resetValue(Ids::CURRENT_GSK_DAC);
    }
    // GSK_DAC is read from the core because it was missing, while the firmware version is not read
    // and stays empty. That missing version makes isComplete false and keeps "firmware_version"
    // out of the JSON.
    const auto parameters = update();
    EXPECT_EQ(parameters.getSizeInPixels(), (Size{640, 480}));
    EXPECT_FALSE(parameters.timestamp.is_not_a_date_time());
    EXPECT_FALSE(parameters.firmwareVersion.has_value()); // never read for this
    EXPECT_TRUE(std::isnan(parameters.sensorGain.value_or(0.0)));
    EXPECT_EQ(parameters.gskDac, 12000u); // read because it was missing
    EXPECT_EQ(parameters.sensorInterframe, 0u);
    EXPECT_EQ(parameters.sensorInterline, 0u);
    EXPECT_FALSE(parameters.isComplete());
    const boost::json::object json = parameters.toJsonObject();
    EXPECT_FALSE(json.contains("firmware_version"));
    EXPECT_EQ(json.at("sensor_interframe"), 0u);
    EXPECT_EQ(json.at("gsk_dac"), 12000u);
    EXPECT_EQ(json.at("core_serial_number"), "12345-678-2103");
}

TEST_F(ZntImageParametersPty, UnreadableAndFailedPropertiesTakeTheirDefaults) {
    connectAndRead();
    // With its adapter removed, the sensor type becomes an empty string and one warning is logged.
    set->removeValueAdapter(Ids::SENSOR_TYPE_CURRENT);
    sim::FaultRule rule;
    rule.fault = sim::Fault::errorStatus(4);
    rule.command = READ_COMMAND;
    rule.firstAddress = 0x508; // CURRENT_GFID_DAC
    rule.lastAddress = 0x508;
    camera->addRule(rule);
    {
        auto transaction = set->createPropertiesTransaction();
        transaction.resetValue(Ids::CURRENT_GFID_DAC);
        transaction.touch(Ids::CURRENT_GFID_DAC);
        // Going through the values transaction confirms that the faulted read left an error result
        // in the store before update runs.
        ASSERT_FALSE(transaction.getValuesTransaction().getValue<uint32_t>(Ids::CURRENT_GFID_DAC)->isOk());
    }
    std::string log;
    CoreImageParametersZnt<PropertiesZnt640> parameters;
    {
        testutil::LogCapture capture(logging::WARNING, {"CORE_PROPERTIES"});
        parameters = update();
        log = capture.text();
    }
    EXPECT_TRUE(std::isnan(parameters.sensorGain.value_or(0.0)));
    EXPECT_EQ(parameters.sensorTypeAsString, "");
    EXPECT_EQ(parameters.gfidDac, 0u);
    const std::string warning = "property not readable:SENSOR_TYPE_CURRENT";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    // The warning appears once, while the failed GFID read logs nothing and falls back to 0.
    EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("CURRENT_GFID_DAC"), std::string::npos) << log;
    // Defaults for the sensor name, GFID and gain do not make the parameters incomplete.
    EXPECT_TRUE(parameters.isComplete());
}

TEST_F(ZntCapture, PostProcessingMatricesFromRam) {
    ASSERT_TRUE(connect().isOk());
    const uint8_t groups[16] = {0, 0, 5, 0, 0x00, 0x80, 1, 0, // third word 0x8000
                                0, 0, 6, 0, 0x00, 0x40, 2, 0}; // third word 0x4000
    // Each pixel takes an 8-byte group of four 16-bit words. This writes the first two groups at
    // the start of the post-processing area.
    ASSERT_TRUE(camera->poke(capture::POST_PROCESSING, groups));
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    const ValueResult<PostProcessingMatrices> result =
        exclusive.getPostProcessingMatrices(notifier->getOrCreateProgressController());
    ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
    const PostProcessingMatrices& matrices = result.getValue();
    ASSERT_EQ(matrices.scaledMatrix.size(), 307200u);
    ASSERT_EQ(matrices.secondWordMatrix.size(), 307200u);
    ASSERT_EQ(matrices.fourthWordMatrix.size(), 307200u);
    // As the expectations show, the third word is read as a signed 16-bit value divided by 0x4000:
    // 0x8000 gives −2, 0x4000 gives 1 and 0x2000 gives 0.5.
    EXPECT_EQ(matrices.scaledMatrix[0], -2.0f);
    EXPECT_EQ(matrices.scaledMatrix[1], 1.0f);
    EXPECT_EQ(matrices.secondWordMatrix[1], 6u);
    EXPECT_EQ(matrices.fourthWordMatrix[1], 2u);
    // The rest as the core filled it: {0, k, 0x2000, 0xFFFF - k}.
    EXPECT_EQ(matrices.scaledMatrix[307199], 0.5f);
    EXPECT_EQ(matrices.secondWordMatrix[307199], static_cast<uint16_t>(307199));
    EXPECT_EQ(matrices.fourthWordMatrix[307199], static_cast<uint16_t>(0xFFFF - static_cast<uint16_t>(307199)));
    // Only a bound task starts here. Its total is 307200 pixels × 8 bytes = 2457600.
    EXPECT_EQ(tasks, (std::vector<std::string>{"Getting post processing matrices 2457600"}));
}

TEST_F(ZntCapture, PostProcessingMatricesReadFailureNamesTheReadError) {
    ASSERT_TRUE(connect().isOk());
    sim::FaultRule rule;
    rule.fault = sim::Fault::errorStatus(4);
    rule.command = READ_COMMAND;
    // The fault covers 248 bytes starting 100000 bytes into the post-processing area.
    rule.firstAddress = capture::POST_PROCESSING + 100000;
    rule.lastAddress = capture::POST_PROCESSING + 100000 + 247;
    camera->addRule(rule);
    auto exclusive = set->createConnectionExclusiveTransactionZnt640(false);
    const ValueResult<PostProcessingMatrices> result = exclusive.getPostProcessingMatrices(ProgressController());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Could not retrieve post processing matrice from RAM!");
    EXPECT_FALSE(result.getDetailErrorMessage().empty());
    // Unlike capture errors, this detail names no frame.
    EXPECT_EQ(result.getDetailErrorMessage().find("frame"), std::string::npos);
}

} // namespace
} // namespace core
