#pragma once

#include <filesystem>

#include <boost/json/value.hpp>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDeviceInterface.h"
#include "core/devices/plv1280/IFileSystemDeviceInterface.h"
#include "core/progress/ProgressTask.h"

namespace core {

// The file system of a device interface; "Unsupported operation." for a null
// pointer or an interface without one.
ValueResult<connection::IFileSystemDeviceInterface*> getPlvFileSystemDeviceInterface(
    connection::IDeviceInterface* deviceInterface);

// Creates the directory and its missing parents. A directory that lists is taken
// to exist; a mkdir that fails while the directory lists afterwards is OK.
VoidResult ensurePlvDirectoryExists(connection::IFileSystemDeviceInterface* fileSystem,
                                    const std::filesystem::path& path);

// Writes a CBOR document; a failed write is taken for a missing directory: the
// parent is made and the write tried once more. A cancelled write is not tried
// again. A failure to make the parent is returned in place of the first error.
VoidResult writePlvCborFileCreatingParent(connection::IFileSystemDeviceInterface* fileSystem,
                                          const std::filesystem::path& path, const boost::json::value& document,
                                          ProgressTask task);

} // namespace core
