#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

// Types that cross between the module and the GigE plug-in must be recognised
// by run-time type tests in either shared object.
#define TESKPY_EXPORT __attribute__((visibility("default")))

namespace core {

// Classification attached to an error. Results only point at constants with
// static storage; they never own the info.
class TESKPY_EXPORT ResultSpecificInfo {
public:
    virtual ~ResultSpecificInfo();
};

// Outcome of an operation: OK exactly when the general message is empty.
class Result {
public:
    Result(const std::string& general, const std::string& detail, const ResultSpecificInfo* info);

    bool isOk() const { return m_generalErrorMessage.empty(); }
    const std::string& getGeneralErrorMessage() const { return m_generalErrorMessage; }
    const std::string& getDetailErrorMessage() const { return m_detailErrorMessage; }
    const ResultSpecificInfo* getSpecificInfo() const { return m_specificInfo; }

    // "OK" or the general message; the detail is never part of it.
    std::string toString() const;

    // Messages by value, info by identity.
    bool operator==(const Result& other) const;

private:
    std::string m_generalErrorMessage;
    std::string m_detailErrorMessage;
    const ResultSpecificInfo* m_specificInfo = nullptr;
};

std::ostream& operator<<(std::ostream& stream, const Result& result);

class VoidResult : public Result {
public:
    // An unset result reads as the error "Uninitialized".
    VoidResult();
    VoidResult(const std::string& general, const std::string& detail, const ResultSpecificInfo* info);

    static VoidResult createOk();
    static VoidResult createError(const std::string& general, const std::string& detail,
                                  const ResultSpecificInfo* info = nullptr);
};

} // namespace core

namespace core::connection {

// Device-error kind. Each deliverable has its own copies of the constants, so
// kinds are told apart by code after a run-time type test, never by address.
class TESKPY_EXPORT ResultDeviceInfo : public ResultSpecificInfo {
public:
    explicit constexpr ResultDeviceInfo(int32_t kindCode) : code(kindCode) {}
    ~ResultDeviceInfo() override;

    const int32_t code;
};

enum DeviceErrorKind : int32_t {
    KIND_NO_CONNECTION = 0,
    KIND_NO_RESPONSE = 1,
    KIND_TRANSMISSION_FAILED = 2,
    KIND_DEVICE_IS_BUSY = 3,
    KIND_ACCESS_DENIED = 4,
    KIND_INVALID_DATA = 5,
    KIND_INVALID_SETTINGS = 6,
    KIND_USER_CANCELLED = 7,
};

extern const ResultDeviceInfo INFO_NO_CONNECTION;
extern const ResultDeviceInfo INFO_NO_RESPONSE;
extern const ResultDeviceInfo INFO_TRANSMISSION_FAILED;
extern const ResultDeviceInfo INFO_DEVICE_IS_BUSY;
extern const ResultDeviceInfo INFO_ACCESS_DENIED;
extern const ResultDeviceInfo INFO_INVALID_DATA;
extern const ResultDeviceInfo INFO_INVALID_SETTINGS;
extern const ResultDeviceInfo INFO_USER_CANCELLED;

// The device-error kind of a result, or nothing when it carries no device info.
std::optional<int32_t> getDeviceErrorKind(const Result& result);

// Kinds 1, 2, 3 and 7 say nothing lasting: a cached error of them is asked again.
bool isTransientDeviceErrorKind(int32_t kind);
bool isTransientDeviceError(const Result& result);

// True when the result carries the given device-error kind.
bool hasDeviceErrorKind(const Result& result, int32_t kind);

} // namespace core::connection
