/*
 * Checks how CoreImageParametersZnt for the 640 properties turns its optional fields into an
 * image, a completeness verdict and a JSON object. It also checks how PostProcessingMatrices
 * splits a flat word list into per-pixel matrices. Fresh parameters still yield a valid image in
 * which unset numbers become NaN or zero. completeParameters builds the baseline that the
 * completeness table spoils one field at a time. The JSON tests pin which keys appear, in what
 * order and with what types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <boost/json/serialize.hpp>

#include "core/devices/znt/CoreImageParametersZnt.h"
#include "core/devices/znt/PostProcessingMatrices.h"
#include "core/devices/znt/PropertiesZnt640.h"

namespace core {
namespace {

TEST(ZntImageParameters, ImageOfFreshParametersHasNoSizeNaNMeasurementsAndIsValid) {
    // Default-constructed, so every optional field is empty and the size is zero.
    const CoreImageParametersZnt<PropertiesZnt640> parameters;
    EXPECT_FALSE(parameters.isComplete());
    // An incomplete set still builds an image, and the frame's words reach the pixels unchanged.
    const auto image = parameters.createImageFromFrame({1, 2, 3});
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->valid);
    EXPECT_EQ(image->width, 0u);
    EXPECT_EQ(image->height, 0u);
    EXPECT_EQ(image->coreWidth, 0u);
    EXPECT_EQ(image->pixels, (std::vector<uint16_t>{1, 2, 3}));
    // Each unset floating value comes out as NaN rather than zero.
    for (const double value : {image->sensorGain, image->sensorFrameRate, image->fpaTemperature,
                               image->shutterTemperature, image->fpgaTemperature}) {
        EXPECT_TRUE(std::isnan(value));
    }
    EXPECT_EQ(image->sensorSerialNumber, (std::array<uint32_t, 3>{0, 0, 0}));
    // Summing the seven unsigned fields lets one assertion require that each of them defaults to
    // zero.
    EXPECT_EQ(image->sensorGfid + image->sensorGsk + image->sensorVoff1 + image->sensorVoff2 +
                  image->sensorIntegration + image->sensorInterframe + image->sensorInterline,
              0u);
    EXPECT_FALSE(image->sensorHorizontalFlip || image->sensorVerticalFlip);
    // The one flag here that defaults to true while unset.
    EXPECT_TRUE(image->sensorTSensitivity);
    EXPECT_TRUE(image->firmwareVersion.empty());
    // Concatenating the three strings checks in one step that all of them default to empty.
    EXPECT_EQ(image->sensorName + image->coreSerialNumber + image->coreArticleNumber, "");
    EXPECT_GT(image->timestamp, 1600000000000u); // milliseconds since 1970, not a local time text
}

// Every parameter a capture needs, as an update in main firmware leaves them.
CoreImageParametersZnt<PropertiesZnt640> completeParameters() {
    // Leaves voff2, interframe, interline and the article number unset, yet the table below
    // expects this set to be complete, so none of those four is required.
    CoreImageParametersZnt<PropertiesZnt640> p;
    p.sizeInPixels = {640, 480};
    p.sensorGain = 1.0;
    p.sensorSerialNumber = std::array<uint32_t, 3>{1, 2, 3};
    p.framerate = 30.0;
    p.flipImageHorizontally = false;
    p.flipImageVertically = false;
    p.gfidDac = 1;
    p.gskDac = 2;
    p.voff1Dac = 3;
    p.sensorIntegration = 4;
    p.temperatureFpa = 20.0;
    p.temperatureShutter = 21.0;
    p.temperatureFpga = 22.0;
    p.firmwareVersion = std::vector<uint32_t>{3, 1, 13};
    p.coreSerialNumber = "12345-678-2103";
    return p;
}

TEST(ZntImageParameters, CompleteNeedsTheSizeAndFourteenParametersButNotTheArticleNumber) {
    using P = CoreImageParametersZnt<PropertiesZnt640>;
    // Each case names the field, gives a function that damages a complete set, and gives the
    // expected isComplete result.
    struct Case {
        const char* name;
        void (*spoil)(P&);
        bool complete;
    };
    const std::vector<Case> cases = {
        {"all there", [](P&) {}, true},
        {"no article number, interframe or interline",
         [](P& p) {
             p.coreArticleNumber.reset();
             p.sensorInterframe.reset();
             p.sensorInterline.reset();
         },
         true},
        {"width 0 (loader)", [](P& p) { p.sizeInPixels = {0, 480}; }, false},
        {"negative height", [](P& p) { p.sizeInPixels = {640, -1}; }, false},
        {"gain", [](P& p) { p.sensorGain.reset(); }, false},
        {"sensor serial number", [](P& p) { p.sensorSerialNumber.reset(); }, false},
        {"frame rate", [](P& p) { p.framerate.reset(); }, false},
        {"horizontal flip", [](P& p) { p.flipImageHorizontally.reset(); }, false},
        {"vertical flip", [](P& p) { p.flipImageVertically.reset(); }, false},
        {"gfid", [](P& p) { p.gfidDac.reset(); }, false},
        {"gsk", [](P& p) { p.gskDac.reset(); }, false},
        {"voff1", [](P& p) { p.voff1Dac.reset(); }, false},
        {"integration", [](P& p) { p.sensorIntegration.reset(); }, false},
        {"fpa temperature", [](P& p) { p.temperatureFpa.reset(); }, false},
        {"shutter temperature", [](P& p) { p.temperatureShutter.reset(); }, false},
        {"fpga temperature", [](P& p) { p.temperatureFpga.reset(); }, false},
        {"firmware version", [](P& p) { p.firmwareVersion.reset(); }, false},
        {"core serial number", [](P& p) { p.coreSerialNumber.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh complete set, so only its own spoil decides the result.
        P parameters = completeParameters();
        c.spoil(parameters);
        EXPECT_EQ(parameters.isComplete(), c.complete);
    }
}

TEST(ZntImageParameters, JsonOfFreshParametersHoldsOnlyTheThreeFixedKeys) {
    const CoreImageParametersZnt<PropertiesZnt640> parameters;
    // Empty optionals are left out of the object entirely.
    const boost::json::object json = parameters.toJsonObject();
    ASSERT_EQ(json.size(), 3u) << boost::json::serialize(json);
    EXPECT_EQ(json.at("size_in_pixels"), (boost::json::object{{"width", 0}, {"height", 0}}));
    // An unset timestamp is written as this text, not as a number.
    EXPECT_EQ(json.at("timestamp"), "not-a-date-time");
    // The sensor type text is emitted even for a fresh set, as an empty string.
    EXPECT_EQ(json.at("sensor_type_as_string"), "");
}

TEST(ZntImageParameters, JsonKeepsTheFieldOrderAndTypes) {
    CoreImageParametersZnt<PropertiesZnt640> parameters;
    parameters.sizeInPixels = {640, 480};
    parameters.sensorGain = std::nan("");
    parameters.sensorSerialNumber = std::array<uint32_t, 3>{1, 2, 3};
    parameters.flipImageVertically = true;
    parameters.gskDac = 12000;
    // Zero is a set value rather than an empty one, so sensor_interline must still appear.
    parameters.sensorInterline = 0;
    parameters.firmwareVersion = std::vector<uint32_t>{3, 1, 13};
    parameters.coreArticleNumber = "A";
    const boost::json::object json = parameters.toJsonObject();
    std::vector<std::string> keys;
    for (const auto& entry : json) {
        keys.emplace_back(entry.key());
    }
    // Fixed keys and set keys interleave in one declared order, and unset fields such as the frame
    // rate leave no gap.
    EXPECT_EQ(keys, (std::vector<std::string>{"size_in_pixels", "timestamp", "sensor_gain", "sensor_type_as_string",
                                              "sensor_serial_number", "flip_image_vertically", "gsk_dac",
                                              "sensor_interline", "firmware_version", "core_article_number"}));
    // A NaN gain is kept as a JSON double rather than being dropped.
    EXPECT_TRUE(std::isnan(json.at("sensor_gain").as_double()));
    // The DAC value stays an unsigned 64-bit integer in the JSON.
    EXPECT_EQ(json.at("gsk_dac").kind(), boost::json::kind::uint64);
    EXPECT_EQ(json.at("firmware_version"), (boost::json::array{3u, 1u, 13u}));
    EXPECT_EQ(json.at("flip_image_vertically"), true);
}

TEST(ZntPostProcessingMatrices, ThirdWordIsASignedFractionOfFourteenBits) {
    struct Case {
        uint16_t word;
        float scaled;
    };
    // The third word is read as a signed 16-bit value and divided by 16384. So 0x4000 gives
    // 16384/16384 = 1.0, 0x8000 gives -32768/16384 = -2.0, and 0xFFFF gives -1/16384.
    const std::vector<Case> cases = {
        {0x8000, -2.0f}, {0x4000, 1.0f}, {0xC000, -1.0f}, {0x0000, 0.0f}, {0x7FFF, 32767.0f / 16384.0f}, {0xFFFF, -1.0f / 16384.0f},
    };
    std::vector<uint16_t> words;
    for (size_t k = 0; k < cases.size(); ++k) {
        // Each pixel takes four words. The first word is 0xAAAA in every group and appears in none
        // of the matrices checked, while the second and fourth words carry k so that misplaced
        // values would show.
        words.insert(words.end(), {0xAAAA, static_cast<uint16_t>(100 + k), cases[k].word, static_cast<uint16_t>(0xFF00 + k)});
    }
    words.push_back(7); // a part group: no pixel
    const PostProcessingMatrices matrices = PostProcessingMatrices::fromWords(words);
    // Six full groups give six entries in each matrix, and the trailing single word adds none.
    ASSERT_EQ(matrices.scaledMatrix.size(), cases.size());
    ASSERT_EQ(matrices.secondWordMatrix.size(), cases.size());
    ASSERT_EQ(matrices.fourthWordMatrix.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        // Exact float equality holds because every expected value is an integer divided by a power
        // of two that fits in a float.
        EXPECT_EQ(matrices.scaledMatrix[k], cases[k].scaled);
        EXPECT_EQ(matrices.secondWordMatrix[k], 100 + k);
        EXPECT_EQ(matrices.fourthWordMatrix[k], 0xFF00 + k);
    }
}

} // namespace
} // namespace core
