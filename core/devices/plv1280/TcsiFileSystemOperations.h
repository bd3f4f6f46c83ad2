#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <span>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/devices/plv1280/IFileSystemDeviceInterface.h"
#include "core/devices/plv1280/TcsiFileHandle.h"
#include "core/progress/ProgressTask.h"

namespace core::connection {

// The device file system over single TCSI file commands, for a device interface
// given as its engine and its access lock. The device-interface templates forward
// here, so the logic exists once. The lock is not re-entrant: while a file is open
// the opening thread calls only the engine.
class TcsiFileSystemOperations {
public:
    using Timeout = std::chrono::nanoseconds;

    // Every file command; waiting for the lock has no limit.
    static constexpr Timeout FILE_TIMEOUT = std::chrono::seconds(5);
    static constexpr Timeout BUS_TIMEOUT = std::chrono::seconds(1);
    // Largest payload of one TCSI packet.
    static constexpr uint32_t MAX_CHUNK = 255;
    static constexpr size_t MAX_PATH_SIZE = 255;

    // Open flag words.
    static constexpr uint32_t FLAGS_READ = 0x1;
    static constexpr uint32_t FLAGS_WRITE = 0x502;
    static constexpr uint32_t FLAGS_APPEND = 0x902;
    static constexpr uint32_t FLAGS_LIST = 0x0;
    static constexpr uint32_t FLAGS_LIST_WITH_BIT_31 = 0x80000000;

    struct Access {
        const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface;
        std::shared_mutex& lock;
    };

    // The path's bytes as they go on the wire, or the first rule it breaks.
    static ValueResult<std::vector<uint8_t>> validatePath(const std::filesystem::path& path);
    static VoidResult validateFileSystemReady(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface);
    static ValueResult<std::vector<TcsiDirectoryEntry>> parseDirectoryListing(std::span<const uint8_t> bytes);

    // Takes the lock exclusively; on success the handle owns it. An open refused with a
    // status of the file-error kind (as fileWrite takes them) gets one close and, when the
    // core accepts that, one more open: a file left open on the core never blocks the next.
    static ValueResult<TcsiFileHandle> fileOpen(const Access& access, const std::filesystem::path& path,
                                                uint32_t flags);
    // One write command. A file-error answer means the device closed the file:
    // the handle is then closed and the lock released without a close command. A
    // core that keeps it open all the same is mended by the next open.
    static VoidResult fileWrite(const TcsiFileHandle& handle, std::span<const uint8_t> data);
    // The whole content as announced by the open reply, grown chunk by chunk as
    // bytes arrive: an announced size is never allocated ahead.
    static ValueResult<std::vector<uint8_t>> readOpenFile(const TcsiFileHandle& handle, ProgressTask task);
    static VoidResult writeOpenFile(const TcsiFileHandle& handle, std::span<const uint8_t> data, ProgressTask task);
    // A close command when the handle is still open; OK when the device closed it.
    static VoidResult closeFile(const TcsiFileHandle& handle);

    static ValueResult<std::vector<uint8_t>> readFile(const Access& access, const std::filesystem::path& path,
                                                      ProgressTask task);
    static VoidResult writeFile(const Access& access, const std::filesystem::path& path,
                                std::span<const uint8_t> data, uint32_t flags, ProgressTask task);
    static ValueResult<std::vector<TcsiDirectoryEntry>> listDirectory(const Access& access,
                                                                      const std::filesystem::path& path, bool flag,
                                                                      ProgressTask task);
    static VoidResult fileRemove(const Access& access, const std::filesystem::path& path);
    static VoidResult fileMkdir(const Access& access, const std::filesystem::path& path);
    static ValueResult<std::pair<uint32_t, uint32_t>> fileFsStat(const Access& access);

    static ValueResult<std::vector<uint8_t>> readBus(const Access& access, uint32_t busAddress,
                                                     std::span<const uint8_t> registerAddress, uint8_t count);
    static VoidResult writeBus(const Access& access, uint32_t busAddress, std::span<const uint8_t> registerAddress,
                               std::span<const uint8_t> data);

private:
    // Open, transfer, close; a failed transfer wins over a failed close.
    template <typename T, typename Transfer>
    static ValueResult<T> runWholeFile(const Access& access, const std::filesystem::path& path, uint32_t flags,
                                       Transfer&& transfer);
    template <typename Command>
    static VoidResult pathCommand(const Access& access, const std::filesystem::path& path, Command&& command);
};

} // namespace core::connection
