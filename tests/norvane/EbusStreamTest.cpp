// The GigE image stream over the scripted SDK layer's pipeline.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Logging.h"
#include "plugins/norvane/DataLinkEbus.h"
#include "plugins/norvane/EbusStream.h"
#include "tests/connection/TestHelpers.h"
#include "tests/norvane/ScriptedSdk.h"

namespace cc = core::connection;
using Bytes = std::vector<uint8_t>;
using testutil::expectError;

namespace {

// Linear search of a recorded call list for an exact match.
bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class Stream : public ::testing::Test {
protected:
    void SetUp() override {
        // The first frame is 640 * 480 * 2 = 614400 bytes, which fits a 640 by 480 stream at two
        // bytes each. The second frame is only 100 bytes.
        first = sdk.writeFile("frame-1.raw", Bytes(640 * 480 * 2, 0x11));
        second = sdk.writeFile("frame-2.raw", Bytes(100, 0x22));
        // The PRE_IGC start restores this one-device configuration.
        sdk.writeFile("ebus_mono14.pvcfg", "pvcfg\ndevice Mono14\n");
        // The POST_IGC configuration has a comment line and two device lines, and each device line
        // is restored.
        sdk.writeFile("ebus_mono8.pvcfg", "# two configurations\npvcfg\ndevice Mono8\ndevice Mono8Extra\n");
    }

    std::string camera(const std::string& id, const std::string& settings = "") const {
        // The camera's frames are delivered in the listed order. `settings` appends failure
        // switches to the same device line.
        return "device id=" + id + " mac=aa:bb ip=10.0.0.5 frames=" + first + "," + second + " " + settings + "\n";
    }

    // Connects "cam" and makes its stream, pointed at the scratch folder.
    void open(const std::string& settings = "", std::optional<std::string> mac = "aa:bb") {
        sdk.write(camera("cam", settings));
        // Stops here if the scripted layer rejected the script line, before any connect is
        // attempted.
        ASSERT_EQ(ebusscript::scriptError(), "");
        cc::EbusDevice record;
        record.connectionID = "cam";
        record.mac = std::move(mac);
        // Connects through `DataLinkEbus` directly, so the SDK port is given as `PvDeviceSerial2`
        // rather than as a plug-in item.
        auto created = cc::DataLinkEbus::createConnection(record, core::Baudrate::B_921600, PvDeviceSerial2, {640, 480}, 60);
        ASSERT_TRUE(created.isOk()) << created.getDetailErrorMessage();
        link = created.getValue();
        auto made = link->getOrCreateStream();
        ASSERT_TRUE(made.isOk()) << made.getGeneralErrorMessage();
        stream = made.getValue();
        // Configuration files are looked up under this folder when the stream starts.
        stream->setPathToExecutableFolder(sdk.folder().string());
    }

    // Declared first so it is destroyed last: the stream and link are released before the script
    // is emptied and the folder removed.
    norvanetest::ScriptedSdk sdk;
    std::string first;
    std::string second;
    std::shared_ptr<cc::DataLinkEbus> link;
    std::shared_ptr<core::IStream> stream;
};

} // namespace

TEST_F(Stream, FramesCarryTheRunningTypeAndTheWholeBuffer) {
    open();
    core::ImageData frame;
    // Reading before any start is refused.
    expectError(stream->readImageData(frame), "Stream is not running!", "", nullptr);

    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    EXPECT_TRUE(stream->isRunning());
    EXPECT_EQ(stream->getInputStreamSize(), (core::Size{640, 480}));
    // Both the type and the data are preset to other values, so the read must overwrite both.
    frame.type = core::ImageData::POST_COLORING;
    frame.data.assign(7, 0);
    ASSERT_TRUE(stream->readImageData(frame).isOk());
    EXPECT_EQ(frame.type, core::ImageData::PRE_IGC);
    EXPECT_EQ(frame.data, Bytes(640 * 480 * 2, 0x11));
    // A frame that does not fit the size comes as it is; the caller checks.
    ASSERT_TRUE(stream->readImageData(frame).isOk());
    EXPECT_EQ(frame.data, Bytes(100, 0x22));
    // Every retrieved buffer was handed back to the SDK.
    EXPECT_EQ(ebusscript::outstandingBuffers(), 0u);

    const auto calls = ebusscript::calls("cam");
    // The start sequence restores the configuration, opens the stream at the camera's IP,
    // negotiates the packet size, starts the pipeline, enables the stream and starts acquisition.
    for (const char* call : {"Restore Mono14", "StreamOpen 10.0.0.5", "NegotiatePacketSize 0 0", "PipelineStart",
                             "StreamEnable 0", "Execute AcquisitionStart"}) {
        EXPECT_TRUE(contains(calls, call)) << call;
    }

    ASSERT_TRUE(stream->stopStream().isOk());
    EXPECT_FALSE(stream->isRunning());
    expectError(stream->readImageData(frame), "Stream is not running!", "", nullptr);
}

TEST_F(Stream, AStartWithTheRunningTypeSendsNothingAndAnotherTypeRebuilds) {
    open();
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    ebusscript::clearCalls("cam");
    // A second start with the running type sends nothing to the SDK.
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    EXPECT_TRUE(ebusscript::calls("cam").empty());

    ASSERT_TRUE(stream->startStream(core::ImageData::POST_IGC).isOk());
    const auto calls = ebusscript::calls("cam");
    ASSERT_GE(calls.size(), 4u);
    // A change of type first stops acquisition and disables the stream, then restores the new
    // configuration.
    EXPECT_EQ(calls[0], "Execute AcquisitionStop");
    EXPECT_EQ(calls[1], "StreamDisable 0");
    EXPECT_TRUE(contains(calls, "Restore Mono8"));
    EXPECT_TRUE(contains(calls, "Restore Mono8Extra"));
    core::ImageData frame;
    ASSERT_TRUE(stream->readImageData(frame).isOk());
    EXPECT_EQ(frame.type, core::ImageData::POST_IGC);
}

TEST_F(Stream, ColourTypesAreRefusedAfterTheRunningStreamWasDropped) {
    open();
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    // Colour types are refused with the type's number as the detail. The running stream is stopped
    // first, so the stream is idle afterwards.
    expectError(stream->startStream(core::ImageData::POST_COLORING), "Unknown stream data type!", "2", nullptr);
    EXPECT_FALSE(stream->isRunning());
    expectError(stream->startStream(core::ImageData::POST_COLORING_RGB), "Unknown stream data type!", "3", nullptr);
}

TEST_F(Stream, ConfigurationPathsAreTheFolderTextAndTheFileName) {
    open();
    // The folder text is used as given, trailing slash included.
    stream->setPathToExecutableFolder(sdk.folder().string() + "/");
    ASSERT_TRUE(stream->startStream(core::ImageData::POST_IGC).isOk());
    stream->setPathToExecutableFolder("");
    expectError(stream->startStream(core::ImageData::PRE_IGC), "Stream configuration error!", "CANNOT_OPEN_FILE",
                nullptr);
    const auto paths = ebusscript::configurationPaths();
    ASSERT_EQ(paths.size(), 2u);
    // Folder text, "//" and file name are joined: "X/" becomes "X///ebus_mono8.pvcfg", and an
    // empty folder becomes "//ebus_mono14.pvcfg", which cannot be opened.
    EXPECT_EQ(paths[0], sdk.folder().string() + "///ebus_mono8.pvcfg");
    EXPECT_EQ(paths[1], "//ebus_mono14.pvcfg");
}

TEST_F(Stream, AMissingConfigurationFailsBeforeAnyReconnect) {
    open();
    ebusscript::disconnect("cam");
    ebusscript::clearCalls("cam");
    // This folder does not exist, so the configuration file cannot be opened.
    stream->setPathToExecutableFolder(sdk.folder().string() + "/nowhere");
    expectError(stream->startStream(core::ImageData::PRE_IGC), "Stream configuration error!", "CANNOT_OPEN_FILE",
                nullptr);
    // The configuration is read before the reconnect, so a missing file stops the start before any
    // Connect.
    EXPECT_FALSE(contains(ebusscript::calls("cam"), "Connect"));
    // A file the scripted layer cannot parse gives INVALID_DATA instead.
    sdk.writeFile("ebus_mono8.pvcfg", "not a configuration\n");
    stream->setPathToExecutableFolder(sdk.folder().string());
    expectError(stream->startStream(core::ImageData::POST_IGC), "Stream configuration error!", "INVALID_DATA",
                nullptr);
}

TEST_F(Stream, BufferFailuresKeepTheStreamRunningAndGiveTheBufferBack) {
    // pending and failed blocks, then a retrieval that finds nothing within 1000 ms.
    open("buffers=pending,fail,ok,missing");
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    core::ImageData frame;
    frame.data.assign(3, 9);
    expectError(stream->readImageData(frame), "Retrieve buffer error!", "PENDING", nullptr);
    // A failed retrieval still returns its buffer to the SDK.
    EXPECT_EQ(ebusscript::outstandingBuffers(), 0u);
    // The "fail" block reports MISSING_PACKETS.
    expectError(stream->readImageData(frame), "Retrieve buffer error!", "MISSING_PACKETS", nullptr);
    EXPECT_EQ(ebusscript::outstandingBuffers(), 0u);
    // Failed reads leave the caller's frame data untouched.
    EXPECT_EQ(frame.data, Bytes(3, 9));
    ASSERT_TRUE(stream->readImageData(frame).isOk());
    expectError(stream->readImageData(frame), "Retrieve buffer error!", "TIMEOUT", nullptr);
    // Retrieval errors do not stop the stream.
    EXPECT_TRUE(stream->isRunning());
}

TEST_F(Stream, StartFailuresLeaveTheStreamIdle) {
    const struct {
        const char* settings;
        const char* general;
        const char* detail;
    } rows[] = {
        {"streamopen=fail", "Unable to open stream!", "NETWORK_ERROR"},
        {"pipeline=fail", "Unable to start stream!", "pipeline error: GENERIC_ERROR"},
        {"streamenable=fail", "Unable to start stream!", "stream enable error: GENERIC_ERROR"},
        {"acqstart=missing", "Unable to start stream!", "AcquisitionStart error"},
        {"acqstart=notcommand", "Unable to start stream!", "AcquisitionStart error"},
        {"acqstart=fail", "Unable to start stream!", "start acquisition error: GENERIC_ERROR scripted command failure"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        // Each row writes a new script and makes a new link and stream, so earlier failures do not
        // carry over.
        open(row.settings);
        expectError(stream->startStream(core::ImageData::PRE_IGC), row.general, row.detail, nullptr);
        EXPECT_FALSE(stream->isRunning());
    }
    open();
    // A configuration whose restore fails gives the SDK's code and description as the detail.
    sdk.writeFile("ebus_mono14.pvcfg", "pvcfg\ndevice Mono14 fail\n");
    expectError(stream->startStream(core::ImageData::PRE_IGC), "Stream configuration error!",
                "GENERIC_ERROR - scripted restore failure", nullptr);
}

TEST_F(Stream, AStopOnADisconnectedDeviceLeavesItRunning) {
    open();
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    ebusscript::disconnect("cam");
    // Stopping a disconnected device reports success but leaves the stream marked as running.
    EXPECT_TRUE(stream->stopStream().isOk());
    EXPECT_TRUE(stream->isRunning());
}

TEST_F(Stream, ReconnectionTakesOnlyTheSameCameraAtTheSavedAddress) {
    open();
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    ASSERT_TRUE(stream->stopStream().isOk());
    ebusscript::disconnect("cam");

    // Another camera took the address: the same IP with another MAC is refused.
    sdk.write("device id=intruder mac=cc:dd ip=10.0.0.5\n");
    // The device at the saved IP has another MAC, so the reconnect refuses it without contacting
    // it.
    expectError(stream->startStream(core::ImageData::PRE_IGC), "Stream reconnect failed!",
                "Device with IP 10.0.0.5 not found", nullptr);
    EXPECT_TRUE(ebusscript::calls("intruder").empty());
    // The old device reference is gone: later starts cannot reconnect at all.
    expectError(stream->startStream(core::ImageData::PRE_IGC), "Stream reconnect failed!", "Device is not PvDeviceGEV",
                nullptr);
    // Stopping an idle stream reports success.
    EXPECT_TRUE(stream->stopStream().isOk());

    // A fresh stream from the link starts from the link's device again, and finds the camera.
    stream.reset();
    // Once the test drops its pointer, the link reports no stream, so the link does not keep the
    // stream alive.
    expectError(link->getStream(), "No stream is present!", "", nullptr);
    // The intruder is listed first at the same IP, so the fresh stream must skip it by identity.
    sdk.write("device id=intruder mac=cc:dd ip=10.0.0.5\n" + camera("cam"));
    auto fresh = link->getOrCreateStream();
    ASSERT_TRUE(fresh.isOk());
    stream = fresh.getValue();
    stream->setPathToExecutableFolder(sdk.folder().string());
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    EXPECT_TRUE(contains(ebusscript::calls("cam"), "Connect"));
    EXPECT_TRUE(ebusscript::calls("intruder").empty());
    core::ImageData frame;
    EXPECT_TRUE(stream->readImageData(frame).isOk());
}

TEST_F(Stream, WithoutAMacTheConnectionIdIdentifiesTheCamera) {
    open("", std::nullopt);
    ebusscript::disconnect("cam");
    // With no MAC saved, the connection id identifies the camera, so a different id at the same IP
    // and MAC is refused.
    sdk.write("device id=intruder mac=aa:bb ip=10.0.0.5\n");
    expectError(stream->startStream(core::ImageData::PRE_IGC), "Stream reconnect failed!",
                "Device with IP 10.0.0.5 not found", nullptr);
}

TEST_F(Stream, StreamsAreMadeOnlyForGigeDevicesOfAValidSize) {
    // A null device with a valid size fails the device check.
    expectError(cc::DataLinkEbus::EbusStream::createStream(nullptr, {640, 480}, 60), "Invalid device!",
                "device is not PvDeviceGEV", nullptr);
    // A zero size is reported before the null device, so the size is checked first.
    expectError(cc::DataLinkEbus::EbusStream::createStream(nullptr, {0, 480}, 60), "Invalid stream size!", "0x480",
                nullptr);
    // Type 2 is a USB device, so the link opens but no stream can be made for it.
    sdk.write("device id=usb type=2\n");
    cc::EbusDevice record;
    record.connectionID = "usb";
    auto created = cc::DataLinkEbus::createConnection(record, core::Baudrate::B_921600, PvDeviceSerial2, {640, 480}, 60);
    ASSERT_TRUE(created.isOk());
    expectError(created.getValue()->getOrCreateStream(), "Invalid device!", "device is not PvDeviceGEV", nullptr);
}
