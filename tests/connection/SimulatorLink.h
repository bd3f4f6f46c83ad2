#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "core/connection/DataLinkUart.h"
#include "tests/sim/SimulatedCamera.h"

namespace testutil {

// A UART link to the simulated camera's pty, as the models open one.
inline core::ValueResult<std::shared_ptr<core::connection::DataLinkUart>> openSimulatorLink(
    const sim::SimulatedCamera& camera, core::Size frameSize = {640, 480},
    core::Baudrate::Item rate = core::Baudrate::B_3000000) {
    core::connection::SerialPortInfo port;
    port.systemLocation = camera.devicePath();
    return core::connection::DataLinkUart::createConnection(port, rate, frameSize, 30);
}

// Starts a camera that a whole test program shares, once, on first use.
inline sim::SimulatedCamera& startOnce(sim::SimulatedCamera& camera) {
    static const bool started = [&camera] {
        const bool ok = camera.start();
        if (!ok) {
            ADD_FAILURE() << camera.lastError();
        }
        return ok;
    }();
    (void)started;
    return camera;
}

} // namespace testutil
