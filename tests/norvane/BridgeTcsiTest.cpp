// The host's TCSI engine over the plug-in's serial bridge, with the simulated camera core
// at the bridge's far end.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/connection/ProtocolInterfaceTCSI.h"
#include "plugins/norvane/Norvane.h"
#include "tests/norvane/ScriptedSdk.h"
#include "tests/sim/SimulatedCamera.h"

namespace cc = core::connection;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

class Bridge : public ::testing::Test {
protected:
    // The fixture defaults to the ZNT personality. FlatBridge passes the flat one instead and
    // keeps everything else.
    explicit Bridge(sim::Personality personality = sim::zntTestPersonality()) : camera(std::move(personality)) {}

    void SetUp() override {
        ASSERT_TRUE(camera.start()) << camera.lastError();
        // The camera must be started first, because its pty path becomes the serial= key of the
        // scripted device "cam". createConnection finds that device by connectionID.
        sdk.write("device id=cam mac=aa:bb ip=10.0.0.5 serial=" + camera.devicePath() + "\n");
        cc::EbusDevice record;
        record.connectionID = "cam";
        auto created = plugin->createConnection(record, core::Baudrate::B_921600, cc::EBUS_SERIAL_PORT_3, {640, 480}, 60);
        ASSERT_TRUE(created.isOk()) << created.getDetailErrorMessage();
        link = created.getValue();
        engine.setDataLinkInterface(link);
    }

    norvanetest::ScriptedSdk sdk;
    sim::SimulatedCamera camera;
    std::shared_ptr<cc::INorvane> plugin = cc::Norvane::create(logging::channelFilters);
    std::shared_ptr<core::IDataLinkWithBaudrateAndStreamSource> link;
    std::shared_ptr<cc::Status> status = std::make_shared<cc::Status>();
    cc::ProtocolInterfaceTCSI engine{status};
};

class FlatBridge : public Bridge {
protected:
    FlatBridge() : Bridge(sim::flatTestPersonality()) {}
};

} // namespace

TEST_F(Bridge, TheEngineIdentifiesTheCameraOverTheBridge) {
    Bytes id(4);
    ASSERT_TRUE(engine.readData(id, 0, 500ms).isOk());
    // The four bytes at address 0 identify the camera; the ZNT personality answers "ZNTT".
    EXPECT_EQ(id, (Bytes{'Z', 'N', 'T', 'T'}));
    Bytes status(4);
    ASSERT_TRUE(engine.readData(status, 0x0C, 500ms).isOk());
    EXPECT_EQ(status, (Bytes{1, 0, 0, 0}));
}

TEST_F(Bridge, TheBridgeSpeedIsThePtyLineSpeed) {
    const int fd = ::open(camera.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    // The pty reports the 921600 baud that SetUp passed to createConnection.
    EXPECT_EQ(::cfgetospeed(&tio), B921600);
    ::close(fd);
}

TEST_F(FlatBridge, PacketsCarryAtMost254PayloadBytes) {
    // The engine's limit is 8 below the link's, 262 - 8 = 254. A payload of exactly 254 bytes must
    // still travel as a single frame and be stored whole at 0x1000.
    EXPECT_EQ(link->getMaxDataSize(), 262u);
    EXPECT_EQ(engine.getMaxDataSize(), 254u);
    Bytes data(254);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_TRUE(engine.writeData(data, 0x1000, 1s).isOk());
    const auto frames = camera.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, data);
    EXPECT_EQ(camera.peek(0x1000, 254), data);
    Bytes back(254);
    ASSERT_TRUE(engine.readData(back, 0x1000, 1s).isOk());
    EXPECT_EQ(back, data);
}
