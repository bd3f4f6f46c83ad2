#pragma once

#include <optional>

#include "core/ValueResult.h"

namespace core {

// Nothing known yet, a failed attempt, or a value: the state of a property's slot.
template <typename T>
class OptionalResult : public std::optional<ValueResult<T>> {
public:
    using Base = std::optional<ValueResult<T>>;

    OptionalResult() = default;
    OptionalResult(const ValueResult<T>& result) : Base(result) {}
    OptionalResult(ValueResult<T>&& result) : Base(std::move(result)) {}
    OptionalResult(std::nullopt_t) : Base(std::nullopt) {}

    static OptionalResult createError(const std::string& general, const std::string& detail,
                                      const ResultSpecificInfo* info) {
        return OptionalResult(ValueResult<T>::createError(general, detail, info));
    }

    template <typename U>
    static OptionalResult createFromError(const U& other) {
        return createError(other.getGeneralErrorMessage(), other.getDetailErrorMessage(), other.getSpecificInfo());
    }

    // Present and holding a value.
    bool hasOkValue() const { return this->has_value() && (**this).isOk() && (**this).hasValue(); }
};

} // namespace core
