#pragma once

#include <functional>

#include "core/devices/common/ArticleNumber.h"
#include "core/properties/PropertyAdapterValueDeviceComposite.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"

namespace core {

// The article number in a device area, as one composite whose five components are
// properties of their own. Only a value every component of which is OK can be
// written, and the model's validator (the frame-rate lock) has the last word.
class PropertyAdapterArticleNumber
    : public PropertyAdapterValueDeviceComposite<ArticleNumber, PropertyAdapterValueDeviceSimple> {
public:
    using Composite = PropertyAdapterValueDeviceComposite<ArticleNumber, PropertyAdapterValueDeviceSimple>;
    using Validator = std::function<RankedValidationResult(const ArticleNumber&, const PropertyValues::Transaction&)>;

    // An empty validator accepts every value the components accept.
    PropertyAdapterArticleNumber(PropertyId propertyId, const StatusFunction& statusFunction,
                                 const Properties::AdapterTaskCreator& taskCreator,
                                 const connection::AddressRanges& addressRanges, const ReadFunction& read,
                                 const WriteFunction& write, const Validator& validator)
        : Composite(propertyId, statusFunction, taskCreator, addressRanges, read, write), m_validator(validator) {}

    RankedValidationResult validateValueForWrite(const ArticleNumber& value,
                                                 const PropertyValues::Transaction& transaction) const override {
        const RankedValidationResult base = Composite::validateValueForWrite(value, transaction);
        if (!base.isAcceptable()) {
            return base;
        }
        const ValueResult<std::string> text = value.toString();
        if (!text.isOk()) {
            return RankedValidationResult::createError(text.toVoidResult());
        }
        if (!m_validator) {
            return base;
        }
        RankedValidationResult own = m_validator(value, transaction);
        if (!own.isAcceptable() || !own.getResult().isOk()) {
            return own;
        }
        return base;
    }

private:
    Validator m_validator;
};

} // namespace core
