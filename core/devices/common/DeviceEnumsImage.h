#pragma once

#include <cstdint>
#include <map>

#include "core/devices/common/EnumValueDescription.h"

// The image pipeline's settings: video output and standards, test patterns,
// filtering, reticle, equalisation and the shutter. DEVICE_VALUE_MASK is the part
// of the register word that holds the code.
namespace core {

class VideoFormat {
public:
    enum Item : int32_t {
        PRE_IGC = 0,
        POST_IGC = 1,
        POST_COLORING = 2,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

class VideoStandartHdmi {
public:
    enum Item : int32_t {
        VGA = 0,
        HD = 1,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

class VideoStandartCvbs {
public:
    enum Item : int32_t {
        NTSC_BT601 = 0,
        NTSC_SQ = 1,
        PAL_BT601 = 2,
        PAL_SQ = 3,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// ADC_2 and TEST_PATTERN_STATIC exist only on the PLV1280 and are missing here.
class ImageGenerator {
public:
    enum Item : int32_t {
        SENSOR = 0,
        ADC_1 = 1,
        ADC_2 = 2,
        TEST_PATTERN_DYNAMIC = 3,
        TEST_PATTERN_STATIC = 4,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x7;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

class TimeDomainAveraging {
public:
    enum Item : int32_t {
        OFF = 0,
        FRAMES_2 = 1,
        FRAMES_4 = 2,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

class ReticleMode {
public:
    enum Item : int32_t {
        DISABLED = 0,
        DARK = 1,
        BRIGHT = 2,
        AUTO = 3,
        INVERTED = 4,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x7;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// Codes are per model (the ZNT640 table lives with the model).
class ImageEqualizationType {
public:
    enum Item : uint8_t {
        AUTO_GAIN_CONTROL = 0,
        MANUAL_GAIN_CONTROL = 1,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

class InternalShutterState {
public:
    enum Item : int32_t {
        OPEN = 0,
        CLOSED = 1,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x1;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The register codes start at 1.
class ShutterUpdateMode {
public:
    enum Item : int32_t {
        PERIODIC = 0,
        ADAPTIVE = 1,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

} // namespace core
