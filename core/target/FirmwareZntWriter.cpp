/*
 * Builds firmware update packages: zip archives holding a JSON manifest named config.json and one
 * member per flash region. createFirmware checks and pads each region, sorts the regions by
 * address, refuses overlaps, converts each region to flash form and hashes it, and then builds the
 * manifest. The restriction methods append version conditions to the manifest's two restriction
 * arrays. saveToFile checks member names, looks up the target through FileReplacement, builds the
 * whole archive in memory and hands the bytes to that replacement. Helpers also cut raw data out
 * of a .jic flash image and read one address range from a tab-separated map file.
 */
#include "core/target/FirmwareZnt.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <variant>

#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include "core/Format.h"
#include "core/target/FileReplacement.h"

namespace core {

namespace {

// Every error in this file carries this general message; the constants below start its detail
// text.
constexpr const char* CREATE_ERROR = "Creating update data file failed.";
constexpr const char* OPEN_ERROR = "Failed to create zip file: ";
constexpr const char* WRITE_ERROR = "Failed to write zip file: ";
constexpr const char* SYNC_ERROR = "Wrote zip file but failed to sync its folder: ";
constexpr const char* ADD_ERROR = "Failed to add file to zip: ";
// The manifest's member name, reserved: saveToFile refuses a member that uses it.
constexpr std::string_view CONFIG_NAME = "config.json";
// The flash image's header before address 0.
constexpr uint64_t JIC_HEADER_SIZE = 159;

// Mirrors one byte: bit 0 is read first and shifted up seven times, so it ends as bit 7. Example:
// 0x06 (00000110) becomes 0x60 (01100000).
uint8_t reverseBits(uint8_t byte) {
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        reversed = static_cast<uint8_t>((reversed << 1) | ((byte >> bit) & 1));
    }
    return reversed;
}

// Each 32-bit word with its bits in reverse order, as the flash controller reads it.
std::vector<uint8_t> toFlashForm(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> flash(data.size());
    // Each group is written in reverse byte order with every byte mirrored, which mirrors the
    // whole word. Example: bytes 01 00 00 00 become 00 00 00 80. createFirmware pads members with
    // 0xFF to a multiple of FLASH_WORD_SIZE before calling this.
    for (std::size_t i = 0; i + 3 < data.size(); i += FirmwareZnt::FLASH_WORD_SIZE) {
        for (std::size_t j = 0; j < FirmwareZnt::FLASH_WORD_SIZE; ++j) {
            flash[i + j] = reverseBits(data[i + 3 - j]);
        }
    }
    return flash;
}

std::vector<std::string> splitColumns(const std::string& line, std::string_view separator) {
    std::vector<std::string> columns;
    boost::split(columns, line, boost::is_any_of(separator));
    return columns;
}

VoidResult saveFailure(const std::string& path, const FileReplacement::Failure& failure) {
    using Stage = FileReplacement::Stage;
    // Only Open and Write have their own prefixes; any other stage is reported as a sync failure.
    // Example: stage Write, path "/a/fw.znt" and reason "disk full" give "Failed to write zip
    // file: /a/fw.znt: disk full".
    const std::string step = failure.stage == Stage::Open    ? OPEN_ERROR
                             : failure.stage == Stage::Write ? WRITE_ERROR
                                                             : SYNC_ERROR;
    // An empty path names nothing to put before the reason.
    return VoidResult::createError(CREATE_ERROR, step + (path.empty() ? "" : path + ": ") + failure.reason);
}

// The whole archive, made in memory: libzip never gets a path, so the file is reached
// through the folder the lookup found, and nowhere else.
ValueResult<std::vector<uint8_t>> archiveBytes(const boost::json::object& config,
                                               const std::vector<FirmwareZnt::UpdateData>& members) {
    using R = ValueResult<std::vector<uint8_t>>;
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable buffer source; zip_close writes the finished archive into it.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer == nullptr ? nullptr : zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        // The archive was never opened, so it never took the buffer, and the buffer is freed here.
        zip_source_free(buffer);
        return R::createError(CREATE_ERROR, OPEN_ERROR + message);
    }
    zip_error_fini(&error);
    // The archive lets its source go on closing; this reference keeps the bytes.
    zip_source_keep(buffer);
    // Drops the kept reference on every return below, error paths included.
    const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> kept(buffer, zip_source_free);

    // libzip reads the added buffers only while closing, which happens here, while the
    // members and the manifest's text are still in place: no copies.
    const auto addMember = [&](const std::string& name, const uint8_t* data, std::size_t size) -> VoidResult {
        zip_source_t* source = zip_source_buffer(archive, data, size, 0);
        if (source == nullptr) {
            return VoidResult::createError(CREATE_ERROR,
                                           std::string("Failed to create zip source: ") + zip_strerror(archive));
        }
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A source that was not added still belongs to the caller, so it is freed here.
            zip_source_free(source);
            return VoidResult::createError(CREATE_ERROR, ADD_ERROR + std::string(zip_strerror(archive)));
        }
        return VoidResult::createOk();
    };
    const std::string text = boost::json::serialize(config);
    // The manifest goes in first, then the members in the given order. The first failure stops the
    // loop, and the archive is discarded without being written.
    VoidResult result = addMember(std::string(CONFIG_NAME), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (std::size_t i = 0; result.isOk() && i < members.size(); ++i) {
        result = addMember(members[i].filename, members[i].data.data(), members[i].data.size());
    }
    if (!result.isOk()) {
        zip_discard(archive);
        return R::createFromError(result);
    }
    // The archive's message is read before zip_discard, because the archive is still open after a
    // failed close.
    if (zip_close(archive) != 0) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        return R::createError(CREATE_ERROR, WRITE_ERROR + reason);
    }
    const auto readFailure = [&] {
        return R::createError(CREATE_ERROR, WRITE_ERROR + std::string(zip_error_strerror(zip_source_error(buffer))));
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The archive's size comes from the source's stat; without a valid size there is nothing to
    // size the vector by.
    if (zip_source_stat(buffer, &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) < 0) {
        return readFailure();
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(stat.size));
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so this loops. A count of 0 or less ends it,
    // and a short total is reported as a write failure.
    while (done < bytes.size()) {
        const zip_int64_t got = zip_source_read(buffer, bytes.data() + done, bytes.size() - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    zip_source_close(buffer);
    if (done != bytes.size()) {
        return readFailure();
    }
    return bytes;
}

} // namespace

ValueResult<std::vector<uint8_t>> FirmwareZnt::createRawUpdateDataFromJic(const std::string& path, uint32_t start,
                                                                          uint32_t end) {
    using R = ValueResult<std::vector<uint8_t>>;
    // Only the suffix is checked, and before the file is opened.
    if (path.size() <= 3 || !path.ends_with(".jic")) {
        return R::createError(CREATE_ERROR, "Data is not .jic file format.");
    }
    // Opened at the end, so tellg gives the file size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return R::createError(CREATE_ERROR, utils::format("File {} is not accessible for read.", path));
    }
    if (end < start) {
        return R::createError(CREATE_ERROR, "Start address is bigger than end address.");
    }
    // In 64 bits, so an end near 4 GiB cannot wrap; checked before anything is allocated.
    const auto fileSize = static_cast<int64_t>(file.tellg());
    // Example: start 0x1000 and end 0x2000 need at least 0x2000 + 159 bytes, and 0x1000 bytes are
    // read from offset 0x1000 + 159.
    const uint64_t needed = static_cast<uint64_t>(end) + JIC_HEADER_SIZE;
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) < needed) {
        return R::createError(CREATE_ERROR, "Not enough data in input file!");
    }
    // When end equals start the vector is empty; the zero-byte read then passes the gcount check.
    std::vector<uint8_t> data(static_cast<std::size_t>(end - start));
    file.seekg(static_cast<std::streamoff>(static_cast<uint64_t>(start) + JIC_HEADER_SIZE));
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (static_cast<std::size_t>(file.gcount()) != data.size()) {
        return R::createError(CREATE_ERROR, "Not enough data in input file!");
    }
    return data;
}

std::optional<connection::AddressRange> FirmwareZnt::getAddressRangeFromMapFile(const std::string& path) {
    static constexpr std::string_view SEPARATOR = "\t\t";
    static const std::vector<std::string> HEADER = {"BLOCK", "START ADDRESS", "END ADDRESS"};
    // Only uppercase hex is accepted, with exactly eight digits after "0x".
    static const boost::regex ADDRESS_REGEX("^0x[0-9A-F]{8}$");

    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    // Tabs are trimmed from both ends of the header only. The rest is split at each tab character
    // and must equal the three names exactly.
    boost::trim_if(line, boost::is_any_of(SEPARATOR));
    if (splitColumns(line, SEPARATOR) != HEADER) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> block;
    // Blank lines before the data row are skipped, and a blank line after it ends the scan.
    while (std::getline(file, line)) {
        if (line.empty()) {
            if (block) {
                break;
            }
            continue;
        }
        auto columns = splitColumns(line, SEPARATOR);
        if (columns.size() == 3 && boost::regex_match(columns[1], ADDRESS_REGEX) &&
            boost::regex_match(columns[2], ADDRESS_REGEX)) {
            if (block) {
                // A second data row refuses the whole file; the first row is not kept.
                return std::nullopt;
            }
            block = std::move(columns);
            continue;
        }
        // Any other line ends the scan, and a row found before it still counts.
        break;
    }
    if (!block) {
        return std::nullopt;
    }
    // The regex allows eight hex digits at most, so the value fits in 32 bits.
    const auto first = static_cast<uint32_t>(std::stoul((*block)[1], nullptr, 16));
    const auto last = static_cast<uint32_t>(std::stoul((*block)[2], nullptr, 16));
    // A reversed range collapses onto its start. Example: 0x00020000 and 0x00010000 give {0x20000,
    // 0x20000}.
    return connection::AddressRange{first, std::max(first, last)};
}

ValueResult<FirmwareZnt> FirmwareZnt::createFirmware(std::vector<UpdateData> updateData, const Version& version,
                                                     FirmwareType::Item type, std::string_view deviceName) {
    using R = ValueResult<FirmwareZnt>;
    // Padding uses 0xFF. Example: with 4-byte words, a 5-byte member gains three 0xFF bytes.
    for (auto& member : updateData) {
        if (member.data.empty()) {
            return R::createError(CREATE_ERROR, utils::format("data in {}! part is empty", member.filename));
        }
        while (member.data.size() % FLASH_WORD_SIZE != 0) {
            member.data.push_back(0xFF);
        }
    }
    // A stable sort keeps members with equal addresses in their input order.
    std::stable_sort(updateData.begin(), updateData.end(),
                     [](const UpdateData& a, const UpdateData& b) { return a.address < b.address; });
    for (std::size_t i = 1; i < updateData.size(); ++i) {
        const auto& first = updateData[i - 1];
        const auto& second = updateData[i];
        // The padded sizes count here, and the end is computed in 64 bits so that it cannot wrap.
        // Example: 0x100 bytes at 0x1000 end at 0x1100, so a member at 0x10FF is refused. Two
        // non-empty members at one address always overlap.
        if (static_cast<uint64_t>(second.address) < static_cast<uint64_t>(first.address) + first.data.size()) {
            return R::createError(CREATE_ERROR, utils::format("updateData overlaps between {} and {}", first.filename,
                                                              second.filename));
        }
    }
    std::vector<UpdateData> members;
    members.reserve(updateData.size());
    for (const auto& member : updateData) {
        auto flash = toFlashForm(member.data);
        // The hash covers the converted bytes, which are the bytes written to the archive.
        std::string hash = getHashForData(flash);
        members.push_back(UpdateData{std::move(hash), member.filename, member.address, std::move(flash)});
    }
    // The manifest lists the members in address order, because they were sorted above.
    auto config = createJsonConfig(type, version, members, deviceName);
    return FirmwareZnt(std::move(members), std::move(config));
}

boost::json::object FirmwareZnt::createJsonConfig(FirmwareType::Item type, const Version& version,
                                                  std::vector<UpdateData> updateData, std::string_view deviceName) {
    boost::json::object config;
    config["uznt_version"] = 1u;
    config[JSON_ROOT_KEY_DEVICE_NAME] = deviceName;
    // bimap's left.at throws std::out_of_range for a type it does not map.
    config[JSON_ROOT_KEY_FIRMWARE_TYPE] = getFirmwareTypeToJsonStringBimap().left.at(type);
    config[JSON_ROOT_KEY_FIRMWARE_VERSION] = versionToJsonString(version);
    // addRestriction reaches these arrays with at(), which throws when a key is missing, so both
    // arrays are created empty here.
    config[JSON_ROOT_KEY_MAIN_RESTRICTIONS] = boost::json::array();
    config[JSON_ROOT_KEY_LOADER_RESTRICTIONS] = boost::json::array();
    boost::json::array files;
    // Each entry holds the member's hash, address text and filename, in the order given.
    for (const auto& member : updateData) {
        boost::json::object entry;
        entry[JSON_UPDATE_FILES_KEY_DATA_HASH] = member.hash;
        entry[JSON_UPDATE_FILES_KEY_ADDRESS] = connection::AddressRange::addressToHexString(member.address);
        entry[JSON_UPDATE_FILES_KEY_FILENAME] = member.filename;
        files.push_back(std::move(entry));
    }
    config["update_files"] = std::move(files);
    return config;
}

// Major, minor and patch joined by the delimiter. Example: with "." as the delimiter, 2.5.13 gives
// "2.5.13".
std::string FirmwareZnt::versionToJsonString(const Version& version) {
    const std::string delimiter(JSON_FIRMWARE_VERSION_DELIMITER);
    return std::to_string(version.getMajor()) + delimiter + std::to_string(version.getMinor()) + delimiter +
           std::to_string(version.getPatch());
}

boost::json::object FirmwareZnt::createCondition(const Version& version, bool inclusive) {
    boost::json::object condition;
    // The result is a one-key object such as {"inclusive": "2.5.13"}; the flag picks the key.
    condition[inclusive ? "inclusive" : "exclusive"] = versionToJsonString(version);
    return condition;
}

void FirmwareZnt::addRestriction(const std::string_view& key, const boost::json::value& from,
                                 const boost::json::value& to, const std::string& error) {
    boost::json::object restriction;
    restriction["from"] = from;
    restriction["to"] = to;
    restriction["error"] = error;
    // Appends to the array named by key; at() throws if the manifest lacks that key.
    m_config.at(key).as_array().push_back(std::move(restriction));
}

void FirmwareZnt::addMainRestrictionFrom(const Version& version, bool inclusive, const std::string& error) {
    // The From methods put null in "to", the To methods put null in "from", and the Range methods
    // fill both.
    addRestriction(JSON_ROOT_KEY_MAIN_RESTRICTIONS, createCondition(version, inclusive), nullptr, error);
}

void FirmwareZnt::addMainRestrictionTo(const Version& version, bool inclusive, const std::string& error) {
    addRestriction(JSON_ROOT_KEY_MAIN_RESTRICTIONS, nullptr, createCondition(version, inclusive), error);
}

void FirmwareZnt::addMainRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                          bool toInclusive, const std::string& error) {
    addRestriction(JSON_ROOT_KEY_MAIN_RESTRICTIONS, createCondition(fromVersion, fromInclusive),
                   createCondition(toVersion, toInclusive), error);
}

void FirmwareZnt::addLoaderRestrictionFrom(const Version& version, bool inclusive, const std::string& error) {
    addRestriction(JSON_ROOT_KEY_LOADER_RESTRICTIONS, createCondition(version, inclusive), nullptr, error);
}

void FirmwareZnt::addLoaderRestrictionTo(const Version& version, bool inclusive, const std::string& error) {
    addRestriction(JSON_ROOT_KEY_LOADER_RESTRICTIONS, nullptr, createCondition(version, inclusive), error);
}

void FirmwareZnt::addLoaderRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                            bool toInclusive, const std::string& error) {
    addRestriction(JSON_ROOT_KEY_LOADER_RESTRICTIONS, createCondition(fromVersion, fromInclusive),
                   createCondition(toVersion, toInclusive), error);
}

// Replaces only the members written by saveToFile; m_config, its update_files list included, stays
// as it is.
void FirmwareZnt::setUpdateData(std::vector<UpdateData> updateData) {
    m_updateData = std::move(updateData);
}

VoidResult FirmwareZnt::saveToFile(const std::string& path) const {
    static constexpr const char* GENERAL_ERROR_MESSAGE = CREATE_ERROR;
    // A name the reader refuses, or one the archive cannot hold, is refused before
    // anything is written; libzip's own refusal of a name it holds already names nothing.
    std::set<std::string_view> names{CONFIG_NAME};
    for (const auto& member : m_updateData) {
        auto fault = memberNameFault(member.filename);
        // The duplicate check runs only for names that memberNameFault accepted; a clash with
        // config.json is reported with its own text.
        if (!fault && !names.insert(member.filename).second) {
            fault = memberNameRefusal(member.filename,
                                      member.filename == CONFIG_NAME ? "is the manifest's name" : "is given twice");
        }
        if (fault) {
            return VoidResult::createError(GENERAL_ERROR_MESSAGE, ADD_ERROR + *fault);
        }
    }
    // Looked up once, before anything is made: a name changed afterwards changes nothing.
    auto reached = FileReplacement::reach(path);
    if (const auto* failure = std::get_if<FileReplacement::Failure>(&reached)) {
        return saveFailure(path, *failure);
    }
    // Built only after the names are checked and the target is reached, so a refused name or an
    // unreachable path makes no archive.
    const auto bytes = archiveBytes(m_config, m_updateData);
    if (!bytes.isOk()) {
        return bytes.toVoidResult();
    }
    // replaceWith is called only with a complete archive; an empty result means that it succeeded.
    if (const auto failure = std::get<FileReplacement>(reached).replaceWith(bytes.getValue())) {
        return saveFailure(path, *failure);
    }
    return VoidResult::createOk();
}

} // namespace core
