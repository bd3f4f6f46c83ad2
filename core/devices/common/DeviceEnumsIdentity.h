#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/devices/common/EnumValueDescription.h"

// What a core is: sensor, radiometry, sensitivity, focus, frame rate (the pieces
// of the article number), its video plug-in and its firmware type.
namespace core {

class Sensor {
public:
    enum Item : int32_t {
        ZNT640 = 0,
        PLV1280 = 1,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

class Core {
public:
    enum Item : int32_t {
        RADIOMETRIC = 0,
        NON_RADIOMETRIC = 1,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

class DetectorSensitivity {
public:
    enum Item : int32_t {
        PERFORMANCE_NETD_50MK = 0,
        SUPERIOR_NETD_30MK = 1,
        ULTIMATE_NETD_30MK = 2,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

class Focus {
public:
    enum Item : int32_t {
        MANUAL_H25 = 0,
        MANUAL_H34 = 1,
        MOTORIC_E25 = 2,
        MOTORIC_E34 = 3,
        MOTORIC_WITH_BAYONET_B25 = 4,
        MOTORIC_WITH_BAYONET_B34 = 5,
    };

    // lensInterface is the mount group; the screw mounts H and E of one diameter
    // share one ("HE25"). Kept as data: nothing reads it.
    struct Description : EnumValueDescription {
        Description() = default;
        Description(std::string displayText, std::string id, std::string lensInterface)
            : EnumValueDescription(std::move(displayText), std::move(id)), lensInterface(std::move(lensInterface)) {}

        bool operator==(const Description&) const = default;

        std::string lensInterface;
    };

    static const std::map<Item, Description> ALL_ITEMS;

    static bool isMotoric(Item item) { return item >= MOTORIC_E25 && item <= MOTORIC_WITH_BAYONET_B34; }
    static bool isWithBayonet(Item item) {
        return item == MOTORIC_WITH_BAYONET_B25 || item == MOTORIC_WITH_BAYONET_B34;
    }
};

class Framerate {
public:
    enum Item : int32_t {
        FPS_8_57 = 0,
        FPS_30 = 1,
        FPS_60 = 2,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;

    // Frames per second; a quiet NaN for an unlisted item, so no comparison holds.
    static double getFramerateValue(Item item);
};

// The video plug-in fitted to the core. Item order and register codes differ
// (GIGE is item 4, code 7). SDI, MIPI and PLEORA_USB exist only on the PLV1280
// and are missing from this table.
class Plugin {
public:
    enum Item : int32_t {
        ONVIF = 0,
        HDMI = 1,
        HLX = 2,
        CVBS = 3,
        GIGE = 4,
        QOMB = 5,
        USB = 6,
        CMOS = 7,
        SDI = 8,
        MIPI = 9,
        PLEORA_USB = 10,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0xF;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The main firmware's type; its codes follow the plug-in codes, ALL is 0.
class FirmwareType {
public:
    enum Item : int32_t {
        CMOS_GIGE = 0,
        HDMI = 1,
        ANALOG = 2,
        USB = 3,
        ALL = 4,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0xF;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

} // namespace core
