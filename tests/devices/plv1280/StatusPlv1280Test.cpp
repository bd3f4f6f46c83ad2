/*
 * Tests how StatusPlv1280 decodes the 32-bit status word into flag accessors, a device type and
 * text, and how UpdateStatusPlv1280 sorts update codes into classes, names and failure results. It
 * also checks that DevicesPlv1280 reports one fixed sensor size and name. Each table row pins one
 * word to every accessor at once, so a change to any bit's meaning shows up in the row that sets
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/StatusPlv1280.h"

using core::DevicesPlv1280;
using core::StatusPlv1280;
using core::UpdateStatusPlv1280;

namespace {

// Every accessor as one bit pattern, bit 0 = busy ... bit 9 = admin.
uint32_t accessorBits(const StatusPlv1280& status) {
    // The position in this vector becomes the bit position in the result, so reordering it breaks
    // every expected pattern in the rows below.
    const std::vector<bool> bits = {status.isCameraBusy(),        status.isErrorStatus(),
                                    status.isAnyTriggerActive(),  status.isValidTfpa(),
                                    status.isNucActive(),         status.isUpdateMode(),
                                    status.nucRegistersChanged(), status.bolometerRegistersChanged(),
                                    status.isAdminMode(),         status.isMainAdminFirmware()};
    uint32_t out = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        out |= bits[i] ? (1u << i) : 0u;
    }
    return out;
}

} // namespace

TEST(StatusPlv1280, WordsAndTheirMeaning) {
    struct Row {
        uint32_t word;
        uint32_t accessors;
        bool admin;
        const char* text;
    };
    // For example, 0x80000000 sets accessor bits 8 and 9 and makes the device type MAIN_ADMIN. 0x1
    // sets busy and gives "isReady: N". 0x3C maps word bits 2 to 5 onto accessors 2 to 5.
    // 0x18000000 (word bits 27 and 28) maps onto accessors 6 and 7.
    const Row rows[] = {
        {0x80000000, 0b1100000000, true, "isReady: Y"},
        {0x00000001, 0b0000000001, false, "isReady: N"},
        {0x00000002, 0b0000000010, false, "isReady: Y"}, // error alone: still "ready" as text
        {0x0000003C, 0b0000111100, false, "isReady: Y"},
        {0x18000000, 0b0011000000, false, "isReady: Y"},
        // Bits 6 to 26, 29 and 30 mean nothing.
        {0x67FFFFC0, 0, false, "isReady: Y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const StatusPlv1280 status(row.word);
        EXPECT_EQ(accessorBits(status), row.accessors);
        ASSERT_TRUE(status.getDeviceType().has_value());
        EXPECT_EQ(*status.getDeviceType(), row.admin ? DevicesPlv1280::MAIN_ADMIN : DevicesPlv1280::MAIN_USER);
        EXPECT_EQ(status.toString(), row.text);
    }
    EXPECT_NE(DevicesPlv1280::MAIN_USER, DevicesPlv1280::MAIN_ADMIN);
    // Equality follows the word value.
    EXPECT_EQ(StatusPlv1280(5), StatusPlv1280(5));
    EXPECT_NE(StatusPlv1280(5), StatusPlv1280(4));
}

TEST(UpdateStatusPlv1280, ClassesTextsAndFailureDetails) {
    struct Row {
        uint32_t word;
        // idle, running, terminal, ok, failure
        std::vector<bool> classes;
        const char* text;
        const char* detail;
    };
    // Codes 0 to 16 are known. Code 17 and the maximum word belong to no class, not even idle.
    const Row rows[] = {
        {0, {true, false, false, false, false}, "IDLE", "Unexpected update status."},
        {1, {false, true, false, false, false}, "RUNNING_LOADING", "Unexpected update status."},
        {4, {false, true, false, false, false}, "RUNNING_WRITING", "Unexpected update status."},
        {5, {false, false, true, true, false}, "OK", "Unexpected update status."},
        {6, {false, false, true, false, true}, "FAIL_MALFORMED", "Package or manifest is malformed."},
        {12, {false, false, true, false, true}, "FAIL_HASH_MISMATCH", "A package member failed its SHA-256 check."},
        {16, {false, false, true, false, true}, "FAIL_SIGNATURE_INVALID", "Manifest signature is missing or invalid."},
        {17, {false, false, false, false, false}, "UNKNOWN (17)", "Unknown update status: UNKNOWN (17)"},
        {0xFFFFFFFF, {false, false, false, false, false}, "UNKNOWN (4294967295)",
         "Unknown update status: UNKNOWN (4294967295)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const UpdateStatusPlv1280 status(row.word);
        EXPECT_EQ((std::vector<bool>{status.isIdle(), status.isRunning(), status.isTerminal(), status.isOk(),
                                     status.isFailure()}),
                  row.classes);
        // getItem only has a value for words up to 16.
        EXPECT_EQ(status.getItem().has_value(), row.word <= 16);
        EXPECT_EQ(status.toString(), row.text);
        const core::VoidResult failure = status.getFailureResult();
        // Every code, including IDLE and OK, produces the same general message; only the detail
        // varies.
        EXPECT_EQ(failure.getGeneralErrorMessage(), "Firmware update failed!");
        EXPECT_EQ(failure.getDetailErrorMessage(), row.detail);
        EXPECT_EQ(failure.getSpecificInfo(), nullptr);
    }
}

TEST(DevicesPlv1280, SizeIsTheSameForEveryDeviceType) {
    EXPECT_EQ(DevicesPlv1280::getSizeInPixels(DevicesPlv1280::MAIN_USER), (core::Size{1280, 1024}));
    // An arbitrary device type number still gets the same size.
    EXPECT_EQ(DevicesPlv1280::getSizeInPixels(core::DeviceType(12345)), (core::Size{1280, 1024}));
    EXPECT_EQ(DevicesPlv1280::DEVICE_NAME, "PLV1280");
}
