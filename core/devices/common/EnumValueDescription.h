#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace core {

// One row of an enumeration table: the text shown to a person and the identifier
// (upper snake case in most tables) that the Python layer and text input use.
struct EnumValueDescription {
    EnumValueDescription() = default;
    EnumValueDescription(std::string displayText, std::string id)
        : displayText(std::move(displayText)), id(std::move(id)) {}

    bool operator==(const EnumValueDescription&) const = default;

    std::string displayText;
    std::string id;
};

// A row of a setting that lives in a device register: deviceValue is the code the
// register holds for the item.
struct EnumValueDeviceDescription : EnumValueDescription {
    EnumValueDeviceDescription() = default;
    EnumValueDeviceDescription(std::string displayText, std::string id, uint32_t deviceValue)
        : EnumValueDescription(std::move(displayText), std::move(id)), deviceValue(deviceValue) {}

    bool operator==(const EnumValueDeviceDescription&) const = default;

    uint32_t deviceValue = 0;
};

} // namespace core
