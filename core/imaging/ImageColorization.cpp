/*
 * Turns mono 8-bit, mono 14-bit and YUYV 4:2:2 frames into packed 32-bit colours on a new thread
 * behind a future, and turns the two mono kinds into three-byte RGB frames synchronously. Each
 * asynchronous entry copies its inputs into a launchMono or launchYuyv task, whose body fills the
 * output through produce in blocks of CHUNK samples. When the pack function holds one of the two
 * predefined packers, colours are packed once per palette entry or inlined in the YUYV kernels;
 * any other pack function runs per pixel. A 14-bit frame is first scanned by Mono14Scale for its
 * minimum and maximum, which then map samples to palette indices.
 */
#include "core/imaging/ImageColorization.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace core {

namespace {

using Colors = std::vector<unsigned int>;
using PackFunction = ImageColorization::PackFunction;
using PackPointer = unsigned int (*)(int, int, int, int);

// Negative or oversized parts wrap rather than saturate: -1 gives 0xFF and 300 gives 44.
unsigned int lowByte(int value) {
    return static_cast<unsigned int>(value) & 0xFFu;
}

// Inline forms of the predefined packers, for the per-pixel loops.
struct ArgbPack {
    unsigned int operator()(int r, int g, int b, int alpha) const {
        return (lowByte(alpha) << 24) | (lowByte(r) << 16) | (lowByte(g) << 8) | lowByte(b);
    }
};

struct BgraPack {
    unsigned int operator()(int r, int g, int b, int alpha) const {
        return (lowByte(b) << 24) | (lowByte(g) << 16) | (lowByte(r) << 8) | lowByte(alpha);
    }
};

// The predefined packers are pure: their colours may be computed inline or once
// per palette entry. Any other pack function is called once per pixel.
PackPointer predefinedPack(const PackFunction& pack) {
    // target succeeds only when the std::function holds a plain function pointer of exactly this
    // type, so a lambda that calls one of the predefined packers still takes the per-pixel path.
    if (const PackPointer* pointer = pack.target<PackPointer>()) {
        if (*pointer == &ImageColorization::ARGB_PIXEL_FORMAT || *pointer == &ImageColorization::BGRA_PIXEL_FORMAT) {
            return *pointer;
        }
    }
    return nullptr;
}

// Entry i of the result is palette entry i packed with the fixed alpha, so an 8-bit sample or a
// scaled 14-bit index reads its colour with one lookup.
std::array<unsigned int, 256> packedPalette(const rkilib::Palette::Table& rgb, PackPointer pack, int alpha) {
    std::array<unsigned int, 256> colors{};
    for (std::size_t i = 0; i < colors.size(); ++i) {
        colors[i] = pack(rgb[i][0], rgb[i][1], rgb[i][2], alpha);
    }
    return colors;
}

// Work goes in blocks that stay in the first-level cache.
constexpr std::size_t CHUNK = 2048;

// The per-pixel kernels also come in an AVX2 build, picked at load time where the
// processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESKPY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESKPY_VECTOR_CLONES
#endif

// Minimum and maximum as signed 16-bit values offset by 0x8000: the baseline vector
// instructions have signed 16-bit minimum and maximum only.
TESKPY_VECTOR_CLONES void minMaxBiased(const uint16_t* samples, std::size_t count, int16_t& low, int16_t& high) {
    // low and high carry across calls, so the caller scans block by block after seeding them with
    // INT16_MAX and INT16_MIN.
    int16_t lo = low;
    int16_t hi = high;
    for (std::size_t j = 0; j < count; ++j) {
        // Flipping the top bit keeps the order: 0 maps to -32768 and 65535 to 32767.
        const auto biased = static_cast<int16_t>(samples[j] ^ 0x8000u);
        lo = std::min(lo, biased);
        hi = std::max(hi, biased);
    }
    low = lo;
    high = hi;
}

TESKPY_VECTOR_CLONES void lookupColors(const uint16_t* samples, std::size_t count, const unsigned int* table,
                                       unsigned int* out) {
    for (std::size_t j = 0; j < count; ++j) {
        // The sample value itself is the index, so table must cover every value that occurs in
        // samples.
        out[j] = table[samples[j]];
    }
}

// Samples first .. first + count - 1 of a 14-bit frame.
void readSamples(const std::vector<uint8_t>& bytes, std::size_t first, std::size_t count, uint16_t* samples) {
    // Samples are little-endian 16-bit pairs; on a little-endian host the bytes already have the
    // in-memory layout, otherwise each sample is built from its low byte and then its high byte.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(samples, bytes.data() + 2 * first, 2 * count);
    } else {
        for (std::size_t j = 0; j < count; ++j) {
            samples[j] = static_cast<uint16_t>(bytes[2 * (first + j)] | (bytes[2 * (first + j) + 1] << 8));
        }
    }
}

// Builds the output block by block, each colour written once: allocated at its final
// size, never zeroed first. fill(first, count, colours) computes one block.
template <typename Fill>
Colors produce(std::size_t n, const Fill& fill) {
    Colors out;
    // With the full size reserved, the inserts below never reallocate.
    out.reserve(n);
    std::array<unsigned int, CHUNK> block;
    for (std::size_t first = 0; first < n; first += CHUNK) {
        // The last block may be short: 5000 samples give blocks of 2048, 2048 and 904; zero
        // samples give an empty result without calling fill.
        const std::size_t count = std::min(CHUNK, n - first);
        fill(first, count, block.data());
        out.insert(out.end(), block.data(), block.data() + count);
    }
    return out;
}

// The stretch of a 14-bit frame between its own minimum and maximum.
struct Mono14Scale {
    uint16_t minimum = 0;
    uint32_t span = 0;
    float range = 0.0f;

    explicit Mono14Scale(const std::vector<uint8_t>& bytes) {
        // An odd trailing byte belongs to no sample and is ignored.
        const std::size_t n = bytes.size() / 2;
        // An empty frame leaves span 0, so every index is 0.
        if (n == 0) {
            return;
        }
        int16_t low = INT16_MAX;
        int16_t high = INT16_MIN;
        std::array<uint16_t, CHUNK> samples;
        for (std::size_t first = 0; first < n; first += CHUNK) {
            const std::size_t count = std::min(CHUNK, n - first);
            readSamples(bytes, first, count, samples.data());
            minMaxBiased(samples.data(), count, low, high);
        }
        minimum = static_cast<uint16_t>(static_cast<uint16_t>(low) ^ 0x8000u);
        // Samples spanning 1000..1255 give minimum 1000 and span 255.
        span = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<uint16_t>(high) ^ 0x8000u) - minimum);
        range = static_cast<float>(span);
    }

    // Single precision at every step, as the display has always scaled.
    uint8_t indexOf(uint16_t sample) const {
        // A flat frame would divide by zero, so all of its samples map to index 0.
        if (span == 0) {
            return 0;
        }
        // With span 1000, a sample 500 above the minimum gives 0.5, then 127.5, truncated to index
        // 127; the maximum sample gives exactly 255.
        float t = static_cast<float>(static_cast<uint32_t>(sample - minimum)) / range;
        t = t * 255.0f;
        // Keeps the float within 0..255 before the truncating cast to uint8_t.
        t = std::clamp(t, 0.0f, 255.0f);
        return static_cast<uint8_t>(t);
    }

    // Calls each(j, sample) for the samples of one block.
    template <typename Each>
    void forBlock(const std::vector<uint8_t>& bytes, std::size_t first, std::size_t count, const Each& each) const {
        std::array<uint16_t, CHUNK> samples;
        readSamples(bytes, first, count, samples.data());
        for (std::size_t j = 0; j < count; ++j) {
            each(j, samples[j]);
        }
    }
};

Colors mono8Task(const rkilib::Palette::Table& rgb, const std::vector<uint8_t>& bytes, const PackFunction& pack,
                 int alpha) {
    // Fast path: the 256 colours are packed once, and each byte indexes them directly.
    if (const PackPointer fast = predefinedPack(pack)) {
        const auto colors = packedPalette(rgb, fast, alpha);
        return produce(bytes.size(), [&](std::size_t first, std::size_t count, unsigned int* out) {
            for (std::size_t j = 0; j < count; ++j) {
                out[j] = colors[bytes[first + j]];
            }
        });
    }
    // Any other pack function is called once per pixel with the palette entry the byte selects.
    return produce(bytes.size(), [&](std::size_t first, std::size_t count, unsigned int* out) {
        for (std::size_t j = 0; j < count; ++j) {
            const auto& c = rgb[bytes[first + j]];
            out[j] = pack(c[0], c[1], c[2], alpha);
        }
    });
}

Colors mono14Task(const rkilib::Palette::Table& rgb, const std::vector<uint8_t>& bytes, const PackFunction& pack,
                  int alpha) {
    const std::size_t n = bytes.size() / 2;
    const Mono14Scale scale(bytes);
    if (const PackPointer fast = predefinedPack(pack)) {
        const auto colors = packedPalette(rgb, fast, alpha);
        // When the frame has more samples than distinct values, for example 327680 samples
        // spanning 4000, packing span + 1 colours once beats scaling every sample.
        if (scale.span < n) {
            // One colour per sample value: cheaper than scaling each sample.
            std::vector<unsigned int> byValue(scale.span + 1);
            for (uint32_t offset = 0; offset <= scale.span; ++offset) {
                // offset is 32-bit, so a full span of 65535 still ends the loop.
                byValue[offset] = colors[scale.indexOf(static_cast<uint16_t>(scale.minimum + offset))];
            }
            // Indexed by the sample itself; only entries from the minimum on are read.
            const unsigned int* lookup = byValue.data() - scale.minimum;
            return produce(n, [&](std::size_t first, std::size_t count, unsigned int* out) {
                std::array<uint16_t, CHUNK> samples;
                readSamples(bytes, first, count, samples.data());
                lookupColors(samples.data(), count, lookup, out);
            });
        }
        // A wide span relative to the sample count: each sample is scaled, then looked up in the
        // packed palette.
        return produce(n, [&](std::size_t first, std::size_t count, unsigned int* out) {
            scale.forBlock(bytes, first, count,
                           [&](std::size_t j, uint16_t s) { out[j] = colors[scale.indexOf(s)]; });
        });
    }
    // Custom pack function: scale each sample, then call pack on its palette entry.
    return produce(n, [&](std::size_t first, std::size_t count, unsigned int* out) {
        scale.forBlock(bytes, first, count, [&](std::size_t j, uint16_t s) {
            const auto& c = rgb[scale.indexOf(s)];
            out[j] = pack(c[0], c[1], c[2], alpha);
        });
    });
}

int clampByte(int value) {
    return std::clamp(value, 0, 255);
}

// A YUYV group is four bytes Y0, U, Y1, V and gives two pixels that share U (d) and V (e).
template <typename Pack>
[[gnu::always_inline]] inline void convertGroups(const uint8_t* group, std::size_t groups, unsigned int* out,
                                                 const Pack& pack, int alpha) {
    auto convert = [&](int y, int d, int e) {
        // Coefficients are scaled by 256 and 128 rounds before the shift: Y 16 with neutral chroma
        // gives 0, black; Y 235 gives (65262 + 128) >> 8 = 255, white.
        const int c = 298 * (y - 16);
        // Strong chroma pushes channels outside 0..255, so each one is clamped before packing.
        const int r = clampByte((c + 409 * e + 128) >> 8);
        const int g = clampByte((c - 100 * d - 208 * e + 128) >> 8);
        const int b = clampByte((c + 516 * d + 128) >> 8);
        return pack(r, g, b, alpha);
    };
    for (std::size_t k = 0; k < groups; ++k, group += 4) {
        const int d = group[1] - 128;
        const int e = group[3] - 128;
        out[2 * k] = convert(group[0], d, e);
        out[2 * k + 1] = convert(group[2], d, e);
    }
}

// A separate function per predefined packer keeps the packer inlined in both the AVX2 and the
// default clone.
TESKPY_VECTOR_CLONES void convertGroupsArgb(const uint8_t* group, std::size_t groups, unsigned int* out, int alpha) {
    convertGroups(group, groups, out, ArgbPack{}, alpha);
}

TESKPY_VECTOR_CLONES void convertGroupsBgra(const uint8_t* group, std::size_t groups, unsigned int* out, int alpha) {
    convertGroups(group, groups, out, BgraPack{}, alpha);
}

Colors yuyvTask(const std::vector<uint8_t>& bytes, const PackFunction& pack, int alpha) {
    const PackPointer fast = predefinedPack(pack);
    // Pixels that fall in whole groups: 10 bytes give 2 groups and 4 pixels, while the output has
    // 5.
    const std::size_t completePixels = (bytes.size() / 4) * 2;
    // Blocks start on even pixels, so each starts with a whole group.
    return produce(bytes.size() / 2, [&](std::size_t first, std::size_t count, unsigned int* out) {
        // Complete pixels in this block, never negative: with 5 pixels in one block, complete is 4
        // and the last pixel is zeroed below.
        const std::size_t complete = std::min(count, completePixels - std::min(completePixels, first));
        // Two bytes per pixel, and since CHUNK is even, first is even and this points at the start
        // of a group.
        const uint8_t* group = bytes.data() + 2 * first;
        if (fast == &ImageColorization::ARGB_PIXEL_FORMAT) {
            convertGroupsArgb(group, complete / 2, out, alpha);
        } else if (fast == &ImageColorization::BGRA_PIXEL_FORMAT) {
            convertGroupsBgra(group, complete / 2, out, alpha);
        } else {
            convertGroups(group, complete / 2, out, pack, alpha);
        }
        // An odd last pixel belongs to no complete group and stays 0.
        std::fill(out + complete, out + count, 0u);
    });
}

// Each task owns copies of everything it reads.
std::future<Colors> launchMono(Colors (*body)(const rkilib::Palette::Table&, const std::vector<uint8_t>&,
                                              const PackFunction&, int),
                               const rkilib::Palette& palette, std::vector<uint8_t> bytes, PackFunction pack,
                               int alpha) {
    // The palette is copied into the task and the bytes and pack are moved in, so the task reads
    // nothing the caller can still change.
    return std::async(std::launch::async,
                      [body, palette, bytes = std::move(bytes), pack = std::move(pack), alpha]() {
                          return body(palette.getRgb(), bytes, pack, alpha);
                      });
}

std::future<Colors> launchYuyv(std::vector<uint8_t> bytes, PackFunction pack, int alpha) {
    return std::async(std::launch::async, [bytes = std::move(bytes), pack = std::move(pack), alpha]() {
        return yuyvTask(bytes, pack, alpha);
    });
}

// indexAt(i) is the palette index of sample i; the entry's components are appended in order, three
// bytes per sample.
ImageData rgbFrame(const rkilib::Palette::Table& rgb, std::size_t count,
                   const std::function<uint8_t(std::size_t)>& indexAt) {
    ImageData frame;
    frame.type = ImageData::POST_COLORING_RGB;
    frame.data.reserve(3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& c = rgb[indexAt(i)];
        frame.data.insert(frame.data.end(), c.begin(), c.end());
    }
    return frame;
}

} // namespace

// The predefined packers' addresses are what predefinedPack compares against to select the fast
// paths.
unsigned int ImageColorization::ARGB_PIXEL_FORMAT(int r, int g, int b, int alpha) {
    return ArgbPack{}(r, g, b, alpha);
}

unsigned int ImageColorization::BGRA_PIXEL_FORMAT(int r, int g, int b, int alpha) {
    return BgraPack{}(r, g, b, alpha);
}

std::future<std::vector<unsigned int>> ImageColorization::getColorData(std::optional<rkilib::Palette> palette,
                                                                       ImageData frame, PackFunction pack,
                                                                       int alpha) {
    // A missing palette falls back to a default-constructed Palette for both mono kinds; YUYV
    // needs none.
    switch (frame.type) {
    case ImageData::PRE_IGC:
        return launchMono(mono14Task, palette.value_or(rkilib::Palette()), std::move(frame.data), std::move(pack),
                          alpha);
    case ImageData::POST_IGC:
        return launchMono(mono8Task, palette.value_or(rkilib::Palette()), std::move(frame.data), std::move(pack),
                          alpha);
    case ImageData::POST_COLORING:
        return launchYuyv(std::move(frame.data), std::move(pack), alpha);
    default:
        // Unknown frame types yield a future with no shared state and start no thread.
        return {};
    }
}

std::future<std::vector<unsigned int>>
ImageColorization::mono14ColorizationWithPaletteAsync(const rkilib::Palette& palette, const std::vector<uint8_t>& bytes,
                                                      PackFunction pack, int alpha) {
    // bytes is copied into launchMono's by-value parameter, so the caller's buffer may change once
    // this returns.
    return launchMono(mono14Task, palette, bytes, std::move(pack), alpha);
}

std::future<std::vector<unsigned int>>
ImageColorization::mono8ColorizationWithPaletteAsync(const rkilib::Palette& palette, const std::vector<uint8_t>& bytes,
                                                     PackFunction pack, int alpha) {
    return launchMono(mono8Task, palette, bytes, std::move(pack), alpha);
}

std::future<std::vector<unsigned int>> ImageColorization::YUYV422ColorizationAsync(const std::vector<uint8_t>& bytes,
                                                                                   PackFunction pack, int alpha) {
    return launchYuyv(bytes, std::move(pack), alpha);
}

ImageData ImageColorization::mono8ColorizationWithPalette(const rkilib::Palette& palette,
                                                          const std::vector<uint8_t>& bytes) {
    // Each byte is used directly as its palette index.
    return rgbFrame(palette.getRgb(), bytes.size(), [&bytes](std::size_t i) { return bytes[i]; });
}

ImageData ImageColorization::mono14ColorizationWithPalette(const rkilib::Palette& palette,
                                                           const std::vector<uint8_t>& bytes) {
    // Indices come from the same scaling as the asynchronous 14-bit path, so both give the same
    // colours.
    const Mono14Scale scale(bytes);
    std::vector<uint8_t> indices(bytes.size() / 2);
    for (std::size_t first = 0; first < indices.size(); first += CHUNK) {
        const std::size_t count = std::min(CHUNK, indices.size() - first);
        scale.forBlock(bytes, first, count, [&](std::size_t j, uint16_t s) { indices[first + j] = scale.indexOf(s); });
    }
    return rgbFrame(palette.getRgb(), indices.size(), [&indices](std::size_t i) { return indices[i]; });
}

} // namespace core
