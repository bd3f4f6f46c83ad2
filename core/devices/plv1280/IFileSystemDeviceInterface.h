#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/progress/ProgressTask.h"

namespace core::connection {

// One entry of a device directory listing, as the device sends it.
struct TcsiDirectoryEntry {
    // 1 or 2; any other code makes the listing invalid.
    uint8_t type = 0;
    std::string name;
    uint32_t size = 0;

    bool operator==(const TcsiDirectoryEntry&) const = default;
};

// Whole-file access to the camera's own file system. Paths are absolute, "/"
// separated, at most 255 bytes. Every operation holds the device interface's lock
// exclusively from the open to the close, so register and bus accesses wait.
// Progress tasks advance in bytes; cancellation is checked once per chunk.
class IFileSystemDeviceInterface {
public:
    virtual ~IFileSystemDeviceInterface() = default;

    virtual VoidResult fileRemove(const std::filesystem::path& path) = 0;
    virtual VoidResult fileMkdir(const std::filesystem::path& path) = 0;
    // The device's two numbers, in answer order.
    virtual ValueResult<std::pair<uint32_t, uint32_t>> fileFsStat() = 0;
    virtual ValueResult<std::vector<uint8_t>> readFile(const std::filesystem::path& path, ProgressTask task) = 0;
    // Replaces the file's content.
    virtual VoidResult writeFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                                 ProgressTask task) = 0;
    virtual VoidResult appendFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                                  ProgressTask task) = 0;
    virtual ValueResult<std::vector<TcsiDirectoryEntry>> listDirectory(const std::filesystem::path& path, bool flag,
                                                                       ProgressTask task) = 0;
    virtual ValueResult<boost::json::value> readCborFile(const std::filesystem::path& path, ProgressTask task) = 0;
    virtual VoidResult writeCborFile(const std::filesystem::path& path, const boost::json::value& value,
                                     ProgressTask task) = 0;
};

} // namespace core::connection
