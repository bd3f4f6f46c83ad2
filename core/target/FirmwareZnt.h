#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/bimap.hpp>
#include <boost/json.hpp>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/Version.h"
#include "core/connection/AddressRange.h"
#include "core/devices/common/DeviceEnumsIdentity.h"

namespace core {

// A ".uznt" firmware package of the ZNT cores: "config.json" plus one flash part per
// member. A package read from a file has passed every check, each member's SHA-256
// included; the reader holds no file or directory open once it returns.
class FirmwareZnt {
public:
    struct UpdateData {
        std::string hash;
        std::string filename;
        uint32_t address = 0;
        // Non-empty, a multiple of FLASH_WORD_SIZE long.
        std::vector<uint8_t> data;

        bool operator==(const UpdateData&) const = default;
    };

    // Archive members by exact name, read into memory.
    using ZipMembers = std::map<std::string, std::vector<uint8_t>, std::less<>>;
    using FirmwareTypeBimap = boost::bimap<FirmwareType::Item, std::string>;

    static constexpr uint32_t FLASH_WORD_SIZE = 4;
    static constexpr std::string_view JSON_FIRMWARE_VERSION_DELIMITER = ".";
    static constexpr std::string_view JSON_ROOT_KEY_DEVICE_NAME = "device";
    static constexpr std::string_view JSON_ROOT_KEY_FIRMWARE_TYPE = "plugin";
    static constexpr std::string_view JSON_ROOT_KEY_FIRMWARE_VERSION = "version";
    static constexpr std::string_view JSON_ROOT_KEY_MAIN_RESTRICTIONS = "main_restrictions";
    static constexpr std::string_view JSON_ROOT_KEY_LOADER_RESTRICTIONS = "loader_restrictions";
    static constexpr std::string_view JSON_UPDATE_FILES_KEY_DATA_HASH = "hash";
    static constexpr std::string_view JSON_UPDATE_FILES_KEY_FILENAME = "filename";
    static constexpr std::string_view JSON_UPDATE_FILES_KEY_ADDRESS = "address";
    static constexpr std::string_view JSON_UPDATE_FILES_ALL_KEYS[] = {
        JSON_UPDATE_FILES_KEY_DATA_HASH, JSON_UPDATE_FILES_KEY_FILENAME, JSON_UPDATE_FILES_KEY_ADDRESS};

    // Bounds on the sizes an archive declares for the members read, checked before
    // anything is allocated. Far above any real flash part.
    static constexpr uint64_t MAX_MEMBER_SIZE = 64ull * 1024 * 1024;
    static constexpr uint64_t MAX_PACKAGE_SIZE = 256ull * 1024 * 1024;
    static constexpr uint64_t MAX_CONFIG_SIZE = 4ull * 1024 * 1024;
    // A ZIP entry's name length is a 16-bit field.
    static constexpr std::size_t MAX_MEMBER_NAME_SIZE = 65535;

    FirmwareZnt(const std::vector<UpdateData>& updateData, const boost::json::object& config);
    FirmwareZnt(std::vector<UpdateData>&& updateData, boost::json::object&& config);

    // Reading.
    static ValueResult<FirmwareZnt> readFromFile(const std::string& path);
    // Does not look at the suffix.
    static ValueResult<FirmwareZnt> readFromUzntFile(const std::string& path);
    // "config.json" and the members its "update_files" names, each bounded by the
    // limits above; nothing else of the archive is read. A member named n times counts
    // n times against the package bound, as the package holds a copy for each use.
    // A named member the archive lacks is left out, for the manifest check to report;
    // a name that memberNameFault refuses fails before any member is read.
    static ValueResult<ZipMembers> readZipMembers(const std::string& path);
    // The one rule for member names, of the writer and the reader alike: why `name`
    // cannot be stored and read back by that name, as "refused member name '{name}':
    // {reason}", or nothing. A name must not be empty, longer than
    // MAX_MEMBER_NAME_SIZE bytes, hold a NUL or another control character than tab,
    // line feed and carriage return, be other than UTF-8, start with "/" or "\", have a
    // ".." component between them or end with "/". `directoryEntry` lets an archive's
    // directory entry keep its trailing "/".
    static std::optional<std::string> memberNameFault(std::string_view name, bool directoryEntry = false);
    // Parses and fully checks "config.json" against the archive's members.
    static ValueResult<boost::json::object> readJsonConfig(const ZipMembers& members);
    static ValueResult<std::vector<UpdateData>> getUpdateDataFromJson(const boost::json::object& config,
                                                                      const ZipMembers& members);
    static ValueResult<UpdateData> getUpdateDataFromJsonValue(const boost::json::value& entry,
                                                             const ZipMembers& members);
    static ValueResult<std::string> getStringFromJson(const boost::json::object& config, const std::string_view& key);
    static ValueResult<std::string> getDeviceNameFromJson(const boost::json::object& config);
    static ValueResult<FirmwareType::Item> getFirmwareTypeFromJson(const boost::json::object& config);
    static ValueResult<Version> getFirmwareVersionFromJson(const boost::json::object& config);
    static ValueResult<Version> versionFromJsonString(const std::string& text);
    static ValueResult<boost::json::array> getRestrictionsFromJson(const boost::json::object& config,
                                                                   const std::string_view& key);
    static ValueResult<boost::json::array> getMainRestrictionsFromJson(const boost::json::object& config);
    static ValueResult<boost::json::array> getLoaderRestrictionsFromJson(const boost::json::object& config);
    static VoidResult validateRestriction(const boost::json::value& restriction);
    static VoidResult validateCondition(const boost::json::value& condition);
    // 64 lower-case hex digits.
    static std::string getHashForData(const std::vector<uint8_t>& data);
    static const FirmwareTypeBimap& getFirmwareTypeToJsonStringBimap();

    // Queries. The four getters expect a checked configuration (every read package
    // has one) and throw std::bad_optional_access otherwise.
    const std::vector<UpdateData>& getUpdateData() const { return m_updateData; }
    const boost::json::object& getConfig() const { return m_config; }
    std::string getDeviceName() const;
    Version getFirmwareVersion() const;
    FirmwareType::Item getFirmwareType() const;
    std::string getDisplayName() const;

    VoidResult validateForDevice(std::string_view deviceName) const;
    VoidResult validateForVersion(const Version& version, const boost::json::array& restrictions) const;
    // Throw std::bad_optional_access when the restriction array fails its check.
    VoidResult validateForMainVersion(const Version& version) const;
    VoidResult validateForLoaderVersion(const Version& version) const;
    VoidResult validateForPlugin(Plugin::Item plugin) const;
    // Plug-in first, then the loader version, then the main version.
    VoidResult validateForCore(const Version& loaderVersion, const Version& mainVersion, Plugin::Item plugin) const;

    // Writing.
    // Flash bytes [start, end) of a ".jic" image (159 header bytes before address 0).
    static ValueResult<std::vector<uint8_t>> createRawUpdateDataFromJic(const std::string& path, uint32_t start,
                                                                        uint32_t end);
    static std::optional<connection::AddressRange> getAddressRangeFromMapFile(const std::string& path);
    static ValueResult<FirmwareZnt> createFirmware(std::vector<UpdateData> updateData, const Version& version,
                                                   FirmwareType::Item type, std::string_view deviceName);
    // Throws std::out_of_range for a type outside the five items.
    static boost::json::object createJsonConfig(FirmwareType::Item type, const Version& version,
                                                std::vector<UpdateData> updateData, std::string_view deviceName);
    static std::string versionToJsonString(const Version& version);
    static boost::json::object createCondition(const Version& version, bool inclusive);

    // Throws when the key is missing from the configuration or is not an array.
    void addRestriction(const std::string_view& key, const boost::json::value& from, const boost::json::value& to,
                        const std::string& error);
    void addMainRestrictionFrom(const Version& version, bool inclusive, const std::string& error);
    void addMainRestrictionTo(const Version& version, bool inclusive, const std::string& error);
    void addMainRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                 bool toInclusive, const std::string& error);
    void addLoaderRestrictionFrom(const Version& version, bool inclusive, const std::string& error);
    void addLoaderRestrictionTo(const Version& version, bool inclusive, const std::string& error);
    void addLoaderRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                   bool toInclusive, const std::string& error);
    // Leaves "update_files" describing the old members.
    void setUpdateData(std::vector<UpdateData> updateData);
    // All or nothing: a failed save leaves the file at `path` as it was (or absent), but
    // for "Wrote zip file but failed to sync its folder: ", where the new file is in place
    // and a power cut may still bring the old one back.
    // A symbolic link at `path` stays: the file it ends at is replaced, or created when
    // absent. Links are followed only as the kernel's link protection follows them,
    // whatever the machine's setting (see FileReplacement). The new file keeps the
    // replaced file's mode and access ACL only where the caller owns that file. A member name
    // memberNameFault refuses, a name given twice and "config.json" are refused, naming
    // the member, before anything is written.
    VoidResult saveToFile(const std::string& path) const;

private:
    // "refused member name '{name}': {reason}", the name shown as memberNameFault shows it.
    static std::string memberNameRefusal(std::string_view name, std::string_view reason);
    // The manifest check, handing out the checked members, without their bytes, when asked.
    static ValueResult<boost::json::object> readCheckedConfig(const ZipMembers& members,
                                                              std::vector<UpdateData>* updateDataOut);
    // As the public member checks; `withData` false leaves each member's bytes out.
    static ValueResult<std::vector<UpdateData>> collectUpdateData(const boost::json::object& config,
                                                                  const ZipMembers& members, bool withData);
    static ValueResult<UpdateData> checkUpdateDataEntry(const boost::json::value& entry, const ZipMembers& members,
                                                        bool withData);

    std::vector<UpdateData> m_updateData;
    boost::json::object m_config;
};

} // namespace core
