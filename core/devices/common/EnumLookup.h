#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/Format.h"
#include "core/ValueResult.h"
#include "core/devices/common/EnumValueDescription.h"

// Look-ups in the enumeration tables that never throw. An item a table does not
// list can arrive from a device, a file or a caller's cast, so reads, writes and
// text forms use these instead of map::at.
namespace core {

// The item as a plain number, for texts about items missing from a table.
template <typename Item>
int64_t enumItemNumber(Item item) {
    return static_cast<int64_t>(static_cast<std::underlying_type_t<Item>>(item));
}

// The item's row, or null when the table does not list it.
template <typename Item, typename D>
const D* findEnumDescription(const std::map<Item, D>& table, Item item) {
    const auto found = table.find(item);
    return found != table.end() ? &found->second : nullptr;
}

// The row as a result: "Unknown enumeration item!" / "value: {}" when missing.
template <typename Item, typename D>
ValueResult<D> lookupEnumDescription(const std::map<Item, D>& table, Item item) {
    if (const D* description = findEnumDescription(table, item)) {
        return *description;
    }
    return ValueResult<D>::createError("Unknown enumeration item!", utils::format("value: {}", enumItemNumber(item)),
                                       nullptr);
}

// The first item in item order whose id equals the text exactly.
template <typename Item, typename D>
std::optional<Item> findEnumItemById(const std::map<Item, D>& table, std::string_view id) {
    for (const auto& [item, description] : table) {
        if (description.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

// The register code of the item, when the table lists it.
template <typename Item, typename D>
std::optional<uint32_t> findEnumDeviceValue(const std::map<Item, D>& table, Item item) {
    static_assert(std::is_base_of_v<EnumValueDeviceDescription, D>, "the table carries no device codes");
    if (const D* description = findEnumDescription(table, item)) {
        return description->deviceValue;
    }
    return std::nullopt;
}

// The item of a register code; with a code shared by two items the first in item order.
template <typename Item, typename D>
std::optional<Item> findEnumItemByDeviceValue(const std::map<Item, D>& table, uint32_t deviceValue) {
    static_assert(std::is_base_of_v<EnumValueDeviceDescription, D>, "the table carries no device codes");
    for (const auto& [item, description] : table) {
        if (description.deviceValue == deviceValue) {
            return item;
        }
    }
    return std::nullopt;
}

// Text forms: the row's id or display text, the item's number when unlisted.
template <typename Item, typename D>
std::string enumIdOrNumber(const std::map<Item, D>& table, Item item) {
    const D* description = findEnumDescription(table, item);
    return description ? description->id : utils::format("{}", enumItemNumber(item));
}

template <typename Item, typename D>
std::string enumDisplayTextOrNumber(const std::map<Item, D>& table, Item item) {
    const D* description = findEnumDescription(table, item);
    return description ? description->displayText : utils::format("{}", enumItemNumber(item));
}

} // namespace core
