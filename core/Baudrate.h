#pragma once

#include <cstdint>
#include <set>

namespace core {

// The serial speeds the system knows. Their names and device codes belong to the
// camera models' own baud-rate enumerations.
class Baudrate {
public:
    enum Item : int32_t {
        B_9600 = 0,
        B_19200 = 1,
        B_38400 = 2,
        B_57600 = 3,
        B_115200 = 4,
        B_230400 = 5,
        B_460800 = 6,
        B_921600 = 7,
        B_2000000 = 8,
        B_3000000 = 9,
    };

    // Bit rate of the item; 0 for a value outside the enumeration.
    static uint32_t getBaudrateSpeed(Item item);

    // All ten items, ascending.
    static const std::set<Item> ALL_ITEMS;
};

} // namespace core
