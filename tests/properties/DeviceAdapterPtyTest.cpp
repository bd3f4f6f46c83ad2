#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DeviceAdapterFixture.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "tests/connection/TestMemorySpaces.h"
#include "tests/connection/SimulatorLink.h"
#include "tests/sim/SimulatedCamera.h"

namespace core {
namespace {

using connection::IDeviceInterface;

constexpr uint32_t REGISTER = 0x20;
constexpr uint8_t READ = 0x80;
constexpr uint8_t WRITE = 0x81;
const PropertyId& ID = PropertyIdList::IMAGE_FREEZE;

// A register property read and written over the serial link of a simulated camera.
class DeviceAdapterOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera.start()) << camera.lastError();
        auto link = testutil::openSimulatorLink(camera);
        ASSERT_TRUE(link.isOk()) << link.getDetailErrorMessage();
        engine->setDataLinkInterface(link.getValue());
        auto device = std::make_shared<testing_support::DeviceInterfaceZntTest>(
            IDeviceInterface::LITTLE, engine, testing_support::MemorySpaceZntTest{}, status);
        set = std::make_shared<testing::TestProperties>(device, Properties::DIRECT, nullptr);
        set->setSelf(set);
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<unsigned int>>(
            ID, [](const auto&) { return PropertyAdapterBase::READABLE_AND_WRITABLE; },
            Properties::AdapterTaskCreator(set), connection::AddressRanges(connection::AddressRange{REGISTER, REGISTER + 3}),
            [](IDeviceInterface* device) {
                unsigned int word = 0;
                const VoidResult read = device->readTypedData(std::span(&word, 1), REGISTER, {});
                return read.isOk() ? ValueResult<unsigned int>(word) : ValueResult<unsigned int>::createFromError(read);
            },
            [](IDeviceInterface* device, const unsigned int& word) {
                return device->writeTypedData(std::span(&word, 1), REGISTER, {});
            });
        set->addValueAdapter(std::make_shared<PropertyValue<unsigned int>>(ID, nullptr), adapter);
        set->createConnectionStateTransactionData()->setCurrentDeviceType(DeviceType::createDeviceType());
    }

    void TearDown() override {
        if (engine->getDataLinkInterface()) {
            engine->getDataLinkInterface()->closeConnection();
        }
        camera.stop();
    }

    void poke(unsigned int word) {
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        ASSERT_TRUE(camera.poke(REGISTER, bytes));
    }
    unsigned int peek() const {
        unsigned int word = 0;
        std::memcpy(&word, camera.peek(REGISTER, 4).data(), 4);
        return word;
    }
    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        for (const sim::ReceivedFrame& frame : camera.frames()) {
            out.push_back(frame.command);
        }
        return out;
    }

    sim::SimulatedCamera camera{sim::zntTestPersonality()};
    std::shared_ptr<connection::Status> status = std::make_shared<connection::Status>();
    std::shared_ptr<connection::ProtocolInterfaceTCSI> engine = std::make_shared<connection::ProtocolInterfaceTCSI>(status);
    std::shared_ptr<testing::TestProperties> set;
};

TEST_F(DeviceAdapterOverPty, ReadsAndWritesTheRegister) {
    poke(0x1234);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<unsigned int>(ID)->getValue(), 0x1234u);
    EXPECT_TRUE(transaction.setValue<unsigned int>(ID, 0xBEEF).isOk());
    EXPECT_TRUE(transaction.getLastWriteResult(ID).isOk());
    EXPECT_EQ(peek(), 0xBEEFu);
    EXPECT_EQ(commands(), (std::vector<uint8_t>{READ, WRITE})); // the good write is not read back
}

TEST_F(DeviceAdapterOverPty, RefusedWriteShowsWhatTheCameraKept) {
    poke(7);
    sim::FaultRule refuseWrites;
    refuseWrites.fault = sim::Fault::errorStatus(4);
    refuseWrites.command = WRITE;
    camera.addRule(refuseWrites);
    auto transaction = set->createPropertiesTransaction();
    EXPECT_TRUE(transaction.setValue<unsigned int>(ID, 9).isOk());
    const VoidResult written = transaction.getLastWriteResult(ID);
    EXPECT_FALSE(written.isOk());
    EXPECT_EQ(transaction.getValuesTransaction().getValue<unsigned int>(ID)->getValue(), 7u);
    const std::vector<uint8_t> sent = commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), READ);
    EXPECT_EQ(peek(), 7u);
}

} // namespace
} // namespace core
