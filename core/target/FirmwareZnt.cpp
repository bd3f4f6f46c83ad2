/*
 * Loads and checks a ".uznt" firmware package: a zip archive whose JSON manifest, config.json,
 * gives the device, firmware type and version, loader and main restriction lists, and the update
 * files with their SHA-256 digests and flash addresses. readFromUzntFile first runs
 * readZipMembers, which vets every member name and reads only the manifest and the members it
 * names, within size bounds. It then runs readCheckedConfig, which checks the manifest and each
 * listed member, and finally moves the member bytes into the UpdateData list. The built object
 * keeps the parsed manifest and re-reads fields from it on each getter call. The validate methods
 * test a device, a plugin and core versions against it.
 */
#include "core/target/FirmwareZnt.h"

#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include <boost/algorithm/string.hpp>

#include "core/Format.h"
#include "core/Utf8.h"
#include "core/devices/common/EnumLookup.h"
#include "core/target/ZipReader.h"

namespace core {

namespace {

constexpr const char* READ_DATA_ERROR = "Read firmware data error!";
constexpr const char* READ_ERROR = "Read firmware error!";
constexpr const char* MEMBER_ERROR = "Failed to open file in zip archive.";
constexpr std::string_view CONFIG_NAME = "config.json";
// The manifest must have exactly this many top-level keys; any other count is treated as a format
// this application cannot read.
constexpr std::size_t CONFIG_KEY_COUNT = 7;
// A restriction holds exactly the keys error, from and to.
constexpr std::size_t RESTRICTION_KEY_COUNT = 3;

std::string kindName(const boost::json::value& value) {
    // Yields the JSON kind's name for error texts, such as "string" or "array".
    return std::string(boost::json::to_string(value.kind()));
}

// At most this many bytes of a name go into a message.
constexpr std::size_t SHOWN_NAME_SIZE = 64;

// Tab, line feed and carriage return are the only ones libzip takes in a UTF-8 name.
bool isControl(boost::locale::utf::code_point point) {
    return point < 0x20 && point != '\t' && point != '\n' && point != '\r';
}

// A name as a message shows it: NUL as \0, other control characters and bytes that are
// not UTF-8 as \xHH, and of a long name its start and its length.
std::string shownName(std::string_view name) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string shown;
    auto it = name.begin();
    // The length test runs before each step, so the shown text can pass SHOWN_NAME_SIZE by one
    // code point or escape. A name of exactly 64 ASCII bytes is shown whole with no suffix; one of
    // 65 bytes shows its first 64 followed by "... (65 bytes)".
    while (it != name.end() && shown.size() < SHOWN_NAME_SIZE) {
        const auto start = it;
        const auto point = utils::nextCodePoint(it, name.end());
        // A code point below 0x20 is a control character; it and an invalid sequence both fall
        // through to be escaped one byte at a time.
        if (point && *point >= 0x20) {
            shown.append(start, it);
            continue;
        }
        const auto byte = static_cast<uint8_t>(*start);
        // Stepping back to the byte after the start means an invalid sequence costs one escape per
        // byte, and decoding resumes at the very next byte.
        it = start + 1;
        // For example, byte 0x1b becomes the four characters \x1b, and a lone 0xff, which is not
        // UTF-8, becomes \xff.
        shown += byte == 0 ? std::string("\\0") : std::string{'\\', 'x', HEX[byte >> 4], HEX[byte & 0xF]};
    }
    if (it != name.end()) {
        shown += utils::format("... ({} bytes)", name.size());
    }
    return shown;
}

// Why the name is refused, or nothing.
std::optional<std::string> nameFaultReason(std::string_view name) {
    // The checks run in this order, so a name with several faults gets only the first reason: a
    // name both too long and holding a NUL is reported for its length.
    if (name.empty()) {
        return "is empty";
    }
    if (name.size() > FirmwareZnt::MAX_MEMBER_NAME_SIZE) {
        return utils::format("is {} bytes long, more than the {} an archive holds", name.size(),
                             FirmwareZnt::MAX_MEMBER_NAME_SIZE);
    }
    // libzip takes a name up to its first NUL, which is another name.
    if (name.find('\0') != std::string_view::npos) {
        // The NUL test comes before the UTF-8 loop, so a NUL gets its own reason and is not
        // reported as a control character.
        return "holds a NUL character";
    }
    // The manifest is JSON, which holds only UTF-8.
    for (auto it = name.begin(); it != name.end();) {
        const auto point = utils::nextCodePoint(it, name.end());
        if (!point) {
            return "is not UTF-8";
        }
        if (isControl(*point)) {
            return "holds a control character";
        }
    }
    // A leading backslash counts as absolute as well, matching the split below, which treats both
    // characters as separators.
    if (name.front() == '/' || name.front() == '\\') {
        return "is absolute";
    }
    std::vector<std::string> parts;
    // Splitting on both separators catches "a/../b" and "a\..\b" alike; a component such as "..."
    // or "..x" is not refused.
    boost::split(parts, name, boost::is_any_of("/\\"));
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        return "has a '..' component";
    }
    // Reached by directory entries only with "/" itself; memberNameFault strips their trailing
    // slashes first, so this refuses manifest names and plain entries ending in "/".
    if (name.ends_with('/')) {
        return "names a directory";
    }
    return std::nullopt;
}

// The member names "update_files" gives, as far as the manifest can be read; the
// manifest check reports whatever is wrong with it.
std::vector<std::string> namedMembers(const std::vector<uint8_t>& config) {
    std::vector<std::string> names;
    boost::json::error_code ec;
    // This parse overload reports bad JSON through ec instead of throwing, so a bad manifest just
    // yields no names here.
    const boost::json::value parsed =
        boost::json::parse(std::string_view(reinterpret_cast<const char*>(config.data()), config.size()), ec);
    const boost::json::object* manifest = ec ? nullptr : parsed.if_object();
    const boost::json::value* files = manifest != nullptr ? manifest->if_contains("update_files") : nullptr;
    if (files == nullptr || !files->is_array()) {
        return names;
    }
    // Entries that are not objects, or that lack a string filename, are skipped. Duplicates are
    // kept, so a member named twice appears twice.
    for (const auto& entry : files->get_array()) {
        const boost::json::object* object = entry.if_object();
        const boost::json::value* filename = object != nullptr ? object->if_contains("filename") : nullptr;
        if (filename != nullptr && filename->is_string()) {
            names.emplace_back(filename->get_string());
        }
    }
    return names;
}

// Whether one side of a restriction lets the version in. `lower` is "from".
ValueResult<bool> conditionAdmits(const boost::json::value& condition, const Version& version, bool lower) {
    // A null condition leaves that side of the range open.
    if (condition.is_null()) {
        return true;
    }
    const VoidResult valid = FirmwareZnt::validateCondition(condition);
    if (!valid.isOk()) {
        return ValueResult<bool>::createFromError(valid);
    }
    const auto& object = condition.get_object();
    // validateCondition has just confirmed exactly one of the two keys, so at() finds it.
    const bool exclusive = object.contains("exclusive");
    const auto bound = FirmwareZnt::versionFromJsonString(
        std::string(object.at(exclusive ? "exclusive" : "inclusive").get_string()));
    if (!bound.isOk()) {
        return ValueResult<bool>::createFromError(bound);
    }
    const Version& b = bound.getValue();
    // For example, a lower bound of exclusive 1.2.0 admits 1.2.1 but not 1.2.0, while the same
    // bound as inclusive admits both.
    if (lower) {
        return exclusive ? b < version : b <= version;
    }
    // On the upper side the bound must lie above the version, or at it when inclusive.
    return exclusive ? b > version : b >= version;
}

} // namespace

FirmwareZnt::FirmwareZnt(const std::vector<UpdateData>& updateData, const boost::json::object& config)
    : m_updateData(updateData), m_config(config) {}

FirmwareZnt::FirmwareZnt(std::vector<UpdateData>&& updateData, boost::json::object&& config)
    : m_updateData(std::move(updateData)), m_config(std::move(config)) {}

ValueResult<FirmwareZnt> FirmwareZnt::readFromFile(const std::string& path) {
    // Only the suffix is tested here; the archive itself is opened in readFromUzntFile.
    if (path.size() >= 5 && path.ends_with(".uznt")) {
        return readFromUzntFile(path);
    }
    return ValueResult<FirmwareZnt>::createError("File is not .uznt!", "");
}

std::optional<std::string> FirmwareZnt::memberNameFault(std::string_view name, bool directoryEntry) {
    std::string_view checked = name;
    // A directory entry is the name of its directory with a "/" after it; "/" itself is absolute.
    while (directoryEntry && checked.size() > 1 && checked.ends_with('/')) {
        // For example, the directory entry "fw//" is checked as "fw", while "/" stays as it is and
        // is refused as absolute.
        checked.remove_suffix(1);
    }
    const auto reason = nameFaultReason(checked);
    if (!reason) {
        return std::nullopt;
    }
    // The refusal shows the name as given, trailing slashes included.
    return memberNameRefusal(name, *reason);
}

std::string FirmwareZnt::memberNameRefusal(std::string_view name, std::string_view reason) {
    return utils::format("refused member name '{}': {}", shownName(name), reason);
}

ValueResult<FirmwareZnt::ZipMembers> FirmwareZnt::readZipMembers(const std::string& path) {
    using R = ValueResult<ZipMembers>;
    auto opened = ZipReader::open(path, "Failed to open UZNT file.");
    if (!opened.isOk()) {
        return R::createFromError(opened);
    }
    const ZipReader& archive = opened.getValue();
    // Only the central directory is looked at here: no entry is read.
    const uint64_t count = archive.entryCount();
    for (uint64_t i = 0; i < count; ++i) {
        const auto entry = archive.entry(i);
        // A null entry means its directory record could not be read; errorText gives the reader's
        // reason.
        if (!entry) {
            return R::createError(MEMBER_ERROR, utils::format("entry {}: {}", i, archive.errorText()));
        }
        // An entry counts as a directory when its name ends in '/'.
        if (const auto fault = memberNameFault(entry->name, entry->name.ends_with('/'))) {
            return R::createError(MEMBER_ERROR, *fault);
        }
    }
    ZipMembers members;
    // A running sum of the bytes charged to the package, each member counted once per use.
    uint64_t total = 0;
    // The first of two entries of one name is the one a look-up by name finds. The
    // package holds its own copy of a member for each of its `uses`, so each counts.
    const auto readMember = [&](const ZipReader::Entry& entry, uint64_t limit, uint64_t uses) -> VoidResult {
        // Dividing the room left by `uses` avoids overflow. With 100 bytes left and 3 uses, an
        // entry may hold at most 33 bytes, since 34 * 3 would exceed the room. total therefore
        // never exceeds MAX_PACKAGE_SIZE.
        if (entry.size > limit || entry.size > (MAX_PACKAGE_SIZE - total) / uses) {
            const std::string size = uses > 1 ? utils::format("{} bytes named {} times", entry.size, uses)
                                               : utils::format("{} bytes", entry.size);
            return VoidResult::createError(MEMBER_ERROR,
                                           utils::format("{}: {} exceed the limit of {} per member and {} per package",
                                                         entry.name, size, limit, MAX_PACKAGE_SIZE));
        }
        // The member is read only after both bounds pass, so a large stated size never leads to a
        // large allocation.
        auto data = archive.read(entry.index, entry.size);
        if (!data.isOk()) {
            return VoidResult::createError(MEMBER_ERROR, utils::format("{}: {}", entry.name, data.failure));
        }
        total += entry.size * uses;
        members.emplace(entry.name, std::move(data.data));
        return VoidResult::createOk();
    };
    // The manifest is read first, under its own bound, because its names decide what else is read.
    const auto config = archive.find(CONFIG_NAME);
    if (!config) {
        // The manifest check reports the missing manifest.
        return members;
    }
    if (const VoidResult read = readMember(*config, MAX_CONFIG_SIZE, 1); !read.isOk()) {
        return R::createFromError(read);
    }
    // Members the manifest does not name are never read: their size costs nothing.
    std::vector<std::string> order;
    // order keeps each name at its first position and uses counts its repeats: [a, b, a] gives
    // order [a, b] with a used twice. The manifest's bytes are found under CONFIG_NAME because
    // they were just stored there.
    std::map<std::string, uint64_t, std::less<>> uses;
    for (std::string& name : namedMembers(members.find(CONFIG_NAME)->second)) {
        // Refused before anything is read: libzip would look a name with a NUL up as
        // another member, and the other names are none that the writer stores.
        if (const auto fault = memberNameFault(name)) {
            // A refused manifest name fails the load here, before any named member is read.
            return R::createError(READ_ERROR, "update_files: " + *fault);
        }
        // Only the first occurrence of a name is moved into order; later ones just raise its
        // count.
        if (++uses[name] == 1) {
            order.push_back(std::move(name));
        }
    }
    for (const std::string& name : order) {
        // A manifest naming itself would have to hold its own digest.
        if (members.contains(name)) {
            continue;
        }
        // A named member the archive lacks is left to the manifest check.
        if (const auto entry = archive.find(name)) {
            // uses.at finds every name in order, since each one was counted above.
            if (const VoidResult read = readMember(*entry, MAX_MEMBER_SIZE, uses.at(name)); !read.isOk()) {
                return R::createFromError(read);
            }
        }
    }
    return members;
}

ValueResult<FirmwareZnt> FirmwareZnt::readFromUzntFile(const std::string& path) {
    auto members = readZipMembers(path);
    if (!members.isOk()) {
        return ValueResult<FirmwareZnt>::createFromError(members);
    }
    ZipMembers& archive = members.getValue();
    std::vector<UpdateData> updateData;
    // updateData comes back with empty data fields because the check ran with withData false; the
    // loop below fills them.
    auto config = readCheckedConfig(archive, &updateData);
    if (!config.isOk()) {
        return ValueResult<FirmwareZnt>::createFromError(config);
    }
    // The bytes move from the archive into the package, so a member is held once;
    // only a member named twice is copied for its earlier uses.
    for (std::size_t i = 0; i < updateData.size(); ++i) {
        // For example, with [a, b, a] the first a is copied, b is moved and the last a is moved.
        // Every entry gets its bytes, and the archive's copy is used up last.
        const bool usedLater = std::any_of(updateData.begin() + static_cast<std::ptrdiff_t>(i) + 1, updateData.end(),
                                           [&](const UpdateData& other) { return other.filename == updateData[i].filename; });
        // find succeeds here because checkUpdateDataEntry refused any filename that is not among
        // the members.
        auto& bytes = archive.find(updateData[i].filename)->second;
        updateData[i].data = usedLater ? bytes : std::move(bytes);
    }
    return FirmwareZnt(std::move(updateData), std::move(config).getValue());
}

ValueResult<boost::json::object> FirmwareZnt::readJsonConfig(const ZipMembers& members) {
    // The same checks as a load, without handing back the update list.
    return readCheckedConfig(members, nullptr);
}

ValueResult<boost::json::object> FirmwareZnt::readCheckedConfig(const ZipMembers& members,
                                                                std::vector<UpdateData>* updateDataOut) {
    using R = ValueResult<boost::json::object>;
    const auto found = members.find(CONFIG_NAME);
    if (found == members.end()) {
        return R::createError(READ_DATA_ERROR, utils::format("unable to open file {}", CONFIG_NAME));
    }
    const std::string_view text(reinterpret_cast<const char*>(found->second.data()), found->second.size());
    boost::json::error_code ec;
    boost::json::value parsed = boost::json::parse(text, ec);
    // A parse failure is reported with the parser's own message.
    if (ec) {
        return R::createError(READ_DATA_ERROR, utils::format("config.json is not valid JSON: {}", ec.message()));
    }
    if (!parsed.is_object()) {
        return R::createError(READ_DATA_ERROR,
                              utils::format("config.json is not a JSON object, is type: {}", kindName(parsed)));
    }
    const boost::json::object& config = parsed.get_object();
    bool supported = false;
    // The manifest needs exactly CONFIG_KEY_COUNT keys and an integer uznt_version below 2. A key
    // count off by one, or version 2, asks the user to update the application; the right count
    // with a missing or non-integer uznt_version gets its own error.
    if (config.size() == CONFIG_KEY_COUNT) {
        const boost::json::value* version = config.if_contains("uznt_version");
        if (version == nullptr) {
            return R::createError(READ_DATA_ERROR, "key: uznt_version not found");
        }
        if (!version->is_int64()) {
            return R::createError(READ_DATA_ERROR, utils::format("key: uznt_version not a 64-bit integer, is type: {}",
                                                                 kindName(*version)));
        }
        supported = version->get_int64() < 2;
    }
    if (!supported) {
        return R::createError("Read firmware data error! Please update application to newest version.",
                              utils::format("found {} json keys, expected: {}", config.size(), CONFIG_KEY_COUNT));
    }
    // All six reads run before any is checked, and the first failure in this fixed order is
    // reported, so a bad device name hides a bad update list. The update list is gathered with
    // withData false: names, digests and addresses only, while the bytes stay in members. Each
    // result is viewed through its Result base.
    const Result* failures[6] = {};
    const auto device = getDeviceNameFromJson(config);
    const auto type = getFirmwareTypeFromJson(config);
    const auto firmwareVersion = getFirmwareVersionFromJson(config);
    const auto mainRestrictions = getMainRestrictionsFromJson(config);
    const auto loaderRestrictions = getLoaderRestrictionsFromJson(config);
    // Checked in place; the caller takes the bytes from the archive's members.
    auto updateData = collectUpdateData(config, members, false);
    failures[0] = &device;
    failures[1] = &type;
    failures[2] = &firmwareVersion;
    failures[3] = &mainRestrictions;
    failures[4] = &loaderRestrictions;
    failures[5] = &updateData;
    for (const Result* failure : failures) {
        if (!failure->isOk()) {
            return R::createFromError(*failure);
        }
    }
    // The pointer is null when only the manifest is wanted, as from readJsonConfig.
    if (updateDataOut != nullptr) {
        *updateDataOut = std::move(updateData).getValue();
    }
    return config;
}

ValueResult<std::string> FirmwareZnt::getStringFromJson(const boost::json::object& config,
                                                        const std::string_view& key) {
    using R = ValueResult<std::string>;
    const boost::json::value* value = config.if_contains(key);
    if (value == nullptr) {
        return R::createError(READ_ERROR, utils::format("key: {} not found", key));
    }
    if (!value->is_string()) {
        return R::createError(READ_ERROR, utils::format("key: {} not string, is type: {}", key, kindName(*value)));
    }
    return std::string(value->get_string());
}

ValueResult<std::string> FirmwareZnt::getDeviceNameFromJson(const boost::json::object& config) {
    return getStringFromJson(config, JSON_ROOT_KEY_DEVICE_NAME);
}

const FirmwareZnt::FirmwareTypeBimap& FirmwareZnt::getFirmwareTypeToJsonStringBimap() {
    // Built once, on the first call. The left side holds the enum and the right side the manifest
    // text, so lookups by text go through right.
    static const FirmwareTypeBimap bimap = [] {
        FirmwareTypeBimap map;
        map.insert({FirmwareType::CMOS_GIGE, "CMOS_PLEORA"});
        map.insert({FirmwareType::HDMI, "HDMI"});
        map.insert({FirmwareType::ANALOG, "ANALOG"});
        map.insert({FirmwareType::USB, "USB"});
        map.insert({FirmwareType::ALL, "ALL"});
        return map;
    }();
    return bimap;
}

ValueResult<FirmwareType::Item> FirmwareZnt::getFirmwareTypeFromJson(const boost::json::object& config) {
    using R = ValueResult<FirmwareType::Item>;
    const auto text = getStringFromJson(config, JSON_ROOT_KEY_FIRMWARE_TYPE);
    if (!text.isOk()) {
        return R::createFromError(text);
    }
    const auto& byText = getFirmwareTypeToJsonStringBimap().right;
    // An exact, case-sensitive match against the texts inserted above.
    const auto found = byText.find(text.getValue());
    if (found == byText.end()) {
        return R::createError(READ_ERROR, utils::format("unknown device type: {}", text.getValue()));
    }
    return found->second;
}

ValueResult<Version> FirmwareZnt::getFirmwareVersionFromJson(const boost::json::object& config) {
    const auto text = getStringFromJson(config, JSON_ROOT_KEY_FIRMWARE_VERSION);
    if (!text.isOk()) {
        return ValueResult<Version>::createFromError(text);
    }
    return versionFromJsonString(text.getValue());
}

ValueResult<Version> FirmwareZnt::versionFromJsonString(const std::string& text) {
    using R = ValueResult<Version>;
    std::vector<std::string> pieces;
    // Every delimiter splits, so a doubled delimiter yields an empty piece, which stoull below
    // refuses.
    boost::split(pieces, text, boost::is_any_of(JSON_FIRMWARE_VERSION_DELIMITER));
    // The piece count must be exactly VERSION_SIZE.
    if (pieces.size() != Version::VERSION_SIZE) {
        return R::createError("Invalid version format!",
                              utils::format("parts: {} expected: {}", pieces.size(), Version::VERSION_SIZE));
    }
    uint32_t values[Version::VERSION_SIZE] = {};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        try {
            // stoull skips leading whitespace and stops at the first non-digit. A piece with no
            // digits throws invalid_argument, and one too large for unsigned long long throws
            // out_of_range; both derive from logic_error.
            values[i] = static_cast<uint32_t>(std::stoull(pieces[i], nullptr, 10));
        } catch (const std::logic_error&) {
            return R::createError("Invalid version format!", utils::format("not valid integer: '{}'", pieces[i]));
        }
    }
    return Version(values[0], values[1], values[2]);
}

ValueResult<boost::json::array> FirmwareZnt::getRestrictionsFromJson(const boost::json::object& config,
                                                                     const std::string_view& key) {
    using R = ValueResult<boost::json::array>;
    const boost::json::value* value = config.if_contains(key);
    if (value == nullptr) {
        return R::createError(READ_ERROR, utils::format("key: {} not found", key));
    }
    if (!value->is_array()) {
        return R::createError(READ_ERROR, utils::format("key: {} not array, is type: {}", key, kindName(*value)));
    }
    // Each restriction is checked in full when the list is read, so a load fails on any malformed
    // restriction, even one that would never match.
    for (const auto& restriction : value->get_array()) {
        const VoidResult valid = validateRestriction(restriction);
        if (!valid.isOk()) {
            return R::createFromError(valid);
        }
    }
    // The array is returned as a copy.
    return value->get_array();
}

ValueResult<boost::json::array> FirmwareZnt::getMainRestrictionsFromJson(const boost::json::object& config) {
    return getRestrictionsFromJson(config, JSON_ROOT_KEY_MAIN_RESTRICTIONS);
}

ValueResult<boost::json::array> FirmwareZnt::getLoaderRestrictionsFromJson(const boost::json::object& config) {
    return getRestrictionsFromJson(config, JSON_ROOT_KEY_LOADER_RESTRICTIONS);
}

VoidResult FirmwareZnt::validateRestriction(const boost::json::value& restriction) {
    constexpr const char* GENERAL = "Invalid restriction!";
    if (!restriction.is_object()) {
        return VoidResult::createError(GENERAL,
                                       utils::format("restriction not object, type: {}", kindName(restriction)));
    }
    const auto& object = restriction.get_object();
    // Three keys, together with the checks for error, from and to below, mean the object holds
    // exactly those keys.
    if (object.size() != RESTRICTION_KEY_COUNT) {
        return VoidResult::createError(
            GENERAL, utils::format("found {} json keys, expected: {}", object.size(), RESTRICTION_KEY_COUNT));
    }
    // Only the presence of error is checked here; its type is checked when a restriction matches a
    // version.
    if (!object.contains("error")) {
        return VoidResult::createError(GENERAL, "missing error message");
    }
    for (const char* key : {"from", "to"}) {
        const boost::json::value* condition = object.if_contains(key);
        if (condition == nullptr) {
            return VoidResult::createError(GENERAL, utils::format("missing condition: {}", key));
        }
        const VoidResult valid = validateCondition(*condition);
        if (!valid.isOk()) {
            return valid;
        }
    }
    return VoidResult::createOk();
}

VoidResult FirmwareZnt::validateCondition(const boost::json::value& condition) {
    constexpr const char* GENERAL = "Invalid condition!";
    if (condition.is_null()) {
        return VoidResult::createOk();
    }
    if (!condition.is_object()) {
        return VoidResult::createError(GENERAL, utils::format("condition not object, type: {}", kindName(condition)));
    }
    const auto& object = condition.get_object();
    const bool exclusive = object.contains("exclusive");
    // Neither key, or both, is refused: exactly one must be present.
    if (exclusive == object.contains("inclusive")) {
        return VoidResult::createError(GENERAL, "condition must be inclusive or exclusive");
    }
    const boost::json::value& version = object.at(exclusive ? "exclusive" : "inclusive");
    if (!version.is_string()) {
        return VoidResult::createError(GENERAL,
                                       utils::format("condition version not string, type: {}", kindName(version)));
    }
    // The bound text must parse as a version as well.
    return versionFromJsonString(std::string(version.get_string())).toVoidResult();
}

ValueResult<std::vector<FirmwareZnt::UpdateData>> FirmwareZnt::getUpdateDataFromJson(const boost::json::object& config,
                                                                                     const ZipMembers& members) {
    return collectUpdateData(config, members, true);
}

ValueResult<std::vector<FirmwareZnt::UpdateData>>
FirmwareZnt::collectUpdateData(const boost::json::object& config, const ZipMembers& members, bool withData) {
    using R = ValueResult<std::vector<UpdateData>>;
    const boost::json::value* files = config.if_contains("update_files");
    if (files == nullptr) {
        return R::createError(READ_DATA_ERROR, "key: update_files not found");
    }
    if (!files->is_array()) {
        return R::createError(READ_DATA_ERROR,
                              utils::format("key: update_files not array, is type: {}", kindName(*files)));
    }
    const auto& entries = files->get_array();
    // An empty list is refused: a package must carry at least one update file.
    if (entries.empty()) {
        return R::createError(READ_ERROR, "update_files is empty");
    }
    std::vector<UpdateData> result;
    result.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!entry.is_object()) {
            return R::createError(READ_DATA_ERROR, "update_files is not an array of json objects");
        }
        auto member = checkUpdateDataEntry(entry, members, withData);
        if (!member.isOk()) {
            // The entry's general text becomes the detail under READ_ERROR; its own detail is
            // dropped.
            return R::createError(READ_ERROR, member.getGeneralErrorMessage());
        }
        result.push_back(std::move(member).getValue());
    }
    return result;
}

ValueResult<FirmwareZnt::UpdateData> FirmwareZnt::getUpdateDataFromJsonValue(const boost::json::value& entry,
                                                                            const ZipMembers& members) {
    return checkUpdateDataEntry(entry, members, true);
}

ValueResult<FirmwareZnt::UpdateData> FirmwareZnt::checkUpdateDataEntry(const boost::json::value& entry,
                                                                      const ZipMembers& members, bool withData) {
    using R = ValueResult<UpdateData>;
    if (!entry.is_object()) {
        return R::createError(READ_ERROR, "update_files is not an array of json objects");
    }
    const auto& object = entry.get_object();
    // The number of expected keys. Each entry must have exactly that many, all strings.
    constexpr std::size_t KEY_COUNT = std::size(JSON_UPDATE_FILES_ALL_KEYS);
    if (object.size() != KEY_COUNT) {
        return R::createError(READ_ERROR, utils::format("update_files has an object whose keys are not equal to {}, "
                                                        "found: {}, expected: {}",
                                                        KEY_COUNT, object.size(), KEY_COUNT));
    }
    std::string texts[KEY_COUNT];
    for (std::size_t i = 0; i < KEY_COUNT; ++i) {
        auto text = getStringFromJson(object, JSON_UPDATE_FILES_ALL_KEYS[i]);
        if (!text.isOk()) {
            return R::createFromError(text);
        }
        texts[i] = std::move(text).getValue();
    }
    // The first three keys of JSON_UPDATE_FILES_ALL_KEYS are taken as digest, member name and
    // address, in that order.
    const std::string& hash = texts[0];
    const std::string& filename = texts[1];
    const std::string& address = texts[2];
    // Looked up by its exact name; a directory entry is never a member.
    const auto found = members.find(filename);
    if (found == members.end()) {
        return R::createError(READ_ERROR, "unable to read extracted update data");
    }
    const std::vector<uint8_t>& data = found->second;
    // An empty member is refused with the same text as a missing one.
    if (data.empty()) {
        return R::createError(READ_ERROR,
                              utils::format("file {} is of size 0, or does not exist in the .uznt file", filename));
    }
    const std::string digest = getHashForData(data);
    // Both digests are upper-cased and trimmed, so the manifest may give its digest in either
    // case, with spaces around it.
    if (utils::stringToUpperTrimmed(digest) != utils::stringToUpperTrimmed(hash)) {
        return R::createError(READ_ERROR, utils::format("hashes do not match between {} and config, expected: {}, "
                                                        "got: {}",
                                                        filename, hash, digest));
    }
    // The member's length must be a whole multiple of FLASH_WORD_SIZE.
    if (data.size() % FLASH_WORD_SIZE != 0) {
        return R::createError(READ_DATA_ERROR,
                              utils::format("invalid alignment: {} must be {} multiple", data.size(), FLASH_WORD_SIZE));
    }
    // Members are bounded far below 4 GiB, so the length fits.
    const auto range = connection::AddressRange::fromHexString(address, static_cast<uint32_t>(data.size()));
    // A malformed address fails with both of the range's error texts; from a valid range only its
    // first address is kept.
    if (!range.isOk()) {
        return R::createError(READ_ERROR, utils::format("invalid address '{}' of {}: {} {}", address, filename,
                                                        range.getGeneralErrorMessage(),
                                                        range.getDetailErrorMessage()));
    }
    // The bytes are copied into the entry only when withData is set; otherwise data stays empty.
    return UpdateData{hash, filename, range.getValue().firstAddress, withData ? data : std::vector<uint8_t>()};
}

std::string FirmwareZnt::getHashForData(const std::vector<uint8_t>& data) {
    // The digest is written as lowercase hex, two characters per byte: 64 characters for SHA-256.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : digest) {
        text.push_back(HEX[byte >> 4]);
        text.push_back(HEX[byte & 0xF]);
    }
    return text;
}

std::string FirmwareZnt::getDeviceName() const {
    // getValue relies on the manifest having passed readCheckedConfig, as it has for objects built
    // by readFromUzntFile; the field is parsed again on every call.
    return getDeviceNameFromJson(m_config).getValue();
}

Version FirmwareZnt::getFirmwareVersion() const {
    return getFirmwareVersionFromJson(m_config).getValue();
}

FirmwareType::Item FirmwareZnt::getFirmwareType() const {
    return getFirmwareTypeFromJson(m_config).getValue();
}

std::string FirmwareZnt::getDisplayName() const {
    // Empty when the type has no description in ALL_ITEMS.
    const auto* description = findEnumDescription(FirmwareType::ALL_ITEMS, getFirmwareType());
    return description != nullptr ? description->displayText : std::string();
}

VoidResult FirmwareZnt::validateForDevice(std::string_view deviceName) const {
    const std::string device = getDeviceName();
    if (device != deviceName) {
        return VoidResult::createError("Invalid device type!",
                                       utils::format("device type in config: {} expected: {}", device, deviceName));
    }
    return VoidResult::createOk();
}

VoidResult FirmwareZnt::validateForVersion(const Version& version, const boost::json::array& restrictions) const {
    // The first restriction whose from and to both admit the version decides, and later ones are
    // not looked at. With [{from: null, to: exclusive 2.0.0, error: "X"}], version 1.5.0 is
    // admitted on both sides and fails with "X", while 2.0.0 passes the list.
    for (const auto& restriction : restrictions) {
        if (!restriction.is_object()) {
            return VoidResult::createError(READ_DATA_ERROR,
                                           utils::format("restriction not object, type: {}", kindName(restriction)));
        }
        const auto& object = restriction.get_object();
        const boost::json::value* from = object.if_contains("from");
        const boost::json::value* to = object.if_contains("to");
        if (from == nullptr || to == nullptr) {
            return VoidResult::createError(READ_DATA_ERROR, "restriction without from or to");
        }
        // Both sides are evaluated before either error is reported, and an error on the from side
        // is reported first.
        const auto admitsFrom = conditionAdmits(*from, version, true);
        const auto admitsTo = conditionAdmits(*to, version, false);
        for (const auto* admits : {&admitsFrom, &admitsTo}) {
            if (!admits->isOk()) {
                return VoidResult::createError(READ_DATA_ERROR, utils::format("{} {}", admits->getGeneralErrorMessage(),
                                                                              admits->getDetailErrorMessage()));
            }
        }
        if (!admitsFrom.getValue() || !admitsTo.getValue()) {
            continue;
        }
        const boost::json::value* error = object.if_contains("error");
        if (error == nullptr || !error->is_string()) {
            return VoidResult::createError(
                READ_DATA_ERROR, utils::format("restriction error not string, is type: {}",
                                               error == nullptr ? std::string("missing") : kindName(*error)));
        }
        // An empty text lets the version through and ends the check.
        if (error->get_string().empty()) {
            return VoidResult::createOk();
        }
        // The restriction's own text becomes the general message, with no detail.
        return VoidResult::createError(std::string(error->get_string()), "");
    }
    return VoidResult::createOk();
}

VoidResult FirmwareZnt::validateForMainVersion(const Version& version) const {
    return validateForVersion(version, getMainRestrictionsFromJson(m_config).getValue());
}

VoidResult FirmwareZnt::validateForLoaderVersion(const Version& version) const {
    return validateForVersion(version, getLoaderRestrictionsFromJson(m_config).getValue());
}

VoidResult FirmwareZnt::validateForPlugin(Plugin::Item plugin) const {
    // The plugins each firmware type may be loaded under. ALL is handled before this lookup and
    // accepts any plugin.
    static const std::map<FirmwareType::Item, std::set<Plugin::Item>> ACCEPTED = {
        {FirmwareType::CMOS_GIGE, {Plugin::HLX, Plugin::GIGE, Plugin::CMOS}},
        {FirmwareType::HDMI, {Plugin::HDMI}},
        {FirmwareType::ANALOG, {Plugin::CVBS}},
        {FirmwareType::USB, {Plugin::USB, Plugin::ONVIF}},
    };
    const auto type = getFirmwareTypeFromJson(m_config);
    if (!type.isOk()) {
        return VoidResult::createError("Could not determine what plugin is firmware for.", "");
    }
    if (type.getValue() == FirmwareType::ALL) {
        return VoidResult::createOk();
    }
    const auto found = ACCEPTED.find(type.getValue());
    // A type with no row here fails with the same text as a type that cannot be read.
    if (found == ACCEPTED.end()) {
        return VoidResult::createError("Could not determine what plugin is firmware for.", "");
    }
    if (!found->second.contains(plugin)) {
        // A single static result is returned for every plugin mismatch.
        static const VoidResult WRONG_PLUGIN = VoidResult::createError("Wrong plugin type", "");
        return WRONG_PLUGIN;
    }
    return VoidResult::createOk();
}

VoidResult FirmwareZnt::validateForCore(const Version& loaderVersion, const Version& mainVersion,
                                        Plugin::Item plugin) const {
    // This order decides which error the caller sees: plugin first, then loader version, then main
    // version.
    const VoidResult pluginResult = validateForPlugin(plugin);
    if (!pluginResult.isOk()) {
        return pluginResult;
    }
    const VoidResult loaderResult = validateForLoaderVersion(loaderVersion);
    if (!loaderResult.isOk()) {
        return loaderResult;
    }
    return validateForMainVersion(mainVersion);
}

} // namespace core
