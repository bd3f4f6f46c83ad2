#pragma once

#include <filesystem>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDeviceInterface.h"
#include "core/devices/plv1280/IFileSystemDeviceInterface.h"

namespace core {

// The file system of a device interface; "Unsupported operation." for a null
// pointer or an interface without one.
ValueResult<connection::IFileSystemDeviceInterface*> getPlvFileSystemDeviceInterface(
    connection::IDeviceInterface* deviceInterface);

// Creates the directory and its missing parents. A directory that lists is taken
// to exist; a mkdir that fails while the directory lists afterwards is OK.
VoidResult ensurePlvDirectoryExists(connection::IFileSystemDeviceInterface* fileSystem,
                                    const std::filesystem::path& path);

} // namespace core
