#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/OwnerProcess.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/IStream.h"
#include "core/ImageData.h"

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct SwsContext;
}

namespace core::connection {

// The video of a UART-connected core, read from the adapter's V4L2 capture device
// through FFmpeg. PRE_IGC asks the device for gray16le and POST_COLORING for
// yuyv422, both delivered as captured; POST_COLORING_RGB decodes yuyv422 and
// converts it to packed RGB24. Owned by its callers through shared pointers; the
// link holds it only weakly. All operations may be called from any thread: start,
// stop and frame reads are serialised, a read blocks until the device delivers.
// An input that a forked child inherited is not running there: its frames are the
// parent's, a stop leaves it alone and the stream's end lets go of FFmpeg's contexts
// untouched, since closing them would close the device's descriptor by its number, which
// may be a file of the child's by then; none of it waits for the stream's lock. An input
// the child starts itself is its own.
class DataLinkUart::UartStream : public IStream {
public:
    // Opens nothing. `inputFormat` is the FFmpeg input format name ("v4l2" for a
    // capture device); `streamSize` is replaced by the opened stream's size on start.
    UartStream(std::string deviceName, std::string inputFormat, Size streamSize, unsigned frameRate);
    ~UartStream() override;

    UartStream(const UartStream&) = delete;
    UartStream& operator=(const UartStream&) = delete;

    // Refuses a size whose width or height is below 1.
    static ValueResult<std::shared_ptr<UartStream>> createStream(const std::string& deviceName,
                                                                 const std::string& inputFormat, Size streamSize,
                                                                 unsigned frameRate);

    // Opens the device for frames of `type`. A stream that is running is stopped
    // first; a start that fails leaves the stream stopped.
    VoidResult startStream(ImageData::Type type) override;
    // Never fails, also when nothing is open.
    VoidResult stopStream() override;
    bool isRunning() const override { return m_running.load() && !m_inputOwner.load().isInherited(); }
    // Blocks for the next frame; the frame's type is the last type started.
    VoidResult readImageData(ImageData& frame) override;
    Size getInputStreamSize() const override { return m_streamSize.load(); }

    // One captured packet, unchanged.
    VoidResult getFrameData(std::vector<uint8_t>& buffer);
    // One decoded frame as RGB24 rows without padding.
    VoidResult getRgbFrameData(std::vector<uint8_t>& buffer);

    const std::string& getDeviceName() const { return m_deviceName; }
    const std::string& getInputFormat() const { return m_inputFormat; }

    // Bytes of FFmpeg's capture buffer for a size: 4 per pixel.
    static int64_t captureBufferSize(Size size);

private:
    struct FormatContextCloser {
        void operator()(AVFormatContext* context) const;
    };
    struct CodecContextFreer {
        void operator()(AVCodecContext* context) const;
    };
    struct ScaleContextFreer {
        void operator()(SwsContext* context) const;
    };

    // With the mutex held.
    void closeInput();

    const std::string m_deviceName;
    const std::string m_inputFormat;
    std::atomic<Size> m_streamSize;
    const unsigned m_frameRate;
    std::mutex m_mutex;
    std::unique_ptr<AVFormatContext, FormatContextCloser> m_formatContext;
    std::unique_ptr<AVCodecContext, CodecContextFreer> m_codecContext;
    const AVCodec* m_codec = nullptr;
    std::unique_ptr<SwsContext, ScaleContextFreer> m_scaleContext;
    // Mirrors whether the input is open, for callers that do not take the mutex.
    std::atomic<bool> m_running{false};
    // The process that opened the input (before any, the one that made the stream).
    std::atomic<OwnerProcess> m_inputOwner;
    static_assert(std::atomic<OwnerProcess>::is_always_lock_free);
    std::atomic<ImageData::Type> m_imageType{ImageData::PRE_IGC};
};

} // namespace core::connection
