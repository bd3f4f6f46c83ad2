/*
 * Wraps an FFmpeg capture device as the frame source of a UART link: startStream opens the device
 * with a pixel format chosen by the image type and, for RGB output, also opens a decoder;
 * readImageData then returns either the raw packet bytes or a decoded frame converted to RGB24.
 * One mutex serialises start, stop and every use of the FFmpeg contexts, while the image type,
 * stream size and owner process are read through load(). When the input was opened by another
 * process, reads fail with NOT_RUNNING and the contexts go through keepInherited before they are
 * reset.
 */
#include "core/connection/UartStream.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "core/Format.h"

namespace core::connection {

namespace {

// General messages of the results; the failing call and its code go into the detail text.
const std::string UNKNOWN_FORMAT = "Unknown video format!";
const std::string OPEN_INPUT_FAILED = "Failed to open input device!";
const std::string STREAM_INFO_FAILED = "Failed to retrieve input stream info!";
const std::string OPEN_CODEC_FAILED = "Failed to open codec";
const std::string NOT_RUNNING = "Stream is not running!";
const std::string ACQUISITION_FAILED = "Failed frame acquisition!";
const std::string EMPTY_IMAGE = "Image data is empty!";

// Packets queued by the capture thread of the input.
constexpr const char* THREAD_QUEUE_SIZE = "128";

// The pixel format asked of the device, or null for a type the stream cannot serve.
const char* devicePixelFormat(ImageData::Type type) {
    // PRE_IGC asks for 16-bit little-endian grey and both coloring types for YUYV 4:2:2; any other
    // type makes startStream fail with UNKNOWN_FORMAT before the device is opened.
    switch (type) {
    case ImageData::PRE_IGC:
        return "gray16le";
    case ImageData::POST_COLORING:
    case ImageData::POST_COLORING_RGB:
        return "yuyv422";
    default:
        return nullptr;
    }
}

// For example, callError(OPEN_INPUT_FAILED, "avformat_open_input", -2) gives the detail
// "avformat_open_input return is -2".
VoidResult callError(const std::string& general, const char* call, int code) {
    return VoidResult::createError(general, utils::format("{} return is {}", call, code));
}

// av_packet_free and av_frame_free take a pointer to the pointer, so the deleter hands them its
// own copy of it.
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// Points `rgb` into `buffer`, sized for an RGB24 image of its width and height.
VoidResult attachRgbBuffer(AVFrame& rgb, std::vector<uint8_t>& buffer) {
    // Alignment 1 packs the rows without padding: 640x480 gives 640 * 480 * 3 = 921600 bytes; a
    // negative size is an FFmpeg error code.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_RGB24, rgb.width, rgb.height, 1);
    if (size < 0) {
        return callError(ACQUISITION_FAILED, "av_image_get_buffer_size", size);
    }
    // The buffer is the caller's output vector, so the scaled image lands directly in it; it is
    // resized before the arrays are filled so that rgb.data points at its final storage.
    buffer.resize(static_cast<size_t>(size));
    const int filled =
        av_image_fill_arrays(rgb.data, rgb.linesize, buffer.data(), AV_PIX_FMT_RGB24, rgb.width, rgb.height, 1);
    if (filled < 0) {
        return callError(ACQUISITION_FAILED, "av_image_fill_arrays", filled);
    }
    return VoidResult::createOk();
}

} // namespace

void DataLinkUart::UartStream::FormatContextCloser::operator()(AVFormatContext* context) const {
    avformat_close_input(&context);
}

void DataLinkUart::UartStream::CodecContextFreer::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}

void DataLinkUart::UartStream::ScaleContextFreer::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

DataLinkUart::UartStream::UartStream(std::string deviceName, std::string inputFormat, Size streamSize,
                                     unsigned frameRate)
    : m_deviceName(std::move(deviceName)), m_inputFormat(std::move(inputFormat)), m_streamSize(streamSize),
      m_frameRate(frameRate) {}

DataLinkUart::UartStream::~UartStream() {
    // In a process that did not open the input, the mutex is not taken here.
    if (m_inputOwner.load().isInherited()) {
        // No lock: a thread of the parent's may have held it at the fork.
        closeInput();
        return;
    }
    stopStream();
}

ValueResult<std::shared_ptr<DataLinkUart::UartStream>> DataLinkUart::UartStream::createStream(
    const std::string& deviceName, const std::string& inputFormat, Size streamSize, unsigned frameRate) {
    using R = ValueResult<std::shared_ptr<UartStream>>;
    // Only the size is checked; the frame rate is passed to the device as given.
    if (streamSize.width < 1 || streamSize.height < 1) {
        return R::createError("Invalid stream size!", utils::format("{}x{}", streamSize.width, streamSize.height));
    }
    return R(std::make_shared<UartStream>(deviceName, inputFormat, streamSize, frameRate));
}

int64_t DataLinkUart::UartStream::captureBufferSize(Size size) {
    // Four bytes per pixel of real-time buffer: 640x480 gives 1228800, passed as rtbufsize.
    return int64_t{size.width} * int64_t{size.height} * 4;
}

void DataLinkUart::UartStream::closeInput() {
    m_running = false;
    // A start in a forked child: the parent's input is let go of, not closed.
    if (m_inputOwner.load().isInherited()) {
        keepInherited(m_formatContext);
        keepInherited(m_codecContext);
        keepInherited(m_scaleContext);
    }
    // All contexts go, so a raw start after an RGB one leaves no decoder and getRgbFrameData then
    // reports NOT_RUNNING.
    m_formatContext.reset();
    m_codecContext.reset();
    m_scaleContext.reset();
    m_codec = nullptr;
}

VoidResult DataLinkUart::UartStream::startStream(ImageData::Type type) {
    // Held for the whole start so no read sees a half-opened input.
    std::lock_guard lock(m_mutex);
    // Stored before any check, so even a failed start sets the type readImageData uses.
    m_imageType = type;
    // A second start reopens the device for the new type.
    closeInput();

    const char* pixelFormat = devicePixelFormat(type);
    if (pixelFormat == nullptr) {
        return VoidResult::createError(UNKNOWN_FORMAT, "");
    }

    avdevice_register_all();
    av_log_set_level(AV_LOG_QUIET);

    const Size size = m_streamSize.load();
    AVDictionary* options = nullptr;
    // avformat_open_input takes the entries it uses out of the dictionary; what is left is freed
    // here on both paths.
    av_dict_set(&options, "rtbufsize", std::to_string(captureBufferSize(size)).c_str(), 0);
    av_dict_set(&options, "pixel_format", pixelFormat, 0);
    av_dict_set(&options, "framerate", std::to_string(m_frameRate).c_str(), 0);
    av_dict_set(&options, "thread_queue_size", THREAD_QUEUE_SIZE, 0);

    const AVInputFormat* format = av_find_input_format(m_inputFormat.c_str());
    if (format == nullptr) {
        // Without a format FFmpeg would guess one from the node's content.
        av_dict_free(&options);
        return VoidResult::createError(OPEN_INPUT_FAILED,
                                       utils::format("av_find_input_format found no {}", m_inputFormat));
    }
    AVFormatContext* opened = nullptr;
    const int openCode = avformat_open_input(&opened, m_deviceName.c_str(), format, &options);
    av_dict_free(&options);
    if (openCode < 0) {
        return callError(OPEN_INPUT_FAILED, "avformat_open_input", openCode);
    }
    // Closed again on every failure below: a half-started stream would read
    // through a decoder that is not there.
    std::unique_ptr<AVFormatContext, FormatContextCloser> input(opened);

    // Probing may read from the device to learn the stream's codec parameters.
    const int infoCode = avformat_find_stream_info(input.get(), nullptr);
    if (infoCode < 0) {
        return callError(STREAM_INFO_FAILED, "avformat_find_stream_info", infoCode);
    }
    // Only the first stream is used; a size the device announces replaces the one asked for, so
    // asking 640x480 from a device that reports 320x256 makes the next start size its rtbufsize
    // for 320x256.
    const AVCodecParameters* parameters = input->nb_streams > 0 ? input->streams[0]->codecpar : nullptr;
    if (parameters != nullptr && parameters->width > 0 && parameters->height > 0) {
        m_streamSize = Size{parameters->width, parameters->height};
    }

    // Only the RGB type needs a decoder; the raw types return packet bytes as they come.
    if (type == ImageData::POST_COLORING_RGB) {
        if (parameters == nullptr) {
            return VoidResult::createError(OPEN_CODEC_FAILED, "input has no stream");
        }
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (codec == nullptr) {
            return VoidResult::createError(
                OPEN_CODEC_FAILED,
                utils::format("avcodec_find_decoder found no decoder for codec id {}",
                              static_cast<int>(parameters->codec_id)));
        }
        // Freed by its unique_ptr on each failure until it is moved into the member.
        std::unique_ptr<AVCodecContext, CodecContextFreer> decoder(avcodec_alloc_context3(codec));
        if (!decoder) {
            return VoidResult::createError(OPEN_CODEC_FAILED, "avcodec_alloc_context3 failed");
        }
        const int copyCode = avcodec_parameters_to_context(decoder.get(), parameters);
        if (copyCode != 0) {
            return callError(OPEN_CODEC_FAILED, "avcodec_parameters_to_context", copyCode);
        }
        const int codecCode = avcodec_open2(decoder.get(), codec, nullptr);
        if (codecCode != 0) {
            return callError(OPEN_CODEC_FAILED, "avcodec_open2", codecCode);
        }
        m_codec = codec;
        m_codecContext = std::move(decoder);
    }

    // Moved last, so each early return above closes the device through the local unique_ptr.
    m_formatContext = std::move(input);
    // Records the current process as owner; a forked child then sees the input as inherited.
    m_inputOwner = OwnerProcess();
    m_running = true;
    return VoidResult::createOk();
}

VoidResult DataLinkUart::UartStream::stopStream() {
    // The parent's input stays as it is, untouched, until the stream goes.
    if (m_inputOwner.load().isInherited()) {
        return VoidResult::createOk();
    }
    std::lock_guard lock(m_mutex);
    closeInput();
    return VoidResult::createOk();
}

VoidResult DataLinkUart::UartStream::getFrameData(std::vector<uint8_t>& buffer) {
    // In a process that did not open the input, the contexts are not touched and no lock is taken.
    if (m_inputOwner.load().isInherited()) {
        return VoidResult::createError(NOT_RUNNING, "");
    }
    PacketPtr packet;
    {
        std::lock_guard lock(m_mutex);
        if (!m_formatContext) {
            return VoidResult::createError(NOT_RUNNING, "");
        }
        // A new packet for every call, freed by PacketPtr when the call returns.
        packet.reset(av_packet_alloc());
        if (!packet) {
            return VoidResult::createError(ACQUISITION_FAILED, "av_packet_alloc failed");
        }
        const int readCode = av_read_frame(m_formatContext.get(), packet.get());
        if (readCode < 0) {
            return callError(ACQUISITION_FAILED, "av_read_frame", readCode);
        }
    }
    // The packet holds its own reference to the bytes, so the copy needs no lock.
    const size_t size = packet->size > 0 ? static_cast<size_t>(packet->size) : 0;
    buffer.resize(size);
    if (size > 0) {
        std::memcpy(buffer.data(), packet->data, size);
    }
    return VoidResult::createOk();
}

VoidResult DataLinkUart::UartStream::getRgbFrameData(std::vector<uint8_t>& buffer) {
    if (m_inputOwner.load().isInherited()) {
        return VoidResult::createError(NOT_RUNNING, "");
    }
    // Held for the whole decode, since the decoder and scaler contexts are shared by all callers.
    std::lock_guard lock(m_mutex);
    if (!m_formatContext || !m_codecContext) {
        return VoidResult::createError(NOT_RUNNING, "");
    }
    FramePtr decoded(av_frame_alloc());
    FramePtr rgb(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!decoded || !rgb || !packet) {
        return VoidResult::createError(ACQUISITION_FAILED, "out of memory");
    }
    // The RGB frame only describes the caller's buffer, first sized from the decoder's announced
    // width and height.
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = m_codecContext->width;
    rgb->height = m_codecContext->height;
    if (VoidResult attached = attachRgbBuffer(*rgb, buffer); !attached.isOk()) {
        return attached;
    }

    const int readCode = av_read_frame(m_formatContext.get(), packet.get());
    if (readCode != 0) {
        return callError(ACQUISITION_FAILED, "av_read_frame", readCode);
    }
    // One packet is sent and one frame is asked for; a decoder that holds the frame back returns a
    // nonzero code and the call ends with ACQUISITION_FAILED carrying that code.
    const int sendCode = avcodec_send_packet(m_codecContext.get(), packet.get());
    if (sendCode != 0) {
        return callError(ACQUISITION_FAILED, "avcodec_send_packet", sendCode);
    }
    const int receiveCode = avcodec_receive_frame(m_codecContext.get(), decoded.get());
    if (receiveCode != 0) {
        return callError(ACQUISITION_FAILED, "avcodec_receive_frame", receiveCode);
    }

    // A frame of another size than announced must not be scaled into a buffer
    // sized for the announced one.
    if (decoded->width != rgb->width || decoded->height != rgb->height) {
        // For example, announced 640x480 but decoded 320x240: the buffer shrinks to 230400 bytes
        // before scaling.
        rgb->width = decoded->width;
        rgb->height = decoded->height;
        if (VoidResult attached = attachRgbBuffer(*rgb, buffer); !attached.isOk()) {
            return attached;
        }
    }
    const auto sourceFormat = static_cast<AVPixelFormat>(decoded->format);
    // release() hands the old context to sws_getCachedContext, which reuses or frees it, so it is
    // never freed twice; width and height stay the same, so only the pixel format is converted.
    m_scaleContext.reset(sws_getCachedContext(m_scaleContext.release(), rgb->width, rgb->height, sourceFormat,
                                              rgb->width, rgb->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr,
                                              nullptr, nullptr));
    if (!m_scaleContext) {
        return VoidResult::createError(
            ACQUISITION_FAILED,
            utils::format("sws_getCachedContext found no conversion from pixel format {}", decoded->format));
    }
    // Writes all rows into rgb->data, which points into the caller's buffer.
    sws_scale(m_scaleContext.get(), decoded->data, decoded->linesize, 0, rgb->height, rgb->data, rgb->linesize);
    return VoidResult::createOk();
}

VoidResult DataLinkUart::UartStream::readImageData(ImageData& frame) {
    // Read once, so the frame is tagged with the same type that picks the read below.
    const ImageData::Type type = m_imageType.load();
    frame.type = type;
    switch (type) {
    case ImageData::PRE_IGC:
    case ImageData::POST_COLORING:
        if (VoidResult read = getFrameData(frame.data); !read.isOk()) {
            return read;
        }
        break;
    case ImageData::POST_COLORING_RGB:
        if (VoidResult read = getRgbFrameData(frame.data); !read.isOk()) {
            return read;
        }
        break;
    default:
        return VoidResult::createError(UNKNOWN_FORMAT, "");
    }
    // A read that succeeded with no bytes still counts as a failure.
    if (frame.data.empty()) {
        return VoidResult::createError(EMPTY_IMAGE, "");
    }
    return VoidResult::createOk();
}

} // namespace core::connection
