/*
 * Writes short NUT video files through libavformat and libavcodec for tests. Each public writer
 * turns its frames into SizedFrames and calls writeVideo, which drives one Writer in a fixed
 * order: open, then resize followed by add for each frame, then finish. The Writer either stores
 * each packed image as its own packet (raw and undecodable streams) or feeds it to an FFmpeg
 * encoder and writes the packets that come out. Every step returns an empty string on success or a
 * message naming the failed call, and the first failure stops the run.
 */
#include "VideoFileWriter.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace testutil {

namespace {

// One tick per frame: frame index 3 gets pts 3, that is 3/25 s = 0.12 s.
constexpr AVRational FRAME_TIME_BASE{1, 25};
// A tag no FFmpeg codec table knows.
constexpr uint32_t UNKNOWN_TAG = MKTAG('Q', 'Z', 'X', '9');

// Builds a message of the call name, a colon and FFmpeg's text for the error code.
std::string failed(const char* call, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return std::string(call) + ": " + text;
}

// Closes the file only if avio_open got as far as setting pb, then frees the context together with
// its streams.
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct EncoderFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// RAW and UNDECODABLE write packets directly and never create an encoder; only ENCODED does.
enum class Kind { RAW, ENCODED, UNDECODABLE };

class Writer {
public:
    Writer(int width, int height, AVPixelFormat format) : m_width(width), m_height(height), m_format(format) {}

    // The stream's parameters must be set before avformat_write_header, and for ENCODED they are
    // copied from the opened encoder, so the encoder opens first. encoderName is ignored for the
    // other kinds.
    std::string open(const std::string& path, Kind kind, const std::string& encoderName) {
        AVFormatContext* output = nullptr;
        if (int code = avformat_alloc_output_context2(&output, nullptr, "nut", path.c_str()); code < 0) {
            return failed("avformat_alloc_output_context2", code);
        }
        m_output.reset(output);
        m_stream = avformat_new_stream(output, nullptr);
        if (m_stream == nullptr) {
            return "avformat_new_stream failed";
        }
        m_stream->time_base = FRAME_TIME_BASE;
        AVCodecParameters* parameters = m_stream->codecpar;
        if (kind == Kind::ENCODED) {
            m_encoderName = encoderName;
            if (std::string error = openEncoder(); !error.empty()) {
                return error;
            }
            if (int code = avcodec_parameters_from_context(parameters, m_encoder.get()); code < 0) {
                return failed("avcodec_parameters_from_context", code);
            }
        } else {
            parameters->codec_type = AVMEDIA_TYPE_VIDEO;
            parameters->width = m_width;
            parameters->height = m_height;
            parameters->format = m_format;
            if (kind == Kind::RAW) {
                parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
                // Raw packets carry the tag that FFmpeg's raw-video table gives for the pixel
                // format.
                parameters->codec_tag = avcodec_pix_fmt_to_codec_tag(m_format);
            } else {
                parameters->codec_id = AV_CODEC_ID_NONE;
                parameters->codec_tag = UNKNOWN_TAG;
            }
        }
        if (int code = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE); code < 0) {
            return failed("avio_open", code);
        }
        // avformat_write_header may change the stream's time base, which is why packets are
        // rescaled to m_stream->time_base when they are written.
        if (int code = avformat_write_header(output, nullptr); code < 0) {
            return failed("avformat_write_header", code);
        }
        return {};
    }

    // Frames after this one have the new size; the stream header keeps the old one.
    std::string resize(int width, int height) {
        // Equal sizes return at once; every raw or undecodable frame and the first frame of any
        // run take this path, since the Writer starts with the first frame's size.
        if (width == m_width && height == m_height) {
            return {};
        }
        // Drains the old encoder completely before replacing it, so its buffered frames are
        // written at the old size.
        if (std::string error = encode(nullptr); !error.empty()) {
            return error;
        }
        m_width = width;
        m_height = height;
        return openEncoder();
    }

    std::string add(const std::vector<uint8_t>& image, int64_t index) {
        // Alignment 1 gives the packed size with no row padding: gray16le at 4x2 expects 4*2*2 =
        // 16 bytes.
        const int expected = av_image_get_buffer_size(m_format, m_width, m_height, 1);
        if (expected < 0 || image.size() != static_cast<size_t>(expected)) {
            return "frame " + std::to_string(index) + " has the wrong size";
        }
        if (!m_encoder) {
            // Without an encoder the image becomes one key packet whose pts and dts equal the
            // frame index, with a duration of one tick.
            std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
            if (int code = av_new_packet(packet.get(), expected); code < 0) {
                return failed("av_new_packet", code);
            }
            std::copy(image.begin(), image.end(), packet->data);
            packet->pts = packet->dts = index;
            packet->duration = 1;
            packet->flags |= AV_PKT_FLAG_KEY;
            return writePacket(*packet);
        }
        std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
        frame->format = m_format;
        frame->width = m_width;
        frame->height = m_height;
        // av_frame_get_buffer may pad rows, so planes and lines first describe the packed image in
        // place, and av_image_copy then copies it plane by plane into the frame's own layout.
        if (int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
            return failed("av_frame_get_buffer", code);
        }
        uint8_t* planes[4] = {};
        int lines[4] = {};
        av_image_fill_arrays(planes, lines, image.data(), m_format, m_width, m_height, 1);
        av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), lines, m_format, m_width,
                      m_height);
        frame->pts = index;
        return encode(frame.get());
    }

    std::string finish() {
        // A null frame puts the encoder into drain mode, so encode writes every remaining packet
        // before the trailer. If an earlier step fails, finish is not reached and no trailer is
        // written, though OutputCloser still closes the file.
        if (m_encoder) {
            if (std::string error = encode(nullptr); !error.empty()) {
                return error;
            }
        }
        if (int code = av_write_trailer(m_output.get()); code < 0) {
            return failed("av_write_trailer", code);
        }
        return {};
    }

private:
    std::string openEncoder() {
        const AVCodec* codec = avcodec_find_encoder_by_name(m_encoderName.c_str());
        if (codec == nullptr) {
            return "no encoder " + m_encoderName;
        }
        m_encoder.reset(avcodec_alloc_context3(codec));
        m_encoder->width = m_width;
        m_encoder->height = m_height;
        m_encoder->pix_fmt = m_format;
        m_encoder->time_base = FRAME_TIME_BASE;
        // Formats that want codec headers in the stream header get them from the encoder rather
        // than in the packets.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER) {
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (int code = avcodec_open2(m_encoder.get(), codec, nullptr); code < 0) {
            return failed("avcodec_open2", code);
        }
        return {};
    }

    std::string encode(AVFrame* frame) {
        // After sending, packets are pulled until the encoder wants more input (EAGAIN) or, after
        // a null frame, is fully drained (EOF); one frame may yield zero or several packets.
        if (int code = avcodec_send_frame(m_encoder.get(), frame); code < 0) {
            return failed("avcodec_send_frame", code);
        }
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        while (true) {
            const int code = avcodec_receive_packet(m_encoder.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                return {};
            }
            if (code < 0) {
                return failed("avcodec_receive_packet", code);
            }
            // Packets come stamped in the encoder's time base and are converted to the stream's
            // here, so writePacket skips its own rescale whenever an encoder exists.
            av_packet_rescale_ts(packet.get(), m_encoder->time_base, m_stream->time_base);
            if (std::string error = writePacket(*packet); !error.empty()) {
                return error;
            }
        }
    }

    std::string writePacket(AVPacket& packet) {
        packet.stream_index = m_stream->index;
        if (!m_encoder) {
            av_packet_rescale_ts(&packet, FRAME_TIME_BASE, m_stream->time_base);
        }
        if (int code = av_interleaved_write_frame(m_output.get(), &packet); code < 0) {
            return failed("av_interleaved_write_frame", code);
        }
        return {};
    }

    // Hold the current frame size, changed only by resize.
    int m_width;
    int m_height;
    const AVPixelFormat m_format;
    std::string m_encoderName;
    // Declared before m_encoder so the encoder is freed before the output; m_stream belongs to the
    // output context and is not freed separately.
    std::unique_ptr<AVFormatContext, OutputCloser> m_output;
    std::unique_ptr<AVCodecContext, EncoderFreer> m_encoder;
    AVStream* m_stream = nullptr;
};

std::vector<SizedFrame> ofOneSize(int width, int height, const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<SizedFrame> sized;
    for (const auto& frame : frames) {
        sized.push_back({width, height, frame});
    }
    return sized;
}

std::string writeVideo(const std::string& path, int width, int height, const std::string& pixelFormat, Kind kind,
                       const std::string& encoder, const std::vector<SizedFrame>& frames) {
    const AVPixelFormat format = av_get_pix_fmt(pixelFormat.c_str());
    if (format == AV_PIX_FMT_NONE) {
        return "unknown pixel format " + pixelFormat;
    }
    // With no frames the given width and height are used, so writeEncodedFramesOfChangingSize
    // starts at 0x0. Example: frames of 4x2, 4x2 and 8x4 give a 4x2 header, one encoder for the
    // first two frames and a new one at 8x4 for the third.
    Writer writer(frames.empty() ? width : frames[0].width, frames.empty() ? height : frames[0].height, format);
    if (std::string error = writer.open(path, kind, encoder); !error.empty()) {
        return error;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        if (std::string error = writer.resize(frames[i].width, frames[i].height); !error.empty()) {
            return error;
        }
        if (std::string error = writer.add(frames[i].image, static_cast<int64_t>(i)); !error.empty()) {
            return error;
        }
    }
    return writer.finish();
}

} // namespace

std::string writeRawVideo(const std::string& path, int width, int height, const std::string& pixelFormat,
                          const std::vector<std::vector<uint8_t>>& frames) {
    return writeVideo(path, width, height, pixelFormat, Kind::RAW, {}, ofOneSize(width, height, frames));
}

std::string writeEncodedVideo(const std::string& path, int width, int height, const std::string& pixelFormat,
                              const std::string& encoder, const std::vector<std::vector<uint8_t>>& frames) {
    return writeVideo(path, width, height, pixelFormat, Kind::ENCODED, encoder, ofOneSize(width, height, frames));
}

std::string writeEncodedFramesOfChangingSize(const std::string& path, const std::string& pixelFormat,
                                             const std::string& encoder, const std::vector<SizedFrame>& frames) {
    return writeVideo(path, 0, 0, pixelFormat, Kind::ENCODED, encoder, frames);
}

std::string writeUndecodableVideo(const std::string& path, int width, int height,
                                  const std::vector<std::vector<uint8_t>>& frames) {
    // The pixel format is fixed at gray16le, so each image must hold 2 bytes per pixel.
    return writeVideo(path, width, height, "gray16le", Kind::UNDECODABLE, {}, ofOneSize(width, height, frames));
}

bool hasEncoder(const std::string& encoder) {
    return avcodec_find_encoder_by_name(encoder.c_str()) != nullptr;
}

} // namespace testutil
