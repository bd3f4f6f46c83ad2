/*
 * Drives DeviceInterfaceZntTest through ProtocolInterfaceTCSI over a link to a simulated camera,
 * so frames are checked as the camera received them. One camera is built and started for the whole
 * program. Each test's SetUp clears the camera's queued faults and recorded frames, opens a fresh
 * link and hands it to that test's own engine; TearDown closes the link again. The tests cover
 * flash sector bursts and packet sizes, repetition after garbled or busy answers, the
 * too-many-errors cutoff, a read-only refusal and status-word accumulation.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/progress/ProgressController.h"
#include "tests/connection/TestMemorySpaces.h"
#include "tests/connection/SimulatorLink.h"
#include "tests/sim/SimulatedCamera.h"

using core::VoidResult;
using core::connection::DataLinkUart;
using core::connection::getDeviceErrorKind;
using core::connection::IDeviceInterface;
using core::connection::ProtocolInterfaceTCSI;
using core::connection::Status;
using testing_support::DeviceInterfaceZntTest;
using testing_support::MemorySpaceZntTest;

namespace {

constexpr uint32_t FLASH = MemorySpaceZntTest::FLASH_FIRST;
// These command codes match the second byte of the factory frames in the packet tests.
constexpr uint8_t READ = 0x80;
constexpr uint8_t WRITE = 0x81;
constexpr uint8_t BURST_START = 0x82;
constexpr uint8_t BURST_END = 0x83;

// One camera for the whole program; every test gets its own link, engine and interface.
sim::SimulatedCamera& camera() {
    // A function-local static: built on the first call, started once by startOnce, and kept until
    // the program exits.
    static sim::SimulatedCamera instance(sim::zntTestPersonality());
    return testutil::startOnce(instance);
}

class DeviceInterfaceOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared camera keeps faults and frames between tests, so clearing them first stops
        // one test's leftovers from reaching the next.
        camera().clearFaults();
        camera().clearFrames();
        auto link = testutil::openSimulatorLink(camera());
        // A failed ASSERT returns from SetUp before the link is set, which is why TearDown checks
        // for a link before closing it.
        ASSERT_TRUE(link.isOk()) << link.getDetailErrorMessage();
        engine->setDataLinkInterface(link.getValue());
    }

    void TearDown() override {
        if (engine->getDataLinkInterface()) {
            engine->getDataLinkInterface()->closeConnection();
        }
    }

    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        // Commands are listed in the order the camera received them.
        for (const sim::ReceivedFrame& frame : camera().frames()) {
            out.push_back(frame.command);
        }
        return out;
    }

    // Declaration order matters: device is built from engine and status, which are declared and so
    // initialised before it.
    std::shared_ptr<Status> status = std::make_shared<Status>();
    std::shared_ptr<ProtocolInterfaceTCSI> engine = std::make_shared<ProtocolInterfaceTCSI>(status);
    DeviceInterfaceZntTest device{IDeviceInterface::LITTLE, engine, MemorySpaceZntTest{}, status};
};

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // seed + 13·i, wrapped to a byte, so neighbouring bytes differ and a misplaced packet
        // shows in the comparison.
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    }
    return bytes;
}

} // namespace

TEST_F(DeviceInterfaceOverPty, FlashWriteAcrossASectorBorderAndReadBackInPackets) {
    // 300 bytes below a 64 KiB border puts 300 bytes in each sector.
    const uint32_t address = FLASH + 0x10000 - 300;
    const std::vector<uint8_t> data = pattern(600, 3);
    core::ProgressController controller;
    core::ProgressTask writing = controller.createTaskBound("writing", 600, false);
    ASSERT_TRUE(device.writeData(data, address, writing).isOk());
    EXPECT_EQ(writing.getPosition(), 600);
    EXPECT_FALSE(camera().isBurstOpen());
    EXPECT_EQ(camera().peek(address, 600), data);
    // 300 bytes on each side of the border: 252 + 48 in each burst.
    EXPECT_EQ(commands(), (std::vector<uint8_t>{BURST_START, WRITE, WRITE, BURST_END, BURST_START, WRITE, WRITE,
                                                BURST_END}));
    // One count for each sector burst.
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 2u);

    camera().clearFrames();
    std::vector<uint8_t> back(600);
    core::ProgressTask reading = controller.createTaskBound("reading", 600, true);
    ASSERT_TRUE(device.readData(back, address, reading).isOk());
    EXPECT_EQ(back, data);
    EXPECT_EQ(reading.getPosition(), 600);
    std::vector<size_t> sizes;
    for (const sim::ReceivedFrame& frame : camera().frames()) {
        EXPECT_EQ(frame.command, READ);
        // A read request's single payload byte is the length asked for.
        sizes.push_back(frame.payload.at(0));
    }
    // Reads ignore the sector border: 600 = 252 + 252 + 96, where 252 is the largest multiple of 4
    // that fits in 255 payload bytes.
    EXPECT_EQ(sizes, (std::vector<size_t>{252, 252, 96}));
}

TEST_F(DeviceInterfaceOverPty, GarbledAndBusyAnswersAreRepeated) {
    const std::vector<uint8_t> data = pattern(16, 9);
    // Faults apply to successive answers: the first packet is answered cleanly, then one checksum
    // fault and two not-ready answers hit later packets.
    camera().queueFaults({sim::Fault::none(), sim::Fault::badChecksum(), sim::Fault::notReady(),
                          sim::Fault::notReady()});
    // 16 bytes at 0x20 go as four 4-byte packets. {} passes an empty progress task.
    ASSERT_TRUE(device.writeData(data, 0x20, {}).isOk());
    EXPECT_EQ(camera().peek(0x20, 16), data);
    // Four packets, one garbled answer, two busy answers.
    EXPECT_EQ(camera().frameCount(), 7u);
    EXPECT_FALSE(engine->isConnectionLost());
}

TEST_F(DeviceInterfaceOverPty, SilentCameraGivesTooManyErrorsAndIsLost) {
    // Five unanswered packets reach the limit of five errors in the last eight.
    for (int i = 0; i < 5; ++i) {
        camera().queueFault(sim::Fault::noAnswer());
    }
    std::vector<uint8_t> data(4);
    const VoidResult result = device.readData(data, 0x10, {});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Too many errors!");
    EXPECT_EQ(result.getDetailErrorMessage(), "5 errors in last 8 packets");
    // Silence is classed as no response, and it also marks the connection lost.
    EXPECT_EQ(getDeviceErrorKind(result), core::connection::KIND_NO_RESPONSE);
    EXPECT_TRUE(engine->isConnectionLost());
    EXPECT_EQ(camera().frameCount(), 5u);
}

TEST_F(DeviceInterfaceOverPty, ReadOnlyMemoryIsRefusedByTheCamera) {
    const std::vector<uint8_t> data(4, 0x55);
    // 0x0C is read-only in the simulated camera. The refusal is lasting and is not repeated, so
    // only one frame is sent.
    const VoidResult result = device.writeData(data, 0x0C, {});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(getDeviceErrorKind(result), core::connection::KIND_ACCESS_DENIED);
    EXPECT_EQ(camera().frameCount(), 1u);
}

TEST_F(DeviceInterfaceOverPty, StatusWordReadsAccumulate) {
    // First word 0x00000101; the second read at 397 gives 0x00020001, and the pending word ORs
    // them to 0x00020101.
    camera().setStatusWord(0x00000101);
    std::vector<uint8_t> word(4);
    ASSERT_TRUE(device.readData(word, 0x0C, {}).isOk());
    camera().setStatusWord(0x00020001);
    // readSomeData also captures the status word.
    ASSERT_TRUE(device.readSomeData(0x0C, {}).isOk());
    // takePendingStatusWord returns the word and clears it, so the next get returns nullopt.
    EXPECT_EQ(device.takePendingStatusWord(), 0x00020101u);
    EXPECT_EQ(device.getPendingStatusWord(), std::nullopt);
    // Identification next to it is not the status word.
    std::vector<uint8_t> identification(12);
    // The 12 bytes at 0x00 end at 0x0B, short of the word at 0x0C, so nothing is captured.
    ASSERT_TRUE(device.readData(identification, 0x00, {}).isOk());
    EXPECT_EQ(device.getPendingStatusWord(), std::nullopt);
}
