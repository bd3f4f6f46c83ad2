#pragma once

#include <cstdint>
#include <map>

#include "core/Baudrate.h"
#include "core/devices/common/EnumValueDescription.h"

// Roles, triggers, persistence groups, serial speeds and the auxiliary pin: the
// family's control vocabulary. Device codes here are the ZNT640 register codes;
// other models keep their own code tables over the same items.
namespace core {

class LoginRole {
public:
    enum Item : int32_t {
        NONE = 0,
        LOADER = 1,
        ADMIN = 2,
        USER = 3,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;

    static bool isAdminRole(Item item) { return item == ADMIN; }
    // The roles of the main firmware.
    static bool isMainRole(Item item) { return item == ADMIN || item == USER; }
};

// Items 4 and 5 are valid but unnamed: each model's trigger table says what they do.
class CommonTrigger {
public:
    enum Item : int32_t {
        NUC_OFFSET_UPDATE = 0,
        CLEAN_DP = 1,
        SET_SELECTED_PRESET = 2,
        FRAME_CAPTURE_START = 3,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

// Item 5 is valid but unnamed: the restart that applies the administrator key.
class ResetTrigger {
public:
    enum Item : int32_t {
        RESET_FROM_LOADER = 0,
        STAY_IN_LOADER = 1,
        SOFTWARE_RESET = 2,
        RESET_TO_LOADER = 3,
        RESET_TO_FACTORY_DEFAULT = 4,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

class PersistenceGroup {
public:
    enum Item : uint8_t {
        GENERAL = 0,
        VIDEO = 1,
        NUC = 2,
        CONNECTION = 3,
        BOLOMETER = 4,
        FILTERS = 5,
        IGC = 6,
        PIXEL_REPLACEMENT = 7,
        PRESETS = 8,
        CAPTURE = 9,
        PALETTE = 10,
        ALL = 11,
    };

    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

// The rates every camera model offers, keyed by the foundation's rate items.
class BaudrateCommon {
public:
    static const std::map<Baudrate::Item, EnumValueDescription> ALL_ITEMS;
};

class AuxilaryPinTriggerMode {
public:
    enum Item : int32_t {
        INTERNAL_TRIGGER = 0,
        EXTERNAL_CONTINUOUS_TRIGGER = 1,
        EXTERNAL_ONE_SHOT_TRIGGER = 2,
    };

    // Bits of the register word that hold the code.
    static constexpr uint32_t DEVICE_VALUE_MASK = 0x3;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

class AuxilaryPinTriggerState {
public:
    enum Item : int32_t {
        HIGH_IMPEDANCE = 0,
        HIGH_LOGIC_LEVEL = 1,
        LOW_LOGIC_LEVEL = 2,
        INTERNAL_TRIGGER_OUTPUT = 3,
        EXTERNAL_TRIGGER_INPUT = 4,
        NUC_OFFSET_UPDATE_TRIGGER_OUTPUT = 5,
        NUC_OFFSET_UPDATE_REQUEST_INPUT = 6,
    };

    static constexpr uint32_t DEVICE_VALUE_MASK = 0x7;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

} // namespace core
