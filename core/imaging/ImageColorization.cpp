#include "core/imaging/ImageColorization.h"

#include <algorithm>
#include <array>
#include <utility>

namespace core {

namespace {

using Colors = std::vector<unsigned int>;
using PackFunction = ImageColorization::PackFunction;
using PackPointer = unsigned int (*)(int, int, int, int);

struct ArgbPack {
    unsigned int operator()(int r, int g, int b, int alpha) const {
        return ImageColorization::ARGB_PIXEL_FORMAT(r, g, b, alpha);
    }
};

struct BgraPack {
    unsigned int operator()(int r, int g, int b, int alpha) const {
        return ImageColorization::BGRA_PIXEL_FORMAT(r, g, b, alpha);
    }
};

// The predefined packers are pure: their colours may be computed inline or once
// per palette entry. Any other pack function is called once per pixel.
PackPointer predefinedPack(const PackFunction& pack) {
    if (const PackPointer* pointer = pack.target<PackPointer>()) {
        if (*pointer == &ImageColorization::ARGB_PIXEL_FORMAT || *pointer == &ImageColorization::BGRA_PIXEL_FORMAT) {
            return *pointer;
        }
    }
    return nullptr;
}

std::array<unsigned int, 256> packedPalette(const rkilib::Palette::Table& rgb, PackPointer pack, int alpha) {
    std::array<unsigned int, 256> colors{};
    for (std::size_t i = 0; i < colors.size(); ++i) {
        colors[i] = pack(rgb[i][0], rgb[i][1], rgb[i][2], alpha);
    }
    return colors;
}

uint16_t sampleAt(const std::vector<uint8_t>& bytes, std::size_t i) {
    return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// The stretch of a 14-bit frame between its own minimum and maximum.
struct Mono14Scale {
    uint16_t minimum = 0;
    uint32_t span = 0;
    float range = 0.0f;

    explicit Mono14Scale(const std::vector<uint8_t>& bytes) {
        const std::size_t n = bytes.size() / 2;
        if (n == 0) {
            return;
        }
        uint16_t low = 0xFFFF;
        uint16_t high = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const uint16_t s = sampleAt(bytes, i);
            low = std::min(low, s);
            high = std::max(high, s);
        }
        minimum = low;
        span = static_cast<uint32_t>(high - low);
        range = static_cast<float>(span);
    }

    // Single precision at every step, as the display has always scaled.
    uint8_t indexOf(uint16_t sample) const {
        if (span == 0) {
            return 0;
        }
        float t = static_cast<float>(static_cast<uint32_t>(sample - minimum)) / range;
        t = t * 255.0f;
        t = std::clamp(t, 0.0f, 255.0f);
        return static_cast<uint8_t>(t);
    }
};

Colors mono8Task(const rkilib::Palette::Table& rgb, const std::vector<uint8_t>& bytes, const PackFunction& pack,
                 int alpha) {
    Colors out(bytes.size());
    if (const PackPointer fast = predefinedPack(pack)) {
        const auto colors = packedPalette(rgb, fast, alpha);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            out[i] = colors[bytes[i]];
        }
        return out;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto& c = rgb[bytes[i]];
        out[i] = pack(c[0], c[1], c[2], alpha);
    }
    return out;
}

Colors mono14Task(const rkilib::Palette::Table& rgb, const std::vector<uint8_t>& bytes, const PackFunction& pack,
                  int alpha) {
    const std::size_t n = bytes.size() / 2;
    Colors out(n);
    if (n == 0) {
        return out;
    }
    const Mono14Scale scale(bytes);
    if (const PackPointer fast = predefinedPack(pack)) {
        const auto colors = packedPalette(rgb, fast, alpha);
        if (scale.span < n) {
            // One colour per sample value: cheaper than scaling each sample.
            std::vector<unsigned int> byValue(scale.span + 1);
            for (uint32_t offset = 0; offset <= scale.span; ++offset) {
                byValue[offset] = colors[scale.indexOf(static_cast<uint16_t>(scale.minimum + offset))];
            }
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = byValue[static_cast<uint16_t>(sampleAt(bytes, i) - scale.minimum)];
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = colors[scale.indexOf(sampleAt(bytes, i))];
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = rgb[scale.indexOf(sampleAt(bytes, i))];
        out[i] = pack(c[0], c[1], c[2], alpha);
    }
    return out;
}

int clampByte(int value) {
    return std::clamp(value, 0, 255);
}

template <typename Pack>
void convertYuyv(const std::vector<uint8_t>& bytes, Colors& out, const Pack& pack, int alpha) {
    const std::size_t groups = bytes.size() / 4;
    for (std::size_t k = 0; k < groups; ++k) {
        const uint8_t* group = bytes.data() + 4 * k;
        const int d = group[1] - 128;
        const int e = group[3] - 128;
        for (int half = 0; half < 2; ++half) {
            const int c = 298 * (group[2 * half] - 16);
            const int r = clampByte((c + 409 * e + 128) >> 8);
            const int g = clampByte((c - 100 * d - 208 * e + 128) >> 8);
            const int b = clampByte((c + 516 * d + 128) >> 8);
            out[2 * k + static_cast<std::size_t>(half)] = pack(r, g, b, alpha);
        }
    }
}

// An odd last pixel belongs to no complete group and stays 0.
Colors yuyvTask(const std::vector<uint8_t>& bytes, const PackFunction& pack, int alpha) {
    Colors out(bytes.size() / 2, 0);
    const PackPointer fast = predefinedPack(pack);
    if (fast == &ImageColorization::ARGB_PIXEL_FORMAT) {
        convertYuyv(bytes, out, ArgbPack{}, alpha);
    } else if (fast == &ImageColorization::BGRA_PIXEL_FORMAT) {
        convertYuyv(bytes, out, BgraPack{}, alpha);
    } else {
        convertYuyv(bytes, out, pack, alpha);
    }
    return out;
}

// Each task owns copies of everything it reads.
std::future<Colors> launchMono(Colors (*body)(const rkilib::Palette::Table&, const std::vector<uint8_t>&,
                                              const PackFunction&, int),
                               const rkilib::Palette& palette, std::vector<uint8_t> bytes, PackFunction pack,
                               int alpha) {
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

unsigned int ImageColorization::ARGB_PIXEL_FORMAT(int r, int g, int b, int alpha) {
    return ((static_cast<unsigned int>(alpha) & 0xFFu) << 24) | ((static_cast<unsigned int>(r) & 0xFFu) << 16) |
           ((static_cast<unsigned int>(g) & 0xFFu) << 8) | (static_cast<unsigned int>(b) & 0xFFu);
}

unsigned int ImageColorization::BGRA_PIXEL_FORMAT(int r, int g, int b, int alpha) {
    return ((static_cast<unsigned int>(b) & 0xFFu) << 24) | ((static_cast<unsigned int>(g) & 0xFFu) << 16) |
           ((static_cast<unsigned int>(r) & 0xFFu) << 8) | (static_cast<unsigned int>(alpha) & 0xFFu);
}

std::future<std::vector<unsigned int>> ImageColorization::getColorData(std::optional<rkilib::Palette> palette,
                                                                       ImageData frame, PackFunction pack,
                                                                       int alpha) {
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
        return {};
    }
}

std::future<std::vector<unsigned int>>
ImageColorization::mono14ColorizationWithPaletteAsync(const rkilib::Palette& palette, const std::vector<uint8_t>& bytes,
                                                      PackFunction pack, int alpha) {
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
    return rgbFrame(palette.getRgb(), bytes.size(), [&bytes](std::size_t i) { return bytes[i]; });
}

ImageData ImageColorization::mono14ColorizationWithPalette(const rkilib::Palette& palette,
                                                           const std::vector<uint8_t>& bytes) {
    const Mono14Scale scale(bytes);
    return rgbFrame(palette.getRgb(), bytes.size() / 2,
                    [&](std::size_t i) { return scale.indexOf(sampleAt(bytes, i)); });
}

} // namespace core
