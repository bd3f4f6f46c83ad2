/*
 * Implements the result type used for every outcome: a Result is OK exactly when its general
 * message is empty, and otherwise carries a detail and a pointer to a static classification.
 * VoidResult adds the OK and error factories. The device-error helpers at the end read that
 * classification back with a run-time type test and compare its integer code.
 */
#include "core/Result.h"

namespace core {

ResultSpecificInfo::~ResultSpecificInfo() = default;

Result::Result(const std::string& general, const std::string& detail, const ResultSpecificInfo* info)
    : m_generalErrorMessage(general), m_detailErrorMessage(detail), m_specificInfo(info) {
    // An OK result keeps no detail, so two OK results built with different details still compare
    // equal under operator==.
    if (isOk()) {
        m_detailErrorMessage.clear();
    }
}

std::string Result::toString() const {
    return isOk() ? std::string("OK") : m_generalErrorMessage;
}

bool Result::operator==(const Result& other) const {
    return m_generalErrorMessage == other.m_generalErrorMessage &&
           m_detailErrorMessage == other.m_detailErrorMessage && m_specificInfo == other.m_specificInfo;
}

std::ostream& operator<<(std::ostream& stream, const Result& result) {
    return stream << result.toString();
}

// The non-empty general message makes isOk false, and the null info means getDeviceErrorKind gives
// nothing for a default VoidResult.
VoidResult::VoidResult() : Result("Uninitialized", "Uninitialized VoidResult", nullptr) {}

VoidResult::VoidResult(const std::string& general, const std::string& detail, const ResultSpecificInfo* info)
    : Result(general, detail, info) {}

VoidResult VoidResult::createOk() {
    // The empty general message is what makes it OK; the constructor would clear any detail
    // anyway.
    return VoidResult(std::string(), std::string(), nullptr);
}

VoidResult VoidResult::createError(const std::string& general, const std::string& detail,
                                   const ResultSpecificInfo* info) {
    return VoidResult(general, detail, info);
}

} // namespace core

namespace core::connection {

ResultDeviceInfo::~ResultDeviceInfo() = default;

const ResultDeviceInfo INFO_NO_CONNECTION{KIND_NO_CONNECTION};
const ResultDeviceInfo INFO_NO_RESPONSE{KIND_NO_RESPONSE};
const ResultDeviceInfo INFO_TRANSMISSION_FAILED{KIND_TRANSMISSION_FAILED};
const ResultDeviceInfo INFO_DEVICE_IS_BUSY{KIND_DEVICE_IS_BUSY};
const ResultDeviceInfo INFO_ACCESS_DENIED{KIND_ACCESS_DENIED};
const ResultDeviceInfo INFO_INVALID_DATA{KIND_INVALID_DATA};
const ResultDeviceInfo INFO_INVALID_SETTINGS{KIND_INVALID_SETTINGS};
const ResultDeviceInfo INFO_USER_CANCELLED{KIND_USER_CANCELLED};

std::optional<int32_t> getDeviceErrorKind(const Result& result) {
    // dynamic_cast of a null pointer yields null, so a result with no info and a result with some
    // other kind of info both give nothing here.
    const auto* info = dynamic_cast<const ResultDeviceInfo*>(result.getSpecificInfo());
    if (info == nullptr) {
        return std::nullopt;
    }
    return info->code;
}

bool isTransientDeviceErrorKind(int32_t kind) {
    return kind == KIND_NO_RESPONSE || kind == KIND_TRANSMISSION_FAILED || kind == KIND_DEVICE_IS_BUSY ||
           kind == KIND_USER_CANCELLED;
}

bool isTransientDeviceError(const Result& result) {
    const auto kind = getDeviceErrorKind(result);
    // A result without device info is never transient, for example any error built by createError
    // with the default null info.
    return kind.has_value() && isTransientDeviceErrorKind(*kind);
}

bool hasDeviceErrorKind(const Result& result, int32_t kind) {
    const auto actual = getDeviceErrorKind(result);
    return actual.has_value() && *actual == kind;
}

} // namespace core::connection
