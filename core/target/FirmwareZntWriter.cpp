#include "core/target/FirmwareZnt.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include "core/Format.h"

namespace core {

namespace {

constexpr const char* CREATE_ERROR = "Creating update data file failed.";
constexpr const char* OPEN_ERROR = "Failed to create zip file: ";
constexpr std::string_view CONFIG_NAME = "config.json";
// As many links in a row as the kernel follows.
constexpr int MAX_LINKS = 40;
// The flash image's header before address 0.
constexpr uint64_t JIC_HEADER_SIZE = 159;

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

std::string openFailure(const std::string& path, const std::string& reason) {
    return OPEN_ERROR + path + ": " + reason;
}

// The kernel's link protection (fs.protected_symlinks), whatever the machine's setting:
// libzip renames over the file behind the link and never follows the link, so the kernel
// never gets to refuse it. In a sticky folder anyone may write to, as /tmp, only a link
// of the caller's or of the folder's owner is followed.
std::error_code linkProtection(const std::filesystem::path& link, uid_t linkOwner) {
    const std::filesystem::path holder = link.has_parent_path() ? link.parent_path() : ".";
    struct stat folder {};
    if (::stat(holder.c_str(), &folder) != 0) {
        return {errno, std::generic_category()};
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && linkOwner != ::geteuid() && linkOwner != folder.st_uid) {
        return std::make_error_code(std::errc::permission_denied);
    }
    return {};
}

// The file a save at `path` replaces. libzip renames its archive over the path it is
// given, which would put a plain file in place of a link, so the links are followed
// first, as writing through them would: each link text from the link's own folder, up
// to the file they end at, present or not.
ValueResult<std::filesystem::path> fileBehindLinks(const std::string& path) {
    using R = ValueResult<std::filesystem::path>;
    const auto refused = [&](const std::string& reason) {
        return R::createError(CREATE_ERROR, openFailure(path, reason));
    };
    std::filesystem::path target = path;
    for (int links = 0;; ++links) {
        struct stat link {};
        // Whatever is not a link, or cannot be looked at, is libzip's to report.
        if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return target;
        }
        if (links == MAX_LINKS) {
            return refused(std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
        }
        if (const std::error_code protection = linkProtection(target, link.st_uid)) {
            return refused(protection.message());
        }
        std::error_code error;
        const std::filesystem::path text = std::filesystem::read_symlink(target, error);
        if (error) {
            return refused(utils::format("{}: {}", target.string(), error.message()));
        }
        target = text.is_absolute() ? text : target.parent_path() / text;
    }
}

} // namespace

ValueResult<std::vector<uint8_t>> FirmwareZnt::createRawUpdateDataFromJic(const std::string& path, uint32_t start,
                                                                          uint32_t end) {
    using R = ValueResult<std::vector<uint8_t>>;
    if (path.size() <= 3 || !path.ends_with(".jic")) {
        return R::createError(CREATE_ERROR, "Data is not .jic file format.");
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return R::createError(CREATE_ERROR, utils::format("File {} is not accessible for read.", path));
    }
    if (end < start) {
        return R::createError(CREATE_ERROR, "Start address is bigger than end address.");
    }
    // In 64 bits, so an end near 4 GiB cannot wrap; checked before anything is allocated.
    const auto fileSize = static_cast<int64_t>(file.tellg());
    const uint64_t needed = static_cast<uint64_t>(end) + JIC_HEADER_SIZE;
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) < needed) {
        return R::createError(CREATE_ERROR, "Not enough data in input file!");
    }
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
    static const boost::regex ADDRESS_REGEX("^0x[0-9A-F]{8}$");

    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    boost::trim_if(line, boost::is_any_of(SEPARATOR));
    if (splitColumns(line, SEPARATOR) != HEADER) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> block;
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
                return std::nullopt;
            }
            block = std::move(columns);
            continue;
        }
        break;
    }
    if (!block) {
        return std::nullopt;
    }
    const auto first = static_cast<uint32_t>(std::stoul((*block)[1], nullptr, 16));
    const auto last = static_cast<uint32_t>(std::stoul((*block)[2], nullptr, 16));
    return connection::AddressRange{first, std::max(first, last)};
}

ValueResult<FirmwareZnt> FirmwareZnt::createFirmware(std::vector<UpdateData> updateData, const Version& version,
                                                     FirmwareType::Item type, std::string_view deviceName) {
    using R = ValueResult<FirmwareZnt>;
    for (auto& member : updateData) {
        if (member.data.empty()) {
            return R::createError(CREATE_ERROR, utils::format("data in {}! part is empty", member.filename));
        }
        while (member.data.size() % FLASH_WORD_SIZE != 0) {
            member.data.push_back(0xFF);
        }
    }
    std::stable_sort(updateData.begin(), updateData.end(),
                     [](const UpdateData& a, const UpdateData& b) { return a.address < b.address; });
    for (std::size_t i = 1; i < updateData.size(); ++i) {
        const auto& first = updateData[i - 1];
        const auto& second = updateData[i];
        if (static_cast<uint64_t>(second.address) < static_cast<uint64_t>(first.address) + first.data.size()) {
            return R::createError(CREATE_ERROR, utils::format("updateData overlaps between {} and {}", first.filename,
                                                              second.filename));
        }
    }
    std::vector<UpdateData> members;
    members.reserve(updateData.size());
    for (const auto& member : updateData) {
        auto flash = toFlashForm(member.data);
        std::string hash = getHashForData(flash);
        members.push_back(UpdateData{std::move(hash), member.filename, member.address, std::move(flash)});
    }
    auto config = createJsonConfig(type, version, members, deviceName);
    return FirmwareZnt(std::move(members), std::move(config));
}

boost::json::object FirmwareZnt::createJsonConfig(FirmwareType::Item type, const Version& version,
                                                  std::vector<UpdateData> updateData, std::string_view deviceName) {
    boost::json::object config;
    config["uznt_version"] = 1u;
    config[JSON_ROOT_KEY_DEVICE_NAME] = deviceName;
    config[JSON_ROOT_KEY_FIRMWARE_TYPE] = getFirmwareTypeToJsonStringBimap().left.at(type);
    config[JSON_ROOT_KEY_FIRMWARE_VERSION] = versionToJsonString(version);
    config[JSON_ROOT_KEY_MAIN_RESTRICTIONS] = boost::json::array();
    config[JSON_ROOT_KEY_LOADER_RESTRICTIONS] = boost::json::array();
    boost::json::array files;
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

std::string FirmwareZnt::versionToJsonString(const Version& version) {
    const std::string delimiter(JSON_FIRMWARE_VERSION_DELIMITER);
    return std::to_string(version.getMajor()) + delimiter + std::to_string(version.getMinor()) + delimiter +
           std::to_string(version.getPatch());
}

boost::json::object FirmwareZnt::createCondition(const Version& version, bool inclusive) {
    boost::json::object condition;
    condition[inclusive ? "inclusive" : "exclusive"] = versionToJsonString(version);
    return condition;
}

void FirmwareZnt::addRestriction(const std::string_view& key, const boost::json::value& from,
                                 const boost::json::value& to, const std::string& error) {
    boost::json::object restriction;
    restriction["from"] = from;
    restriction["to"] = to;
    restriction["error"] = error;
    m_config.at(key).as_array().push_back(std::move(restriction));
}

void FirmwareZnt::addMainRestrictionFrom(const Version& version, bool inclusive, const std::string& error) {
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

void FirmwareZnt::setUpdateData(std::vector<UpdateData> updateData) {
    m_updateData = std::move(updateData);
}

VoidResult FirmwareZnt::saveToFile(const std::string& path) const {
    static constexpr const char* GENERAL_ERROR_MESSAGE = CREATE_ERROR;
    static constexpr const char* ADD_ERROR = "Failed to add file to zip: ";
    static constexpr const char* WRITE_ERROR = "Failed to write zip file: ";
    // A name the reader refuses, or one the archive cannot hold, is refused before
    // anything is written; libzip's own refusal of a name it holds already names nothing.
    std::set<std::string_view> names{CONFIG_NAME};
    for (const auto& member : m_updateData) {
        auto fault = memberNameFault(member.filename);
        if (!fault && !names.insert(member.filename).second) {
            fault = memberNameRefusal(member.filename,
                                      member.filename == CONFIG_NAME ? "is the manifest's name" : "is given twice");
        }
        if (fault) {
            return VoidResult::createError(GENERAL_ERROR_MESSAGE, ADD_ERROR + *fault);
        }
    }
    const auto target = fileBehindLinks(path);
    if (!target.isOk()) {
        return target.toVoidResult();
    }
    // libzip reads the added buffers only while closing, so the copies stay put until then.
    std::vector<std::vector<uint8_t>> storage;
    storage.reserve(m_updateData.size() + 1);

    // libzip leaves the file alone until closing, which writes a file beside it
    // and renames that over it only once whole; a discarded archive writes nothing.
    int error = 0;
    zip_t* archive = zip_open(target.getValue().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        // Right after the open: a system error's text comes from errno.
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        const std::string message = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        return VoidResult::createError(GENERAL_ERROR_MESSAGE, openFailure(path, message));
    }
    const auto addMember = [&](const std::string& name, const uint8_t* data, std::size_t size) -> VoidResult {
        storage.emplace_back(data, data + size);
        zip_source_t* source = zip_source_buffer(archive, storage.back().data(), storage.back().size(), 0);
        if (source == nullptr) {
            return VoidResult::createError(GENERAL_ERROR_MESSAGE,
                                           std::string("Failed to create zip source: ") + zip_strerror(archive));
        }
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            return VoidResult::createError(GENERAL_ERROR_MESSAGE, ADD_ERROR + std::string(zip_strerror(archive)));
        }
        return VoidResult::createOk();
    };

    const std::string text = boost::json::serialize(m_config);
    VoidResult result = addMember(std::string(CONFIG_NAME), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (std::size_t i = 0; result.isOk() && i < m_updateData.size(); ++i) {
        result = addMember(m_updateData[i].filename, m_updateData[i].data.data(), m_updateData[i].data.size());
    }
    if (!result.isOk()) {
        zip_discard(archive);
        return result;
    }
    if (zip_close(archive) != 0) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        return VoidResult::createError(GENERAL_ERROR_MESSAGE, WRITE_ERROR + reason);
    }
    return VoidResult::createOk();
}

} // namespace core
