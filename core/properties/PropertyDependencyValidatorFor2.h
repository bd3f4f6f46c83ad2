/*
 * Binds the generic dependency validator to a rule over two properties of fixed value types A and
 * B. On a store change validateImpl reads both values from the transaction and passes them to the
 * rule. For a proposed write, validateWhatIfImpl reads both, replaces the one being written with
 * the proposed value, and runs the same rule. The ignore function is kept here as well as in the
 * base, so a direct call to validateImpl also honours it.
 */
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <typeinfo>

#include "core/Format.h"
#include "core/properties/PropertyDependencyValidator.h"
#include "core/properties/PropertyValue.h"

namespace core {

// A rule over two properties: the first holds values of A, the second of B. The
// rule sees an empty result for an unknown value and an error for a failed read.
template <typename A, typename B>
class PropertyDependencyValidatorFor2 : public PropertyDependencyValidator {
public:
    using Rule = std::function<RankedValidationResult(const OptionalResult<A>&, const OptionalResult<B>&)>;

    // The rule must not be empty.
    PropertyDependencyValidatorFor2(PropertyId firstPropertyId, PropertyId secondPropertyId, const Rule& rule,
                                    const std::shared_ptr<PropertyValues>& values, IgnoreStateFunction ignoreState)
        : PropertyDependencyValidator({firstPropertyId, secondPropertyId}, values, ignoreState),
          m_firstPropertyId(firstPropertyId), m_secondPropertyId(secondPropertyId), m_rule(rule),
          m_ignoreState(std::move(ignoreState)) {}

protected:
    // While the ignore flag is set the result is a plain Ok and the rule is not called.
    RankedValidationResult validateImpl(PropertyValues::Transaction transaction) override {
        if (m_ignoreState && m_ignoreState()) {
            return RankedValidationResult::createOk();
        }
        // Each value comes from the transaction typed as A and B, so the rule sees the store as it
        // stands inside that transaction.
        return m_rule(transaction.getValue<A>(m_firstPropertyId), transaction.getValue<B>(m_secondPropertyId));
    }

    RankedValidationResult validateWhatIfImpl(const PropertyId& id, const std::any& value,
                                              PropertyValues::Transaction transaction) override {
        // Both current values are read first, so only the property being written is replaced.
        OptionalResult<A> first = transaction.getValue<A>(m_firstPropertyId);
        OptionalResult<B> second = transaction.getValue<B>(m_secondPropertyId);
        try {
            if (id == m_firstPropertyId) {
                // any_cast needs the exact stored type. For example, if A is uint32_t and
                // validateWhatIf was called with an int, the cast throws bad_any_cast and an error
                // result is returned.
                first = ValueResult<A>(std::any_cast<const A&>(value));
            } else if (id == m_secondPropertyId) {
                second = ValueResult<B>(std::any_cast<const B&>(value));
            } else {
                // An id that is neither of the two watched ids is reported as an error naming all
                // three id strings.
                return RankedValidationResult::createError(
                    "Validation error!",
                    utils::format("invalid property: {} expected: {} or {}", id.getIdString(),
                                  m_firstPropertyId.getIdString(), m_secondPropertyId.getIdString()));
            }
        } catch (const std::bad_any_cast& error) {
            return RankedValidationResult::createError("Validation error!",
                                                       utils::format("invalid property type: {}", error.what()));
        }
        // The rule receives the proposed value in place of the stored one, and the current value
        // for the other property.
        return m_rule(first, second);
    }

private:
    PropertyId m_firstPropertyId;
    PropertyId m_secondPropertyId;
    Rule m_rule;
    IgnoreStateFunction m_ignoreState;
};

} // namespace core
