#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/json.hpp>

#include "core/Format.h"
#include "core/ValueResult.h"

namespace core {

inline constexpr const char* INVALID_PRESET_METADATA = "Invalid preset metadata!";

// One typed member of a decoded device document, T = uint64_t or std::string.
// A number converts when its value is whole and fits (2.0 does, -1 and 1.5 do
// not); the detail of a failed conversion is the JSON library's own text. Both errors
// carry generalMessage, so a palette or dead-pixel file reports its own kind.
template <typename T>
ValueResult<T> getPlvPresetJsonValue(const boost::json::object& object, std::string_view key,
                                     std::string_view generalMessage = INVALID_PRESET_METADATA) {
    static_assert(std::is_same_v<T, uint64_t> || std::is_same_v<T, std::string>,
                  "device documents hold unsigned numbers and texts");
    const boost::json::value* member = object.if_contains(key);
    if (member == nullptr) {
        return ValueResult<T>::createError(std::string(generalMessage), utils::format("missing key: {}", key));
    }
    boost::system::result<T> converted = boost::json::try_value_to<T>(*member);
    if (!converted) {
        return ValueResult<T>::createError(std::string(generalMessage), converted.error().message());
    }
    return std::move(*converted);
}

} // namespace core
