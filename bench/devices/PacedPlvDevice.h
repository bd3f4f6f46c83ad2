#pragma once

// A simulated PLV1280 core paced at 3000000 bit/s, with a device interface on a UART
// link to it: the rig of the file and preset transfer benchmarks. `error` holds why it
// could not be set up.
#include <initializer_list>
#include <memory>
#include <string>

#include "core/connection/DataLinkUart.h"
#include "core/devices/plv1280/DeviceInterfacePlv1280.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/SimulatedCamera.h"

namespace bench {

struct PacedPlvDevice {
    static constexpr uint32_t WIRE_BITS_PER_SECOND = 3'000'000;

    // `directories` are made on the core, in order, before the link opens.
    PacedPlvDevice(sim::Personality personality, std::initializer_list<const char*> directories)
        : camera(std::move(personality)) {
        camera.setBaudRate(WIRE_BITS_PER_SECOND);
        if (!camera.start()) {
            error = camera.lastError();
            return;
        }
        for (const char* directory : directories) {
            camera.makeDirectory(directory);
        }
        const core::connection::SerialPortInfo port{camera.devicePath(), "sim", "", 0, 0};
        auto created =
            core::connection::DataLinkUart::createConnection(port, core::Baudrate::B_3000000, {1280, 1024}, 30);
        if (!created.isOk()) {
            error = created.getDetailErrorMessage();
            return;
        }
        engine->setDataLinkInterface(created.getValue());
    }

    sim::SimulatedCamera camera;
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    core::connection::DeviceInterfacePlv1280 device{
        core::connection::IDeviceInterface::LITTLE, engine,
        core::connection::MemorySpacePlv1280::getDeviceSpace(core::DevicesPlv1280::MAIN_USER), status};
    std::string error;
};

} // namespace bench
