#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/properties/PropertyAdapterValueDeviceSimple.h"

namespace core {

// A register holding several settings, read and written as one composite value C
// whose members are properties of their own (component adapters). Keeps the
// composite a component write starts from: the one last queued for writing, else
// the first good read since the adapter became readable, else the default (only
// when the device value cannot be read at all: defaults would overwrite the
// members a component write leaves alone). When the write last queued fails, what
// it staged is forgotten and writes start from what the device was last seen to
// hold, so a refused member never rides along with another member's write.
template <typename C, template <typename> class Base = PropertyAdapterValueDeviceSimple>
class PropertyAdapterValueDeviceComposite : public Base<C> {
public:
    using ComponentTransform = std::function<C(const C&, const PropertyValues::Transaction&)>;
    using ComponentValidator = std::function<RankedValidationResult(const C&, const PropertyValues::Transaction&)>;
    using ComponentRepair = std::function<void(C&, const C& defaults)>;

    PropertyAdapterValueDeviceComposite(PropertyId propertyId,
                                        const typename Base<C>::StatusFunction& statusFunction,
                                        const Properties::AdapterTaskCreator& taskCreator,
                                        const connection::AddressRanges& addressRanges,
                                        const typename Base<C>::ReadFunction& read,
                                        const typename Base<C>::WriteFunction& write)
        : Base<C>(propertyId, statusFunction, taskCreator, addressRanges, read, write,
                  [this](const C& value, const PropertyValues::Transaction& transaction) {
                      return getTransformedValue(value, transaction);
                  }) {
        this->statusChanged.connect([this](uint64_t, PropertyAdapterBase::Status status) {
            if (!PropertyAdapterBase::isWritableStatus(status)) {
                m_stagedValue.reset();
                m_startFromSeen = false;
            }
            if (!PropertyAdapterBase::isReadableStatus(status)) {
                m_firstReadResult.reset();
            }
            if (status == PropertyAdapterBase::NOT_AVAILABLE) {
                m_seenValue.reset();
            }
        });
    }

    C getTransformedValue(const C& value, const PropertyValues::Transaction& transaction) const {
        C result = value;
        for (const auto& transform : m_componentTransforms) {
            result = transform(result, transaction);
        }
        return result;
    }

    // What a component write starts from, or why there is nothing to start from.
    ValueResult<C> getCurrentCompositeValueForWrite(const PropertyValues::Transaction& transaction) const {
        if (m_stagedValue) {
            return ValueResult<C>(*m_stagedValue);
        }
        if (m_startFromSeen && m_seenValue) {
            return startFrom(*m_seenValue, transaction);
        }
        if (!this->isReadable(transaction)) {
            return ValueResult<C>(m_defaultValue);
        }
        // Readable: never fall back to the default, it would overwrite the members the write leaves alone.
        if (!m_firstReadResult.hasOkValue()) {
            return ValueResult<C>::createError("Unable to write", "composite value not ready");
        }
        return startFrom(m_firstReadResult->getValue(), transaction);
    }

    RankedValidationResult validateValueForWrite(const C& value,
                                                 const PropertyValues::Transaction& transaction) const override {
        std::optional<RankedValidationResult> kept;
        for (const auto& validator : m_componentValidators) {
            RankedValidationResult outcome = validator(value, transaction);
            if (!outcome.isAcceptable()) {
                return outcome;
            }
            if (!kept && !outcome.getResult().isOk()) {
                kept = std::move(outcome);
            }
        }
        RankedValidationResult base = PropertyAdapterValue<C>::validateValueForWrite(value, transaction);
        if (kept && base.isAcceptable()) {
            return *kept;
        }
        return base;
    }

    // Holds the first read; a held error gives way to a later value.
    void beforeValueUpdate(const OptionalResult<C>& value, const PropertyValues::Transaction&) override {
        if (!value.has_value()) {
            return;
        }
        if (value.hasOkValue()) {
            m_seenValue = value->getValue();
        }
        if (!m_firstReadResult.has_value() || (!m_firstReadResult.hasOkValue() && value.hasOkValue())) {
            m_firstReadResult = value;
        }
    }

    void addWriteTask(const C& value, const PropertyValues::Transaction& transaction) override {
        m_stagedValue = value;
        m_startFromSeen = false;
        Base<C>::addWriteTask(value, transaction);
    }

    // A failed write forgets what it staged only while it is the last one queued: a
    // write queued behind it was built on it and is sent as it was asked for, so
    // what it staged stays the start of the writes after it.
    void onWriteFinished(const VoidResult& outcome, const OptionalResult<C>& holds, bool latest,
                         const PropertyValues::Transaction& transaction) override {
        if (holds.hasOkValue()) {
            m_seenValue = holds->getValue();
        }
        if (outcome.isOk() || !latest || !this->isWritable(transaction)) {
            return;
        }
        m_stagedValue.reset();
        m_startFromSeen = true;
    }

    // Registration by the component adapters, in their construction order.
    // repair puts the default into its member when that member holds an error.
    void addComponent(const ComponentTransform& transform, const ComponentValidator& validator,
                      const ComponentRepair& repair = {}) {
        m_componentTransforms.push_back(transform);
        m_componentValidators.push_back(validator);
        if (repair) {
            m_componentRepairs.push_back(repair);
        }
    }
    C& getDefaultValue() { return m_defaultValue; }

private:
    // A composite the device held, as the start of a write: members the device holds
    // wrong start from their defaults.
    ValueResult<C> startFrom(const C& held, const PropertyValues::Transaction& transaction) const {
        const RankedValidationResult valid = this->validateValueForWrite(held, transaction);
        if (valid.isAcceptable()) {
            return ValueResult<C>(held);
        }
        if (valid.getErrorRank() == RankedValidationResult::DATA_NOT_READY) {
            return ValueResult<C>::createError("Unable to write", "not ready for validation");
        }
        C repaired = held;
        for (const auto& repair : m_componentRepairs) {
            repair(repaired, m_defaultValue);
        }
        return ValueResult<C>(repaired);
    }

    std::vector<ComponentTransform> m_componentTransforms;
    std::vector<ComponentValidator> m_componentValidators;
    std::vector<ComponentRepair> m_componentRepairs;
    std::optional<C> m_stagedValue;
    OptionalResult<C> m_firstReadResult;
    // The last composite the device was seen to hold: read, written, or read back
    // after a refused write.
    std::optional<C> m_seenValue;
    bool m_startFromSeen = false; // the write last queued failed, nothing staged since
    C m_defaultValue{};
};

} // namespace core
