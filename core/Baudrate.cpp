/*
 * Maps each Baudrate item to its bit rate through a table indexed by the enumeration value, and
 * keeps the set of all items.
 */
#include "core/Baudrate.h"

#include <array>

namespace core {

namespace {
constexpr std::array<uint32_t, 10> SPEEDS = {9600,   19200,  38400,  57600,   115200,
                                             230400, 460800, 921600, 2000000, 3000000};
}

const std::set<Baudrate::Item> Baudrate::ALL_ITEMS = {B_9600,   B_19200,  B_38400,  B_57600,   B_115200,
                                                      B_230400, B_460800, B_921600, B_2000000, B_3000000};

uint32_t Baudrate::getBaudrateSpeed(Item item) {
    const auto index = static_cast<uint32_t>(item);
    // The unsigned cast turns a negative item into a huge index, which also yields 0; B_115200 is
    // index 4, giving 115200.
    return index < SPEEDS.size() ? SPEEDS[index] : 0;
}

} // namespace core
