#pragma once

#include <chrono>

#include "core/connection/TcsiDeviceInterfaceBase.h"

namespace core::connection {

// A device interface that writes its flash memory sector by sector: each 64 KiB
// sector between a flash-burst start and end, the whole write under the exclusive
// access lock, every packet with the longer flash time-out. Writes elsewhere go
// as in the base. A failed flash write can leave a burst open on the camera.
template <typename MemorySpace, typename MemoryDescriptor, typename MemoryType, MemoryType FLASH_MEMORY_TYPE>
class TcsiFlashDeviceInterfaceBase : public TcsiDeviceInterfaceBase<MemorySpace, MemoryDescriptor> {
    using Base = TcsiDeviceInterfaceBase<MemorySpace, MemoryDescriptor>;

public:
    static constexpr TcsiDeviceInterfaceCommon::Timeout TIMEOUT_WRITING_FLASH = std::chrono::seconds(5);

    using Base::Base;

    VoidResult writeData(std::span<const uint8_t> data, uint32_t address, ProgressTask progress) override {
        return writeData(data, address, std::move(progress), PayloadVisibility::VISIBLE);
    }

    VoidResult writeData(std::span<const uint8_t> data, uint32_t address, ProgressTask progress,
                         PayloadVisibility visibility) override {
        ValueResult<MemoryDescriptor> descriptor =
            this->getMemoryDescriptorWithChecks(address, data.size(), Base::WRITE_ERROR);
        if (!descriptor.isOk()) {
            return descriptor.toVoidResult();
        }
        const MemoryDescriptor& block = descriptor.getValue();
        if (block.memoryType != FLASH_MEMORY_TYPE) {
            return this->writeChecked(data, address, block.minimumDataSize, block.maximumDataSize,
                                      std::move(progress), visibility);
        }
        return this->writeFlashChecked(data, address, block.minimumDataSize, block.maximumDataSize,
                                       TIMEOUT_WRITING_FLASH, std::move(progress), visibility);
    }
};

} // namespace core::connection
