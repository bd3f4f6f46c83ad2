#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/AddressRange.h"
#include "core/connection/PayloadVisibility.h"
#include "core/progress/ProgressTask.h"

namespace core::connection {

// Reads and writes device memory by address. Progress tasks are taken by value:
// they are shared handles, so the copy reports to the caller's task; an empty task
// reports nothing and is never cancelled. Implementations serialise device access
// themselves; this class adds no locking.
class IDeviceInterface {
public:
    // Byte order of multi-byte values in device memory. Only 0 is LITTLE: any
    // other value acts as BIG.
    enum DeviceEndianity : int32_t {
        LITTLE = 0,
        BIG = 1,
    };

    explicit IDeviceInterface(DeviceEndianity endianity) : m_endianity(endianity) {}
    virtual ~IDeviceInterface() = default;

    IDeviceInterface(const IDeviceInterface&) = delete;
    IDeviceInterface& operator=(const IDeviceInterface&) = delete;

    // Fills the whole span from consecutive addresses starting at address.
    virtual VoidResult readData(std::span<uint8_t> data, uint32_t address, ProgressTask progress) = 0;
    // Writes the whole span to consecutive addresses starting at address.
    virtual VoidResult writeData(std::span<const uint8_t> data, uint32_t address, ProgressTask progress) = 0;
    // At least one byte and at most one packet from address on, never past the end
    // of the memory block that holds address.
    virtual ValueResult<std::vector<uint8_t>> readSomeData(uint32_t address, ProgressTask progress) = 0;
    // The same write, its payload kept out of every log when SECRET. Interfaces that
    // log payloads override it; the default suits those that log none.
    virtual VoidResult writeData(std::span<const uint8_t> data, uint32_t address, ProgressTask progress,
                                 PayloadVisibility visibility) {
        return writeData(data, address, std::move(progress));
    }

    // The whole range; the length is taken modulo 2^32, so the whole address space
    // reaches readData as an empty span and is refused there.
    ValueResult<std::vector<uint8_t>> readAddressRange(const AddressRange& range, ProgressTask progress);

    DeviceEndianity getDeviceEndianity() const { return m_endianity; }
    bool isBigEndian() const { return m_endianity != LITTLE; }

    // Elements of 1, 2 or 4 bytes, byte-reversed on the way when the device is not
    // little-endian. The transfer goes through a staging buffer, so a failed read
    // leaves out untouched.
    template <typename T>
    VoidResult readTypedData(std::span<T> out, uint32_t address, ProgressTask progress);
    template <typename T>
    VoidResult writeTypedData(std::span<const T> data, uint32_t address, ProgressTask progress,
                              PayloadVisibility visibility = PayloadVisibility::VISIBLE);
    // As many whole elements as fit in the range; trailing bytes are dropped.
    template <typename T>
    ValueResult<std::vector<T>> readTypedDataFromRange(const AddressRange& range, ProgressTask progress);

private:
    template <typename T>
    static T reverseBytes(T value);
    template <typename T>
    static constexpr void checkElementType();

    const DeviceEndianity m_endianity;
};

template <typename T>
constexpr void IDeviceInterface::checkElementType() {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                      (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                  "device elements are integers of 1, 2 or 4 bytes");
}

template <typename T>
T IDeviceInterface::reverseBytes(T value) {
    using U = std::make_unsigned_t<T>;
    U bits = static_cast<U>(value);
    U reversed = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        reversed = static_cast<U>((reversed << 8) | (bits & 0xFFu));
        bits = static_cast<U>(bits >> 8);
    }
    return static_cast<T>(reversed);
}

template <typename T>
VoidResult IDeviceInterface::readTypedData(std::span<T> out, uint32_t address, ProgressTask progress) {
    checkElementType<T>();
    std::vector<uint8_t> staging(out.size_bytes());
    VoidResult result = readData(staging, address, progress);
    if (!result.isOk()) {
        return result;
    }
    if (!staging.empty()) {
        std::memcpy(out.data(), staging.data(), staging.size());
        if constexpr (sizeof(T) > 1) {
            if (isBigEndian()) {
                for (T& element : out) {
                    element = reverseBytes(element);
                }
            }
        }
    }
    return VoidResult::createOk();
}

template <typename T>
VoidResult IDeviceInterface::writeTypedData(std::span<const T> data, uint32_t address, ProgressTask progress,
                                            PayloadVisibility visibility) {
    checkElementType<T>();
    std::vector<uint8_t> staging(data.size_bytes());
    for (size_t i = 0; i < data.size(); ++i) {
        T element = data[i];
        if constexpr (sizeof(T) > 1) {
            if (isBigEndian()) {
                element = reverseBytes(element);
            }
        }
        std::memcpy(staging.data() + i * sizeof(T), &element, sizeof(T));
    }
    return writeData(staging, address, progress, visibility);
}

template <typename T>
ValueResult<std::vector<T>> IDeviceInterface::readTypedDataFromRange(const AddressRange& range,
                                                                     ProgressTask progress) {
    const uint32_t length = range.lastAddress - range.firstAddress + 1u;
    std::vector<T> elements(length / sizeof(T));
    VoidResult result = readTypedData<T>(std::span<T>(elements), range.firstAddress, progress);
    if (!result.isOk()) {
        return ValueResult<std::vector<T>>::createFromError(result);
    }
    return elements;
}

} // namespace core::connection
