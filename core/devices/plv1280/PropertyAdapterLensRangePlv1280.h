/*
 * Two derived properties map a PLV1280's preset-index registers to lens/range preset ids. The
 * first reads the selected index and the list of available indexes, and yields the preset id held
 * by the preset adapter at that index. Writing a preset id searches the available indexes for a
 * match and writes that index through the index adapter. The second collects the defined preset
 * ids of all available indexes in list order. The preset adapters arrive through
 * setPresetIdAdapters, and until then an available index is reported as invalid. A source still
 * without a value gives an empty result, meaning not known yet, rather than an error.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/IPropertyAdapterPresetIds.h"
#include "core/devices/common/PropertyAdapterLensRangeZnt.h"
#include "core/properties/PropertyAdapterValueDerived.h"

// Lens ranges of a PLV1280: the core names presets only by index, and only the
// indexes in AVAILABLE_PRESET_INDEXES hold one.
namespace core {

namespace lensrange {

// Builds the error for an index past the end of the preset adapters; e.g. index 7 with 4 adapters
// gives the detail "preset index: 7 presets count: 4". Callers returning another result type
// dereference it and rewrap it with createFromError.
inline OptionalResult<PresetId> invalidPresetIndex(unsigned int index, size_t count) {
    return OptionalResult<PresetId>::createError(
        "Invalid preset", utils::format("preset index: {} presets count: {}", index, count), nullptr);
}

} // namespace lensrange

// The preset an index property names (selected or in use); an index that is not
// available reads as the empty preset id. Writing a preset id selects the available
// index whose preset equals it.
class PropertyAdapterLensRangePlv1280 : public PropertyAdapterValueDerived<PresetId>,
                                        public IPropertyAdapterPresetIds {
public:
    using IndexAdapter = PropertyAdapterValue<unsigned int>;
    using AvailableAdapter = PropertyAdapterValue<std::vector<unsigned int>>;

    // The index and available-indexes adapters become the derived sources; the index adapter is
    // also kept to write through and to forward its write outcomes.
    PropertyAdapterLensRangePlv1280(PropertyId propertyId, const StatusFunction& statusFunction,
                                    const std::shared_ptr<PropertyValues>& values,
                                    const std::shared_ptr<IndexAdapter>& presetIndexAdapter,
                                    const std::shared_ptr<AvailableAdapter>& availablePresetIndexesAdapter)
        : PropertyAdapterValueDerived<PresetId>(propertyId, statusFunction, values,
                                                {presetIndexAdapter, availablePresetIndexesAdapter}),
          m_presetIndexAdapter(presetIndexAdapter), m_availablePresetIndexesAdapter(availablePresetIndexesAdapter) {
        // Whoever watches the lens range sees the outcome of the index register write.
        m_writeResultConnection = m_presetIndexAdapter->writeResult.connect(
            [this](uint64_t, const std::string& general, const std::string& detail) {
                // The index adapter's id is replaced by this property's internal id, so listeners
                // see the outcome under the lens range rather than under the index register.
                this->writeResult(this->getPropertyId().getInternalId(), general, detail);
            });
    }

    // Hands the member vector to lensrange::replacePresetIdSources; getPresetIndex and the value
    // read index into that vector, so its positions must match the device's preset indexes.
    void setPresetIdAdapters(const PresetIdAdapters& adapters) override {
        lensrange::replacePresetIdSources(*this, m_presetIdAdapters, adapters);
    }

    Sources& sourceAdapters() { return getSources(); }

    // A write here becomes a write of the index, so its last result is the index adapter's.
    VoidResult getLastWriteResult() const override { return m_presetIndexAdapter->getLastWriteResult(); }

    // The available index whose preset equals the id; nothing while a source is not known.
    OptionalResult<unsigned int> getPresetIndex(const PresetId& id, const PropertyValues::Transaction& transaction) const {
        using R = OptionalResult<unsigned int>;
        const OptionalResult<std::vector<unsigned int>> available = m_availablePresetIndexesAdapter->getValue(transaction);
        // Empty means not loaded; the caller turns this into "not ready" rather than an error.
        if (!available) {
            return {};
        }
        if (!available->isOk()) {
            return R::createFromError(*available);
        }
        // The list is walked in order and the first match wins; e.g. available {2, 0} with both
        // holding the id gives 2, so a duplicate at a later index is never chosen.
        for (unsigned int index : available->getValue()) {
            // An index without a preset adapter stops the search with an error, even if a later
            // index would have matched.
            if (index >= m_presetIdAdapters.size()) {
                return R::createFromError(*lensrange::invalidPresetIndex(index, m_presetIdAdapters.size()));
            }
            const OptionalResult<PresetId> preset = m_presetIdAdapters[index]->getValue(transaction);
            // A preset still unknown before any match makes the whole answer unknown; presets
            // after a match are never read.
            if (!preset) {
                return {};
            }
            if (!preset->isOk()) {
                return R::createFromError(*preset);
            }
            if (preset->getValue() == id) {
                return R(ValueResult<unsigned int>(index));
            }
        }
        // No available preset matched; the detail names the lens and range by display text, or by
        // number where the text lookup gives none.
        return R::createError("Invalid lens range combination!",
                              utils::format("preset for lens: {} and range: {} not found",
                                            enumDisplayTextOrNumber(Lens::ALL_ITEMS, id.lens),
                                            enumDisplayTextOrNumber(Range::ALL_ITEMS, id.range)),
                              nullptr);
    }

    // The source id list is ignored; both values are fetched from the transaction by the adapters'
    // own property ids.
    OptionalResult<PresetId> getValueFromSourceProperties(const std::vector<PropertyId>&,
                                                          const PropertyValues::Transaction& transaction) const override {
        const OptionalResult<unsigned int> index = transaction.getValue<unsigned int>(m_presetIndexAdapter->getPropertyId());
        if (!index) {
            return {};
        }
        if (!index->isOk()) {
            return OptionalResult<PresetId>::createFromError(*index);
        }
        const OptionalResult<std::vector<unsigned int>> available =
            transaction.getValue<std::vector<unsigned int>>(m_availablePresetIndexesAdapter->getPropertyId());
        if (!available) {
            return {};
        }
        if (!available->isOk()) {
            return OptionalResult<PresetId>::createFromError(*available);
        }
        const unsigned int i = index->getValue();
        const auto& list = available->getValue();
        // An index not in the available list reads as an empty PresetId, not an error; e.g. index
        // 3 with available {0, 1, 2} gives PresetId{}.
        if (std::find(list.begin(), list.end(), i) == list.end()) {
            return OptionalResult<PresetId>(ValueResult<PresetId>(PresetId{}));
        }
        // Checked only after availability, so an unavailable index never produces the out-of-range
        // error.
        if (i >= m_presetIdAdapters.size()) {
            return lensrange::invalidPresetIndex(i, m_presetIdAdapters.size());
        }
        // The preset's own result passes through as it stands, including empty or error.
        return transaction.getValue<PresetId>(m_presetIdAdapters[i]->getPropertyId());
    }

    // Order matters: an undefined lens, then an undefined range, is rejected first; then the
    // lookup, where missing data gives a not-ready result instead of an error; only then does the
    // base validator run.
    RankedValidationResult validateValueForWrite(const PresetId& value,
                                                 const PropertyValues::Transaction& transaction) const override {
        if (value.lens == Lens::NOT_DEFINED) {
            return RankedValidationResult::createError("Lens not defined!", "");
        }
        if (value.range == Range::NOT_DEFINED) {
            return RankedValidationResult::createError("Range not defined!", "");
        }
        const OptionalResult<unsigned int> index = getPresetIndex(value, transaction);
        if (!index) {
            return RankedValidationResult::createDataForValidationNotReady("available preset indexes not loaded");
        }
        if (!index->isOk()) {
            return RankedValidationResult::createError(index->toVoidResult());
        }
        return PropertyAdapterValue<PresetId>::validateValueForWrite(value, transaction);
    }

    // lensrange::beginWrite may end the write early with its own result; otherwise the index is
    // looked up again within this transaction.
    VoidResult setValue(const PresetId& value, const PropertyValues::Transaction& transaction) override {
        if (const auto ended = lensrange::beginWrite(*this, value, transaction)) {
            return *ended;
        }
        const OptionalResult<unsigned int> index = getPresetIndex(value, transaction);
        // hasOkValue is false both for an empty result and for an error; the empty case gets its
        // own error here.
        if (!index.hasOkValue()) {
            // The presets changed between the check and now.
            return index ? index->toVoidResult()
                         : VoidResult::createError("Invalid lens range combination!", "preset not found");
        }
        // Only the index register is written; the lens range value is derived from it afterwards.
        return m_presetIndexAdapter->setValue(index->getValue(), transaction);
    }

private:
    std::shared_ptr<IndexAdapter> m_presetIndexAdapter;
    std::shared_ptr<AvailableAdapter> m_availablePresetIndexesAdapter;
    // Indexed by preset index; empty until setPresetIdAdapters is called.
    PresetIdAdapters m_presetIdAdapters;
    // A scoped_connection disconnects when destroyed, so the lambda capturing this cannot run
    // after this adapter is gone.
    boost::signals2::scoped_connection m_writeResultConnection;
};

// Every available preset that names a lens and a range, in index order.
class PropertyAdapterAllValidLensRangesPlv1280 : public PropertyAdapterValueDerived<std::vector<PresetId>>,
                                                 public IPropertyAdapterPresetIds {
public:
    // Only the available-indexes adapter is a source at construction, and only its property id is
    // kept.
    PropertyAdapterAllValidLensRangesPlv1280(
        PropertyId propertyId, const StatusFunction& statusFunction, const std::shared_ptr<PropertyValues>& values,
        const std::shared_ptr<PropertyAdapterValue<std::vector<unsigned int>>>& availablePresetIndexesAdapter)
        : PropertyAdapterValueDerived<std::vector<PresetId>>(propertyId, statusFunction, values,
                                                             {availablePresetIndexesAdapter}),
          m_availablePresetIndexesId(availablePresetIndexesAdapter->getPropertyId()) {}

    void setPresetIdAdapters(const PresetIdAdapters& adapters) override {
        lensrange::replacePresetIdSources(*this, m_presetIdAdapters, adapters);
    }

    Sources& sourceAdapters() { return getSources(); }

    // Fails as a whole on an index without a preset adapter or on any error, and is empty if any
    // listed preset is still unknown.
    OptionalResult<std::vector<PresetId>> getValueFromSourceProperties(
        const std::vector<PropertyId>&, const PropertyValues::Transaction& transaction) const override {
        using R = OptionalResult<std::vector<PresetId>>;
        const OptionalResult<std::vector<unsigned int>> available =
            transaction.getValue<std::vector<unsigned int>>(m_availablePresetIndexesId);
        if (!available) {
            return {};
        }
        if (!available->isOk()) {
            return R::createFromError(*available);
        }
        std::vector<PresetId> valid;
        for (unsigned int index : available->getValue()) {
            if (index >= m_presetIdAdapters.size()) {
                return R::createFromError(*lensrange::invalidPresetIndex(index, m_presetIdAdapters.size()));
            }
            const OptionalResult<PresetId> preset = transaction.getValue<PresetId>(m_presetIdAdapters[index]->getPropertyId());
            if (!preset) {
                return {};
            }
            if (!preset->isOk()) {
                return R::createFromError(*preset);
            }
            // Presets whose isDefined() is false are skipped, so the result can be shorter than
            // the available list.
            if (preset->getValue().isDefined()) {
                valid.push_back(preset->getValue());
            }
        }
        return R(ValueResult<std::vector<PresetId>>(valid));
    }

private:
    PropertyId m_availablePresetIndexesId;
    PresetIdAdapters m_presetIdAdapters;
};

} // namespace core
