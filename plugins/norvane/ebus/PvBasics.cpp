/*
 * Holds out-of-line definitions for the scripted SDK's basic types: the text name of each result
 * code and the adapter interface's destructor.
 */
#include "PvDeviceSerialPort.h"
#include "PvResult.h"

// A code value outside the listed enumerators yields "UNKNOWN".
PvString PvResult::GetCodeString() const {
    switch (m_code) {
    case Code::OK:
        return "OK";
    case Code::PENDING:
        return "PENDING";
    case Code::NOT_INITIALIZED:
        return "NOT_INITIALIZED";
    case Code::NOT_FOUND:
        return "NOT_FOUND";
    case Code::NOT_CONNECTED:
        return "NOT_CONNECTED";
    case Code::NOT_OPENED:
        return "NOT_OPENED";
    case Code::CANNOT_OPEN_FILE:
        return "CANNOT_OPEN_FILE";
    case Code::INVALID_PARAMETER:
        return "INVALID_PARAMETER";
    case Code::INVALID_DATA:
        return "INVALID_DATA";
    case Code::STATE_ERROR:
        return "STATE_ERROR";
    case Code::TIMEOUT:
        return "TIMEOUT";
    case Code::MISSING_PACKETS:
        return "MISSING_PACKETS";
    case Code::BUFFER_TOO_SMALL:
        return "BUFFER_TOO_SMALL";
    case Code::NETWORK_ERROR:
        return "NETWORK_ERROR";
    case Code::GENERIC_ERROR:
        return "GENERIC_ERROR";
    }
    return "UNKNOWN";
}

IPvDeviceAdapter::~IPvDeviceAdapter() = default;
