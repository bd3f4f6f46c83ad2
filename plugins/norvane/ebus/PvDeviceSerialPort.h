#pragma once

#include <cstdint>
#include <memory>

#include "PvApi.h"
#include "PvResult.h"

namespace ebusscript {
struct Camera;
class SerialLine;
}

class PvDevice;

// The serial ports of a device's serial bridge; PvDeviceSerialInvalid is no port.
enum PvDeviceSerial : int32_t {
    PvDeviceSerialInvalid = -1,
    PvDeviceSerial0 = 0,
    PvDeviceSerial1 = 1,
    PvDeviceSerial2 = 2,
    PvDeviceSerial3 = 3,
    PvDeviceSerial4 = 4,
    PvDeviceSerial5 = 5,
    PvDeviceSerial6 = 6,
    PvDeviceSerial7 = 7,
    PvDeviceSerial8 = 8,
    PvDeviceSerial9 = 9,
};

class PV_API IPvDeviceAdapter {
public:
    virtual ~IPvDeviceAdapter();
};

// Access to a connected device for the serial port; does not own the device.
class PV_API PvDeviceAdapter : public IPvDeviceAdapter {
public:
    explicit PvDeviceAdapter(PvDevice* device) : m_device(device) {}
    PvDevice* GetDevice() const { return m_device; }

private:
    PvDevice* m_device;
};

// A serial port of the device's bridge. Reads wait at most their time-out and hand out
// what has arrived by then, which may be nothing.
class PV_API PvDeviceSerialPort {
public:
    PvDeviceSerialPort();
    ~PvDeviceSerialPort();
    PvDeviceSerialPort(const PvDeviceSerialPort&) = delete;
    PvDeviceSerialPort& operator=(const PvDeviceSerialPort&) = delete;

    PvResult Open(IPvDeviceAdapter* adapter, PvDeviceSerial port);
    bool IsOpened() const;
    PvResult Close();
    // At most `size` bytes into `buffer`; timeoutMs in milliseconds.
    PvResult Read(uint8_t* buffer, uint32_t size, uint32_t& bytesRead, uint32_t timeoutMs);
    PvResult Write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten);
    PvResult FlushRxBuffer();

private:
    std::unique_ptr<ebusscript::SerialLine> m_line;
};
