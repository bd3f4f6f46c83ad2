/*
 * Builds a gtest fixture that starts a simulated PLV1280 core, creates a PropertiesPlv1280 that
 * talks to it, and records what the host sends and reports. The fake USB classes give the property
 * set one bridge device whose string descriptors come from a map, so serial and version lookups
 * succeed without hardware. PlvFixture's member initialisers create the notifier, clock and
 * property set before SetUp runs. SetUp then starts the core, points the Hlx plugin at the core's
 * device path, and routes task, progress and error signals into reports. Helpers inspect the
 * frames the core received, keyed by command byte and address.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/WaitClock.h"
#include "core/connection/UsbDevices.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/progress/ProgressNotifier.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/SimulatedCamera.h"

// One simulated PLV1280 core on a pty and a property set that waits in virtual
// time; the Hlx stand-in links to the same pty.
namespace plvtest {

// Command bytes compared against ReceivedFrame::command by wordsWrittenAt and framesAt.
constexpr uint8_t READ_COMMAND = 0x80;
constexpr uint8_t WRITE_COMMAND = 0x81;

// The USB devices a test says are plugged in: one per (vendor, product, serial).
class FakeUsbDevice : public core::connection::IUsbDevice {
public:
    FakeUsbDevice(uint16_t vendor, uint16_t product, std::map<uint8_t, std::string> strings)
        : m_vendor(vendor), m_product(product), m_strings(std::move(strings)) {}

    std::optional<Descriptor> getDescriptor() override { return Descriptor{m_vendor, m_product, 3}; }
    bool open() override { return true; }
    // An index absent from the map yields an error result instead of text, so the property set
    // sees a failed descriptor read.
    core::ValueResult<std::string> readStringDescriptor(uint8_t index) override {
        const auto found = m_strings.find(index);
        if (found == m_strings.end()) {
            return core::ValueResult<std::string>::createError("Failed to get USB string descriptor", "");
        }
        return found->second;
    }
    void close() override {}

private:
    uint16_t m_vendor;
    uint16_t m_product;
    std::map<uint8_t, std::string> m_strings;
};

class FakeUsbList : public core::connection::IUsbDeviceList {
public:
    // m_owned keeps the devices alive and m_devices holds non-owning pointers into them.
    // getDevices returns a reference, so the pointer list is filled once here and stays valid
    // while the list lives.
    explicit FakeUsbList(std::vector<std::unique_ptr<FakeUsbDevice>> devices) : m_owned(std::move(devices)) {
        for (const auto& device : m_owned) {
            m_devices.push_back(device.get());
        }
    }
    const std::vector<core::connection::IUsbDevice*>& getDevices() const override { return m_devices; }

private:
    std::vector<std::unique_ptr<FakeUsbDevice>> m_owned;
    std::vector<core::connection::IUsbDevice*> m_devices;
};

// Serves one USB bridge with serial "SN-PLV", firmware version "2.4.1".
class FakeUsbSystem : public core::connection::IUsbSystem {
public:
    static constexpr uint16_t VENDOR = 0x0403;
    static constexpr uint16_t PRODUCT = 0x6015;

    // Each call builds a fresh list with one device. Index 3 answers "SN-PLV", the same serial
    // port() reports, and index 5 answers "2.4.1". The VoidResult argument is never set.
    std::unique_ptr<core::connection::IUsbDeviceList> listDevices(core::VoidResult&) override {
        std::vector<std::unique_ptr<FakeUsbDevice>> devices;
        devices.push_back(std::make_unique<FakeUsbDevice>(VENDOR, PRODUCT,
                                                          std::map<uint8_t, std::string>{{3, "SN-PLV"}, {5, "2.4.1"}}));
        return std::make_unique<FakeUsbList>(std::move(devices));
    }
};

// Time passes only by the waits' sleeps, so a 100 ms poll is exactly a tenth of a
// second, however slowly the machine runs the exchanges in between.
class SleepTimeClock : public core::VirtualWaitClock {
public:
    Duration now() const override { return totalSlept(); }
};

class PlvFixture : public ::testing::Test {
protected:
    void SetUp() override { startCore(); }

    // Options let a test restart the core with a different personality. The lambdas capture this
    // and prefix reports with "task " or "error ", and tests compare against those exact strings.
    void startCore(const sim::PlvCoreOptions& options = {}) {
        camera = std::make_unique<sim::SimulatedCamera>(sim::plv1280Personality(options));
        ASSERT_TRUE(camera->start()) << camera->lastError();
        hlx.path = camera->devicePath();
        notifier->unboundTaskStarted.connect(
            [this](const std::string& name, bool) { reports.push_back("task " + name); });
        notifier->progressMessage.connect([this](const std::string& text) { reports.push_back(text); });
        notifier->errorMessage.connect([this](const std::string& text) { reports.push_back("error " + text); });
    }

    // Uses the serial number and vendor and product identifiers that FakeUsbSystem serves, with
    // the simulated core's device path as the system location.
    core::connection::SerialPortInfo port() const {
        core::connection::SerialPortInfo info;
        info.systemLocation = camera->devicePath();
        info.portName = "sim0";
        info.serialNumber = "SN-PLV";
        info.vendorIdentifier = FakeUsbSystem::VENDOR;
        info.productIdentifier = FakeUsbSystem::PRODUCT;
        return info;
    }

    // Opens a fresh connection-state transaction on each call and connects over UART with an empty
    // ProgressTask; the default rate is 3000000 baud.
    core::VoidResult connect(core::Baudrate::Item rate = core::Baudrate::B_3000000) {
        auto state = set->createConnectionStateTransaction();
        return state.connectUart(port(), rate, core::ProgressTask());
    }

    core::VoidResult connectHlx() {
        auto state = set->createConnectionStateTransaction();
        return state.connectHlx({"hlx0", 1, 2});
    }

    // Runs the action on the simulated core; the assertion fails the test if camera->with returns
    // false.
    void act(const std::function<void(sim::PlvCore&, sim::CameraControl&)>& action) {
        ASSERT_TRUE(camera->with<sim::PlvCore>(action));
    }

    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }

    // Collects, in receive order, the 4-byte payload of each write frame at address, copied with
    // memcpy in host byte order; writes with other payload sizes are skipped. For example, ENTER
    // then APPLY written to TRIGGER yields {ENTER, APPLY}.
    std::vector<uint32_t> wordsWrittenAt(uint32_t address) const {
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
    // Counts matching frames of any payload size, reads included.
    size_t framesAt(uint8_t command, uint32_t address) const {
        size_t count = 0;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            count += frame.command == command && frame.address == address ? 1 : 0;
        }
        return count;
    }

    std::optional<core::DeviceType> deviceType() {
        auto transaction = set->createPropertiesTransaction();
        return set->getCurrentDeviceType(transaction);
    }

    std::unique_ptr<sim::SimulatedCamera> camera;
    testutil::FakeHlxPlugin hlx;
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> reports;
    // Counts connectionLostSignal emissions.
    int lost = 0;
    // Subclasses may replace it with setWaitClock, as PlvUpdateFixture does.
    std::shared_ptr<core::VirtualWaitClock> clock = std::make_shared<core::VirtualWaitClock>();
    // Members initialise in declaration order, so hlx, notifier and clock exist before this lambda
    // uses &hlx and clock. The USB factory makes a new FakeUsbSystem each time it is called.
    std::shared_ptr<core::PropertiesPlv1280> set = [this] {
        auto made = core::PropertiesPlv1280::createInstance(core::Properties::DIRECT, nullptr, &hlx);
        made->setWaitClock(clock);
        made->setUsbSystemFactory([] { return std::make_unique<FakeUsbSystem>(); });
        made->connectionLostSignal.connect([this] { ++lost; });
        return made;
    }();
};

} // namespace plvtest
