#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "core/Baudrate.h"
#include "core/ImageData.h"
#include "core/connection/AsioDataLinkWithBaudrateAndStreamSource.h"
#include "core/connection/IWirePacedLink.h"
#include "core/connection/SerialPort.h"
#include "core/connection/SerialPortInfo.h"
#include "core/connection/VideoDeviceLookup.h"

namespace core::connection {

extern const std::string SETTINGS_ACTION;

// The camera link over a USB-to-UART adapter: exclusive, 8N1, no flow control.
// Each transfer runs on the caller's thread with plain non-blocking calls on the port
// and waits for it under one deadline, so it ends by itself when its time is up;
// callers run one transfer at a time and never close the link during one.
// A link never reopens: reconnecting means a new link.
class DataLinkUart : public AsioDataLinkWithBaudrateAndStreamSource, public IWirePacedLink {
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

    // The watchdog an Asio transfer would need: twice its deadline, at least 500 ms.
    // Transfers here never outlive their deadline, so none is armed.
    static std::chrono::milliseconds watchdogTimeout(std::chrono::milliseconds deadline);

    // Paced by the speed last set, ten bits a byte; one sleep until shortly before the
    // answer can be whole. While a line is new at its speed, the sleep is split by a
    // look at the input halfway: a line that twice in a row holds a whole answer
    // before the wire could have carried it (a pseudo-terminal) is not slept on again,
    // and one whose answers arrived whole, and not early, 16 times in a row is not
    // looked at again. Unanswered exchanges and answers cut short (an error frame where
    // a longer answer was announced) count neither way.
    // The answer's length also lets its bytes be taken in as few reads as they arrive in.
    void awaitAnswer(size_t requestBytes, size_t answerBytes, Clock::time_point sentAt,
                     Clock::time_point latest) override;
    // What awaitAnswer has made of the line so far.
    enum class WirePace {
        UNKNOWN,          // still looked at halfway
        PACED,            // slept on to shortly before each answer, not looked at
        FASTER_THAN_WIRE, // not slept on
    };
    WirePace getWirePace() const;
    // Also drops what the link took in ahead of its reader.
    void dropPendingData() override;
    // How early awaitAnswer wakes before the answer can be whole.
    static constexpr std::chrono::microseconds ANSWER_MARGIN{100};

protected:
    void closeConnectionImpl() override;
    bool isConnectionLostIndicator(boost::system::error_code error) const override;
    ValueResult<std::shared_ptr<IStream>> createNewStream() override;
    bool readAsync(std::chrono::nanoseconds timeout, std::span<uint8_t> data, boost::system::error_code& error,
                   size_t& transferred) override;
    bool writeAsync(std::chrono::nanoseconds timeout, std::span<const uint8_t> data,
                    boost::system::error_code& error, size_t& transferred) override;

private:
    // Waits until the port is ready for `events` or the deadline passes; false on a
    // timeout (error clear) or a failure (error set).
    bool waitForPort(short events, Clock::time_point deadline, boost::system::error_code& error);
    // Moves bytes taken in ahead into `data`; how many.
    size_t takeAhead(std::span<uint8_t> data);
    // The answer on trial arrived whole after the look halfway.
    void answeredOnTime();

    SerialPortInfo m_portInfo;
    Size m_streamSize;
    unsigned m_frameRate;
    std::unique_ptr<SerialPort> m_port;
    VideoDeviceFinder m_videoDeviceFinder;
    // Wire time of one byte in nanoseconds at the speed set; zero before one is.
    // Atomic: the speed may be set from another thread than the one in a transfer.
    std::atomic<int64_t> m_byteTimeNs{0};
    unsigned m_earlyAnswers = 0;
    std::atomic<unsigned> m_onTimeAnswers{0};
    bool m_fasterThanWire = false;
    // The look halfway did not find the announced answer whole: it counts as on time
    // once all of it has been read.
    bool m_answerOnTrial = false;
    // Bytes of the announced answer not yet read from the port.
    size_t m_answerAhead = 0;
    // Bytes read from the port beyond what the reader asked for: [m_aheadFirst, m_aheadEnd).
    uint8_t m_ahead[512] = {};
    size_t m_aheadFirst = 0;
    size_t m_aheadEnd = 0;
    // The last read from the port got less than it asked for: the next one waits first,
    // rather than find nothing.
    bool m_inputUsedUp = false;
};

} // namespace core::connection
