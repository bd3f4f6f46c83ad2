/*
 * Reads a whole address range by sizing a buffer from its inclusive bounds and filling it through
 * the virtual readData, passing back any read error.
 */
#include "core/connection/IDeviceInterface.h"

namespace core::connection {

ValueResult<std::vector<uint8_t>> IDeviceInterface::readAddressRange(const AddressRange& range,
                                                                     ProgressTask progress) {
    // The bounds are inclusive: first 0x10 and last 0x1F give 16 bytes.
    const uint32_t length = range.lastAddress - range.firstAddress + 1u;
    std::vector<uint8_t> data(length);
    VoidResult result = readData(data, range.firstAddress, progress);
    if (!result.isOk()) {
        return ValueResult<std::vector<uint8_t>>::createFromError(result);
    }
    return data;
}

} // namespace core::connection
