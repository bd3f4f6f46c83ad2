/*
 * Implements the two status word classes: the device type and readiness text of the STATUS word,
 * and the classification, names and failure details of the UPDATE_STATUS word. Update items are
 * classed by numeric ranges of the raw word. The text table is indexed by the word, so its rows
 * must follow the enum order exactly.
 */
#include "core/devices/plv1280/StatusPlv1280.h"

#include <array>

#include "core/Format.h"
#include "core/devices/plv1280/DevicesPlv1280.h"

namespace core {

namespace {

struct UpdateStatusText {
    const char* name;
    // Empty for the items that are no failure.
    const char* failureDetail;
};

// One row per item, with the row index equal to the item value; the size is LAST_ITEM + 1 = 17, so
// every lookup checks the word against LAST_ITEM first.
const std::array<UpdateStatusText, UpdateStatusPlv1280::LAST_ITEM + 1> UPDATE_STATUS_TEXTS = {{
    {"IDLE", ""},
    {"RUNNING_LOADING", ""},
    {"RUNNING_VALIDATING", ""},
    {"RUNNING_VERIFYING", ""},
    {"RUNNING_WRITING", ""},
    {"OK", ""},
    {"FAIL_MALFORMED", "Package or manifest is malformed."},
    {"FAIL_WRONG_DEVICE", "Package targets a different device."},
    {"FAIL_MISALIGNED", "A target address is not flash-sector aligned."},
    {"FAIL_OUT_OF_RANGE", "A target address is outside the allowed flash range."},
    {"FAIL_OVERLAP", "Package targets overlap the active slot or each other."},
    {"FAIL_RESTRICTION", "A firmware restriction was not satisfied."},
    {"FAIL_HASH_MISMATCH", "A package member failed its SHA-256 check."},
    {"FAIL_ERASE", "Flash erase failed."},
    {"FAIL_PROGRAM", "Flash programming failed."},
    {"FAIL_READBACK", "Flash readback verification failed."},
    {"FAIL_SIGNATURE_INVALID", "Manifest signature is missing or invalid."},
}};

} // namespace

std::optional<DeviceType> StatusPlv1280::getDeviceType() const {
    return isAdminMode() ? DevicesPlv1280::MAIN_ADMIN : DevicesPlv1280::MAIN_USER;
}

std::string StatusPlv1280::toString() const {
    return utils::format("isReady: {}", isCameraBusy() ? "N" : "Y");
}

std::optional<UpdateStatusPlv1280::Item> UpdateStatusPlv1280::getItem() const {
    // E.g. a word of 17 or more has no item.
    if (m_word > LAST_ITEM) {
        return std::nullopt;
    }
    return static_cast<Item>(m_word);
}

bool UpdateStatusPlv1280::isIdle() const {
    return getItem() == IDLE;
}

bool UpdateStatusPlv1280::isRunning() const {
    // A range check on the raw word, 1 through 4.
    return m_word >= RUNNING_LOADING && m_word <= RUNNING_WRITING;
}

bool UpdateStatusPlv1280::isTerminal() const {
    // OK (5) and every failure (6 through 16) are terminal; a word above 16 is neither running nor
    // terminal.
    return m_word >= OK && m_word <= LAST_ITEM;
}

bool UpdateStatusPlv1280::isOk() const {
    return getItem() == OK;
}

bool UpdateStatusPlv1280::isFailure() const {
    return m_word >= FAIL_MALFORMED && m_word <= LAST_ITEM;
}

std::string UpdateStatusPlv1280::toString() const {
    if (m_word > LAST_ITEM) {
        // E.g. word 20 gives "UNKNOWN (20)".
        return utils::format("UNKNOWN ({})", m_word);
    }
    return UPDATE_STATUS_TEXTS[m_word].name;
}

VoidResult UpdateStatusPlv1280::getFailureResult() const {
    static const std::string GENERAL = "Firmware update failed!";
    if (m_word > LAST_ITEM) {
        return VoidResult::createError(GENERAL, "Unknown update status: " + toString());
    }
    // IDLE, running and OK words still yield an error, with a generic detail.
    if (!isFailure()) {
        return VoidResult::createError(GENERAL, "Unexpected update status.");
    }
    return VoidResult::createError(GENERAL, UPDATE_STATUS_TEXTS[m_word].failureDetail);
}

} // namespace core
