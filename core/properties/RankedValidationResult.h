#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Result.h"

namespace core {

// Outcome of validating a value: a result plus, for failures, how bad it is.
// A writer goes ahead only when it is acceptable (OK or a warning).
class RankedValidationResult {
public:
    enum ErrorRank : int32_t {
        ERROR = 0,
        WARNING = 1,
        // A value the check needs is not known yet.
        DATA_NOT_READY = 2,
    };

    // OK, without rank.
    RankedValidationResult() : m_result(VoidResult::createOk()) {}
    RankedValidationResult(const VoidResult& result, ErrorRank rank) : m_result(result), m_errorRank(rank) {}

    static RankedValidationResult createOk() { return RankedValidationResult(); }
    static RankedValidationResult createError(const VoidResult& result) { return {result, ERROR}; }
    static RankedValidationResult createWarning(const VoidResult& result) { return {result, WARNING}; }
    static RankedValidationResult createError(const std::string& general, const std::string& detail);
    static RankedValidationResult createWarning(const std::string& general, const std::string& detail);
    // "Data not ready!" with the detail.
    static RankedValidationResult createDataForValidationNotReady(const std::string& detail);

    const VoidResult& getResult() const { return m_result; }
    const std::optional<ErrorRank>& getErrorRank() const { return m_errorRank; }
    bool isAcceptable() const;

    // Messages, info by identity, and rank.
    bool operator==(const RankedValidationResult& other) const;

private:
    VoidResult m_result;
    std::optional<ErrorRank> m_errorRank;
};

} // namespace core
