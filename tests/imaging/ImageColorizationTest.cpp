/*
 * Checks how ImageColorization turns frames into 32-bit colour words through a pack function. It
 * covers 8-bit mono, through a palette or as gray; 14-bit mono, stretched between the frame's
 * smallest and largest sample; and YUYV 4:2:2 by BT.601. Every frame goes through getColorData,
 * and the colorize helper waits on its future. Most cases run once with a predefined pack function
 * and once with one of the test's own, and both must give the same words. With the index palette,
 * indicesOf reads the red byte of an ARGB word back as the palette index.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "core/imaging/ImageColorization.h"

using core::ImageColorization;
using core::ImageData;
using Bytes = std::vector<uint8_t>;
using Colors = std::vector<unsigned int>;

namespace {

// Entry i is (i, 255 - i, 7): the red part of a colour names its palette index.
rkilib::Palette indexPalette() {
    rkilib::Palette::Table table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
    }
    return rkilib::Palette("index", table);
}

// Samples go in little-endian, low byte first: 300 (0x012C) becomes 0x2C, 0x01.
Bytes words(const std::vector<uint16_t>& samples) {
    Bytes bytes;
    for (const uint16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(s >> 8));
    }
    return bytes;
}

// Bits 16 to 23 are the red byte only for ARGB words. On BGRA words this would read green, which
// is 255 minus the index.
std::vector<int> indicesOf(const Colors& colors) {
    std::vector<int> indices;
    for (const unsigned int c : colors) {
        indices.push_back(static_cast<int>((c >> 16) & 0xFF));
    }
    return indices;
}

Colors colorize(ImageData::Type type, const Bytes& bytes, const ImageColorization::PackFunction& pack,
                std::optional<rkilib::Palette> palette = indexPalette(), int alpha = 255) {
    return ImageColorization::getColorData(std::move(palette), ImageData{type, bytes}, pack, alpha).get();
}

// A pack function of the caller's own: it has to be called once per pixel.
struct CountingPack {
    // PackFunction stores its own copy of the functor, so the counter sits behind a shared_ptr.
    // Every copy then adds to one count, and the test's object reads the total.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    unsigned int operator()(int r, int g, int b, int alpha) const {
        ++*calls;
        return ImageColorization::ARGB_PIXEL_FORMAT(r, g, b, alpha);
    }
};

} // namespace

TEST(ImageColorization, PredefinedPackFunctions) {
    EXPECT_EQ(ImageColorization::ARGB_PIXEL_FORMAT(0x12, 0x34, 0x56, 255), 0xFF123456u);
    EXPECT_EQ(ImageColorization::BGRA_PIXEL_FORMAT(0x12, 0x34, 0x56, 255), 0x563412FFu);
    // Only the low 8 bits of each argument are kept, so alpha 0x180 ends as 0x80. In the next line
    // -1 becomes 0xFF, 0x100 becomes 0x00, 0x1AB becomes 0xAB and -256 becomes 0x00.
    EXPECT_EQ(ImageColorization::ARGB_PIXEL_FORMAT(0, 0, 0, 0x180), 0x80000000u);
    EXPECT_EQ(ImageColorization::BGRA_PIXEL_FORMAT(0, 0, 0, 0x180), 0x00000080u);
    EXPECT_EQ(ImageColorization::ARGB_PIXEL_FORMAT(-1, 0x100, 0x1AB, -256), 0x00FF00ABu);
}

TEST(ImageColorization, Mono8ThroughPalette) {
    Bytes all(256);
    for (int v = 0; v < 256; ++v) {
        all[static_cast<std::size_t>(v)] = static_cast<uint8_t>(v);
    }
    const Colors gray = colorize(ImageData::POST_IGC, all, ImageColorization::ARGB_PIXEL_FORMAT, std::nullopt);
    ASSERT_EQ(gray.size(), 256u);
    for (unsigned int v = 0; v < 256; ++v) {
        EXPECT_EQ(gray[v], 0xFF000000u + v * 0x010101u);
    }

    const Bytes frame{0, 3, 255, 3};
    // Value 3 looks up (3, 252, 7). BGRA with alpha 0x40 packs that as blue 0x07, green 0xFC, red
    // 0x03 and alpha 0x40, giving 0x07FC0340.
    EXPECT_EQ(colorize(ImageData::POST_IGC, frame, ImageColorization::BGRA_PIXEL_FORMAT, indexPalette(), 0x40),
              (Colors{0x07FF0040u, 0x07FC0340u, 0x0700FF40u, 0x07FC0340u}));
    const CountingPack counting;
    EXPECT_EQ(colorize(ImageData::POST_IGC, frame, counting),
              colorize(ImageData::POST_IGC, frame, ImageColorization::ARGB_PIXEL_FORMAT));
    EXPECT_EQ(counting.calls->load(), 4);
}

TEST(ImageColorization, Mono14StretchesBetweenMinimumAndMaximum) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<int> indices;
    };
    // The index is (sample - min) * 255 / (max - min), truncated: 200 between 100 and 300 gives
    // 127.5, hence 127, and 299 gives 253.6, hence 253. Equal samples all map to 0, each sample
    // takes two bytes, and a trailing odd byte is dropped.
    const Case cases[] = {
        {"halfway is 127", words({100, 200, 300}), {0, 127, 255}},
        {"near the ends", words({100, 101, 299, 300}), {0, 1, 253, 255}},
        {"thirds", words({1000, 1001, 1002, 1003}), {0, 85, 170, 255}},
        {"all equal", words({77, 77, 77}), {0, 0, 0}},
        {"full 16-bit range", words({65535, 0, 32768}), {255, 0, 127}},
        {"one byte", Bytes{0x12}, {}},
        {"no bytes", Bytes{}, {}},
        {"odd last byte ignored", Bytes{0x10, 0x00, 0x20, 0x00, 0xFF}, {0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indicesOf(colorize(ImageData::PRE_IGC, c.bytes, ImageColorization::ARGB_PIXEL_FORMAT)), c.indices);
        EXPECT_EQ(indicesOf(colorize(ImageData::PRE_IGC, c.bytes, CountingPack{})), c.indices);
        // The synchronous form gives three bytes per sample, red and green from the palette entry;
        // blue is not checked.
        const ImageData rgb = ImageColorization::mono14ColorizationWithPalette(indexPalette(), c.bytes);
        EXPECT_EQ(rgb.type, ImageData::POST_COLORING_RGB);
        ASSERT_EQ(rgb.data.size(), 3 * c.indices.size());
        for (std::size_t i = 0; i < c.indices.size(); ++i) {
            EXPECT_EQ(rgb.data[3 * i], c.indices[i]);
            EXPECT_EQ(rgb.data[3 * i + 1], 255 - c.indices[i]);
        }
    }
}

TEST(ImageColorization, Mono14LargeFrameMatchesPerSampleScaling) {
    // Many samples over a narrow span take the per-value table; a caller's pack
    // function scales every sample on its own. Both must agree.
    std::mt19937 random(5);
    std::vector<uint16_t> samples(50000);
    for (uint16_t& s : samples) {
        s = static_cast<uint16_t>(3000 + random() % 9000);
    }
    const Bytes bytes = words(samples);
    const Colors fast = colorize(ImageData::PRE_IGC, bytes, ImageColorization::BGRA_PIXEL_FORMAT);
    // Wrapping BGRA_PIXEL_FORMAT in a lambda makes it a pack function of the caller's own. The two
    // calls then differ only in the path they take.
    const Colors reference = colorize(ImageData::PRE_IGC, bytes, [](int r, int g, int b, int alpha) {
        return ImageColorization::BGRA_PIXEL_FORMAT(r, g, b, alpha);
    });
    EXPECT_EQ(fast, reference);
}

TEST(ImageColorization, YuyvBt601) {
    struct Case {
        int y;
        int u;
        int v;
        unsigned int rgb;
    };
    // Y 16 and 235 are black and white in BT.601's limited range. Y, U and V all zero give
    // 0x008700, because red and blue, which would fall below zero, are pinned at 0 rather than
    // wrapped.
    const Case cases[] = {
        {16, 128, 128, 0x000000}, {235, 128, 128, 0xFFFFFF}, {81, 90, 240, 0xFF0000},  {145, 54, 34, 0x00FF01},
        {41, 240, 110, 0x0000FF}, {128, 128, 128, 0x828282}, {0, 0, 0, 0x008700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "," + std::to_string(c.u) + "," + std::to_string(c.v));
        const Bytes frame{static_cast<uint8_t>(c.y), static_cast<uint8_t>(c.u), static_cast<uint8_t>(c.y),
                          static_cast<uint8_t>(c.v)};
        EXPECT_EQ(colorize(ImageData::POST_COLORING, frame, ImageColorization::ARGB_PIXEL_FORMAT),
                  (Colors{0xFF000000u | c.rgb, 0xFF000000u | c.rgb}));
        EXPECT_EQ(colorize(ImageData::POST_COLORING, frame, CountingPack{}),
                  (Colors{0xFF000000u | c.rgb, 0xFF000000u | c.rgb}));
    }

    // Y0 and Y1 differ; the palette plays no part.
    const Bytes two{16, 128, 235, 128, 81, 90, 16, 240};
    // In the second group (81, 90, 16, 240), Y0 = 81 gives red and Y1 = 16 gives 0xB30000, the
    // same U and V with less light. Alpha 0x11 fills the top byte.
    const Colors expected{0x11000000u, 0x11FFFFFFu, 0x11FF0000u, 0x11B30000u};
    EXPECT_EQ(colorize(ImageData::POST_COLORING, two, ImageColorization::ARGB_PIXEL_FORMAT, std::nullopt, 0x11),
              expected);
    EXPECT_EQ(colorize(ImageData::POST_COLORING, two, ImageColorization::ARGB_PIXEL_FORMAT, indexPalette(), 0x11),
              expected);
}

TEST(ImageColorization, YuyvIncompleteGroupStaysZero) {
    const CountingPack counting;
    // Six bytes size the result to three pixels, one per two bytes, but only the first four bytes
    // form a whole group. The third pixel stays 0, and the pack function runs twice.
    const Colors colors = colorize(ImageData::POST_COLORING, Bytes{235, 128, 235, 128, 200, 100}, counting);
    EXPECT_EQ(colors, (Colors{0xFFFFFFFFu, 0xFFFFFFFFu, 0u}));
    EXPECT_EQ(counting.calls->load(), 2);
    EXPECT_EQ(colorize(ImageData::POST_COLORING, Bytes{1, 2, 3}, counting), (Colors{0u}));
}

TEST(ImageColorization, UnsupportedFrameAndEmptyPackFunction) {
    std::future<Colors> none = ImageColorization::getColorData(
        std::nullopt, ImageData{ImageData::POST_COLORING_RGB, Bytes{1, 2, 3}}, ImageColorization::ARGB_PIXEL_FORMAT,
        255);
    // No task is started for an RGB frame, so the future has no shared state and get() is expected
    // to report no_state.
    EXPECT_FALSE(none.valid());
    try {
        none.get();
        ADD_FAILURE() << "no future_error";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::no_state);
    }

    for (const ImageData::Type type : {ImageData::PRE_IGC, ImageData::POST_IGC, ImageData::POST_COLORING}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Eight bytes give every format at least one pixel, so the empty function gets called and
        // throws. With no bytes it is never called, and the result is empty.
        EXPECT_THROW(colorize(type, Bytes(8, 0x40), {}), std::bad_function_call);
        EXPECT_TRUE(colorize(type, Bytes{}, {}).empty());
    }
}

TEST(ImageColorization, TaskOwnsItsInputsAndRunsOnItsOwnThread) {
    std::promise<void> gate;
    // Every pack call waits on this gate, so no pixel is made before the caller has overwritten
    // its buffers. Mono can only yield indices 0, 1, 2 if its task copied the bytes and the
    // palette.
    std::shared_future<void> opened = gate.get_future().share();
    auto onCallerThread = std::make_shared<std::atomic<bool>>(false);
    const std::thread::id caller = std::this_thread::get_id();
    auto pack = [opened, onCallerThread, caller](int r, int g, int b, int alpha) {
        opened.wait();
        if (std::this_thread::get_id() == caller) {
            *onCallerThread = true;
        }
        return ImageColorization::ARGB_PIXEL_FORMAT(r, g, b, alpha);
    };
    Bytes bytes{0, 1, 2};
    rkilib::Palette palette = indexPalette();
    std::future<Colors> mono = ImageColorization::mono8ColorizationWithPaletteAsync(palette, bytes, pack, 255);
    std::future<Colors> yuyv = ImageColorization::YUYV422ColorizationAsync(Bytes{235, 128, 235, 128}, pack, 255);
    // The caller reuses its buffers while the tasks still wait.
    bytes.assign(3, 200);
    palette = rkilib::Palette();
    gate.set_value();
    EXPECT_EQ(indicesOf(mono.get()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(yuyv.get(), (Colors{0xFFFFFFFFu, 0xFFFFFFFFu}));
    // A deferred task would run inside get() on this thread. The flag stays false only if every
    // pack call ran elsewhere.
    EXPECT_FALSE(onCallerThread->load());
}

TEST(ImageColorization, SynchronousMono8ToRgb) {
    const ImageData rgb = ImageColorization::mono8ColorizationWithPalette(rkilib::Palette(), Bytes{0, 255});
    EXPECT_EQ(rgb.type, ImageData::POST_COLORING_RGB);
    EXPECT_EQ(rgb.data, (Bytes{0, 0, 0, 255, 255, 255}));
    EXPECT_TRUE(ImageColorization::mono8ColorizationWithPalette(rkilib::Palette(), Bytes{}).data.empty());
}
