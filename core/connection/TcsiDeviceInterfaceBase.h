#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/connection/TcsiDeviceInterfaceCommon.h"

namespace core::connection {

// The device interface of one camera model over its TCSI engine: every access is
// checked against the model's memory map, cut into packets as large as the block
// and the link allow, retried as the camera's answers say, and reported to the
// caller's progress task in bytes.
//
// MemorySpace: a const getMemoryDescriptor(const AddressRange&) returning
// ValueResult<MemoryDescriptor> (first block that holds the whole range), and a
// static AddressRange STATUS, the model's 4-byte status register.
// MemoryDescriptor: fields range, memoryType, minimumDataSize, maximumDataSize
// (bytes; every block of a real map has a minimum of at least 1).
template <typename MemorySpace, typename MemoryDescriptor>
class TcsiDeviceInterfaceBase : public TcsiDeviceInterfaceCommon {
public:
    // Models build it with the map for "no device type yet".
    TcsiDeviceInterfaceBase(DeviceEndianity endianity, std::shared_ptr<ProtocolInterfaceTCSI> protocolInterface,
                            MemorySpace memorySpace, std::shared_ptr<Status> status)
        : TcsiDeviceInterfaceCommon(endianity, std::move(protocolInterface), std::move(status), MemorySpace::STATUS),
          m_memorySpace(std::move(memorySpace)) {}

    VoidResult readData(std::span<uint8_t> data, uint32_t address, ProgressTask progress) override {
        ValueResult<MemoryDescriptor> descriptor = getMemoryDescriptorWithChecks(address, data.size(), READ_ERROR);
        if (!descriptor.isOk()) {
            return descriptor.toVoidResult();
        }
        const MemoryDescriptor& block = descriptor.getValue();
        return readChecked(data, address, block.minimumDataSize, block.maximumDataSize, std::move(progress));
    }

    VoidResult writeData(std::span<const uint8_t> data, uint32_t address, ProgressTask progress) override {
        return writeData(data, address, std::move(progress), PayloadVisibility::VISIBLE);
    }

    VoidResult writeData(std::span<const uint8_t> data, uint32_t address, ProgressTask progress,
                         PayloadVisibility visibility) override {
        ValueResult<MemoryDescriptor> descriptor = getMemoryDescriptorWithChecks(address, data.size(), WRITE_ERROR);
        if (!descriptor.isOk()) {
            return descriptor.toVoidResult();
        }
        const MemoryDescriptor& block = descriptor.getValue();
        return writeChecked(data, address, block.minimumDataSize, block.maximumDataSize, std::move(progress),
                            visibility);
    }

    ValueResult<std::vector<uint8_t>> readSomeData(uint32_t address, ProgressTask progress) override {
        ValueResult<MemoryDescriptor> descriptor = getMemoryDescriptorWithChecks(address, std::nullopt, READ_ERROR);
        if (!descriptor.isOk()) {
            return ValueResult<std::vector<uint8_t>>::createFromError(descriptor);
        }
        const MemoryDescriptor& block = descriptor.getValue();
        return readSomeChecked(address, block.range.lastAddress, block.minimumDataSize, block.maximumDataSize,
                               std::move(progress));
    }

    // Replaced by the model when the device type changes, while no task runs.
    void setMemorySpace(MemorySpace memorySpace) {
        std::lock_guard<std::mutex> guard(m_memorySpaceMutex);
        m_memorySpace = std::move(memorySpace);
    }
    MemorySpace getMemorySpace() const {
        std::lock_guard<std::mutex> guard(m_memorySpaceMutex);
        return m_memorySpace;
    }

protected:
    // Connection, size, overflow, one block holding the whole range, alignment; in
    // that order. Errors carry the given general message and no device-error kind.
    ValueResult<MemoryDescriptor> getMemoryDescriptorWithChecks(uint32_t address, std::optional<size_t> size,
                                                                const std::string& generalMessage) const {
        ValueResult<AddressRange> range = checkAccessRange(address, size, generalMessage);
        if (!range.isOk()) {
            return ValueResult<MemoryDescriptor>::createFromError(range);
        }
        std::optional<ValueResult<MemoryDescriptor>> descriptor;
        {
            std::lock_guard<std::mutex> guard(m_memorySpaceMutex);
            descriptor.emplace(m_memorySpace.getMemoryDescriptor(range.getValue()));
        }
        if (!descriptor->isOk()) {
            return ValueResult<MemoryDescriptor>::createError(generalMessage, descriptor->getDetailErrorMessage());
        }
        VoidResult aligned = checkAlignment(address, size, descriptor->getValue().minimumDataSize, generalMessage);
        if (!aligned.isOk()) {
            return ValueResult<MemoryDescriptor>::createFromError(aligned);
        }
        return std::move(*descriptor);
    }

private:
    // Guards only the replacement of the map against a concurrent lookup.
    mutable std::mutex m_memorySpaceMutex;
    MemorySpace m_memorySpace;
};

} // namespace core::connection
