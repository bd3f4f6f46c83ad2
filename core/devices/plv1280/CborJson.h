#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/json.hpp>
#include <nlohmann/json.hpp>

#include "core/ValueResult.h"

namespace core::connection {

// CBOR device documents, held in memory as Boost.JSON values. A CBOR byte string
// appears there as a Buffer object: exactly {"type": "Buffer", "data": [...]} with
// one uint64 element of 0..255 per byte. Stateless; any thread.

// Maps come out with their keys in ascending order, whatever the insertion order.
ValueResult<std::vector<uint8_t>> encodeCborJson(const boost::json::value& value);
// Exactly one data item: trailing bytes, truncation, tags, non-text map keys, text
// that is not UTF-8, indefinite-length strings with a chunk that is not a definite-length
// string of their type (or, for text, not UTF-8 by itself), arrays or maps counting
// more items than the bytes left can hold, negative integers below -2^63 and arrays
// or maps nested deeper than CBOR_MAX_NESTING are errors ("CBOR conversion error!").
// Unsigned integers come back as uint64.
ValueResult<boost::json::value> decodeCborJson(std::span<const uint8_t> bytes);

boost::json::object makeCborByteString(std::span<const uint8_t> bytes);
// The bytes of a Buffer object. Errors carry generalMessage and a detail that
// starts with name.
ValueResult<std::vector<uint8_t>> getCborByteString(const boost::json::value& value,
                                                    std::string_view generalMessage, std::string_view name);

// A binary value when the object is a Buffer object.
std::optional<nlohmann::json> boostJsonBufferToNlohmannBinary(const boost::json::object& object);
// Both throw on a value they cannot convert (std::runtime_error).
nlohmann::json boostJsonToNlohmannJson(const boost::json::value& value);
boost::json::value nlohmannJsonToBoostJson(const nlohmann::json& json);

inline constexpr const char* CBOR_CONVERSION_ERROR = "CBOR conversion error!";
// Arrays and maps open at once. Device documents and manifests nest a few levels;
// the bound keeps the recursive reader well inside any thread's stack.
inline constexpr std::size_t CBOR_MAX_NESTING = 64;

} // namespace core::connection
