/*
 * Tests DataLinkUart::UartStream by writing small video files into a temporary folder with
 * testutil's writers and opening them through a non-"v4l2" input format in place of a capture
 * device. VideoFileTest gives each test its own folder and a stream over a file in it. The file
 * cases check that raw packets come through unchanged, that RGB is decoded and packed, how starts
 * fail or get refused, and the start, stop and restart cycle. Further cases cover buffer sizing
 * and the video-device lookup. LinkStreamTest puts a DataLinkUart on a pseudo-terminal with a
 * finder that records its search text and points at the file; it checks how the link creates,
 * shares, stops and outlives its stream, and what a forked child can do with copies of it.
 */
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include "VideoFileWriter.h"
#include "tests/connection/TestHelpers.h"
#include "core/Format.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/UartStream.h"
#include "core/connection/VideoDeviceLookup.h"

namespace {

using core::ImageData;
using core::Size;
using core::VoidResult;
using core::connection::DataLinkUart;
using Stream = DataLinkUart::UartStream;
using Frames = std::vector<std::vector<uint8_t>>;

// Any input format other than "v4l2" reads a file in place of the capture device.
const std::string FILE_FORMAT = "nut";
// The size asked for at creation; a stream reports it until a start opens the input, and from then
// on it reports the input's own size.
const Size ASKED_SIZE{640, 480};

// The file's own three-argument check; it always expects no specific info.
void expectError(const core::Result& result, const std::string& general, const std::string& detail) {
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

// Little-endian 16-bit samples that differ per frame and pixel, high bytes included.
Frames gray16Frames(int width, int height, int count) {
    Frames frames;
    for (int f = 0; f < count; ++f) {
        std::vector<uint8_t> frame;
        for (int i = 0; i < width * height; ++i) {
            // Wraps modulo 65536, low byte first; e.g. frame 1, pixel 1 gives 7919 + 1031 + 3 =
            // 8953 = 0x22F9, stored as F9 22. Each frame holds width*height*2 bytes.
            const uint16_t sample = static_cast<uint16_t>(f * 7919 + i * 1031 + 3);
            frame.push_back(static_cast<uint8_t>(sample & 0xFF));
            frame.push_back(static_cast<uint8_t>(sample >> 8));
        }
        frames.push_back(frame);
    }
    return frames;
}

// Bytes that change with both frame and position, so a repeated or stale frame shows; e.g. frame
// 1, byte 2 gives 53 + 14 + 1 = 68.
Frames patternFrames(size_t bytes, int count) {
    Frames frames;
    for (int f = 0; f < count; ++f) {
        std::vector<uint8_t> frame(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            frame[i] = static_cast<uint8_t>(f * 53 + i * 7 + 1);
        }
        frames.push_back(frame);
    }
    return frames;
}

// The detail a read past the last frame reports, built from the numeric value of AVERROR_EOF.
std::string eofDetail() {
    return utils::format("av_read_frame return is {}", AVERROR_EOF);
}

class VideoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the buffer then holds the created folder's
        // name; a null return stops SetUp.
        std::string pattern = (std::filesystem::temp_directory_path() / "teskpy-video-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    // Removes the folder and every file a test wrote into it.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Creates a stream over a file in the fixture's folder with the asked size and 30 as the last
    // argument; the stream is not started yet.
    std::shared_ptr<Stream> fileStream(const std::string& file) {
        auto created = Stream::createStream(file, FILE_FORMAT, ASKED_SIZE, 30);
        EXPECT_TRUE(created.isOk()) << created.getGeneralErrorMessage();
        return created.getValue();
    }

    std::filesystem::path m_dir;
};

// --- frame formats end to end -------------------------------------------------------

struct RawCase {
    const char* name;
    ImageData::Type type;
    const char* pixelFormat;
    int width;
    int height;
};

// Lets gtest print a case by its name in place of its bytes.
void PrintTo(const RawCase& c, std::ostream* out) {
    *out << c.name;
}

class RawFormatTest : public VideoFileTest, public ::testing::WithParamInterface<RawCase> {};

// PRE_IGC cases get 16-bit grey samples; the yuyv422 case gets patterned bytes at 2 bytes per
// pixel. Either way each frame holds width*height*2 bytes.
TEST_P(RawFormatTest, DeliversCapturedPacketsUnchangedThenFailsAtTheEnd) {
    const RawCase& c = GetParam();
    const Frames frames = c.type == ImageData::PRE_IGC ? gray16Frames(c.width, c.height, 3)
                                                       : patternFrames(size_t(c.width) * c.height * 2, 3);
    // The writers return an empty string on success, or an error text otherwise.
    ASSERT_EQ(testutil::writeRawVideo(path("raw.nut"), c.width, c.height, c.pixelFormat, frames), "");

    auto stream = fileStream(path("raw.nut"));
    ASSERT_TRUE(stream->startStream(c.type).isOk());
    EXPECT_TRUE(stream->isRunning());
    // The opened stream's size replaces the one asked for.
    EXPECT_EQ(stream->getInputStreamSize(), (Size{c.width, c.height}));

    ImageData image;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        // Filled with 7 bytes of 0xEE before each read; the equality below only holds if the read
        // replaced the whole buffer and did not just overwrite its front.
        image.data.assign(7, 0xEE); // a stale, shorter buffer must be replaced whole
        ASSERT_TRUE(stream->readImageData(image).isOk());
        EXPECT_EQ(image.type, c.type);
        EXPECT_EQ(image.data, frames[i]);
    }
    // After the three frames the next read fails and reports FFmpeg's end-of-file code.
    expectError(stream->readImageData(image), "Failed frame acquisition!", eofDetail());
}

// The yuyv422 width is even because that format stores pixels in pairs that share chroma.
INSTANTIATE_TEST_SUITE_P(Formats, RawFormatTest,
                         ::testing::Values(RawCase{"PreIgcGray16", ImageData::PRE_IGC, "gray16le", 5, 3},
                                           RawCase{"PostColoringYuyv", ImageData::POST_COLORING, "yuyv422", 6, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoFileTest, RgbFromCompressedStreamIsDecodedAndPackedWithoutPadding) {
    // Skips the test when the FFmpeg build in use has no ffv1 encoder.
    if (!testutil::hasEncoder("ffv1")) {
        GTEST_SKIP() << "no ffv1 encoder";
    }
    // Odd width: decoded rows are padded, delivered rows must not be.
    const int width = 7;
    const int height = 5;
    // bgr0 has 4 bytes per pixel: 7*5*4 = 140 bytes per frame.
    const Frames frames = patternFrames(size_t(width) * height * 4, 2); // bgr0
    ASSERT_EQ(testutil::writeEncodedVideo(path("rgb.nut"), width, height, "bgr0", "ffv1", frames), "");

    auto stream = fileStream(path("rgb.nut"));
    ASSERT_TRUE(stream->startStream(ImageData::POST_COLORING_RGB).isOk());
    EXPECT_EQ(stream->getInputStreamSize(), (Size{width, height}));
    ImageData image;
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> expected;
        for (size_t p = 0; p < size_t(width) * height; ++p) {
            const uint8_t* bgr0 = &frames[f][p * 4];
            // Expected RGB is bytes 2, 1 and 0 of each bgr0 pixel, with the fourth dropped: 21
            // bytes per 7-pixel row and 105 per frame, with no row padding.
            expected.insert(expected.end(), {bgr0[2], bgr0[1], bgr0[0]});
        }
        ASSERT_TRUE(stream->readImageData(image).isOk());
        EXPECT_EQ(image.type, ImageData::POST_COLORING_RGB);
        EXPECT_EQ(image.data, expected);
    }
    expectError(stream->readImageData(image), "Failed frame acquisition!", eofDetail());
}

TEST_F(VideoFileTest, RgbFrameThatShrinksMidStreamIsDeliveredAtItsOwnSize) {
    // Skips the test when the FFmpeg build in use has no png encoder.
    if (!testutil::hasEncoder("png")) {
        GTEST_SKIP() << "no png encoder";
    }
    // The decoder still announces the first frame's size when the second arrives:
    // scaling that size would read past the smaller decoded frame.
    const std::vector<testutil::SizedFrame> frames{{6, 4, patternFrames(6 * 4 * 3, 1)[0]},
                                                   {3, 2, patternFrames(3 * 2 * 3, 2)[1]}};
    ASSERT_EQ(testutil::writeEncodedFramesOfChangingSize(path("png.nut"), "rgb24", "png", frames), "");

    auto stream = fileStream(path("png.nut"));
    ASSERT_TRUE(stream->startStream(ImageData::POST_COLORING_RGB).isOk());
    // The reported size is the first frame's, 6x4, even though the second frame is 3x2.
    EXPECT_EQ(stream->getInputStreamSize(), (Size{6, 4}));
    ImageData image;
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(stream->readImageData(image).isOk());
        // The second frame must come out as 3*2*3 = 18 bytes, not as 72 bytes scaled to the first
        // frame's size.
        EXPECT_EQ(image.data, frames[f].image);
    }
}

TEST_F(VideoFileTest, RgbFromYuyvGivesGreyLevelsOfTheLumaRange) {
    // The camera's own RGB path: yuyv422 from the device, decoded and converted.
    const int width = 8;
    const int height = 4;
    // Limited-range luma: 16 is black, 235 white and 126 middle grey, since (126-16)*255/219 is
    // about 128.
    const std::vector<uint8_t> lumas{16, 235, 126};
    Frames frames;
    for (uint8_t luma : lumas) {
        std::vector<uint8_t> frame;
        // Each of the width*height/2 pixel pairs is Y U Y V; a chroma of 128 carries no colour, so
        // every pixel should come out grey.
        for (int i = 0; i < width * height / 2; ++i) {
            frame.insert(frame.end(), {luma, 128, luma, 128});
        }
        frames.push_back(frame);
    }
    ASSERT_EQ(testutil::writeRawVideo(path("yuyv.nut"), width, height, "yuyv422", frames), "");

    auto stream = fileStream(path("yuyv.nut"));
    ASSERT_TRUE(stream->startStream(ImageData::POST_COLORING_RGB).isOk());
    const std::vector<int> expectedGrey{0, 255, 128};
    ImageData image;
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(stream->readImageData(image).isOk());
        // 8*4 pixels at 3 bytes each gives 96 bytes.
        ASSERT_EQ(image.data.size(), size_t(width) * height * 3);
        // swscale's integer colour matrix is off by a few steps at the ends of the range.
        for (size_t p = 0; p < image.data.size(); p += 3) {
            // Red must be within 3 steps of 0, 255 or 128, and green and blue must equal red
            // exactly.
            EXPECT_NEAR(image.data[p], expectedGrey[f], 3);
            EXPECT_EQ(image.data[p + 1], image.data[p]);
            EXPECT_EQ(image.data[p + 2], image.data[p]);
        }
    }
}

// --- refused and failed starts ---------------------------------------------------------

TEST_F(VideoFileTest, UnknownFormatsAreRefusedAndRemembered) {
    ASSERT_EQ(testutil::writeRawVideo(path("raw.nut"), 4, 2, "gray16le", gray16Frames(4, 2, 2)), "");
    // POST_IGC, plus 7 cast to a type that the stream does not serve.
    for (const auto type : {ImageData::POST_IGC, static_cast<ImageData::Type>(7)}) {
        SCOPED_TRACE(static_cast<int>(type));
        // A fresh stream for each type, so that the previous refusal does not carry over.
        auto stream = fileStream(path("raw.nut"));
        // A running stream that is asked for a format it cannot serve stops.
        ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
        expectError(stream->startStream(type), "Unknown video format!", "");
        EXPECT_FALSE(stream->isRunning());
        ImageData image;
        // After the refusal, a read repeats the format error rather than reporting a stopped
        // stream; the asked type is stored in the image even though the read fails.
        expectError(stream->readImageData(image), "Unknown video format!", "");
        EXPECT_EQ(image.type, type);
    }
}

TEST_F(VideoFileTest, FailedStartsLeaveTheStreamStopped) {
    // Shared by the last two cases: it opens as a file but has no decoder.
    ASSERT_EQ(testutil::writeUndecodableVideo(path("undecodable.nut"), 4, 2, gray16Frames(4, 2, 2)), "");
    struct Case {
        const char* name;
        std::string device;
        std::string format;
        ImageData::Type type;
        const char* general;
        std::string detail;
    } cases[] = {
        {"no device found", "", "v4l2", ImageData::PRE_IGC, "Failed to open input device!",
         utils::format("avformat_open_input return is {}", AVERROR(ENOENT))},
        {"missing file", path("missing.nut"), FILE_FORMAT, ImageData::POST_COLORING, "Failed to open input device!",
         utils::format("avformat_open_input return is {}", AVERROR(ENOENT))},
        {"unknown input format", path("undecodable.nut"), "no-such-input", ImageData::PRE_IGC,
         "Failed to open input device!", "av_find_input_format found no no-such-input"},
        // The input opened but has no decoder: it must not stay open half started.
        {"no decoder", path("undecodable.nut"), FILE_FORMAT, ImageData::POST_COLORING_RGB, "Failed to open codec",
         "avcodec_find_decoder found no decoder for codec id 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creation succeeds in every case; the failure only appears at start.
        auto created = Stream::createStream(c.device, c.format, ASKED_SIZE, 30);
        ASSERT_TRUE(created.isOk());
        auto stream = created.getValue();
        expectError(stream->startStream(c.type), c.general, c.detail);
        EXPECT_FALSE(stream->isRunning());
        ImageData image;
        // A failed start leaves the stream in the same state as a stream never started: reads
        // report that it is not running but still set the asked type.
        expectError(stream->readImageData(image), "Stream is not running!", "");
        EXPECT_EQ(image.type, c.type);
        // Stopping a stream that never ran is still OK.
        EXPECT_TRUE(stream->stopStream().isOk());
    }
}

TEST_F(VideoFileTest, UndecodableStreamStillServesRawFrames) {
    // Only the RGB path needs a decoder.
    const Frames frames = gray16Frames(4, 2, 1);
    ASSERT_EQ(testutil::writeUndecodableVideo(path("undecodable.nut"), 4, 2, frames), "");
    auto stream = fileStream(path("undecodable.nut"));
    // PRE_IGC passes packets through without decoding them, so the file that failed the RGB start
    // above still starts here.
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    ImageData image;
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data, frames[0]);
}

// --- life cycle -------------------------------------------------------------------------

TEST_F(VideoFileTest, StopAndRestartReopenTheInput) {
    const Frames frames = gray16Frames(4, 2, 2);
    ASSERT_EQ(testutil::writeRawVideo(path("raw.nut"), 4, 2, "gray16le", frames), "");
    auto stream = fileStream(path("raw.nut"));

    ImageData image;
    // Before any start, the stream reports the asked size, refuses reads, and gives PRE_IGC as the
    // image type.
    EXPECT_FALSE(stream->isRunning());
    EXPECT_EQ(stream->getInputStreamSize(), ASKED_SIZE);
    expectError(stream->readImageData(image), "Stream is not running!", "");
    EXPECT_EQ(image.type, ImageData::PRE_IGC);
    // A stop before any start succeeds.
    EXPECT_TRUE(stream->stopStream().isOk());

    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data, frames[0]);
    // A second start begins again at the first frame.
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data, frames[0]);

    EXPECT_TRUE(stream->stopStream().isOk());
    EXPECT_FALSE(stream->isRunning());
    // The opened size stays after the stop.
    EXPECT_EQ(stream->getInputStreamSize(), (Size{4, 2}));
    expectError(stream->readImageData(image), "Stream is not running!", "");
    std::vector<uint8_t> rgb;
    // The RGB path refuses in the same way as readImageData.
    expectError(stream->getRgbFrameData(rgb), "Stream is not running!", "");
    // A second stop in a row also succeeds.
    EXPECT_TRUE(stream->stopStream().isOk());

    // A start after a stop opens the file again from its first frame.
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data, frames[0]);
}

TEST(UartStream, CreateStreamRefusesSizesBelowOne) {
    // Width or height below one is refused, and the detail is WxH as given; e.g. {-1, -2} gives
    // "-1x-2".
    for (const Size size : {Size{0, 480}, Size{640, 0}, Size{-1, -2}}) {
        const auto created = Stream::createStream("/dev/video0", "v4l2", size, 30);
        expectError(created, "Invalid stream size!", utils::format("{}x{}", size.width, size.height));
    }
    // 1x1 is the smallest size accepted; a new stream is not running.
    const auto created = Stream::createStream("/dev/video0", "v4l2", Size{1, 1}, 30);
    ASSERT_TRUE(created.isOk());
    EXPECT_FALSE(created.getValue()->isRunning());
}

TEST(UartStream, CaptureBufferHoldsFourBytesPerPixel) {
    // Four bytes per pixel: 640*480*4 = 1228800 and 1280*1024*4 = 5242880.
    EXPECT_EQ(Stream::captureBufferSize({640, 480}), 1228800);
    EXPECT_EQ(Stream::captureBufferSize({1280, 1024}), 5242880);
    // 65536*65536*4 = 2^34, which needs a 64-bit result.
    EXPECT_EQ(Stream::captureBufferSize({65536, 65536}), int64_t{1} << 34);
}

// --- device lookup ----------------------------------------------------------------------

TEST(VideoDeviceLookup, CardNameMatchesBytesOfTheWholeField) {
    // 17 characters of name plus 15 zero bytes fill the 32-byte field that the assertion below
    // checks.
    const std::string card = std::string("USB Video SN-0042") + std::string(15, '\0');
    const std::string full(32, 'X');
    // Expected results: an empty text matches, the match is case-sensitive, a text longer than
    // what the field holds fails, a trailing zero byte still matches because the field's padding
    // counts, and 33 X's cannot match a 32-byte field.
    struct Case {
        std::string card;
        std::string text;
        bool matches;
    } cases[] = {
        {card, "SN-0042", true},
        {card, "", true},
        {card, "sn-0042", false},
        {card, "SN-00420", false},
        {card, std::string("SN-0042") + '\0', true}, // the zero bytes after the name count
        {full, full, true},
        {full, full + "X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(c.card.size(), core::connection::VIDEO_CARD_NAME_SIZE);
        EXPECT_EQ(core::connection::videoCardNameMatches(c.card, c.text), c.matches);
    }
}

TEST_F(VideoFileTest, LookupSkipsNodesThatAreNoCaptureDevice) {
    // Nodes that open but do not answer the capability query, and one that does not open.
    std::ofstream(path("video0")) << "not a device";
    std::ofstream(path("video1"));
    std::filesystem::create_directory(path("video2"));
    std::ofstream(path("video3")) << "x";
    std::filesystem::permissions(path("video3"), std::filesystem::perms::none);
    const std::string prefix = path("video");
    for (const std::string text : {"", "SN-0042"}) {
        SCOPED_TRACE(text);
        // When no node qualifies, the lookup gives an empty device name with the "v4l2" format,
        // whether or not a search text is given.
        EXPECT_EQ(core::connection::findVideoDeviceNameWithFormat(text, prefix),
                  (core::connection::VideoDevice{"", "v4l2"}));
    }
}

// --- the link's stream ------------------------------------------------------------------

// A UART link on a pseudo-terminal; its video comes from a file through the finder seam.
class LinkStreamTest : public VideoFileTest {
protected:
    void SetUp() override {
        VideoFileTest::SetUp();
        char name[256] = {};
        // The slave's name becomes the port location, so the link opens its own descriptor for
        // that terminal.
        ASSERT_EQ(::openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
        core::connection::SerialPortInfo info;
        info.systemLocation = name;
        info.serialNumber = "SN-0042";
        auto created = DataLinkUart::createConnection(info, core::Baudrate::Item::B_115200, ASKED_SIZE, 30);
        ASSERT_TRUE(created.isOk()) << created.getDetailErrorMessage();
        m_link = created.getValue();
        m_frames = gray16Frames(4, 2, 2);
        ASSERT_EQ(testutil::writeRawVideo(path("raw.nut"), 4, 2, "gray16le", m_frames), "");
        // The finder records each search text and always points at the raw file, so no capture
        // device is needed.
        m_link->setVideoDeviceFinder([this](const std::string& text) {
            m_searches.push_back(text);
            return core::connection::VideoDevice{path("raw.nut"), FILE_FORMAT};
        });
    }
    void TearDown() override {
        // The link is released before the pseudo-terminal ends are closed and the folder is
        // removed.
        m_link.reset();
        ::close(m_master);
        ::close(m_slave);
        VideoFileTest::TearDown();
    }

    int m_master = -1;
    int m_slave = -1;
    std::shared_ptr<DataLinkUart> m_link;
    Frames m_frames;
    std::vector<std::string> m_searches;
};

TEST_F(LinkStreamTest, StreamIsCreatedForTheAdapterWithTheLinkSettings) {
    auto created = m_link->getOrCreateStream();
    ASSERT_TRUE(created.isOk());
    // A single search, run with the port's serial number.
    EXPECT_EQ(m_searches, std::vector<std::string>{"SN-0042"});
    auto stream = std::dynamic_pointer_cast<Stream>(created.getValue());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getDeviceName(), path("raw.nut"));
    // The stream takes the device name from the finder, and it keeps the link's asked size until
    // it starts.
    EXPECT_EQ(stream->getInputStreamSize(), ASKED_SIZE);
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    ImageData image;
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data, m_frames[0]);
}

TEST_F(LinkStreamTest, LinkHoldsItsStreamOnlyWeakly) {
    // A link that has never created a stream reports that none is present.
    expectError(m_link->getStream(), "No stream is present!", "");
    std::shared_ptr<core::IStream> first = m_link->getOrCreateStream().getValue();
    std::shared_ptr<core::IStream> again = m_link->getOrCreateStream().getValue();
    ASSERT_NE(first, nullptr);
    // A second call returns the same stream and does not search again.
    EXPECT_EQ(again, first);
    EXPECT_EQ(m_link->getStream().getValue(), first);
    EXPECT_EQ(m_searches.size(), 1u);

    std::weak_ptr<core::IStream> watched = first;
    first.reset();
    again.reset();
    // Once the test's two pointers are gone, the stream is freed, which shows the link kept no
    // strong reference.
    EXPECT_TRUE(watched.expired());
    expectError(m_link->getStream(), "No stream is present!", "");

    std::shared_ptr<core::IStream> fresh = m_link->getOrCreateStream().getValue();
    ASSERT_NE(fresh, nullptr);
    // After the stream has expired, a new call creates a new stream and runs a second search.
    EXPECT_EQ(m_searches.size(), 2u);
}

TEST_F(LinkStreamTest, ClosingTheLinkStopsItsStream) {
    auto stream = m_link->getOrCreateStream().getValue();
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    m_link->closeConnection();
    // Closing the link stops a stream that the test still holds.
    EXPECT_FALSE(stream->isRunning());
    ImageData image;
    expectError(stream->readImageData(image), "Stream is not running!", "");
}

TEST_F(LinkStreamTest, StreamOutlivesItsLinkStopped) {
    auto stream = m_link->getOrCreateStream().getValue();
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    m_link.reset();
    // Destroying the link leaves the stream stopped but usable; a new start reads from frame 0.
    EXPECT_FALSE(stream->isRunning());
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    ImageData image;
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data, m_frames[0]);
}

TEST_F(LinkStreamTest, WithoutADeviceTheStreamIsCreatedAndFailsToStart) {
    m_link->setVideoDeviceFinder({}); // the real V4L2 lookup
    auto created = m_link->getOrCreateStream();
    ASSERT_TRUE(created.isOk());
    auto stream = std::dynamic_pointer_cast<Stream>(created.getValue());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getInputFormat(), "v4l2");
    // Skips the test when a real device on this machine matches "SN-0042", because the start below
    // would then open it.
    if (!stream->getDeviceName().empty()) {
        GTEST_SKIP() << "a capture device here carries the test's serial number";
    }
    const VoidResult started = stream->startStream(ImageData::PRE_IGC);
    EXPECT_EQ(started.getGeneralErrorMessage(), "Failed to open input device!");
    EXPECT_FALSE(stream->isRunning());
}

TEST_F(LinkStreamTest, LinksWithoutAFinderUseTheProcessDefault) {
    struct Restore {
        // Restores the empty default finder when the test ends, even when an assertion returns
        // early.
        ~Restore() { core::connection::setDefaultVideoDeviceFinder({}); }
    } restore;
    std::vector<std::string> defaultSearches;
    core::connection::setDefaultVideoDeviceFinder([&](const std::string& text) {
        defaultSearches.push_back(text);
        return core::connection::VideoDevice{path("raw.nut"), FILE_FORMAT};
    });

    // The link's own finder still wins.
    auto own = std::dynamic_pointer_cast<Stream>(m_link->getOrCreateStream().getValue());
    ASSERT_NE(own, nullptr);
    // The link's own finder was used, so the default finder saw no search.
    EXPECT_TRUE(defaultSearches.empty());
    own.reset();

    // Once the link's finder is cleared, the process default is searched with the serial number.
    m_link->setVideoDeviceFinder({});
    auto created = std::dynamic_pointer_cast<Stream>(m_link->getOrCreateStream().getValue());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(defaultSearches, std::vector<std::string>{"SN-0042"});
    EXPECT_EQ(created->getDeviceName(), path("raw.nut"));
    ASSERT_TRUE(created->startStream(ImageData::PRE_IGC).isOk());
    ImageData image;
    ASSERT_TRUE(created->readImageData(image).isOk());
    EXPECT_EQ(image.data, m_frames[0]);
}

// A forked child that closes what it inherited, as a daemon does, and opens files of its
// own under every number the link and its stream held (the port, the reactor's epoll,
// eventfd and timerfd, the video input) keeps them whole however it uses and drops its
// copies, whose use is refused; a link it connects itself afterwards works and closes as
// usual. The parent's link and stream go on untouched.
TEST_F(LinkStreamTest, ForkedChildDropsItsCopiesWithoutClosingItsOwnFiles) {
    // Keeps the slave's path so that a new link can open the same terminal by name.
    const std::string line = ::ttyname(m_slave);
    m_link.reset();
    // The old link is released first, so this set leaves out its descriptors and the difference
    // below counts only the new link and stream.
    const std::set<int> before = testutil::openDescriptors();
    auto connected = DataLinkUart::createConnection({line, "pty", "SN-0042", 0, 0}, core::Baudrate::Item::B_115200,
                                                    ASKED_SIZE, 30);
    ASSERT_TRUE(connected.isOk()) << connected.getDetailErrorMessage();
    m_link = connected.getValue();
    m_link->setVideoDeviceFinder(
        [this](const std::string&) { return core::connection::VideoDevice{path("raw.nut"), FILE_FORMAT}; });
    auto stream = m_link->getOrCreateStream().getValue();
    ASSERT_TRUE(stream->startStream(ImageData::PRE_IGC).isOk());
    ImageData image;
    ASSERT_TRUE(stream->readImageData(image).isOk());
    std::vector<int> held;
    // Both sets are sorted, so the difference is exactly the descriptors opened since the
    // snapshot.
    std::ranges::set_difference(testutil::openDescriptors(), before, std::back_inserter(held));
    ASSERT_EQ(held.size(), 5u) << "the port, the reactor's three and the input";

    const struct {
        const char* name;
        // True when every use was refused as it should be.
        bool (*drop)(std::shared_ptr<DataLinkUart>&, std::shared_ptr<core::IStream>&);
    } ways[] = {
        {"used, then closed",
         [](std::shared_ptr<DataLinkUart>& link, std::shared_ptr<core::IStream>& copy) {
             const uint8_t sent[2] = {0xA1, 0x80};
             ImageData frame;
             // In the child, the copies must report themselves closed and stopped, refuse a write,
             // report the connection lost, and refuse a read. The && stops at the first check that
             // fails.
             const bool refused = !link->isOpened() && !copy->isRunning() &&
                                  link->write(sent, std::chrono::seconds(1)).getGeneralErrorMessage() ==
                                      "Unable to Write - no connection" &&
                                  link->isConnectionLost() &&
                                  copy->readImageData(frame).getGeneralErrorMessage() == "Stream is not running!";
             // Runs even if a check failed, so that stopping and closing are always exercised
             // before ownFilesKept looks at the files.
             copy->stopStream();
             link->closeConnection();
             return refused;
         }},
        {"destroyed, the link first",
         [](std::shared_ptr<DataLinkUart>& link, std::shared_ptr<core::IStream>& copy) {
             link.reset();
             copy.reset();
             return true;
         }},
        {"closed, then destroyed",
         [](std::shared_ptr<DataLinkUart>& link, std::shared_ptr<core::IStream>& copy) {
             link->closeConnection();
             copy->stopStream();
             copy.reset();
             link.reset();
             return true;
         }},
    };
    // Exit codes of the child; Passed is 0, and each code indexes its message in outcomes.
    enum Outcome { Passed, NotReopened, NotRefused, Closed, NotConnected, NotCarried, NotClosed };
    const char* outcomes[] = {"",
                              "a file did not open under its number",
                              "a use was not refused",
                              "a file of the child's was closed",
                              "the child's own link did not connect",
                              "the child's own link carried nothing",
                              "the child's own link left descriptors open"};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // One fork per way, so each child starts from the parent's unchanged link and stream.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The held numbers now name the child's own files, each holding "inherited ".
            if (!testutil::closeAllAndOpenOwnFiles(held, m_dir.string())) {
                ::_exit(NotReopened);
            }
            if (!way.drop(m_link, stream)) {
                ::_exit(NotRefused);
            }
            // Each number must still point at the same file, and a write of "dropped" must
            // succeed.
            if (!testutil::ownFilesKept(held, m_dir.string())) {
                ::_exit(Closed);
            }
            int master = -1;
            int slave = -1;
            char own[256] = {};
            if (::openpty(&master, &slave, own, nullptr, nullptr) != 0) {
                ::_exit(NotConnected);
            }
            const std::set<int> ownBefore = testutil::openDescriptors();
            // The link is destroyed when the lambda returns, so the check after it sees whether
            // closing the link released every descriptor it opened.
            const Outcome used = [&] {
                auto link = DataLinkUart::createConnection({own, "pty", "SN-7", 0, 0}, core::Baudrate::Item::B_115200,
                                                           ASKED_SIZE, 30);
                if (!link.isOk()) {
                    return NotConnected;
                }
                const uint8_t sent[2] = {0xA1, 0x80};
                uint8_t got[2] = {};
                // Bytes the link writes to the slave side must come out of the master unchanged.
                const bool carried = link.getValue()->write(sent, std::chrono::seconds(1)).isOk() &&
                                     ::read(master, got, 2) == 2 && got[0] == sent[0] && got[1] == sent[1];
                return carried ? Passed : NotCarried;
            }();
            ::_exit(used != Passed ? used : testutil::openDescriptors() == ownBefore ? Passed : NotClosed);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int outcome = WEXITSTATUS(status);
        // A code above NotClosed did not come from the table, so it is reported as a general
        // failure of the child.
        EXPECT_EQ(outcome, Passed) << (outcome <= NotClosed ? outcomes[outcome] : "the child failed");
        for (const int number : held) {
            // Each file must hold exactly both writes, so nothing else in the child wrote to it,
            // truncated it, or closed it early.
            EXPECT_EQ(testutil::ownFileText(m_dir.string(), number), "inherited dropped") << number;
        }
    }
    // The parent's stream goes on at its second frame, because it read one frame before the forks.
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data, m_frames[1]);
    const uint8_t sent[2] = {0xA1, 0x80};
    // The parent's link still writes, and the bytes reach its master end.
    ASSERT_TRUE(m_link->write(sent, std::chrono::seconds(1)).isOk());
    uint8_t got[2] = {};
    ASSERT_EQ(::read(m_master, got, 2), 2);
    EXPECT_EQ(got[1], 0x80);
}

TEST(LinkStream, FailedCreationIsPassedOnAndKeepsNoStream) {
    // Only a link built by hand can carry a size the stream refuses.
    auto link = std::make_shared<DataLinkUart>(core::connection::SerialPortInfo{}, Size{0, 480}, 30);
    link->setVideoDeviceFinder([](const std::string&) { return core::connection::VideoDevice{"x", "nut"}; });
    // The stream's creation error comes back from the link unchanged, including its "0x480"
    // detail.
    expectError(link->getOrCreateStream(), "Invalid stream size!", "0x480");
    // A failed creation leaves the link without a stream.
    expectError(link->getStream(), "No stream is present!", "");
}

} // namespace
