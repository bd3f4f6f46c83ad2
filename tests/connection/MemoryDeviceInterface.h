/*
 * Serves the byte transfers of IDeviceInterface from a plain vector, so tests can drive the range,
 * typed and byte-order logic the base builds on them. readData and writeData log each call first,
 * before anything else. A failNext error, once set, is returned by the next transfer and then
 * cleared. Addresses index the vector through at(), so one outside it throws std::out_of_range.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/connection/IDeviceInterface.h"

namespace testing_support {

// Flat device memory from address 0, with a log of calls and one error to return
// instead of the next transfer.
class MemoryDeviceInterface : public core::connection::IDeviceInterface {
public:
    struct Call {
        bool write;
        uint32_t address;
        size_t size;
    };

    MemoryDeviceInterface(DeviceEndianity endianity, std::vector<uint8_t> memory)
        : IDeviceInterface(endianity), memory(std::move(memory)) {}

    core::VoidResult readData(std::span<uint8_t> data, uint32_t address, core::ProgressTask) override {
        calls.push_back({false, address, data.size()});
        if (failNext) {
            // Half the bytes arrive before the failure, as a packet-by-packet read would.
            for (size_t i = 0; i < data.size() / 2; ++i) {
                data[i] = memory.at(address + i);
            }
            // std::exchange clears failNext while returning its old value, so only one transfer
            // fails.
            return *std::exchange(failNext, std::nullopt);
        }
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = memory.at(address + i);
        }
        return core::VoidResult::createOk();
    }

    core::VoidResult writeData(std::span<const uint8_t> data, uint32_t address, core::ProgressTask) override {
        calls.push_back({true, address, data.size()});
        // A failing write changes no memory at all, unlike a failing read.
        if (failNext) {
            return *std::exchange(failNext, std::nullopt);
        }
        for (size_t i = 0; i < data.size(); ++i) {
            memory.at(address + i) = data[i];
        }
        return core::VoidResult::createOk();
    }

    // Returns the one byte at address without logging a call or looking at failNext.
    core::ValueResult<std::vector<uint8_t>> readSomeData(uint32_t address, core::ProgressTask) override {
        return std::vector<uint8_t>{memory.at(address)};
    }

    std::vector<uint8_t> memory;
    std::vector<Call> calls;
    std::optional<core::VoidResult> failNext;
};

} // namespace testing_support
