/*
 * Stores and reads a preset's identity, time stamp and bolometer scalars in
 * "/presets/{index}/metadata.cbor" on the PLV1280. The identity is the lens text, name and
 * version. The scalars are held in a byte string that itself contains an encoded CBOR map. Every
 * read goes through loadPlvPresetMetadata, which checks the bolometer kind and that the scalars
 * decode. Every write goes through writePlvPresetMetadata, which validates, bounds the encoded
 * size and tries once more after creating the preset directory. Single-field writes load the
 * stored document, fall back to a default one when the stored bytes do not decode, change one key
 * and write the whole document back.
 */
#include "core/devices/plv1280/PlvPresetMetadata.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <limits>
#include <span>
#include <utility>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/plv1280/CborJson.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvFileSystem.h"
#include "core/devices/plv1280/PlvPresetJson.h"
#include "core/properties/PropertyValueText.h"

namespace core {

using connection::IDeviceInterface;

namespace {

// Keys of the metadata map; readers and writers share these constants, so a key name stays the
// same on both sides.
constexpr std::string_view KEY_LENS = "lens";
constexpr std::string_view KEY_NAME = "name";
constexpr std::string_view KEY_VERSION = "version";
constexpr std::string_view KEY_TIMESTAMP = "timestamp_ms";
constexpr std::string_view KEY_BOLOMETER_KIND = "bolometer_kind";
constexpr std::string_view KEY_SCALARS = "bolometer_scalars";
// The one version stored: the SNUC preset.
constexpr uint64_t STORED_VERSION = 0;
// Time stamps at or above 2^63 are refused, so the later cast to int64_t stays non-negative.
constexpr uint64_t TIMESTAMP_LIMIT = uint64_t{1} << 63;

// Each lens maps to the focal token of the lens text and back; a lens missing from this table can
// be neither written nor parsed.
constexpr std::array<std::pair<Lens::Item, std::string_view>, 5> FOCAL_TOKENS = {{
    {Lens::PLV_9, "9"},
    {Lens::PLV_19, "19"},
    {Lens::PLV_35, "35"},
    {Lens::PLV_50, "50"},
    {Lens::PLV_75, "75"},
}};
// Variant letters, used in both directions like the focal tokens.
constexpr std::array<std::pair<LensVariant::Item, std::string_view>, 3> VARIANT_TOKENS = {{
    {LensVariant::A, "A"},
    {LensVariant::B, "B"},
    {LensVariant::C, "C"},
}};

// The epoch is built once and shared by both time conversions.
const boost::posix_time::ptime& epoch() {
    static const boost::posix_time::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

// Linear search that returns the token of the first entry holding the item, or nothing.
template <typename Table, typename Item>
std::optional<std::string_view> tokenOf(const Table& table, Item item) {
    for (const auto& [candidate, token] : table) {
        if (candidate == item) {
            return token;
        }
    }
    return std::nullopt;
}

// Reverse lookup by exact token comparison, so callers normalise the token first; the result type
// is the table's item type.
template <typename Table>
auto itemOf(const Table& table, std::string_view token) -> std::optional<typename Table::value_type::first_type> {
    for (const auto& [item, candidate] : table) {
        if (candidate == token) {
            return item;
        }
    }
    return std::nullopt;
}

// Both sides of a tolerant comparison pass through this function, so they are normalised alike.
std::string normalised(std::string_view text) { return utils::stringToUpperTrimmed(std::string(text)); }

VoidResult invalidMetadata(const std::string& detail) {
    return VoidResult::createError(INVALID_PRESET_METADATA, detail);
}

// Carries the messages of a failed result of any type into a ValueResult of another type.
template <typename T>
ValueResult<T> failed(const Result& error) {
    return ValueResult<T>::createFromError(error);
}

// The kind must be present, must be an unsigned number, and must equal PLV_BOLOMETER_KIND.
VoidResult checkBolometerKind(const boost::json::object& document) {
    const ValueResult<uint64_t> kind = getPlvPresetJsonValue<uint64_t>(document, KEY_BOLOMETER_KIND);
    if (!kind.isOk()) {
        return kind.toVoidResult();
    }
    if (kind.getValue() != PLV_BOLOMETER_KIND) {
        return invalidMetadata(utils::format("bolometer_kind: {} expected: {}", kind.getValue(), PLV_BOLOMETER_KIND));
    }
    return VoidResult::createOk();
}

// Lets a write return a user cancel at once instead of retrying.
bool isCancelled(const Result& result) {
    return connection::hasDeviceErrorKind(result, connection::KIND_USER_CANCELLED);
}

// The article number's text: the bytes before the first zero, at most 32.
ValueResult<std::string> readArticleNumber(IDeviceInterface* device) {
    // The range is inclusive, so the buffer holds lastAddress - firstAddress + 1 bytes; for
    // example, 0x100 to 0x11F gives 32.
    const connection::AddressRange range = connection::MemorySpacePlv1280::ARTICLE_NUMBER_CURRENT;
    std::vector<uint8_t> bytes(range.lastAddress - range.firstAddress + 1, 0);
    const VoidResult read = device->readData(std::span<uint8_t>(bytes), range.firstAddress, ProgressTask());
    if (!read.isOk()) {
        return failed<std::string>(read);
    }
    // Without a zero byte, the whole buffer becomes the text.
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
}

} // namespace

// Index 3 gives "/presets/3/metadata.cbor".
std::string getPlvPresetMetadataPath(unsigned index) { return utils::format("/presets/{}/metadata.cbor", index); }

std::string getPlvPresetFilePath(unsigned index, std::string_view fileName) {
    return utils::format("/presets/{}/{}", index, fileName);
}

std::string getPlvPresetDirectory(unsigned index) { return utils::format("/presets/{}", index); }

// Splits at every dash and keeps empty pieces: "L-PLV-19-HE25-A" gives five tokens, "A--B" gives
// "A", "" and "B", and an empty text gives one empty token.
std::vector<std::string> splitPlvMetadataTokens(std::string_view text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true) {
        const size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            tokens.emplace_back(text.substr(start));
            return tokens;
        }
        tokens.emplace_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

// The article number must split into exactly five tokens after normalising; the fourth is the
// focus token.
ValueResult<std::string> getPlvFocusTokenFromArticleNumber(const std::string& articleNumber) {
    const std::vector<std::string> tokens = splitPlvMetadataTokens(utils::stringToUpperTrimmed(articleNumber));
    if (tokens.size() != 5) {
        return ValueResult<std::string>::createError("Invalid PLV article number!",
                                                     utils::format("value: {}", articleNumber));
    }
    const std::string& focus = tokens[3];
    if (focus.empty()) {
        return ValueResult<std::string>::createError("Invalid PLV article number!", "missing focus token");
    }
    // Both letter forms of 25, and likewise of 34, give one token, so article numbers that differ
    // only in that letter produce the same lens text.
    if (focus == "H25" || focus == "E25") {
        return std::string("HE25");
    }
    if (focus == "H34" || focus == "E34") {
        return std::string("HE34");
    }
    return focus;
}

// Every check runs before any key is set, so a refusal leaves the document unchanged. PLV_19 with
// focus token "HE25" and variant A gives "L-PLV-19-HE25-A".
VoidResult writePlvPresetIdToMetadata(boost::json::object& document, const PresetId& id,
                                      const std::string& focusToken) {
    if (focusToken.empty()) {
        return VoidResult::createError("Invalid PLV lens focus token!", "focus token is empty");
    }
    const auto focal = tokenOf(FOCAL_TOKENS, id.lens);
    if (!focal) {
        return VoidResult::createError("Unsupported PLV preset lens!",
                                       utils::format("value: {}", enumItemNumber(id.lens)));
    }
    const auto variant = tokenOf(VARIANT_TOKENS, id.lensVariant);
    if (!variant) {
        return VoidResult::createError("Unsupported PLV preset lens variant!",
                                       utils::format("value: {}", enumItemNumber(id.lensVariant)));
    }
    const std::string lens = utils::format("L-PLV-{}-{}-{}", *focal, focusToken, *variant);
    // A range the table lacks has no identifier: its number names it.
    const std::string name = enumIdOrNumber(Range::ALL_ITEMS, id.range);
    // The limit applies to both the lens text and the name.
    if (lens.size() > PLV_PRESET_TEXT_MAX_SIZE) {
        return VoidResult::createError("Preset lens too long!",
                                       utils::format("size: {} max: {}", lens.size(), PLV_PRESET_TEXT_MAX_SIZE));
    }
    if (name.size() > PLV_PRESET_TEXT_MAX_SIZE) {
        return VoidResult::createError("Preset name too long!",
                                       utils::format("size: {} max: {}", name.size(), PLV_PRESET_TEXT_MAX_SIZE));
    }
    // Only the SNUC preset version can be stored, and it is recorded as STORED_VERSION.
    if (id.presetVersion != PresetVersion::PRESET_VERSION_WITH_SNUC) {
        return VoidResult::createError("Unsupported PLV preset version!",
                                       utils::format("value: {}", enumItemNumber(id.presetVersion)));
    }
    // The three identity keys are set together; other keys of the document stay as they were.
    document[KEY_LENS] = lens;
    document[KEY_NAME] = name;
    document[KEY_VERSION] = STORED_VERSION;
    return VoidResult::createOk();
}

// First compares the name exactly with each entry's display text and id, then after normalising
// both sides. The first matching entry decides, and a match with NOT_DEFINED gives no range.
std::optional<Range::Item> findPlvPresetRange(const std::string& name) {
    const std::string wanted = normalised(name);
    for (const auto& [item, description] : Range::ALL_ITEMS) {
        const bool matches = name == description.displayText || name == description.id ||
                             wanted == normalised(description.displayText) || wanted == normalised(description.id);
        if (matches) {
            if (item == Range::NOT_DEFINED) {
                return std::nullopt;
            }
            return item;
        }
    }
    return std::nullopt;
}

// Any missing key, wrong prefix, empty focus token, unknown focal or variant token, version other
// than STORED_VERSION, or unknown range gives nothing. The focus token is only required to be
// non-empty and is not returned.
std::optional<PresetId> parsePlvPresetIdFromMetadata(const boost::json::object& document) {
    const ValueResult<std::string> lens = getPlvPresetJsonValue<std::string>(document, KEY_LENS);
    const ValueResult<std::string> name = getPlvPresetJsonValue<std::string>(document, KEY_NAME);
    const ValueResult<uint64_t> version = getPlvPresetJsonValue<uint64_t>(document, KEY_VERSION);
    if (!lens.isOk() || !name.isOk() || !version.isOk()) {
        return std::nullopt;
    }
    const std::vector<std::string> tokens = splitPlvMetadataTokens(lens.getValue());
    if (tokens.size() != 5 || normalised(tokens[0]) != "L" || normalised(tokens[1]) != "PLV" || tokens[3].empty()) {
        return std::nullopt;
    }
    const auto focal = itemOf(FOCAL_TOKENS, normalised(tokens[2]));
    const auto variant = itemOf(VARIANT_TOKENS, normalised(tokens[4]));
    if (!focal || !variant || version.getValue() != STORED_VERSION) {
        return std::nullopt;
    }
    const std::optional<Range::Item> range = findPlvPresetRange(name.getValue());
    if (!range) {
        return std::nullopt;
    }
    return PresetId{*focal, *variant, PresetVersion::PRESET_VERSION_WITH_SNUC, *range};
}

// The scalar map is encoded to CBOR bytes and stored as a byte string inside the outer document,
// replacing any earlier value.
VoidResult setPlvPresetScalars(boost::json::object& document, const boost::json::object& scalars) {
    const ValueResult<std::vector<uint8_t>> bytes = connection::encodeCborJson(scalars);
    if (!bytes.isOk()) {
        return bytes.toVoidResult();
    }
    document[KEY_SCALARS] = connection::makeCborByteString(bytes.getValue());
    return VoidResult::createOk();
}

// A missing key, a value that is not a byte string, bytes that do not decode, or a decoded value
// that is not a map is an error; the try turns library exceptions into the same general error.
ValueResult<boost::json::object> decodePlvPresetScalars(const boost::json::object& document) {
    using R = ValueResult<boost::json::object>;
    try {
        const boost::json::value* stored = document.if_contains(KEY_SCALARS);
        if (stored == nullptr) {
            return R::createError(INVALID_PRESET_METADATA, "missing key: bolometer_scalars");
        }
        const ValueResult<std::vector<uint8_t>> bytes =
            connection::getCborByteString(*stored, INVALID_PRESET_METADATA, KEY_SCALARS);
        if (!bytes.isOk()) {
            return failed<boost::json::object>(bytes);
        }
        ValueResult<boost::json::value> decoded = connection::decodeCborJson(bytes.getValue());
        if (!decoded.isOk()) {
            return failed<boost::json::object>(decoded);
        }
        if (!decoded.getValue().is_object()) {
            return R::createError(INVALID_PRESET_METADATA, "decoded bolometer_scalars is not an object");
        }
        // The decoded map is moved out of the result instead of being copied.
        return std::move(decoded.getValue().get_object());
    } catch (const std::exception& error) {
        return R::createError(INVALID_PRESET_METADATA, error.what());
    }
}

// Read-modify-write of the nested map: a decoding error stops it, the key is added or replaced,
// and the value is stored as an unsigned 64-bit number.
VoidResult setPlvPresetScalarToMetadata(boost::json::object& document, std::string_view key, uint32_t value) {
    ValueResult<boost::json::object> scalars = decodePlvPresetScalars(document);
    if (!scalars.isOk()) {
        return scalars.toVoidResult();
    }
    scalars.getValue()[key] = static_cast<uint64_t>(value);
    return setPlvPresetScalars(document, scalars.getValue());
}

// An absent key gives defaultValue. A present key must convert to uint32_t, so a negative value or
// 2^32 fails.
ValueResult<uint32_t> getPlvPresetScalarFromMetadata(const boost::json::object& document, std::string_view key,
                                                     uint32_t defaultValue) {
    const ValueResult<boost::json::object> scalars = decodePlvPresetScalars(document);
    if (!scalars.isOk()) {
        return failed<uint32_t>(scalars);
    }
    const boost::json::value* member = scalars.getValue().if_contains(key);
    if (member == nullptr) {
        return defaultValue;
    }
    const boost::system::result<uint32_t> converted = boost::json::try_value_to<uint32_t>(*member);
    if (!converted) {
        return ValueResult<uint32_t>::createError(INVALID_PRESET_METADATA, converted.error().message());
    }
    return *converted;
}

// Checks only the kind and that the scalars decode; identity keys and the time stamp are not
// required, so a document without an identity passes.
VoidResult validatePlvPresetMetadata(const boost::json::object& document) {
    if (VoidResult kind = checkBolometerKind(document); !kind.isOk()) {
        return kind;
    }
    return decodePlvPresetScalars(document).toVoidResult();
}

namespace {

// Time stamp 0, kind 2 and the default scalars: what a time-stamp or scalar write starts
// from when the stored document does not decode.
ValueResult<boost::json::object> createPlvPresetMetadataWithoutIdentity() {
    // A document built here has no lens, name or version, and still passes
    // validatePlvPresetMetadata.
    boost::json::object document;
    document[KEY_TIMESTAMP] = uint64_t{0};
    document[KEY_BOLOMETER_KIND] = PLV_BOLOMETER_KIND;
    boost::json::object scalars;
    scalars["gsk"] = uint64_t{PLV_DEFAULT_GSK};
    scalars["gfid"] = uint64_t{PLV_DEFAULT_GFID};
    scalars["cint"] = uint64_t{PLV_DEFAULT_CINT_CODE};
    scalars["tint"] = uint64_t{PLV_DEFAULT_TINT};
    // The defaults are stored through the same encoding as any scalar write, so they decode like
    // stored ones.
    if (VoidResult stored = setPlvPresetScalars(document, scalars); !stored.isOk()) {
        return failed<boost::json::object>(stored);
    }
    return document;
}

} // namespace

// The default document plus the identity; if the identity is refused, the whole document is
// discarded.
ValueResult<boost::json::object> createPlvPresetMetadata(const PresetId& id, const std::string& focusToken) {
    ValueResult<boost::json::object> document = createPlvPresetMetadataWithoutIdentity();
    if (!document.isOk()) {
        return document;
    }
    if (VoidResult identity = writePlvPresetIdToMetadata(document.getValue(), id, focusToken); !identity.isOk()) {
        return failed<boost::json::object>(identity);
    }
    return document;
}

// The last millisecond a ptime can hold is computed once; a count beyond it, or at or above 2^63,
// is refused.
ValueResult<boost::posix_time::ptime> plvPresetTimeFromMilliseconds(uint64_t milliseconds) {
    using R = ValueResult<boost::posix_time::ptime>;
    static const uint64_t lastMillisecond = static_cast<uint64_t>(
        (boost::posix_time::ptime(boost::posix_time::max_date_time) - epoch()).total_milliseconds());
    // Beyond the last time a ptime holds a sum means nothing; older firmware tools
    // stored such counts for times that were no date.
    if (milliseconds >= TIMESTAMP_LIMIT || milliseconds > lastMillisecond) {
        return R::createError("Invalid preset timestamp!", utils::format("timestamp_ms: {}", milliseconds));
    }
    // The cast is lossless because the count is below 2^63.
    return epoch() + boost::posix_time::milliseconds(static_cast<int64_t>(milliseconds));
}

// Not-a-date and positive infinity give a general invalid-value error; times before the epoch give
// a time-stamp error. The epoch plus 1.5 seconds gives 1500.
ValueResult<uint64_t> plvPresetMillisecondsFromTime(const boost::posix_time::ptime& time) {
    if (time.is_not_a_date_time() || time.is_pos_infinity()) {
        return ValueResult<uint64_t>::createError("Invalid value!", text::toText(time));
    }
    if (time.is_neg_infinity() || time < epoch()) {
        return ValueResult<uint64_t>::createError("Invalid preset timestamp!", "timestamp is before Unix epoch");
    }
    return static_cast<uint64_t>((time - epoch()).total_milliseconds());
}

namespace {

// With a fallback, a stored document that does not decode gives the fallback in place
// of the decoding error: a failed write leaves the document empty or cut, and a
// read-modify-write of it could never succeed again. Device errors and documents that
// decode but break the rules are returned all the same.
ValueResult<boost::json::object> loadPlvPresetMetadata(IDeviceInterface* device, unsigned index,
                                                       const boost::json::object* fallback) {
    using R = ValueResult<boost::json::object>;
    // A device without a file system fails before any read, even when a fallback is given.
    const ValueResult<connection::IFileSystemDeviceInterface*> fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return failed<boost::json::object>(fileSystem);
    }
    const std::string path = getPlvPresetMetadataPath(index);
    ValueResult<boost::json::value> read = fileSystem.getValue()->readCborFile(path, ProgressTask());
    if (!read.isOk()) {
        // Only the CBOR conversion error is replaced by the fallback; transfer and other read
        // errors are returned.
        if (fallback != nullptr && read.getGeneralErrorMessage() == connection::CBOR_CONVERSION_ERROR) {
            LOG_PROPERTIES(WARNING) << utils::format("{} does not decode ({}), rewritten from the default document",
                                                     path, read.getDetailErrorMessage());
            return *fallback;
        }
        return failed<boost::json::object>(read);
    }
    boost::json::object document;
    try {
        // A root that is not a map throws here and becomes an invalid-metadata error; the fallback
        // does not cover this case.
        document = std::move(read.getValue().as_object());
    } catch (const std::exception& error) {
        return R::createError(INVALID_PRESET_METADATA, error.what());
    }
    // A document that decodes but breaks the kind or scalar rules is refused even when a fallback
    // was given.
    if (VoidResult valid = validatePlvPresetMetadata(document); !valid.isOk()) {
        return failed<boost::json::object>(valid);
    }
    return document;
}

// The stored document for a write that changes one field of it.
ValueResult<boost::json::object> loadPlvPresetMetadataForUpdate(IDeviceInterface* device, unsigned index) {
    // The defaults outlive the call below, so the fallback pointer stays valid while it is used
    // and copied.
    const ValueResult<boost::json::object> defaults = createPlvPresetMetadataWithoutIdentity();
    if (!defaults.isOk()) {
        return defaults;
    }
    return loadPlvPresetMetadata(device, index, &defaults.getValue());
}

} // namespace

// A plain read never substitutes defaults; a document that does not decode is an error.
ValueResult<boost::json::object> readPlvPresetMetadata(IDeviceInterface* device, unsigned index) {
    return loadPlvPresetMetadata(device, index, nullptr);
}

// Validation and the encoded-size bound both run before the device is touched. The size is
// measured on the encoded CBOR bytes, not on the number of keys.
VoidResult writePlvPresetMetadata(IDeviceInterface* device, unsigned index, const boost::json::object& document) {
    if (VoidResult valid = validatePlvPresetMetadata(document); !valid.isOk()) {
        return valid;
    }
    const ValueResult<std::vector<uint8_t>> encoded = connection::encodeCborJson(document);
    if (!encoded.isOk()) {
        return encoded.toVoidResult();
    }
    if (encoded.getValue().size() > PLV_PRESET_METADATA_MAX_SIZE) {
        return VoidResult::createError("Preset metadata too large!",
                                       utils::format("encoded size: {} max encoded CBOR size: {}",
                                                     encoded.getValue().size(), PLV_PRESET_METADATA_MAX_SIZE));
    }
    const ValueResult<connection::IFileSystemDeviceInterface*> fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return fileSystem.toVoidResult();
    }
    const std::string path = getPlvPresetMetadataPath(index);
    const VoidResult written = fileSystem.getValue()->writeCborFile(path, document, ProgressTask());
    // A success or a user cancel returns at once; any other failure is taken as a missing
    // directory.
    if (written.isOk() || isCancelled(written)) {
        return written;
    }
    // This creates "/presets/{index}", and "/presets" when missing, before the single retry.
    if (VoidResult directory = ensurePlvDirectoryExists(fileSystem.getValue(), getPlvPresetDirectory(index));
        !directory.isOk()) {
        return directory;
    }
    return fileSystem.getValue()->writeCborFile(path, document, ProgressTask());
}

// A document that reads but does not parse into an identity gives a default PresetId instead of an
// error.
ValueResult<PresetId> readPlvPresetId(IDeviceInterface* device, unsigned index) {
    const ValueResult<boost::json::object> document = readPlvPresetMetadata(device, index);
    if (!document.isOk()) {
        return failed<PresetId>(document);
    }
    return parsePlvPresetIdFromMetadata(document.getValue()).value_or(PresetId{});
}

// Order: the article number gives the focus token, the new document is built, the directory is
// made, and the listing then decides between writing a new file and updating the stored one.
VoidResult writePlvPresetId(IDeviceInterface* device, unsigned index, const PresetId& id) {
    const ValueResult<std::string> articleNumber = readArticleNumber(device);
    if (!articleNumber.isOk()) {
        return articleNumber.toVoidResult();
    }
    const ValueResult<std::string> focusToken = getPlvFocusTokenFromArticleNumber(articleNumber.getValue());
    if (!focusToken.isOk()) {
        return focusToken.toVoidResult();
    }
    // Built even for an existing preset: an identity the file cannot hold is
    // refused before the file system is touched.
    const ValueResult<boost::json::object> defaults = createPlvPresetMetadata(id, focusToken.getValue());
    if (!defaults.isOk()) {
        return defaults.toVoidResult();
    }
    const ValueResult<connection::IFileSystemDeviceInterface*> fileSystem = getPlvFileSystemDeviceInterface(device);
    if (!fileSystem.isOk()) {
        return fileSystem.toVoidResult();
    }
    const std::string directory = getPlvPresetDirectory(index);
    if (VoidResult made = ensurePlvDirectoryExists(fileSystem.getValue(), directory); !made.isOk()) {
        return made;
    }
    // A listing error stops the write instead of being taken as an empty directory.
    const auto listing = fileSystem.getValue()->listDirectory(directory, false, ProgressTask());
    if (!listing.isOk()) {
        return listing.toVoidResult();
    }
    // The file is matched by exact name against PLV_PRESET_METADATA_FILENAME.
    const bool stored = std::any_of(listing.getValue().begin(), listing.getValue().end(),
                                    [](const auto& entry) { return entry.name == PLV_PRESET_METADATA_FILENAME; });
    if (!stored) {
        // A new file gets time stamp 0, the default scalars and the new identity.
        return writePlvPresetMetadata(device, index, defaults.getValue());
    }
    // A stored document that does not decode is replaced by the new one.
    ValueResult<boost::json::object> document = loadPlvPresetMetadata(device, index, &defaults.getValue());
    if (!document.isOk()) {
        return document.toVoidResult();
    }
    // An existing document keeps its time stamp and scalars; only the lens, name and version keys
    // are replaced.
    if (VoidResult identity = writePlvPresetIdToMetadata(document.getValue(), id, focusToken.getValue());
        !identity.isOk()) {
        return identity;
    }
    return writePlvPresetMetadata(device, index, document.getValue());
}

// A missing or non-numeric timestamp_ms is an error, not time zero.
ValueResult<boost::posix_time::ptime> readPlvPresetTimestamp(IDeviceInterface* device, unsigned index) {
    const ValueResult<boost::json::object> document = readPlvPresetMetadata(device, index);
    if (!document.isOk()) {
        return failed<boost::posix_time::ptime>(document);
    }
    const ValueResult<uint64_t> milliseconds = getPlvPresetJsonValue<uint64_t>(document.getValue(), KEY_TIMESTAMP);
    if (!milliseconds.isOk()) {
        return failed<boost::posix_time::ptime>(milliseconds);
    }
    return plvPresetTimeFromMilliseconds(milliseconds.getValue());
}

// The stored document is loaded before the time is checked, so an invalid time still costs a read
// from the device.
VoidResult writePlvPresetTimestamp(IDeviceInterface* device, unsigned index, const boost::posix_time::ptime& time) {
    ValueResult<boost::json::object> document = loadPlvPresetMetadataForUpdate(device, index);
    if (!document.isOk()) {
        return document.toVoidResult();
    }
    const ValueResult<uint64_t> milliseconds = plvPresetMillisecondsFromTime(time);
    if (!milliseconds.isOk()) {
        return milliseconds.toVoidResult();
    }
    // Only the time stamp changes; identity and scalars are written back as loaded.
    document.getValue()[KEY_TIMESTAMP] = milliseconds.getValue();
    return writePlvPresetMetadata(device, index, document.getValue());
}

// Reads without a fallback, so a stored document that does not decode is an error here.
ValueResult<uint32_t> readPlvPresetScalar(IDeviceInterface* device, unsigned index, std::string_view key,
                                          uint32_t defaultValue) {
    const ValueResult<boost::json::object> document = readPlvPresetMetadata(device, index);
    if (!document.isOk()) {
        return failed<uint32_t>(document);
    }
    return getPlvPresetScalarFromMetadata(document.getValue(), key, defaultValue);
}

// A stored document that does not decode is rebuilt from the defaults, so the other scalars reset
// to their default values.
VoidResult writePlvPresetScalar(IDeviceInterface* device, unsigned index, std::string_view key, uint32_t value) {
    ValueResult<boost::json::object> document = loadPlvPresetMetadataForUpdate(device, index);
    if (!document.isOk()) {
        return document.toVoidResult();
    }
    if (VoidResult set = setPlvPresetScalarToMetadata(document.getValue(), key, value); !set.isOk()) {
        return set;
    }
    return writePlvPresetMetadata(device, index, document.getValue());
}

// An absent "cint" key gives PLV_DEFAULT_CINT_CODE, which must still be found in items.
ValueResult<SensorCint::Item> readPlvPresetCint(IDeviceInterface* device, unsigned index,
                                                const std::map<uint32_t, SensorCint::Item>& items) {
    const ValueResult<uint32_t> code = readPlvPresetScalar(device, index, "cint", PLV_DEFAULT_CINT_CODE);
    if (!code.isOk()) {
        return failed<SensorCint::Item>(code);
    }
    const auto found = items.find(code.getValue());
    if (found == items.end()) {
        return ValueResult<SensorCint::Item>::createError("Unknown PLV CINT value!",
                                                          utils::format("{}", code.getValue()));
    }
    return found->second;
}

// The item is checked against codes before any device access.
VoidResult writePlvPresetCint(IDeviceInterface* device, unsigned index, SensorCint::Item item,
                              const std::map<SensorCint::Item, uint32_t>& codes) {
    const auto found = codes.find(item);
    if (found == codes.end()) {
        return VoidResult::createError("CINT value is not valid for PLV!",
                                       utils::format("value: {}", enumItemNumber(item)));
    }
    return writePlvPresetScalar(device, index, "cint", found->second);
}

} // namespace core
