// The serial-bridge link over the scripted SDK layer, with a bare pty as the bridge's far end.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/Logging.h"
#include "plugins/norvane/DataLinkEbus.h"
#include "plugins/norvane/EbusStream.h"
#include "tests/connection/LogCapture.h"
#include "tests/connection/TestHelpers.h"
#include "tests/norvane/ScriptedSdk.h"

namespace cc = core::connection;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testutil::expectError;

namespace {

// rfind from position 0 can only match at the start, so this tests for a prefix without scanning
// further.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class DataLink : public ::testing::Test {
protected:
    // One camera "cam" on the test's pty; `settings` adds device keys.
    std::shared_ptr<cc::DataLinkEbus> connect(const std::string& settings = "",
                                              core::Baudrate::Item baudrate = core::Baudrate::B_921600) {
        // The extra settings are appended to the one device line, which lets each test script its
        // own faults. The pty path becomes the serial= key, so serial traffic reaches this test's
        // line.
        sdk.write("device id=cam mac=aa:bb ip=10.0.0.5 serial=" + line.slavePath() + " " + settings + "\n");
        EXPECT_EQ(ebusscript::scriptError(), "");
        auto created = cc::DataLinkEbus::createConnection(device(), baudrate, PvDeviceSerial2, {640, 480}, 60);
        EXPECT_TRUE(created.isOk()) << created.getGeneralErrorMessage() << " " << created.getDetailErrorMessage();
        // On failure this returns nullptr after recording the EXPECT failures, so callers must
        // ASSERT_TRUE the link before using it.
        return created.isOk() ? created.getValue() : nullptr;
    }

    static cc::EbusDevice device() {
        cc::EbusDevice record;
        record.connectionID = "cam";
        return record;
    }

    norvanetest::ScriptedSdk sdk;
    norvanetest::BridgeLine line;
};

} // namespace

TEST_F(DataLink, ReadTimeOutsTellNothingFromPartOfTheBytes) {
    auto link = connect();
    ASSERT_TRUE(link);
    Bytes buffer(10);

    // Run out already: no serial read at all.
    auto result = link->read(buffer, -1ms);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error");
    EXPECT_TRUE(startsWith(result.getDetailErrorMessage(), "read terminated timedout: 0B ")) << result.getDetailErrorMessage();
    EXPECT_EQ(result.getSpecificInfo(), &cc::INFO_NO_RESPONSE);
    EXPECT_EQ(ebusscript::serialCounters("cam").reads, 0u);

    line.send({1, 2, 3});
    // Three of ten bytes arrive, so the detail reports 3B. Because some bytes did come, the info
    // is INFO_TRANSMISSION_FAILED rather than INFO_NO_RESPONSE.
    result = link->read(buffer, 100ms);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error");
    EXPECT_TRUE(startsWith(result.getDetailErrorMessage(), "read terminated timedout: 3B ")) << result.getDetailErrorMessage();
    EXPECT_EQ(result.getSpecificInfo(), &cc::INFO_TRANSMISSION_FAILED);
}

TEST_F(DataLink, BytesArrivingInPiecesAreCollected) {
    // With chunk=2 the 7 bytes take at least 4 serial reads (2 + 2 + 2 + 1). The link has to keep
    // reading until the buffer is full.
    auto link = connect("chunk=2");
    ASSERT_TRUE(link);
    const Bytes sent{1, 2, 3, 4, 5, 6, 7};
    line.send(sent);
    Bytes buffer(sent.size());
    ASSERT_TRUE(link->read(buffer, 1s).isOk());
    EXPECT_EQ(buffer, sent);
    EXPECT_GE(ebusscript::serialCounters("cam").reads, 4u);
}

TEST_F(DataLink, AnSdkReadFailureAfterPartOfTheBytesEndsTheReadAtOnce) {
    // The scripted failure ends the read at once. Exactly 2 serial reads happen although the 1s
    // allowed has not run out, and the failure is logged at WARNING with the SDK's result.
    auto link = connect("chunk=3 readfail=2");
    ASSERT_TRUE(link);
    line.send({1, 2, 3, 4, 5, 6});
    testutil::LogCapture log(logging::WARNING);
    Bytes buffer(6);
    expectError(link->read(buffer, 1s), "Read error", "eBUS error code: GENERIC_ERROR (scripted serial read failure)",
                &cc::INFO_TRANSMISSION_FAILED);
    EXPECT_EQ(ebusscript::serialCounters("cam").reads, 2u);
    EXPECT_NE(log.text().find("Read error (eBUS error code: GENERIC_ERROR (scripted serial read failure)) bytes read:0 "),
              std::string::npos)
        << log.text();
}

TEST_F(DataLink, AByteCountAboveTheMissingBytesIsAnErrorAndNeverMovesPastTheBuffer) {
    // overcount=5 has the SDK report more bytes than it delivered: 4 + 5 = 9B against 4 missing.
    auto link = connect("overcount=5");
    ASSERT_TRUE(link);
    line.send({1, 2, 3, 4});
    // The span handed to read covers only the first 4 of 8 bytes. The last 4, preset to 0xEE, show
    // whether anything was written past its end.
    Bytes buffer(8, 0xEE);
    expectError(link->read(std::span<uint8_t>(buffer.data(), 4), 1s), "Read error",
                "eBUS read count 9B above the 4B missing", &cc::INFO_TRANSMISSION_FAILED);
    EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.end()), Bytes(4, 0xEE));
}

TEST_F(DataLink, WritesGoOutWholeOrFail) {
    auto link = connect();
    ASSERT_TRUE(link);
    const Bytes frame{0xA1, 0x02, 0x03};
    ASSERT_TRUE(link->write(frame, 1s).isOk());
    // The pause gives the written bytes time to reach the pty's far end before line.received()
    // collects them.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(line.received(), frame);
}

TEST_F(DataLink, AShortWriteIsATransmissionFailure) {
    auto link = connect("shortwrite=3");
    ASSERT_TRUE(link);
    testutil::LogCapture log(logging::WARNING);
    // With shortwrite=3 the SDK takes 3 of the 10 bytes. The link reports a failure rather than
    // sending the rest, and the log records the 3 bytes written.
    expectError(link->write(Bytes(10, 0x55), 1s), "Write error", "short write: 3B of 10B",
                &cc::INFO_TRANSMISSION_FAILED);
    EXPECT_NE(log.text().find("Write error (short write: 3B of 10B) bytes written:3 "), std::string::npos) << log.text();
}

TEST_F(DataLink, AnSdkWriteFailureNamesTheSdkResult) {
    auto link = connect("writefail=1");
    ASSERT_TRUE(link);
    expectError(link->write(Bytes(4, 1), 1s), "Write error",
                "eBUS error code: GENERIC_ERROR (scripted serial write failure)", &cc::INFO_TRANSMISSION_FAILED);
}

TEST_F(DataLink, AfterACloseNothingReachesTheSdkAndASecondCloseDoesNothingMore) {
    auto link = connect();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getMaxDataSize(), 262u);
    link->closeConnection();
    EXPECT_FALSE(link->isOpened());
    const auto afterFirst = ebusscript::calls("cam");
    EXPECT_TRUE(contains(afterFirst, "SerialClose"));
    EXPECT_TRUE(contains(afterFirst, "UnregisterEventSink"));
    EXPECT_TRUE(contains(afterFirst, "Disconnect"));
    // A second close must add no SDK call, so the call list stays as it was after the first close.
    link->closeConnection();
    EXPECT_EQ(ebusscript::calls("cam"), afterFirst);

    Bytes buffer(4);
    // After close every operation is refused up front with INFO_NO_CONNECTION, and no serial read
    // reaches the SDK.
    expectError(link->read(buffer, 100ms), "Unable to read - no connection", "eBUS !opened", &cc::INFO_NO_CONNECTION);
    expectError(link->write(buffer, 100ms), "Unable to write - no connection", "eBUS !opened",
                &cc::INFO_NO_CONNECTION);
    expectError(link->getBaudrate(), "Unable to Connection settings - no connection", "eBUS !opened",
                &cc::INFO_NO_CONNECTION);
    expectError(link->setBaudrate(core::Baudrate::B_115200), "Unable to Connection settings - no connection",
                "eBUS !opened", &cc::INFO_NO_CONNECTION);
    EXPECT_EQ(ebusscript::serialCounters("cam").reads, 0u);
}

// A forked child that closes what it inherited, as a daemon does, and opens a file under
// the number of the bridge's port: its copies of the link and of the stream call nothing
// of the SDK, however it uses, closes or destroys them, so its file stays whole, and its
// use finds the connection lost. The parent's link and stream go on.
TEST_F(DataLink, AForkedChildsCopiesCallNothingOfTheSdk) {
    // These are the descriptors open before connecting. The difference taken after the stream
    // starts is what the link and stream hold, and it must be exactly one, the bridge's port.
    const std::set<int> before = testutil::openDescriptors();
    auto link = connect();
    ASSERT_TRUE(link);
    sdk.writeFile("ebus_mono14.pvcfg", "pvcfg\ndevice Mono14\n");
    std::shared_ptr<core::IStream> stream = link->getOrCreateStream().getValue();
    stream->setPathToExecutableFolder(sdk.folder().string());
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    std::vector<int> held;
    std::ranges::set_difference(testutil::openDescriptors(), before, std::back_inserter(held));
    ASSERT_EQ(held.size(), 1u) << "the bridge's port";
    const std::string folder = sdk.folder().string();

    using Copies = std::pair<std::shared_ptr<cc::DataLinkEbus>, std::shared_ptr<core::IStream>>;
    const struct {
        const char* name;
        // True when every use was refused as it should be.
        bool (*drop)(Copies&);
    } ways[] = {
        {"used, then closed",
         [](Copies& copies) {
             auto& [link, stream] = copies;
             Bytes buffer(4);
             const auto read = link->read(buffer, 100ms);
             const auto written = link->write(buffer, 100ms);
             link->dropPendingData();
             core::ImageData frame;
             // A use counts as refused only if the link reads as closed and lost, and read and
             // write give the no-connection messages. The stream must also not be running, fail to
             // read a frame, and refuse to start with the parent-process detail.
             const bool refused = !link->isOpened() && link->isConnectionLost() &&
                                  read.getGeneralErrorMessage() == "Unable to read - no connection" &&
                                  written.getGeneralErrorMessage() == "Unable to write - no connection" &&
                                  !stream->isRunning() && !stream->readImageData(frame).isOk() &&
                                  stream->startStream(core::ImageData::PRE_IGC).getDetailErrorMessage() ==
                                      "the device is the parent process's";
             // Stop and close come after the checks and must reach no SDK call either, since the
             // child inspects the call list afterwards.
             stream->stopStream();
             link->closeConnection();
             return refused;
         }},
        {"destroyed, the link first",
         [](Copies& copies) {
             // The two destruction orders check that neither the link's nor the stream's
             // destructor calls the SDK in the child, whichever goes first.
             copies.first.reset();
             copies.second.reset();
             return true;
         }},
        {"destroyed, the stream first",
         [](Copies& copies) {
             copies.second.reset();
             copies.first.reset();
             return true;
         }},
    };
    // These are the child's exit codes; outcomes holds the message for each, indexed by the code.
    enum Outcome { Passed, NotReopened, NotRefused, Called, Closed };
    const char* outcomes[] = {"", "a file did not open under its number", "a use was not refused",
                              "the child called the SDK", "a file of the child's was closed"};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The list is cleared before the fork, so the child's copy of the call list starts empty
        // and any entry in it was made by the child.
        ebusscript::clearCalls("cam");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit ends the child without atexit handlers or static destructors, so only the code
            // here touches the copies.
            if (!testutil::closeAllAndOpenOwnFiles(held, folder)) {
                ::_exit(NotReopened);
            }
            Copies copies{link, stream};
            // Resetting the test's own pointers leaves the pair as the child's references to the
            // link and stream, so the drop function's resets destroy them.
            link.reset();
            stream.reset();
            if (!way.drop(copies)) {
                ::_exit(NotRefused);
            }
            if (!ebusscript::calls("cam").empty()) {
                ::_exit(Called);
            }
            ::_exit(testutil::ownFilesKept(held, folder) ? Passed : Closed);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int outcome = WEXITSTATUS(status);
        // An exit code past Closed comes from no _exit here, so it is reported as a general
        // failure.
        EXPECT_EQ(outcome, Passed) << (outcome <= Closed ? outcomes[outcome] : "the child failed");
        // The parent reads back the file the child opened under the port's number, and checks its
        // text after every way.
        EXPECT_EQ(testutil::ownFileText(folder, held[0]), "inherited dropped");
    }
    EXPECT_TRUE(stream->isRunning());
    const Bytes frame{0xA1, 0x02, 0x03};
    ASSERT_TRUE(link->write(frame, 1s).isOk());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(line.received(), frame);
}

// A name must start with "Baud" followed by a number. 921600 maps to B_921600, and every other
// number, including 9600, negative and overflowing ones, maps to B_115200. A space, leading zeros
// or a trailing letter still parse, while no digits or text before "Baud" give nullopt.
TEST(DataLinkBaudNames, EntryNamesAndItems) {
    const struct {
        const char* name;
        std::optional<core::Baudrate::Item> item;
    } rows[] = {
        {"Baud921600", core::Baudrate::B_921600}, {"Baud115200", core::Baudrate::B_115200},
        {"Baud9600", core::Baudrate::B_115200},   {"Baud 921600", core::Baudrate::B_921600},
        {"Baud0921600x", core::Baudrate::B_921600}, {"Baud-921600", core::Baudrate::B_115200},
        {"Baud99999999999999", core::Baudrate::B_115200}, {"Fast", std::nullopt},
        {"Baud", std::nullopt},                   {"BaudHigh", std::nullopt},
        {"x Baud921600", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cc::DataLinkEbus::ebusNameToBaudrate(row.name), row.item);
    }
    // Only 115200 and 921600 have entry names; any other rate gives the empty string.
    EXPECT_EQ(cc::DataLinkEbus::baudrateToEbusName(core::Baudrate::B_115200), "Baud115200");
    EXPECT_EQ(cc::DataLinkEbus::baudrateToEbusName(core::Baudrate::B_921600), "Baud921600");
    EXPECT_EQ(cc::DataLinkEbus::baudrateToEbusName(core::Baudrate::B_9600), "");
    EXPECT_EQ(cc::DataLinkEbus::baudrateToEbusName(core::Baudrate::B_3000000), "");
}

TEST_F(DataLink, BaudRateGoesThroughBulkBaudRateAndSetsTheLineSpeed) {
    auto link = connect();
    ASSERT_TRUE(link);
    EXPECT_EQ(ebusscript::enumValue("cam", "BulkBaudRate"), "Baud921600");
    EXPECT_EQ(link->getBaudrate().getValue(), core::Baudrate::B_921600);
    ASSERT_TRUE(link->write(Bytes{1}, 1s).isOk());
    EXPECT_EQ(line.speed(), B921600);

    // Setting the rate through the link changes the BulkBaudRate entry and the pty's line speed
    // alike.
    ASSERT_TRUE(link->setBaudrate(core::Baudrate::B_115200).isOk());
    ASSERT_TRUE(link->write(Bytes{1}, 1s).isOk());
    EXPECT_EQ(line.speed(), B115200);

    ebusscript::setEnumValue("cam", "BulkBaudRate", "Baud9600");
    EXPECT_EQ(link->getBaudrate().getValue(), core::Baudrate::B_115200);

    // An entry without "Baud" and digits is a failed result, never an exception.
    ebusscript::setEnumValue("cam", "BulkBaudRate", "Fast");
    expectError(link->getBaudrate(), "Connection settings error", "BulkBaudRate entry \"Fast\" names no baud rate",
                &cc::INFO_INVALID_DATA);

    // No entry for 3000000: the empty name goes to the SDK, which refuses it.
    expectError(link->setBaudrate(core::Baudrate::B_3000000), "Connection settings error",
                "eBUS error code: INVALID_PARAMETER (no such enumeration entry)", &cc::INFO_TRANSMISSION_FAILED);
    // The SDK was handed the empty name, so the recorded call ends in a space with nothing after
    // it.
    EXPECT_EQ(ebusscript::calls("cam").back(), "SetEnumValue BulkBaudRate ");
}

TEST_F(DataLink, BaudRateFeatureFailures) {
    // Two scripted devices: "cam" has no BulkBaudRate feature and "cam2" fails its feature write.
    // Both abort createConnection with a connection-settings error.
    sdk.write("device id=cam bulkbaudrate=missing\ndevice id=cam2 bulkbaudrate=fail\n");
    expectError(cc::DataLinkEbus::createConnection(device(), core::Baudrate::B_921600, PvDeviceSerial2, {640, 480}, 60),
                "Connection settings error", "eBUS error code: NOT_FOUND (no such feature)",
                &cc::INFO_TRANSMISSION_FAILED);
    cc::EbusDevice second;
    second.connectionID = "cam2";
    expectError(cc::DataLinkEbus::createConnection(second, core::Baudrate::B_921600, PvDeviceSerial2, {640, 480}, 60),
                "Connection settings error", "eBUS error code: GENERIC_ERROR (scripted feature write failure)",
                &cc::INFO_TRANSMISSION_FAILED);
    // The failed links were released: their devices are gone.
    EXPECT_EQ(ebusscript::liveDeviceCount(), 0u);
}

TEST_F(DataLink, ConnectOutcomes) {
    const struct {
        const char* settings;
        const char* detail;
        const core::ResultSpecificInfo* info;
    } rows[] = {
        {"connect=fail", "eBUS error code: NETWORK_ERROR (scripted connect failure)", &cc::INFO_TRANSMISSION_FAILED},
        {"connect=faildevice", "eBUS error code: NETWORK_ERROR (scripted connect failure)", &cc::INFO_TRANSMISSION_FAILED},
        {"connect=throw", "Exception: scripted connect exception", nullptr},
        {"connect=throwother", "Unknown exception", nullptr},
        // No device with a result that is no failure.
        {"connect=null", "eBUS returned no device", &cc::INFO_TRANSMISSION_FAILED},
        {"sink=fail", "eBUS error code: GENERIC_ERROR (scripted event sink failure)", &cc::INFO_TRANSMISSION_FAILED},
        {"serialopen=fail", "eBUS error code: GENERIC_ERROR (scripted serial open failure)", &cc::INFO_TRANSMISSION_FAILED},
        {"port=4", "eBUS error code: NOT_FOUND (the bridge has no such serial port)", &cc::INFO_TRANSMISSION_FAILED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        sdk.write(std::string("device id=cam ") + row.settings + "\n");
        ASSERT_EQ(ebusscript::scriptError(), "");
        // Every scripted fault ends as a connection error. A thrown exception gives no specific
        // info, only its message or "Unknown exception".
        expectError(cc::DataLinkEbus::createConnection(device(), core::Baudrate::B_921600, PvDeviceSerial2, {640, 480}, 60),
                    "Connection error", row.detail, row.info);
        // A failed attempt leaves no device and no registered event sink behind.
        EXPECT_EQ(ebusscript::liveDeviceCount(), 0u);
        EXPECT_EQ(ebusscript::registeredSinkCount(), 0u);
    }
    cc::EbusDevice unknown;
    unknown.connectionID = "nobody";
    expectError(cc::DataLinkEbus::createConnection(unknown, core::Baudrate::B_921600, PvDeviceSerial2, {640, 480}, 60),
                "Connection error", "eBUS error code: NOT_FOUND (no device with this connection id)",
                &cc::INFO_TRANSMISSION_FAILED);
}

TEST_F(DataLink, ADisconnectNoticeFromAnotherThreadLeavesTheLinkLostForGood) {
    auto link = connect();
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isConnectionLost());
    // After the disconnect notice the link is lost and closed at once. Neither a reconnect nor a
    // close clears the lost state.
    ebusscript::disconnect("cam");
    EXPECT_TRUE(link->isConnectionLost());
    EXPECT_FALSE(link->isOpened());
    Bytes buffer(4);
    expectError(link->read(buffer, 100ms), "Unable to read - no connection", "eBUS !opened", &cc::INFO_NO_CONNECTION);
    ebusscript::reconnect("cam");
    EXPECT_TRUE(link->isConnectionLost());
    link->closeConnection();
    EXPECT_TRUE(link->isConnectionLost());
}

// The stream alone keeps the device alive once the link is closed and destroyed. The link's event
// sink must have been unregistered even though the device was already lost.
TEST_F(DataLink, ALinkClosedAfterItsDeviceWasLostLeavesNoSinkWithTheDeviceAStreamKeeps) {
    auto link = connect();
    ASSERT_TRUE(link);
    auto stream = link->getOrCreateStream();
    ASSERT_TRUE(stream.isOk()) << stream.getGeneralErrorMessage();
    ebusscript::disconnect("cam");
    link->closeConnection();
    link.reset();
    // The stream still holds the device, and nothing of the link is registered with it.
    EXPECT_EQ(ebusscript::liveDeviceCount(), 1u);
    EXPECT_EQ(ebusscript::registeredSinkCount(), 0u);
    // A later notice reaches no freed sink (AddressSanitizer watches this in its build).
    ebusscript::disconnect("cam");
    stream.getValue().reset();
    EXPECT_EQ(ebusscript::liveDeviceCount(), 0u);
}

TEST_F(DataLink, DestroyingALinkStopsItsRunningStream) {
    auto link = connect();
    ASSERT_TRUE(link);
    sdk.writeFile("ebus_mono14.pvcfg", "pvcfg\ndevice Mono14\n");
    auto created = link->getOrCreateStream();
    ASSERT_TRUE(created.isOk());
    auto stream = created.getValue();
    // The stream is pointed at the folder holding the pvcfg file written just before it starts.
    stream->setPathToExecutableFolder(sdk.folder().string());
    ASSERT_TRUE(stream->startStream(core::ImageData::PRE_IGC).isOk());
    // The list is cleared after the start, so the calls below come only from the link's
    // destruction.
    ebusscript::clearCalls("cam");
    link.reset();
    // Destroying the link stops the stream it created, runs AcquisitionStop and PipelineStop, and
    // disconnects the device.
    EXPECT_FALSE(stream->isRunning());
    const auto calls = ebusscript::calls("cam");
    EXPECT_TRUE(contains(calls, "Execute AcquisitionStop"));
    EXPECT_TRUE(contains(calls, "PipelineStop"));
    EXPECT_TRUE(contains(calls, "Disconnect"));
}
