/*
 * Carries out the device's file system over single TCSI file commands. Each command first turns
 * its path into wire bytes and checks that a protocol engine with a nonzero packet size is set,
 * then takes the shared access lock exclusively. fileOpen moves that exclusive lock into the
 * returned handle's state, so fileWrite, readOpenFile, writeOpenFile and closeFile run on the
 * handle without locking again. runWholeFile chains open, transfer and close for readFile,
 * writeFile and listDirectory, and listDirectory parses the bytes it reads into entries. Bus reads
 * and writes take the same lock shared, so they wait while any file is open.
 */
#include "core/devices/plv1280/TcsiFileSystemOperations.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/Format.h"

namespace core::connection {

namespace {

// General messages for errors; the detail text passed with each one names the rule that failed.
const std::string INVALID_PATH = "Invalid TCSI file path!";
const std::string FILE_SYSTEM_ERROR = "File system error!";
const std::string FILE_READ_ERROR = "File read error!";
const std::string FILE_WRITE_ERROR = "File write error!";
const std::string INVALID_LISTING = "Invalid directory listing!";

// Builds an error of result type R with the fixed no-connection detail and the INFO_NO_CONNECTION
// tag, so void and value results report a missing engine the same way.
template <typename R>
R noProtocolError(const std::string& general) {
    return R::createError(general, "No connection! No protocol interface set", &INFO_NO_CONNECTION);
}

// Least significant byte first: 10 00 00 00 gives 16, and 00 01 00 00 gives 256. It does not check
// bounds, so the caller must pass at least four bytes, as parseDirectoryListing does.
uint32_t littleEndian32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace

// The checks run in a fixed order and the first one broken is reported. generic_string uses '/'
// separators, so "/data/log.txt" passes and gives its 13 bytes without a terminator.
// "data/log.txt" fails as not absolute, and "/a/../b" fails on its relative component.
ValueResult<std::vector<uint8_t>> TcsiFileSystemOperations::validatePath(const std::filesystem::path& path) {
    using R = ValueResult<std::vector<uint8_t>>;
    const std::string text = path.generic_string();
    if (text.empty()) {
        return R::createError(INVALID_PATH, "path is empty");
    }
    // A root name, such as a Windows drive in "C:/x", is refused here before the leading-slash
    // test could pass it.
    if (path.has_root_name()) {
        return R::createError(INVALID_PATH, "path must not contain a root name");
    }
    if (text.front() != '/') {
        return R::createError(INVALID_PATH, "path must be absolute");
    }
    // Counted in bytes of the generic string: 255 bytes pass, 256 fail.
    if (text.size() > MAX_PATH_SIZE) {
        return R::createError(INVALID_PATH, utils::format("path size: {} max: {}", text.size(), MAX_PATH_SIZE));
    }
    if (text.find('\0') != std::string::npos) {
        return R::createError(INVALID_PATH, "path contains null byte");
    }
    // Iterating the path yields the root and then each name, so a "." or ".." anywhere is caught.
    // A trailing slash gives an empty name, which passes.
    for (const std::filesystem::path& component : path) {
        if (component == "." || component == "..") {
            return R::createError(INVALID_PATH, "path contains relative component");
        }
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A zero maximum data size is reported as no connection, because no chunk could be sent at that
// size.
VoidResult TcsiFileSystemOperations::validateFileSystemReady(
    const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface) {
    if (!protocolInterface) {
        return noProtocolError<VoidResult>(FILE_SYSTEM_ERROR);
    }
    if (protocolInterface->getMaxDataSize() == 0) {
        return VoidResult::createError(FILE_SYSTEM_ERROR, "No connection! Max packet size 0", &INFO_NO_CONNECTION);
    }
    return VoidResult::createOk();
}

// Layout is one count byte, then per entry a type byte (1 or 2), a name-length byte, the name, and
// a four-byte little-endian number. Example: 01 02 03 'a' 'b' 'c' 05 00 00 00 gives one entry of
// type 2, name "abc" and number 5, and consumes exactly 1+2+3+4 = 10 bytes.
ValueResult<std::vector<TcsiDirectoryEntry>> TcsiFileSystemOperations::parseDirectoryListing(
    std::span<const uint8_t> bytes) {
    using R = ValueResult<std::vector<TcsiDirectoryEntry>>;
    // A lone 00 byte is a valid empty listing; only a payload with no count byte at all is
    // refused.
    if (bytes.empty()) {
        return R::createError(INVALID_LISTING, "missing entry count");
    }
    const size_t count = bytes[0];
    size_t position = 1;
    std::vector<TcsiDirectoryEntry> entries;
    // The count is a single byte, so the reservation never exceeds 255 entries whatever the
    // payload claims.
    entries.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        // position stays at or below the size, because each entry is checked to fit before it is
        // consumed.
        const size_t left = bytes.size() - position;
        if (left < 2) {
            return R::createError(INVALID_LISTING, utils::format("entry {} header outside payload", index));
        }
        const uint8_t type = bytes[position];
        if (type != 1 && type != 2) {
            return R::createError(INVALID_LISTING, utils::format("entry {} invalid type", index));
        }
        const size_t nameLength = bytes[position + 1];
        // The fixed 2 header bytes, the name and the 4-byte number must all fit in what is left.
        // Otherwise a name length that runs past the end would read outside the span.
        if (left < 2 + nameLength + 4) {
            return R::createError(INVALID_LISTING, utils::format("entry {} outside payload", index));
        }
        const auto name = bytes.subspan(position + 2, nameLength);
        entries.push_back({type, std::string(name.begin(), name.end()),
                           littleEndian32(bytes.subspan(position + 2 + nameLength, 4))});
        position += 2 + nameLength + 4;
    }
    // Bytes left over after count entries are refused, so the count and the payload must agree
    // exactly.
    if (position != bytes.size()) {
        return R::createError(INVALID_LISTING, utils::format("trailing bytes: {}", bytes.size() - position));
    }
    return entries;
}

ValueResult<TcsiFileHandle> TcsiFileSystemOperations::fileOpen(const Access& access,
                                                               const std::filesystem::path& path, uint32_t flags) {
    using R = ValueResult<TcsiFileHandle>;
    // The path and the engine are checked before the lock is taken, so a bad request never waits
    // behind an open file.
    const ValueResult<std::vector<uint8_t>> wirePath = validatePath(path);
    if (!wirePath.isOk()) {
        return R::createFromError(wirePath);
    }
    const VoidResult ready = validateFileSystemReady(access.protocolInterface);
    if (!ready.isOk()) {
        return R::createFromError(ready);
    }
    // Held exclusively from here on. When an error is returned it is released on return; when the
    // open succeeds it moves into the handle state.
    std::unique_lock<std::shared_mutex> lock(access.lock);
    ProtocolInterfaceTCSI& protocol = *access.protocolInterface;
    ValueResult<uint32_t> opened = protocol.fileOpen(flags, wirePath.getValue(), FILE_TIMEOUT);
    // The close is sent only when the first open failed with the file-error kind. If that close
    // fails too, the first open's error is returned unchanged.
    if (!opened.isOk() && hasDeviceErrorKind(opened, KIND_INVALID_SETTINGS) &&
        protocol.fileClose(FILE_TIMEOUT).isOk()) {
        // The core still held a file open: one whose open answer was lost, one it kept
        // after refusing a chunk, or one a program left behind. Only a close it accepts
        // says so, so a missing file keeps its own error; the open is tried once more.
        opened = protocol.fileOpen(flags, wirePath.getValue(), FILE_TIMEOUT);
    }
    if (!opened.isOk()) {
        return R::createFromError(opened);
    }
    // The state keeps the engine, the lock and the value from the open reply. The lock stays held
    // until the state lets it go.
    return TcsiFileHandle(
        std::make_shared<TcsiFileHandle::State>(access.protocolInterface, std::move(lock), opened.getValue()));
}

// Takes no lock and relies on the one the handle owns. A null or closed handle is refused before
// any command is sent.
VoidResult TcsiFileSystemOperations::fileWrite(const TcsiFileHandle& handle, std::span<const uint8_t> data) {
    TcsiFileHandle::State* state = handle.getState();
    if (state == nullptr || !state->open) {
        return VoidResult::createError(FILE_WRITE_ERROR, "file is not open");
    }
    VoidResult written = state->protocolInterface->fileWrite(data, FILE_TIMEOUT);
    // Any other error leaves the handle open, so closeFile still sends a close afterwards.
    if (!written.isOk() && hasDeviceErrorKind(written, KIND_INVALID_SETTINGS)) {
        // FILE ERROR and FILE NOT OPEN: the device has given the file up already.
        state->markClosed();
    }
    return written;
}

ValueResult<std::vector<uint8_t>> TcsiFileSystemOperations::readOpenFile(const TcsiFileHandle& handle,
                                                                         ProgressTask task) {
    using R = ValueResult<std::vector<uint8_t>>;
    TcsiFileHandle::State* state = handle.getState();
    // A null handle, or an announced size of 0, returns an empty vector without sending any read
    // command.
    if (state == nullptr || state->size == 0) {
        return std::vector<uint8_t>();
    }
    const uint64_t expected = state->size;
    // Grown by what arrives: the announced size is the device's word, not ours.
    std::vector<uint8_t> bytes;
    while (bytes.size() < expected) {
        // Cancellation is checked only between chunks, so a read already in flight is awaited
        // first.
        if (task.isCancelled()) {
            return R::createError(FILE_READ_ERROR, "User cancelled", &INFO_USER_CANCELLED);
        }
        if (!state->open) {
            return R::createError(FILE_READ_ERROR, "file is not open");
        }
        // The smallest of the link limit, 255 and what remains. Example: 600 bytes over a link
        // limit of 200 read as 200, 200, 200; with a limit of 1000 they read as 255, 255, 90.
        // MAX_CHUNK keeps the value at 255 or less, so the uint8_t cast below keeps it intact.
        const uint64_t chunk = std::min<uint64_t>(
            {state->protocolInterface->getMaxDataSize(), MAX_CHUNK, expected - bytes.size()});
        // A lost link makes the chunk 0, which the engine refuses: the loop ends.
        ValueResult<std::vector<uint8_t>> reply =
            state->protocolInterface->fileRead(static_cast<uint8_t>(chunk), FILE_TIMEOUT);
        if (!reply.isOk()) {
            return R::createFromError(reply);
        }
        const std::vector<uint8_t>& received = reply.getValue();
        // An empty reply would never move the loop forward, so it ends the read with an error that
        // gives both byte counts.
        if (received.empty()) {
            return R::createError(FILE_READ_ERROR, utils::format("Unexpected end of file after {} bytes, expected {}",
                                                                 bytes.size(), expected));
        }
        bytes.insert(bytes.end(), received.begin(), received.end());
        // Progress advances by the bytes actually received, not by the size requested.
        task.advanceByIgnoreCancel(static_cast<int32_t>(received.size()));
    }
    return bytes;
}

VoidResult TcsiFileSystemOperations::writeOpenFile(const TcsiFileHandle& handle, std::span<const uint8_t> data,
                                                   ProgressTask task) {
    // Empty data returns OK without sending any write.
    size_t position = 0;
    while (position < data.size()) {
        if (task.isCancelled()) {
            return VoidResult::createError(FILE_WRITE_ERROR, "User cancelled", &INFO_USER_CANCELLED);
        }
        const TcsiFileHandle::State* state = handle.getState();
        // With no state, MAX_CHUNK stands in so a chunk can still be formed; fileWrite then
        // reports the file as not open.
        const uint32_t linkMax = state != nullptr ? state->protocolInterface->getMaxDataSize() : MAX_CHUNK;
        // Example: 600 bytes with a link limit of 1000 go as 255, 255 and 90.
        const size_t chunk = std::min<size_t>({data.size() - position, MAX_CHUNK, linkMax});
        const VoidResult written = fileWrite(handle, data.subspan(position, chunk));
        if (!written.isOk()) {
            return written;
        }
        // Progress counts a chunk only after the device has accepted it.
        task.advanceByIgnoreCancel(static_cast<int32_t>(chunk));
        position += chunk;
    }
    return VoidResult::createOk();
}

VoidResult TcsiFileSystemOperations::closeFile(const TcsiFileHandle& handle) {
    TcsiFileHandle::State* state = handle.getState();
    // A null handle, or one the device already gave up, counts as closed without sending a
    // command.
    if (state == nullptr || !state->open) {
        return VoidResult::createOk();
    }
    VoidResult closed = state->protocolInterface->fileClose(FILE_TIMEOUT);
    // A failed close leaves the state open, and the error is returned to the caller.
    if (closed.isOk()) {
        state->markClosed();
    }
    return closed;
}

template <typename T, typename Transfer>
ValueResult<T> TcsiFileSystemOperations::runWholeFile(const Access& access, const std::filesystem::path& path,
                                                      uint32_t flags, Transfer&& transfer) {
    ValueResult<TcsiFileHandle> handle = fileOpen(access, path, flags);
    if (!handle.isOk()) {
        return ValueResult<T>::createFromError(handle);
    }
    // After a successful open, the close runs whether or not the transfer succeeded.
    ValueResult<T> result = transfer(handle.getValue());
    const VoidResult closed = closeFile(handle.getValue());
    // A close error is returned only when the transfer succeeded; otherwise the transfer's own
    // error is kept.
    if (result.isOk() && !closed.isOk()) {
        return ValueResult<T>::createFromError(closed);
    }
    // A handle still open after a failed close is closed again as it goes.
    return result;
}

ValueResult<std::vector<uint8_t>> TcsiFileSystemOperations::readFile(const Access& access,
                                                                     const std::filesystem::path& path,
                                                                     ProgressTask task) {
    // task is captured by reference, and the lambda runs once inside runWholeFile.
    return runWholeFile<std::vector<uint8_t>>(
        access, path, FLAGS_READ, [&](const TcsiFileHandle& handle) { return readOpenFile(handle, task); });
}

VoidResult TcsiFileSystemOperations::writeFile(const Access& access, const std::filesystem::path& path,
                                               std::span<const uint8_t> data, uint32_t flags, ProgressTask task) {
    // runWholeFile needs a value type, so success is wrapped as true and unwrapped again below.
    const ValueResult<bool> written = runWholeFile<bool>(access, path, flags, [&](const TcsiFileHandle& handle) {
        const VoidResult result = writeOpenFile(handle, data, task);
        return result.isOk() ? ValueResult<bool>(true) : ValueResult<bool>::createFromError(result);
    });
    return written.toVoidResult();
}

ValueResult<std::vector<TcsiDirectoryEntry>> TcsiFileSystemOperations::listDirectory(
    const Access& access, const std::filesystem::path& path, bool flag, ProgressTask task) {
    // The directory is opened with a listing flag word and read like a file. The bytes are parsed
    // only after the close, so a close error is reported before any parse.
    const ValueResult<std::vector<uint8_t>> listing = runWholeFile<std::vector<uint8_t>>(
        access, path, flag ? FLAGS_LIST_WITH_BIT_31 : FLAGS_LIST,
        [&](const TcsiFileHandle& handle) { return readOpenFile(handle, task); });
    if (!listing.isOk()) {
        return ValueResult<std::vector<TcsiDirectoryEntry>>::createFromError(listing);
    }
    return parseDirectoryListing(listing.getValue());
}

// Runs the same checks as fileOpen, but holds the exclusive lock only for this one command.
template <typename Command>
VoidResult TcsiFileSystemOperations::pathCommand(const Access& access, const std::filesystem::path& path,
                                                 Command&& command) {
    const ValueResult<std::vector<uint8_t>> wirePath = validatePath(path);
    if (!wirePath.isOk()) {
        return wirePath.toVoidResult();
    }
    const VoidResult ready = validateFileSystemReady(access.protocolInterface);
    if (!ready.isOk()) {
        return ready;
    }
    std::unique_lock<std::shared_mutex> lock(access.lock);
    // The span points into wirePath's vector, which lives until this return.
    return command(*access.protocolInterface, std::span<const uint8_t>(wirePath.getValue()));
}

VoidResult TcsiFileSystemOperations::fileRemove(const Access& access, const std::filesystem::path& path) {
    return pathCommand(access, path, [](ProtocolInterfaceTCSI& protocol, std::span<const uint8_t> bytes) {
        return protocol.fileRemove(bytes, FILE_TIMEOUT);
    });
}

VoidResult TcsiFileSystemOperations::fileMkdir(const Access& access, const std::filesystem::path& path) {
    return pathCommand(access, path, [](ProtocolInterfaceTCSI& protocol, std::span<const uint8_t> bytes) {
        return protocol.fileMkdir(bytes, FILE_TIMEOUT);
    });
}

// Needs no path, only a ready engine and the exclusive lock.
ValueResult<std::pair<uint32_t, uint32_t>> TcsiFileSystemOperations::fileFsStat(const Access& access) {
    using R = ValueResult<std::pair<uint32_t, uint32_t>>;
    const VoidResult ready = validateFileSystemReady(access.protocolInterface);
    if (!ready.isOk()) {
        return R::createFromError(ready);
    }
    std::unique_lock<std::shared_mutex> lock(access.lock);
    return access.protocolInterface->fileFsStat(FILE_TIMEOUT);
}

// Checks only for a missing engine, not for the packet size. The shared lock lets bus calls
// overlap one another but waits while a handle holds the lock exclusively. A thread holding an
// open handle must therefore not call this.
ValueResult<std::vector<uint8_t>> TcsiFileSystemOperations::readBus(const Access& access, uint32_t busAddress,
                                                                    std::span<const uint8_t> registerAddress,
                                                                    uint8_t count) {
    if (!access.protocolInterface) {
        return noProtocolError<ValueResult<std::vector<uint8_t>>>("Unable to read bus - no connection!");
    }
    std::shared_lock<std::shared_mutex> lock(access.lock);
    return access.protocolInterface->readBus(busAddress, registerAddress, count, BUS_TIMEOUT);
}

VoidResult TcsiFileSystemOperations::writeBus(const Access& access, uint32_t busAddress,
                                              std::span<const uint8_t> registerAddress,
                                              std::span<const uint8_t> data) {
    if (!access.protocolInterface) {
        return noProtocolError<VoidResult>("Unable to write bus - no connection!");
    }
    std::shared_lock<std::shared_mutex> lock(access.lock);
    return access.protocolInterface->writeBus(busAddress, registerAddress, data, BUS_TIMEOUT);
}

} // namespace core::connection
