#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/Format.h"
#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/IDeviceInterface.h"
#include "core/progress/ProgressTask.h"

// An enumerated setting in one 32-bit register: the register holds the item's
// device code in the bits of E::DEVICE_VALUE_MASK. The tables are copied out of
// E::ALL_ITEMS once, so the functions refer to nothing else afterwards.
namespace core {

template <typename E>
struct EnumRegisterTables {
    using Item = typename E::Item;

    std::map<Item, std::string> names; // display texts: the slot's valid items
    std::map<uint32_t, Item> items;    // device code to item; a shared code keeps the first item
    std::map<Item, uint32_t> codes;    // item to device code

    static EnumRegisterTables build() {
        EnumRegisterTables tables;
        for (const auto& [item, description] : E::ALL_ITEMS) {
            tables.names.emplace(item, description.displayText);
            tables.items.emplace(description.deviceValue, item);
            tables.codes.emplace(item, description.deviceValue);
        }
        return tables;
    }
};

// Reads the word and looks up its masked code: "Value out of range!" / "value: {code}"
// when no item has it; a failed read passes on unchanged.
template <typename E>
std::function<ValueResult<typename E::Item>(connection::IDeviceInterface*)> makeEnumRegisterReader(
    const connection::AddressRange& range, const std::map<uint32_t, typename E::Item>& items) {
    using Item = typename E::Item;
    return [range, items](connection::IDeviceInterface* device) -> ValueResult<Item> {
        const auto words = device->readTypedDataFromRange<uint32_t>(range, ProgressTask());
        if (!words.isOk()) {
            return ValueResult<Item>::createFromError(words);
        }
        if (words.getValue().empty()) {
            return ValueResult<Item>::createError("Invalid value!", "register shorter than one word");
        }
        const uint32_t code = words.getValue()[0] & E::DEVICE_VALUE_MASK;
        const auto found = items.find(code);
        if (found == items.end()) {
            return ValueResult<Item>::createError("Value out of range!", utils::format("value: {}", code));
        }
        return found->second;
    };
}

// Writes the item's code as the whole word (the other bits become 0, nothing is
// read first); an item without a code is refused and nothing is written.
template <typename E>
std::function<VoidResult(connection::IDeviceInterface*, const typename E::Item&)> makeEnumRegisterWriter(
    const connection::AddressRange& range, const std::map<typename E::Item, uint32_t>& codes) {
    using Item = typename E::Item;
    return [range, codes](connection::IDeviceInterface* device, const Item& item) -> VoidResult {
        const auto found = codes.find(item);
        if (found == codes.end()) {
            return VoidResult::createError("Value out of range!",
                                           utils::format("value: {}", static_cast<int64_t>(item)));
        }
        const std::array<uint32_t, 1> word = {found->second};
        return device->writeTypedData<uint32_t>(word, range.firstAddress, ProgressTask());
    };
}

} // namespace core
