#pragma once

#include "core/connection/TcsiDeviceInterfaceBase.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/TcsiBusDeviceInterfaceBase.h"
#include "core/devices/plv1280/TcsiFileSystemDeviceInterfaceBase.h"

namespace core::connection {

// The PLV1280's device object: registers through the memory map, the device file
// system and the bus pass-through. Built with the map for "no device type yet".
using DeviceInterfacePlv1280 = TcsiBusDeviceInterfaceBase<
    TcsiFileSystemDeviceInterfaceBase<TcsiDeviceInterfaceBase<MemorySpacePlv1280, MemoryDescriptorPlv1280>>>;

} // namespace core::connection
