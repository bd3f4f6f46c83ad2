#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "core/Baudrate.h"
#include "core/connection/AsioDataLinkWithBaudrateAndStreamSource.h"
#include "core/ImageData.h"
#include "core/connection/SerialPort.h"
#include "core/connection/SerialPortInfo.h"
#include "core/connection/VideoDeviceLookup.h"

namespace core::connection {

extern const std::string SETTINGS_ACTION;

// The camera link over a USB-to-UART adapter: exclusive, 8N1, no flow control.
// Each transfer runs on the caller's thread under a deadline and a watchdog timer;
// callers run one transfer at a time and never close the link during one.
// A link never reopens: reconnecting means a new link.
class DataLinkUart : public AsioDataLinkWithBaudrateAndStreamSource {
public:
    // The video of the adapter's capture device (UartStream.h).
    class UartStream;

    // The only way to make a link; it comes back open and configured, or not at all.
    static ValueResult<std::shared_ptr<DataLinkUart>> createConnection(const SerialPortInfo& info,
                                                                       Baudrate::Item baudrate, Size streamSize,
                                                                       unsigned frameRate);

    DataLinkUart(const SerialPortInfo& info, Size streamSize, unsigned frameRate);
    ~DataLinkUart() override;

    bool isOpened() const override;
    // No limit on a frame.
    size_t getMaxDataSize() const override { return std::numeric_limits<size_t>::max(); }
    ValueResult<Baudrate::Item> getBaudrate() const override;
    VoidResult setBaudrate(Baudrate::Item baudrate) override;

    const SerialPortInfo& getPortInfo() const { return m_portInfo; }
    Size getStreamSize() const { return m_streamSize; }
    unsigned getFrameRate() const { return m_frameRate; }
    // How the stream finds its capture device; the process-wide default finder when empty.
    void setVideoDeviceFinder(VideoDeviceFinder finder) { m_videoDeviceFinder = std::move(finder); }

    // The watchdog of a transfer: twice its deadline, at least 500 ms.
    static std::chrono::milliseconds watchdogTimeout(std::chrono::milliseconds deadline);

protected:
    void closeConnectionImpl() override;
    bool isConnectionLostIndicator(boost::system::error_code error) const override;
    ValueResult<std::shared_ptr<IStream>> createNewStream() override;
    bool readAsync(std::chrono::nanoseconds timeout, std::span<uint8_t> data, boost::system::error_code& error,
                   size_t& transferred) override;
    bool writeAsync(std::chrono::nanoseconds timeout, std::span<const uint8_t> data,
                    boost::system::error_code& error, size_t& transferred) override;

private:
    template <typename Start>
    bool doAsync(std::chrono::nanoseconds timeout, Start start, boost::system::error_code& error,
                 size_t& transferred);

    SerialPortInfo m_portInfo;
    Size m_streamSize;
    unsigned m_frameRate;
    std::unique_ptr<SerialPort> m_port;
    VideoDeviceFinder m_videoDeviceFinder;
};

} // namespace core::connection
