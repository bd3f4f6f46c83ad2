#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/json.hpp>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDeviceInterface.h"
#include "core/devices/common/DeviceEnumsOptics.h"
#include "core/devices/common/PresetId.h"
#include "core/progress/ProgressController.h"

// The lens-range presets of a PLV1280 as files: one directory "/presets/{i}/" per
// preset index, holding the CBOR document "metadata.cbor" (identity, time stamp,
// bolometer scalars) next to the four tables. Every function here runs inside a
// device task and reaches the files through the device's file system only.
namespace core {

inline constexpr unsigned PLV_PRESET_COUNT = 8;
inline constexpr uint64_t PLV_BOLOMETER_KIND = 2;
inline constexpr size_t PLV_PRESET_METADATA_MAX_SIZE = 1024;
inline constexpr size_t PLV_PRESET_TEXT_MAX_SIZE = 256;
inline constexpr const char* PLV_PRESET_METADATA_FILENAME = "metadata.cbor";

// The scalars of a new document, and what a read gives for an absent key.
inline constexpr uint32_t PLV_DEFAULT_GSK = 368;
inline constexpr uint32_t PLV_DEFAULT_GFID = 179;
inline constexpr uint32_t PLV_DEFAULT_CINT_CODE = 5;
inline constexpr uint32_t PLV_DEFAULT_TINT = 1260;

std::string getPlvPresetMetadataPath(unsigned index);
std::string getPlvPresetFilePath(unsigned index, std::string_view fileName);
// "/presets/{i}": the directory a writer creates when it is missing.
std::string getPlvPresetDirectory(unsigned index);

// ---- the document, without device access ----

// Split at every "-", empty tokens kept, nothing trimmed.
std::vector<std::string> splitPlvMetadataTokens(std::string_view text);

// The focus token written into a lens text, from the article number's text:
// H25/E25 -> HE25, H34/E34 -> HE34, anything else unchanged.
ValueResult<std::string> getPlvFocusTokenFromArticleNumber(const std::string& articleNumber);

// Sets "lens", "name" and "version"; the document is unchanged on failure.
VoidResult writePlvPresetIdToMetadata(boost::json::object& document, const PresetId& id,
                                      const std::string& focusToken);
// The identity a document names, or nothing when "lens", "name" or "version" is
// missing, of another kind or does not parse.
std::optional<PresetId> parsePlvPresetIdFromMetadata(const boost::json::object& document);
// The first range, in item order, whose display text or identifier equals the text,
// as is or both normalised; NOT_DEFINED never matches.
std::optional<Range::Item> findPlvPresetRange(const std::string& name);

VoidResult setPlvPresetScalars(boost::json::object& document, const boost::json::object& scalars);
ValueResult<boost::json::object> decodePlvPresetScalars(const boost::json::object& document);
VoidResult setPlvPresetScalarToMetadata(boost::json::object& document, std::string_view key, uint32_t value);
ValueResult<uint32_t> getPlvPresetScalarFromMetadata(const boost::json::object& document, std::string_view key,
                                                     uint32_t defaultValue);

// "bolometer_kind" 2 and decodable scalars: what every read and write requires.
VoidResult validatePlvPresetMetadata(const boost::json::object& document);
// Six keys: the identity of `id`, time stamp 0, kind 2 and the default scalars.
ValueResult<boost::json::object> createPlvPresetMetadata(const PresetId& id, const std::string& focusToken);

// The time a stored "timestamp_ms" stands for; counts of 2^63 or more, and counts
// past the last time a ptime holds, are refused.
ValueResult<boost::posix_time::ptime> plvPresetTimeFromMilliseconds(uint64_t milliseconds);
// Whole milliseconds since 1970; times before it and times that are no date are refused.
ValueResult<uint64_t> plvPresetMillisecondsFromTime(const boost::posix_time::ptime& time);

// ---- on the device ----

ValueResult<boost::json::object> readPlvPresetMetadata(connection::IDeviceInterface* device, unsigned index);
// Validated first; a failed write creates the directory and tries once more, unless
// it was cancelled.
VoidResult writePlvPresetMetadata(connection::IDeviceInterface* device, unsigned index,
                                  const boost::json::object& document);

// The read and write functions of the properties kept in the document. None of them
// reports progress. A write finding a stored document that does not decode (left empty
// or cut by a failed write) starts from the default document; a read reports the error.
ValueResult<PresetId> readPlvPresetId(connection::IDeviceInterface* device, unsigned index);
// Keeps the time stamp, scalars and unknown keys of an existing document.
VoidResult writePlvPresetId(connection::IDeviceInterface* device, unsigned index, const PresetId& id);
ValueResult<boost::posix_time::ptime> readPlvPresetTimestamp(connection::IDeviceInterface* device, unsigned index);
VoidResult writePlvPresetTimestamp(connection::IDeviceInterface* device, unsigned index,
                                   const boost::posix_time::ptime& time);
ValueResult<uint32_t> readPlvPresetScalar(connection::IDeviceInterface* device, unsigned index, std::string_view key,
                                          uint32_t defaultValue);
VoidResult writePlvPresetScalar(connection::IDeviceInterface* device, unsigned index, std::string_view key,
                                uint32_t value);
ValueResult<SensorCint::Item> readPlvPresetCint(connection::IDeviceInterface* device, unsigned index,
                                                const std::map<uint32_t, SensorCint::Item>& items);
VoidResult writePlvPresetCint(connection::IDeviceInterface* device, unsigned index, SensorCint::Item item,
                              const std::map<SensorCint::Item, uint32_t>& codes);

} // namespace core
