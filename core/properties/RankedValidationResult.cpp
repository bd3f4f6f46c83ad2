/*
 * Builds ranked validation results, each carrying a null info, and decides acceptability and
 * equality.
 */
#include "core/properties/RankedValidationResult.h"

namespace core {

RankedValidationResult RankedValidationResult::createError(const std::string& general, const std::string& detail) {
    return {VoidResult::createError(general, detail, nullptr), ERROR};
}

RankedValidationResult RankedValidationResult::createWarning(const std::string& general, const std::string& detail) {
    return {VoidResult::createError(general, detail, nullptr), WARNING};
}

RankedValidationResult RankedValidationResult::createDataForValidationNotReady(const std::string& detail) {
    return {VoidResult::createError("Data not ready!", detail, nullptr), DATA_NOT_READY};
}

bool RankedValidationResult::isAcceptable() const {
    // Only OK or a WARNING-ranked failure passes. ERROR and DATA_NOT_READY both stop a writer.
    return m_result.isOk() || (m_errorRank.has_value() && *m_errorRank == WARNING);
}

bool RankedValidationResult::operator==(const RankedValidationResult& other) const {
    // The results compare through Result's own equality, and an unranked OK differs from any
    // ranked result.
    return static_cast<const Result&>(m_result) == static_cast<const Result&>(other.m_result) &&
           m_errorRank == other.m_errorRank;
}

} // namespace core
