/*
 * Gives the PLV helpers access to a device's file system and creates directories and files on it.
 * A device interface is cast to its file-system side. Directory creation walks up the path
 * recursively and uses a successful listing as the test for existence. File writing falls back to
 * creating the parent directory and tries once more.
 */
#include "core/devices/plv1280/PlvFileSystem.h"

namespace core {

namespace {

// One error serves both a null device and a device interface without a file system.
VoidResult unsupported() {
    return VoidResult::createError("Unsupported operation.",
                                   "Device filesystem access is not supported by current device interface.");
}

// A non-recursive listing that succeeds is taken as proof of a directory; any failed listing
// counts as absent.
bool listsAsDirectory(connection::IFileSystemDeviceInterface* fileSystem, const std::filesystem::path& path) {
    return fileSystem->listDirectory(path, false, ProgressTask()).isOk();
}

} // namespace

ValueResult<connection::IFileSystemDeviceInterface*> getPlvFileSystemDeviceInterface(
    connection::IDeviceInterface* deviceInterface) {
    // dynamic_cast of a null pointer gives null, so a null device also gets the unsupported error.
    auto* fileSystem = dynamic_cast<connection::IFileSystemDeviceInterface*>(deviceInterface);
    if (fileSystem == nullptr) {
        return ValueResult<connection::IFileSystemDeviceInterface*>::createFromError(unsupported());
    }
    return fileSystem;
}

VoidResult ensurePlvDirectoryExists(connection::IFileSystemDeviceInterface* fileSystem,
                                    const std::filesystem::path& path) {
    if (fileSystem == nullptr) {
        return unsupported();
    }
    // The empty path and the root end the recursion: "/presets/3" recurses to "/presets", then to
    // "/", which returns OK.
    if (path.empty() || path == path.root_path()) {
        return VoidResult::createOk();
    }
    if (listsAsDirectory(fileSystem, path)) {
        return VoidResult::createOk();
    }
    // Parents are made first, so mkdir never runs beneath a missing directory.
    const VoidResult parentResult = ensurePlvDirectoryExists(fileSystem, path.parent_path());
    if (!parentResult.isOk()) {
        return parentResult;
    }
    const VoidResult made = fileSystem->fileMkdir(path);
    // A failed mkdir is still accepted when the directory lists afterward, for example when it
    // already existed.
    if (made.isOk() || listsAsDirectory(fileSystem, path)) {
        return VoidResult::createOk();
    }
    return made;
}

VoidResult writePlvCborFileCreatingParent(connection::IFileSystemDeviceInterface* fileSystem,
                                          const std::filesystem::path& path, const boost::json::value& document,
                                          ProgressTask task) {
    const VoidResult first = fileSystem->writeCborFile(path, document, task);
    // A cancelled write is returned at once and is not retried.
    if (first.isOk() || connection::hasDeviceErrorKind(first, connection::KIND_USER_CANCELLED)) {
        return first;
    }
    // The parent is made only after a failed write; the second write's result stands.
    const VoidResult parent = ensurePlvDirectoryExists(fileSystem, path.parent_path());
    if (!parent.isOk()) {
        return parent;
    }
    return fileSystem->writeCborFile(path, document, task);
}

} // namespace core
