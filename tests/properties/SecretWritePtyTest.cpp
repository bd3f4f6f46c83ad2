/*
 * Checks that a write marked PayloadVisibility::SECRET reaches a simulated camera intact while no
 * log text, error detail or statistics entry shows any part of the payload. The fixture starts the
 * simulator, opens a link to it and wires a TCSI protocol engine, a little-endian device and a
 * test property set on top; TearDown closes the link and stops the camera. Leaks are found by
 * searching for any two neighbouring key bytes as the log formats bytes. A second test shows that
 * this search does find the key in a visible write, so the zero counts in the first test carry
 * weight.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DeviceAdapterFixture.h"
#include "core/Logging.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "tests/connection/LogCapture.h"
#include "tests/connection/TestMemorySpaces.h"
#include "tests/connection/SimulatorLink.h"
#include "tests/sim/SimulatedCamera.h"

namespace core {
namespace {

using connection::PayloadVisibility;
using testing_support::MemorySpaceZntTest;

// The target of the register cases; camera.peek reads the key back from here after a successful
// write.
constexpr uint32_t KEY_REGISTERS = 0x40;
// The command value that a fault rule matches, so that only write answers get faulted.
constexpr uint8_t WRITE = 0x81;
// An administrator key: 16 bytes, written as 4 word packets or one flash packet.
const std::vector<uint8_t> KEY = {0x33, 0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44,
                                  0xBB, 0xAA, 0x99, 0x88, 0xFF, 0xEE, 0xDD, 0xCC};

// Both channels from DEBUG on into one text: the connection channel through the
// shared capture, the properties channel switched on beside it.
class BothChannelsLog {
public:
    // The properties channel logs from DEBUG on only while this object lives, and the destructor
    // switches it off again so that later tests are unaffected.
    BothChannelsLog() { logging::setChannelFilter("CORE_PROPERTIES", logging::DEBUG); }
    ~BothChannelsLog() { logging::setChannelFilter("CORE_PROPERTIES", logging::LEVEL_OFF); }
    std::string text() { return m_capture.text(); }

private:
    // Captures DEBUG and above from the connection channel; text() returns everything gathered
    // since construction.
    testutil::LogCapture m_capture{logging::DEBUG};
};

// Any two neighbouring key bytes as the log prints bytes; the header bytes of a
// frame never form such a pair.
std::vector<std::string> keyPairs() {
    // Sixteen bytes give 15 neighbouring pairs. Each formatted pair is 13 characters long with its
    // terminator, which fits the 16-byte buffer.
    std::vector<std::string> pairs;
    for (size_t i = 0; i + 1 < KEY.size(); ++i) {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%02X 0x%02X", KEY[i], KEY[i + 1]);
        pairs.emplace_back(text);
    }
    return pairs;
}

// Counts how many distinct pairs appear at least once, not how often they occur; any nonzero
// result means some of the key is visible.
size_t countKeyPairs(const std::string& text) {
    size_t found = 0;
    for (const std::string& pair : keyPairs()) {
        found += text.find(pair) != std::string::npos ? 1 : 0;
    }
    return found;
}

class SecretWrite : public ::testing::Test {
protected:
    // ASSERT_TRUE ends SetUp on failure, so the test body does not run against a half-built
    // connection. setSelf hands the set a shared handle to itself right after construction, and a
    // device type is set before any test starts a transaction.
    void SetUp() override {
        ASSERT_TRUE(camera.start()) << camera.lastError();
        auto link = testutil::openSimulatorLink(camera);
        ASSERT_TRUE(link.isOk()) << link.getDetailErrorMessage();
        engine->setDataLinkInterface(link.getValue());
        auto device = std::make_shared<testing_support::DeviceInterfaceZntTest>(
            connection::IDeviceInterface::LITTLE, engine, MemorySpaceZntTest{}, status);
        set = std::make_shared<testing::TestProperties>(device, Properties::DIRECT, nullptr);
        set->setSelf(set);
        set->createConnectionStateTransactionData()->setCurrentDeviceType(DeviceType::createDeviceType());
    }

    // The link may never have been set if SetUp stopped early, so it is closed only when present.
    void TearDown() override {
        if (engine->getDataLinkInterface()) {
            engine->getDataLinkInterface()->closeConnection();
        }
        camera.stop();
    }

    // Sends the whole key in one exclusive transaction, with the given visibility, to the given
    // address.
    VoidResult write(uint32_t address, PayloadVisibility visibility) {
        auto exclusive = set->createConnectionExclusiveTransaction(false);
        return exclusive.writeData<uint8_t>(KEY, address, visibility);
    }

    // Every text the statistics keep about the failures.
    std::string statisticsText() const {
        // A copy of the statistics; the general and detail messages of read, write and response
        // errors are joined, one line each.
        const connection::Stats stats = status->getStatsCopy();
        std::string text;
        for (const auto* list : {&stats.readErrors, &stats.writeErrors, &stats.responseErrors}) {
            for (const VoidResult& result : list->getResults()) {
                text += result.getGeneralErrorMessage() + " " + result.getDetailErrorMessage() + "\n";
            }
        }
        return text;
    }

    // The simulator is built before the other members, and the engine reports into the same status
    // object that statisticsText reads.
    sim::SimulatedCamera camera{sim::zntTestPersonality()};
    std::shared_ptr<connection::Status> status = std::make_shared<connection::Status>();
    std::shared_ptr<connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<connection::ProtocolInterfaceTCSI>(status);
    std::shared_ptr<testing::TestProperties> set;
};

// The rows are a register write, a flash write, a write whose first answer has a bad checksum and
// is sent again successfully, and a write the camera refuses with an error status. limit = 1
// confines the fault to the first write answer. Every row must log on both channels, log the
// sending and a "not shown" marker, and leak no key pair in the log, the error detail or the
// statistics.
TEST_F(SecretWrite, PayloadReachesTheCameraButNoLog) {
    struct Case {
        const char* name;
        uint32_t address;
        std::optional<sim::Fault> fault; // on the first write answer
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"registers", KEY_REGISTERS, std::nullopt, true},
        {"flash burst", MemorySpaceZntTest::FLASH_FIRST, std::nullopt, true},
        {"garbled answer, sent again", KEY_REGISTERS, sim::Fault::badChecksum(), true},
        {"refused by the camera", KEY_REGISTERS, sim::Fault::errorStatus(4), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Faults and statistics are cleared for each row so that one case's retries and errors
        // cannot show in the next.
        camera.clearFaults();
        status->resetStats();
        if (row.fault) {
            sim::FaultRule rule;
            rule.fault = *row.fault;
            rule.command = WRITE;
            rule.limit = 1;
            camera.addRule(rule);
        }
        // A new capture per row, so the text holds only this row's traffic.
        BothChannelsLog log;
        const VoidResult written = write(row.address, PayloadVisibility::SECRET);
        const std::string text = log.text();
        EXPECT_EQ(written.isOk(), row.succeeds) << written.getDetailErrorMessage();
        if (row.succeeds) {
            // Only a successful write is read back; after a refusal the camera memory is not
            // checked.
            EXPECT_EQ(camera.peek(row.address, KEY.size()), KEY);
        }
        // Both channels spoke, the frames went out, and none of them showed the key.
        EXPECT_NE(text.find("CORE_PROPERTIES"), std::string::npos) << text;
        EXPECT_NE(text.find("Write sending"), std::string::npos) << text;
        EXPECT_NE(text.find("not shown"), std::string::npos) << text;
        EXPECT_EQ(countKeyPairs(text), 0u) << text;
        EXPECT_EQ(countKeyPairs(written.getDetailErrorMessage()), 0u);
        EXPECT_EQ(countKeyPairs(statisticsText()), 0u) << statisticsText();
    }
}

// The check above sees a payload when there is one: the same write in the open.
TEST_F(SecretWrite, VisibleWriteShowsThePayload) {
    // The same write with VISIBLE must put at least one key pair into the log.
    BothChannelsLog log;
    ASSERT_TRUE(write(KEY_REGISTERS, PayloadVisibility::VISIBLE).isOk());
    EXPECT_GT(countKeyPairs(log.text()), 0u);
}

} // namespace
} // namespace core
