#pragma once

#include <optional>
#include <utility>

#include "core/Result.h"

namespace core {

// A value of T, or an error. Never default-constructed: built from a value or
// by one of the error factories.
template <typename T>
class ValueResult : public Result {
public:
    ValueResult(const T& value) : Result(std::string(), std::string(), nullptr), m_value(value) {}
    ValueResult(T&& value) : Result(std::string(), std::string(), nullptr), m_value(std::move(value)) {}

    static ValueResult createError(const std::string& general, const std::string& detail,
                                   const ResultSpecificInfo* info = nullptr) {
        return ValueResult(general, detail, info);
    }

    // Carries another result's error into this value type; its value is not taken.
    template <typename U>
    static ValueResult createFromError(const U& other) {
        return ValueResult(other.getGeneralErrorMessage(), other.getDetailErrorMessage(), other.getSpecificInfo());
    }

    VoidResult toVoidResult() const {
        if (isOk()) {
            return VoidResult::createOk();
        }
        return VoidResult::createError(getGeneralErrorMessage(), getDetailErrorMessage(), getSpecificInfo());
    }

    // Throws std::bad_optional_access when no value is held.
    T& getValue() & { return m_value.value(); }
    const T& getValue() const& { return m_value.value(); }
    T&& getValue() && { return std::move(m_value.value()); }

    bool hasValue() const { return m_value.has_value(); }

    bool operator==(const ValueResult& other) const {
        return static_cast<const Result&>(*this) == static_cast<const Result&>(other) && m_value == other.m_value;
    }

private:
    ValueResult(const std::string& general, const std::string& detail, const ResultSpecificInfo* info)
        : Result(general, detail, info) {}

    std::optional<T> m_value;
};

} // namespace core
