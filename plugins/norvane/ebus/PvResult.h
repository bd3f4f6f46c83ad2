/*
 * Carries the result code of an SDK call and an optional description; IsFailure counts every code
 * other than OK and PENDING as a failure.
 */
#pragma once

#include <cstdint>

#include "PvApi.h"
#include "PvString.h"

// Outcome of every fallible SDK call. PENDING is neither OK nor a failure.
class PV_API PvResult {
public:
    enum class Code : uint32_t {
        OK = 0,
        PENDING,
        NOT_INITIALIZED,
        NOT_FOUND,
        NOT_CONNECTED,
        NOT_OPENED,
        CANNOT_OPEN_FILE,
        INVALID_PARAMETER,
        INVALID_DATA,
        STATE_ERROR,
        TIMEOUT,
        MISSING_PACKETS,
        BUFFER_TOO_SMALL,
        NETWORK_ERROR,
        GENERIC_ERROR,
    };

    PvResult() = default;
    // Implicit, so functions can return a bare code such as PvResult::Code::OK.
    PvResult(Code code) : m_code(code) {}
    PvResult(Code code, const char* description) : m_code(code), m_description(description) {}

    bool IsOK() const { return m_code == Code::OK; }
    bool IsPending() const { return m_code == Code::PENDING; }
    // For example, TIMEOUT is a failure, while PENDING is neither OK nor a failure.
    bool IsFailure() const { return !IsOK() && !IsPending(); }
    Code GetCode() const { return m_code; }
    // The code's name, e.g. "TIMEOUT".
    PvString GetCodeString() const;
    PvString GetDescription() const { return m_description; }

private:
    Code m_code = Code::OK;
    PvString m_description;
};
