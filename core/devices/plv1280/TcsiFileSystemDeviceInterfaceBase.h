/*
 * Each file-system call builds an Access from B's protocol interface and access lock and forwards
 * to TcsiFileSystemOperations; writing and appending differ only in their flags. CBOR files are
 * layered on readFile and writeFile: the bytes are decoded to JSON after a read and encoded before
 * a write. Exceptions thrown inside the CBOR paths become error results instead of leaving the
 * call.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <vector>

#include "core/devices/plv1280/CborJson.h"
#include "core/devices/plv1280/IFileSystemDeviceInterface.h"
#include "core/devices/plv1280/TcsiFileSystemOperations.h"

namespace core::connection {

// Adds the device file system to a TCSI device interface B (an instance of
// TcsiDeviceInterfaceBase). One file is open at a time, under B's access lock
// held exclusively; register accesses wait meanwhile.
template <typename B>
class TcsiFileSystemDeviceInterfaceBase : public B, public IFileSystemDeviceInterface {
public:
    using B::B;

    VoidResult fileRemove(const std::filesystem::path& path) override {
        return TcsiFileSystemOperations::fileRemove(access(), path);
    }
    VoidResult fileMkdir(const std::filesystem::path& path) override {
        return TcsiFileSystemOperations::fileMkdir(access(), path);
    }
    ValueResult<std::pair<uint32_t, uint32_t>> fileFsStat() override {
        return TcsiFileSystemOperations::fileFsStat(access());
    }
    ValueResult<std::vector<uint8_t>> readFile(const std::filesystem::path& path, ProgressTask task) override {
        return TcsiFileSystemOperations::readFile(access(), path, std::move(task));
    }
    VoidResult writeFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                         ProgressTask task) override {
        // FLAGS_WRITE versus FLAGS_APPEND below is the only difference between writeFile and
        // appendFile.
        return TcsiFileSystemOperations::writeFile(access(), path, data, TcsiFileSystemOperations::FLAGS_WRITE,
                                                   std::move(task));
    }
    VoidResult appendFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                          ProgressTask task) override {
        return TcsiFileSystemOperations::writeFile(access(), path, data, TcsiFileSystemOperations::FLAGS_APPEND,
                                                   std::move(task));
    }
    ValueResult<std::vector<TcsiDirectoryEntry>> listDirectory(const std::filesystem::path& path, bool flag,
                                                               ProgressTask task) override {
        return TcsiFileSystemOperations::listDirectory(access(), path, flag, std::move(task));
    }

    // An error from readFile is returned unchanged; an exception thrown while reading or decoding
    // becomes "CBOR read error!" with the exception text.
    ValueResult<boost::json::value> readCborFile(const std::filesystem::path& path, ProgressTask task) override {
        using R = ValueResult<boost::json::value>;
        try {
            const ValueResult<std::vector<uint8_t>> bytes = readFile(path, std::move(task));
            if (!bytes.isOk()) {
                return R::createFromError(bytes);
            }
            return decodeCborJson(bytes.getValue());
        } catch (const std::exception& error) {
            return R::createError("CBOR read error!", error.what());
        }
    }

    VoidResult writeCborFile(const std::filesystem::path& path, const boost::json::value& value,
                             ProgressTask task) override {
        try {
            // Encoding happens first, so a value that fails to encode returns its error before
            // writeFile is ever called.
            const ValueResult<std::vector<uint8_t>> bytes = encodeCborJson(value);
            if (!bytes.isOk()) {
                return bytes.toVoidResult();
            }
            return writeFile(path, bytes.getValue(), std::move(task));
        } catch (const std::exception& error) {
            return VoidResult::createError("CBOR write error!", error.what());
        }
    }

    // Static pass-throughs, so a path can be checked or a listing parsed without a device.
    static ValueResult<std::vector<uint8_t>> validatePath(const std::filesystem::path& path) {
        return TcsiFileSystemOperations::validatePath(path);
    }
    static ValueResult<std::vector<TcsiDirectoryEntry>> parseDirectoryListing(std::span<const uint8_t> bytes) {
        return TcsiFileSystemOperations::parseDirectoryListing(bytes);
    }

protected:
    // Every call builds a fresh Access over the same protocol interface and access lock, so all
    // operations of this object contend on B's one lock.
    TcsiFileSystemOperations::Access access() { return {this->m_protocolInterface, this->m_accessLock}; }
};

} // namespace core::connection
