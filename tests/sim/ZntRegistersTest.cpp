/*
 * Tests the ZNT640 register table through its public lookups: name-to-place resolution for plain,
 * flash-copy and bolometer names, and power-on contents and writes on a SimulatedCamera built from
 * znt640Personality.
 */
#include <gtest/gtest.h>

#include "tests/sim/SimulatedCamera.h"
#include "tests/sim/ZntCore.h"
#include "tests/sim/ZntRegisters.h"

namespace sim {
namespace {

// A flash-copy name must resolve to 0xD0800000 plus the register's address with the same size,
// e.g. SERIAL_NUMBER_IN_FLASH at 0xD0800114, 32 bytes.
TEST(ZntRegisters, NamesReachRegistersAndTheirFlashCopies) {
    struct Case {
        const char* name;
        uint32_t address;
        uint32_t size;
    };
    const Case cases[] = {
        {"PLUGIN_TYPE", 0x104, 4},
        {"SERIAL_NUMBER_CURRENT", 0x114, 32},
        {"SERIAL_NUMBER_IN_FLASH", 0xD0800114, 32},
        {"ARTICLE_NUMBER_IN_FLASH", 0xD0800134, 32},
        {"MANUAL_GSK_DAC_IN_FLASH", 0xD080051C, 4},
        {"BOLOMETER_SERIAL_NUMBER", 0x50000000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = znt640Register(c.name);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->address, c.address);
        EXPECT_EQ(place->size, c.size);
    }
    // Registers without a flash copy have no _IN_FLASH name.
    EXPECT_FALSE(znt640Register("SHUTTER_COUNTER_IN_FLASH").has_value());
    EXPECT_FALSE(znt640Register("NO_SUCH_REGISTER").has_value());
}

// Reads go through getZnt640Register, while the write is checked with a raw peek at 0x104, so the
// name and the address have to agree.
TEST(ZntRegisters, PowerOnContentsAndChangesByName) {
    SimulatedCamera camera(znt640Personality());
    EXPECT_EQ(getZnt640Register(camera, "ARTICLE_NUMBER_IN_FLASH"), zntText("ZNT640-R-S-E25-30"));
    EXPECT_EQ(getZnt640Register(camera, "MAIN_FIRMWARE_VERSION"), (std::vector<uint8_t>{0x0D, 0x00, 0x01, 0x03}));
    EXPECT_EQ(getZnt640Register(camera, "BOLOMETER_SERIAL_NUMBER"), (std::vector<uint8_t>{0x30, 0x39, 0x07, 0x1C}));
    ASSERT_TRUE(setZnt640Register(camera, "PLUGIN_TYPE", zntWord(14)));
    EXPECT_EQ(camera.peek(0x104, 4), zntWord(14));
    // A text longer than its register is refused, not cut.
    EXPECT_FALSE(setZnt640Register(camera, "SERIAL_NUMBER_CURRENT", std::vector<uint8_t>(33, '1')));
    EXPECT_FALSE(setZnt640Register(camera, "NO_SUCH_REGISTER", zntWord(1)));
}

} // namespace
} // namespace sim
