#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/DeviceType.h"
#include "core/Result.h"

namespace core {

// The STATUS word of a PLV1280 (register 0x8), kept exactly as read. Every
// question is a pure function of the word; bits without an accessor are ignored.
class StatusPlv1280 {
public:
    static constexpr uint32_t BUSY_BIT = 1u << 0;
    static constexpr uint32_t ERROR_BIT = 1u << 1;
    static constexpr uint32_t TRIGGER_ACTIVE_BIT = 1u << 2;
    static constexpr uint32_t VALID_TFPA_BIT = 1u << 3;
    static constexpr uint32_t NUC_ACTIVE_BIT = 1u << 4;
    static constexpr uint32_t UPDATE_MODE_BIT = 1u << 5;
    static constexpr uint32_t NUC_REGISTERS_CHANGED_BIT = 1u << 27;
    static constexpr uint32_t BOLOMETER_REGISTERS_CHANGED_BIT = 1u << 28;
    static constexpr uint32_t ADMIN_MODE_BIT = 1u << 31;

    explicit StatusPlv1280(uint32_t word = 0) : m_word(word) {}

    uint32_t getWord() const { return m_word; }

    bool isCameraBusy() const { return (m_word & BUSY_BIT) != 0; }
    bool isErrorStatus() const { return (m_word & ERROR_BIT) != 0; }
    bool isAnyTriggerActive() const { return (m_word & TRIGGER_ACTIVE_BIT) != 0; }
    bool isValidTfpa() const { return (m_word & VALID_TFPA_BIT) != 0; }
    bool isNucActive() const { return (m_word & NUC_ACTIVE_BIT) != 0; }
    bool isUpdateMode() const { return (m_word & UPDATE_MODE_BIT) != 0; }
    bool nucRegistersChanged() const { return (m_word & NUC_REGISTERS_CHANGED_BIT) != 0; }
    bool bolometerRegistersChanged() const { return (m_word & BOLOMETER_REGISTERS_CHANGED_BIT) != 0; }
    bool isAdminMode() const { return (m_word & ADMIN_MODE_BIT) != 0; }
    // The PLV1280 has no loader: main firmware is all it runs.
    bool isMainAdminFirmware() const { return isAdminMode(); }

    // Always engaged: MAIN_ADMIN with bit 31, MAIN_USER otherwise. Readiness is
    // the caller's question (busy and error bits).
    std::optional<DeviceType> getDeviceType() const;

    // "isReady: Y" or "isReady: N" (busy bit).
    std::string toString() const;

    bool operator==(const StatusPlv1280&) const = default;

private:
    uint32_t m_word;
};

// The UPDATE_STATUS word of a PLV1280 (register 0xC): the word is the item number.
class UpdateStatusPlv1280 {
public:
    enum Item : uint32_t {
        IDLE = 0,
        RUNNING_LOADING = 1,
        RUNNING_VALIDATING = 2,
        RUNNING_VERIFYING = 3,
        RUNNING_WRITING = 4,
        OK = 5,
        FAIL_MALFORMED = 6,
        FAIL_WRONG_DEVICE = 7,
        FAIL_MISALIGNED = 8,
        FAIL_OUT_OF_RANGE = 9,
        FAIL_OVERLAP = 10,
        FAIL_RESTRICTION = 11,
        FAIL_HASH_MISMATCH = 12,
        FAIL_ERASE = 13,
        FAIL_PROGRAM = 14,
        FAIL_READBACK = 15,
        FAIL_SIGNATURE_INVALID = 16,
    };
    static constexpr uint32_t LAST_ITEM = FAIL_SIGNATURE_INVALID;

    explicit UpdateStatusPlv1280(uint32_t word = 0) : m_word(word) {}

    uint32_t getWord() const { return m_word; }
    // Empty for a word above the last item: an unknown status of no class.
    std::optional<Item> getItem() const;

    bool isIdle() const;
    bool isRunning() const;
    bool isTerminal() const;
    bool isOk() const;
    bool isFailure() const;

    // The item's name, or "UNKNOWN (<word in decimal>)".
    std::string toString() const;
    // Always an error, "Firmware update failed!", with a detail for the word.
    VoidResult getFailureResult() const;

    bool operator==(const UpdateStatusPlv1280&) const = default;

private:
    uint32_t m_word;
};

} // namespace core
