/*
 * Supplies a gtest fixture that runs one simulated ZNT640 core on a pty, together with a ZNT640
 * property set driven by a virtual wait clock, plus fakes for the GigE and Hlx plug-ins. Both
 * fakes hand out a PluginLink that forwards every byte to a UART link on the simulator's device
 * path. The set therefore sees a plug-in connection while the traffic still reaches the simulator.
 * startCore must run before any connect, since it creates the camera and points both fakes at its
 * path. The frame helpers read back what the host sent, as the simulator recorded it.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/WaitClock.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/IHlxPlugin.h"
#include "core/connection/INorvane.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

// Stand-ins for what a ZNT640 test cannot have: a video stream, and the GigE and
// Hlx plug-ins. The plug-in links carry TCSI over the simulator's pty.
namespace testutil {

// A stream whose stop is counted and can be made to fail.
class StubStream : public core::IStream {
public:
    core::VoidResult startStream(core::ImageData::Type) override { return core::VoidResult::createOk(); }
    // Counts every stop and returns whatever stopResult holds, so a test can make stopping fail by
    // assigning stopResult.
    core::VoidResult stopStream() override {
        ++stopCalls;
        return stopResult;
    }
    // Reports running in every state, even after a stop.
    bool isRunning() const override { return true; }
    core::VoidResult readImageData(core::ImageData&) override { return core::VoidResult::createOk(); }
    core::Size getInputStreamSize() const override { return {640, 480}; }

    int stopCalls = 0;
    core::VoidResult stopResult = core::VoidResult::createOk();
};

// A plug-in's link: another class than the UART link, so the model treats it as
// GigE or Hlx, while the bytes go over a UART link to the simulator.
class PluginLink : public core::IDataLinkWithBaudrateAndStreamSource {
public:
    // Both pointers are kept for the link's whole life. Every link method forwards to the UART,
    // and only the stream calls are answered here.
    PluginLink(std::shared_ptr<core::connection::DataLinkUart> uart, std::shared_ptr<StubStream> stream)
        : m_uart(std::move(uart)), m_stream(std::move(stream)) {}

    bool isOpened() const override { return m_uart->isOpened(); }
    void closeConnection() override { m_uart->closeConnection(); }
    size_t getMaxDataSize() const override { return m_uart->getMaxDataSize(); }
    core::VoidResult read(std::span<uint8_t> data, const std::chrono::nanoseconds& timeout) override {
        return m_uart->read(data, timeout);
    }
    core::VoidResult write(std::span<const uint8_t> data, const std::chrono::nanoseconds& timeout) override {
        return m_uart->write(data, timeout);
    }
    void dropPendingData() override { m_uart->dropPendingData(); }
    bool isConnectionLost() const override { return m_uart->isConnectionLost(); }
    core::ValueResult<core::Baudrate::Item> getBaudrate() const override { return m_uart->getBaudrate(); }
    core::VoidResult setBaudrate(core::Baudrate::Item baudrate) override { return m_uart->setBaudrate(baudrate); }
    // Each call is counted in createCalls and hands back the shared stub stream, the same object
    // every time.
    core::ValueResult<std::shared_ptr<core::IStream>> getOrCreateStream() override {
        ++createCalls;
        return std::shared_ptr<core::IStream>(m_stream);
    }
    // With no stream given, the caller gets this error; otherwise it gets the same stub that
    // getOrCreateStream returns.
    core::ValueResult<std::shared_ptr<core::IStream>> getStream() override {
        if (!m_stream) {
            return core::ValueResult<std::shared_ptr<core::IStream>>::createError("No stream is present!", "");
        }
        return std::shared_ptr<core::IStream>(m_stream);
    }

    int createCalls = 0;

private:
    std::shared_ptr<core::connection::DataLinkUart> m_uart;
    std::shared_ptr<StubStream> m_stream;
};

using LinkResult = core::ValueResult<std::shared_ptr<core::IDataLinkWithBaudrateAndStreamSource>>;

// Opens a PluginLink on the pty at `path`, or gives the plug-in's error.
inline LinkResult openPluginLink(const std::string& path, const std::shared_ptr<StubStream>& stream) {
    // An empty path plays the part of a plug-in that finds no device.
    if (path.empty()) {
        return LinkResult::createError("Connection error", "device not found");
    }
    core::connection::SerialPortInfo port;
    port.systemLocation = path;
    // The link always opens at 921600 baud, whatever rate the plug-in was asked for. A failure to
    // open is passed on as the plug-in's error.
    auto uart = core::connection::DataLinkUart::createConnection(port, core::Baudrate::B_921600, {640, 480}, 60);
    if (!uart.isOk()) {
        return LinkResult::createFromError(uart);
    }
    return std::shared_ptr<core::IDataLinkWithBaudrateAndStreamSource>(
        std::make_shared<PluginLink>(uart.getValue(), stream));
}

// One recorded call to FakeNorvane::createConnection, with every argument as passed.
struct NorvaneCall {
    core::connection::EbusDevice device;
    core::Baudrate::Item baudrate;
    core::connection::EbusSerialPort port;
    core::Size size;
    uint32_t frameRate;
};

// The GigE plug-in: each connection goes to `path` (empty: the plug-in fails).
class FakeNorvane : public core::connection::INorvane {
public:
    // Discovery always finds nothing and setting an address always succeeds; only createConnection
    // does real work.
    std::vector<core::connection::EbusDevice> findDevices() override { return {}; }
    core::VoidResult setIpAddress(const core::connection::EbusDevice&,
                                  const core::connection::NetworkSettings&) override {
        return core::VoidResult::createOk();
    }
    LinkResult createConnection(const core::connection::EbusDevice& device, core::Baudrate::Item baudrate,
                                core::connection::EbusSerialPort port, core::Size size, uint32_t frameRate) override {
        // The call is recorded before the open is tried, so calls also counts connections that
        // failed.
        calls.push_back({device, baudrate, port, size, frameRate});
        return openPluginLink(path, stream);
    }

    std::string path;
    std::shared_ptr<StubStream> stream;
    std::vector<NorvaneCall> calls;
};

class FakeHlxPlugin : public core::connection::IHlxPlugin {
public:
    LinkResult createConnection(const core::connection::HlxDevice&, core::Size, uint32_t) override {
        // Counted before the open, so failed connections are counted too; the device, size and
        // rate are ignored.
        ++calls;
        return openPluginLink(path, stream);
    }

    std::string path;
    std::shared_ptr<StubStream> stream;
    int calls = 0;
};

// Command bytes of the frames the simulator records, used to pick reads and writes out of
// camera->frames().
constexpr uint8_t READ_COMMAND = 0x80;
constexpr uint8_t WRITE_COMMAND = 0x81;

// One simulated ZNT640 core and a property set in virtual time.
class ZntFixture : public ::testing::Test {
protected:
    // Each test starts with a ZNT640 personality and default options; a test that needs other
    // options calls startCore again.
    void SetUp() override { startCore(); }

    using PersonalityMaker = sim::Personality (*)(const sim::ZntCoreOptions&);
    // Replaces any earlier simulator, so a test may restart the core with new options partway
    // through. Both plug-in fakes are repointed because the old device path is gone.
    void startCore(const sim::ZntCoreOptions& options = {}, PersonalityMaker personality = &sim::znt640Personality) {
        camera = std::make_unique<sim::SimulatedCamera>(personality(options));
        ASSERT_TRUE(camera->start()) << camera->lastError();
        norvane.path = camera->devicePath();
        hlx.path = camera->devicePath();
    }

    // The simulator's device path under the port name sim0.
    core::connection::SerialPortInfo port() const { return portOf(*camera, "sim0"); }
    static core::connection::SerialPortInfo portOf(const sim::SimulatedCamera& core, const std::string& name) {
        core::connection::SerialPortInfo info;
        info.systemLocation = core.devicePath();
        info.portName = name;
        return info;
    }

    // Opens a UART connection at 3000000 baud unless another rate is given; the transaction ends
    // when this returns.
    core::VoidResult connect(core::Baudrate::Item rate = core::Baudrate::B_3000000) {
        auto state = set->createConnectionStateTransaction();
        return state.connectUart(port(), rate, core::ProgressTask());
    }

    // A UART link of the set's own kind whose video device the finder names. The
    // connect before it leaves the port for the restarts' reconnects.
    std::shared_ptr<core::connection::DataLinkUart> installUartLink(core::connection::VideoDeviceFinder finder) {
        EXPECT_TRUE(connect().isOk());
        // Opened once the transaction has dropped the connect's link: a port takes one link at a time.
        auto state = set->createConnectionStateTransaction();
        // Opened at the same 3000000 baud as connect's default, and given the finder before the
        // set takes it, so the set's video lookups go through the finder.
        auto link =
            core::connection::DataLinkUart::createConnection(port(), core::Baudrate::B_3000000, {640, 480}, 60);
        EXPECT_TRUE(link.isOk());
        // A failed open has already failed the test through EXPECT; nullptr lets the caller's
        // ASSERT end it.
        if (!link.isOk()) {
            return nullptr;
        }
        link.getValue()->setVideoDeviceFinder(std::move(finder));
        EXPECT_TRUE(state.setDataLinkInterface(link.getValue(), core::ProgressTask()).isOk());
        return link.getValue();
    }

    void act(const std::function<void(sim::ZntCore&, sim::CameraControl&)>& action) {
        // The action runs on the simulator's ZntCore with its control handle; a false return from
        // with fails the test at once.
        ASSERT_TRUE(camera->with<sim::ZntCore>(action));
    }

    // The 32-bit words the host wrote at `address`, in order.
    std::vector<uint32_t> wordsWrittenAt(uint32_t address) const {
        // Only write frames with exactly four payload bytes count. Each payload is copied in host
        // byte order, so bytes {7, 0, 0, 0} read as 7 on a little-endian host.
        std::vector<uint32_t> words;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            if (frame.command == WRITE_COMMAND && frame.address == address && frame.payload.size() == 4) {
                uint32_t word = 0;
                std::memcpy(&word, frame.payload.data(), 4);
                words.push_back(word);
            }
        }
        return words;
    }
    size_t writesAt(uint32_t address) const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            // Unlike wordsWrittenAt, every write at the address counts, whatever its payload size.
            count += frame.command == WRITE_COMMAND && frame.address == address ? 1 : 0;
        }
        return count;
    }

    std::optional<core::DeviceType> deviceType() {
        // Reads through a fresh properties transaction; gives nullopt when the set has no current
        // type.
        auto transaction = set->createPropertiesTransaction();
        return set->getCurrentDeviceType(transaction);
    }

    // Declaration order matters: norvane, hlx and clock are built before set, whose initializer
    // takes their addresses and the clock.
    std::unique_ptr<sim::SimulatedCamera> camera;
    FakeNorvane norvane;
    FakeHlxPlugin hlx;
    std::shared_ptr<core::VirtualWaitClock> clock = std::make_shared<core::VirtualWaitClock>();
    // Made once per fixture in DIRECT mode with the two fakes as its plug-ins. It is given the
    // virtual clock, so the set's waits run in virtual time.
    std::shared_ptr<core::PropertiesZnt640> set = [this] {
        auto made = core::PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, &norvane, &hlx);
        made->setWaitClock(clock);
        return made;
    }();
};

} // namespace testutil
