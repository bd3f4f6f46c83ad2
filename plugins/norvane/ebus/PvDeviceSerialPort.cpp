/*
 * Opens one serial port of a device's bridge and passes all later I/O to an
 * ebusscript::SerialLine. Open checks the adapter, the connection and the scripted device entry,
 * then wraps an optional file descriptor in that line. A non-null m_line is the only open/closed
 * state, and Close destroys the line, which closes its descriptor. Read, Write and FlushRxBuffer
 * answer NOT_OPENED while no line exists, and Read and Write zero their count first.
 */
#include "PvDeviceSerialPort.h"

#include <string>

#include <fcntl.h>

#include "PvDevice.h"
#include "ScriptedBackend.h"

PvDeviceSerialPort::PvDeviceSerialPort() = default;

PvDeviceSerialPort::~PvDeviceSerialPort() = default;

PvResult PvDeviceSerialPort::Open(IPvDeviceAdapter* adapter, PvDeviceSerial port) {
    // Only a PvDeviceAdapter carries a device; any other IPvDeviceAdapter fails the cast and gets
    // INVALID_PARAMETER.
    const auto* deviceAdapter = dynamic_cast<PvDeviceAdapter*>(adapter);
    if (deviceAdapter == nullptr || deviceAdapter->GetDevice() == nullptr) {
        return PvResult(PvResult::Code::INVALID_PARAMETER, "no device adapter");
    }
    PvDevice* device = deviceAdapter->GetDevice();
    const auto& camera = device->GetCamera();
    // The call is logged and the open counter raised before any further check, so refused opens
    // are counted too; the counter changes under the camera's mutex, the same lock Camera::record
    // takes.
    camera->record("SerialOpen " + std::to_string(static_cast<int>(port)));
    {
        std::lock_guard lock(camera->mutex);
        ++camera->serial.opens;
    }
    if (!device->IsConnected()) {
        return PvResult(PvResult::Code::NOT_CONNECTED, "device not connected");
    }
    if (m_line) {
        return PvResult(PvResult::Code::STATE_ERROR, "port already open");
    }
    if (port == PvDeviceSerialInvalid) {
        return PvResult(PvResult::Code::INVALID_PARAMETER, "invalid serial port");
    }
    const auto& entry = *camera->entry;
    // The bridge offers exactly one port, the entry's port= setting; with port=2 only
    // PvDeviceSerial2 opens and every other port answers NOT_FOUND.
    if (port != entry.port) {
        return PvResult(PvResult::Code::NOT_FOUND, "the bridge has no such serial port");
    }
    if (entry.serialOpenFails) {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted serial open failure");
    }
    int fd = -1;
    // With no serial= path the line has no descriptor: its reads just wait out their time-out, and
    // its writes report every byte as taken.
    if (!entry.serialPath.empty()) {
        fd = ::open(entry.serialPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return PvResult(PvResult::Code::CANNOT_OPEN_FILE, "cannot open the serial line");
        }
    }
    m_line = std::make_unique<ebusscript::SerialLine>(camera, fd);
    return PvResult::Code::OK;
}

bool PvDeviceSerialPort::IsOpened() const {
    return static_cast<bool>(m_line);
}

PvResult PvDeviceSerialPort::Close() {
    if (!m_line) {
        return PvResult(PvResult::Code::NOT_OPENED, "port not open");
    }
    m_line.reset();
    return PvResult::Code::OK;
}

PvResult PvDeviceSerialPort::Read(uint8_t* buffer, uint32_t size, uint32_t& bytesRead, uint32_t timeoutMs) {
    bytesRead = 0;
    if (!m_line) {
        return PvResult(PvResult::Code::NOT_OPENED, "port not open");
    }
    return m_line->read(buffer, size, bytesRead, timeoutMs);
}

PvResult PvDeviceSerialPort::Write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten) {
    bytesWritten = 0;
    if (!m_line) {
        return PvResult(PvResult::Code::NOT_OPENED, "port not open");
    }
    return m_line->write(buffer, size, bytesWritten);
}

PvResult PvDeviceSerialPort::FlushRxBuffer() {
    if (!m_line) {
        return PvResult(PvResult::Code::NOT_OPENED, "port not open");
    }
    m_line->flush();
    return PvResult::Code::OK;
}
