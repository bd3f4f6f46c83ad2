#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/WaitClock.h"
#include "core/connection/SerialPortInfo.h"
#include "core/progress/ProgressNotifier.h"
#include "core/target/ThermalCoreTargetProperties.h"
#include "tests/devices/znt/ZntTestSupport.h"
#include "tests/sim/SilentPort.h"
#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"

// A camera target over the plug-in stand-ins of the ZNT tests, its three sets
// waiting in virtual time, and the simulated cores a test starts.
namespace targettest {

using Target = ThermalCoreTargetProperties::Target;

class TargetFixture : public ::testing::Test {
protected:
    // A core on a new pty; the plug-in stand-ins link to the last one started.
    sim::SimulatedCamera& startCore(sim::Personality personality) {
        cores.push_back(std::make_unique<sim::SimulatedCamera>(std::move(personality)));
        sim::SimulatedCamera& core = *cores.back();
        EXPECT_TRUE(core.start()) << core.lastError();
        norvane.path = core.devicePath();
        hlx.path = core.devicePath();
        return core;
    }
    // A port where nothing ever answers.
    sim::SimulatedCamera& startSilentPort() {
        sim::SimulatedCamera& core = startCore(sim::znt640Personality());
        sim::makeSilent(core);
        return core;
    }

    static core::connection::SerialPortInfo portOf(const sim::SimulatedCamera& core, const std::string& name) {
        core::connection::SerialPortInfo port;
        port.systemLocation = core.devicePath();
        port.portName = name;
        return port;
    }
    // A port that does not exist: every open fails at once.
    static core::connection::SerialPortInfo missingPort(const std::string& name) {
        core::connection::SerialPortInfo port;
        port.systemLocation = "/dev/teskpy-no-such-port-" + name;
        port.portName = name;
        return port;
    }

    TargetFixture() {
        notifier->unboundTaskStarted.connect(
            [this](const std::string& name, bool) { reports.push_back("task " + name); });
        notifier->progressMessage.connect([this](const std::string& text) { reports.push_back(text); });
        notifier->errorMessage.connect([this](const std::string& text) { reports.push_back("error " + text); });
    }

    // Its reports land in `reports`, in order.
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }

    const core::Properties* activeSet() const {
        return std::visit([](const auto& set) -> const core::Properties* { return set.get(); },
                          target->getActiveProperties());
    }

    std::vector<std::unique_ptr<sim::SimulatedCamera>> cores;
    testutil::FakeNorvane norvane;
    testutil::FakeHlxPlugin hlx;
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> reports;
    std::shared_ptr<core::VirtualWaitClock> clock = std::make_shared<core::VirtualWaitClock>();
    std::shared_ptr<ThermalCoreTargetProperties> target = [this] {
        auto made = ThermalCoreTargetProperties::createInstance(core::Properties::DIRECT, nullptr, &norvane, &hlx);
        made->znt640Properties->setWaitClock(clock);
        made->znt640V2Properties->setWaitClock(clock);
        made->plv1280Properties->setWaitClock(clock);
        return made;
    }();
};

} // namespace targettest
