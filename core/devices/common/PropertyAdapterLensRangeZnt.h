/*
 * Maps the core's preset indexes to lens-range identities through derived properties. The
 * current-preset adapter reads an index register and returns the PresetId held by the preset
 * adapter at that index. The selected-preset adapter adds a write that finds the first preset with
 * the requested identity and writes its index through the index adapter. The all-ranges adapter
 * lists every defined preset. Preset adapters reach these classes only through
 * setPresetIdAdapters, which also makes them sources.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/IPropertyAdapterPresetIds.h"
#include "core/properties/PropertyAdapterValueDerived.h"

// Lens ranges as the presets' identities: the core itself knows only preset
// indexes. P is the owning property set; nothing depends on it.
namespace core {

namespace lensrange {

// Replaces the held list: the old adapters stop being sources, the new ones become
// sources, each once.
template <typename Derived>
void replacePresetIdSources(Derived& adapter, IPropertyAdapterPresetIds::PresetIdAdapters& held,
                            const IPropertyAdapterPresetIds::PresetIdAdapters& adapters) {
    if (&held == &adapters) {
        return;
    }
    auto& sources = adapter.sourceAdapters();
    for (const auto& old : held) {
        // Each old adapter is unlinked both ways: it drops this property from its subsidiaries,
        // and its first matching entry leaves this adapter's source list.
        old->removeSubsidiaryAdaptersPropertyId(adapter.getPropertyId());
        const auto found = std::find(sources.begin(), sources.end(), old);
        if (found != sources.end()) {
            sources.erase(found);
        }
    }
    // The held list is replaced before the new sources are added, so a later call detaches exactly
    // these adapters.
    held = adapters;
    for (const auto& source : held) {
        adapter.addSourceAdapter(source);
    }
}

// What every lens-range write checks first: a refused mode or value ends it, and so does
// the value already held. Empty when the write goes on.
template <typename Adapter>
std::optional<VoidResult> beginWrite(const Adapter& adapter, const PresetId& value,
                                     const PropertyValues::Transaction& transaction) {
    // Order matters: a non-writable mode refuses even a valid value, and validation runs before
    // the no-op check, so an invalid value that is already held is still refused.
    if (!adapter.isWritable(transaction)) {
        return VoidResult::createError(
            "Unable to write!",
            utils::format("adapter in non-writable mode - property: {}", adapter.getPropertyId().getIdString()));
    }
    const RankedValidationResult validation = adapter.validateValueForWrite(value, transaction);
    if (!validation.isAcceptable()) {
        return validation.getResult();
    }
    // A value equal to the one already in the transaction ends the write as OK without writing the
    // index.
    const OptionalResult<PresetId> held = transaction.getValue<PresetId>(adapter.getPropertyId());
    if (held.hasOkValue() && held->getValue() == value) {
        return VoidResult::createOk();
    }
    // Empty tells the caller to go on with its own write.
    return std::nullopt;
}

} // namespace lensrange

// The preset that an index register names (active or selected preset).
template <typename P>
class PropertyAdapterCurrentLensRangeZnt : public PropertyAdapterValueDerived<PresetId>,
                                           public IPropertyAdapterPresetIds {
public:
    // Only the index adapter is a source at first; the preset adapters join through
    // setPresetIdAdapters.
    PropertyAdapterCurrentLensRangeZnt(PropertyId propertyId, const StatusFunction& statusFunction,
                                       const std::shared_ptr<PropertyValues>& values,
                                       const std::shared_ptr<PropertyAdapterValue<unsigned int>>& indexAdapter)
        : PropertyAdapterValueDerived<PresetId>(propertyId, statusFunction, values, {indexAdapter}),
          m_indexPropertyId(indexAdapter->getPropertyId()) {}

    void setPresetIdAdapters(const PresetIdAdapters& adapters) override {
        lensrange::replacePresetIdSources(*this, m_presetIdAdapters, adapters);
    }

    OptionalResult<PresetId> getValueFromSourceProperties(const std::vector<PropertyId>&,
                                                          const PropertyValues::Transaction& transaction) const override {
        const OptionalResult<unsigned int> index = transaction.getValue<unsigned int>(m_indexPropertyId);
        // No index value yet gives an empty result rather than an error.
        if (!index) {
            return {};
        }
        if (!index->isOk()) {
            // An error reading the index is passed on as this property's error.
            return OptionalResult<PresetId>::createFromError(*index);
        }
        const unsigned int i = index->getValue();
        if (i < m_presetIdAdapters.size()) {
            // The named preset's value as the transaction holds it, so it may itself be empty or
            // an error.
            return transaction.getValue<PresetId>(m_presetIdAdapters[i]->getPropertyId());
        }
        // Example: with three presets an index of 5 gives "Invalid preset" with "preset index: 5
        // presets count: 3"; with no presets every index ends here.
        return OptionalResult<PresetId>::createError(
            "Invalid preset", utils::format("preset index: {} presets count: {}", i, m_presetIdAdapters.size()),
            nullptr);
    }

    Sources& sourceAdapters() { return getSources(); }

protected:
    const PresetIdAdapters& presetIdAdapters() const { return m_presetIdAdapters; }

private:
    PropertyId m_indexPropertyId;
    PresetIdAdapters m_presetIdAdapters;
};

// A selected preset, written as its index: the first preset whose identity equals
// the requested one.
template <typename P>
class PropertyAdapterSelectedLensRangeZnt : public PropertyAdapterCurrentLensRangeZnt<P> {
public:
    using Base = PropertyAdapterCurrentLensRangeZnt<P>;

    PropertyAdapterSelectedLensRangeZnt(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                        const std::shared_ptr<PropertyValues>& values,
                                        const std::shared_ptr<PropertyAdapterValue<unsigned int>>& indexAdapter)
        : Base(propertyId, statusFunction, values, indexAdapter), m_indexAdapter(indexAdapter) {
        // A listener sees the outcome of a lens-range write under the lens-range property.
        m_writeResultConnection = m_indexAdapter->writeResult.connect(
            [this](uint64_t, const std::string& general, const std::string& detail) {
                // Re-emitted under this property's internal id, with the index adapter's general
                // and detail texts; the scoped connection stops the forwarding when this adapter
                // is destroyed.
                this->writeResult(this->getPropertyId().getInternalId(), general, detail);
            });
    }

    // The index adapter performs the device write, so its last result is this property's last
    // result.
    VoidResult getLastWriteResult() const override { return m_indexAdapter->getLastWriteResult(); }

    RankedValidationResult validateValueForWrite(const PresetId& value,
                                                 const PropertyValues::Transaction& transaction) const override {
        // Checks run in this order: missing lens, missing range, the preset search, then the base
        // check.
        if (value.lens == Lens::NOT_DEFINED) {
            return RankedValidationResult::createError("Lens not defined!", "");
        }
        if (value.range == Range::NOT_DEFINED) {
            return RankedValidationResult::createError("Range not defined!", "");
        }
        if (!findPresetIndex(value, transaction)) {
            return RankedValidationResult::createError(
                "Invalid lens range combination!",
                utils::format("preset for lens: {} and range: {} not found",
                              enumDisplayTextOrNumber(Lens::ALL_ITEMS, value.lens),
                              enumDisplayTextOrNumber(Range::ALL_ITEMS, value.range)));
        }
        // Calls PropertyAdapterValue's check directly, not PropertyAdapterValueDerived's.
        return PropertyAdapterValue<PresetId>::validateValueForWrite(value, transaction);
    }

    VoidResult setValue(const PresetId& value, const PropertyValues::Transaction& transaction) override {
        if (const auto ended = lensrange::beginWrite(*this, value, transaction)) {
            return *ended;
        }
        // The index is looked up again because validation returns only acceptance, not the index.
        const std::optional<unsigned int> index = findPresetIndex(value, transaction);
        if (!index) {
            // The presets changed between the check and now.
            return VoidResult::createError("Invalid lens range combination!", "preset not found");
        }
        // The index adapter's own write result is the result of this write.
        return m_indexAdapter->setValue(*index, transaction);
    }

private:
    // Reads the presets' identities as needed (device reads in direct mode).
    std::optional<unsigned int> findPresetIndex(const PresetId& value,
                                                const PropertyValues::Transaction& transaction) const {
        // A linear search from index 0, so the lower index wins when two presets share an
        // identity: if presets 0 and 2 both match, 0 is chosen.
        const auto& adapters = this->presetIdAdapters();
        for (size_t i = 0; i < adapters.size(); ++i) {
            const OptionalResult<PresetId> id = adapters[i]->getValue(transaction);
            // A preset whose value is empty or an error is passed over, not treated as a failure.
            if (id.hasOkValue() && id->getValue() == value) {
                return static_cast<unsigned int>(i);
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<PropertyAdapterValue<unsigned int>> m_indexAdapter;
    boost::signals2::scoped_connection m_writeResultConnection;
};

// Every preset with a defined lens and range, in preset-index order. Without
// presets it has no source, so nothing ever computes it.
template <typename P>
class PropertyAdapterAllValidLensRangesZnt : public PropertyAdapterValueDerived<std::vector<PresetId>>,
                                             public IPropertyAdapterPresetIds {
public:
    PropertyAdapterAllValidLensRangesZnt(PropertyId propertyId, const StatusFunction& statusFunction,
                                         const std::shared_ptr<PropertyValues>& values)
        : PropertyAdapterValueDerived<std::vector<PresetId>>(propertyId, statusFunction, values, {}) {}

    void setPresetIdAdapters(const PresetIdAdapters& adapters) override {
        lensrange::replacePresetIdSources(*this, m_presetIdAdapters, adapters);
    }

    OptionalResult<std::vector<PresetId>> getValueFromSourceProperties(
        const std::vector<PropertyId>&, const PropertyValues::Transaction& transaction) const override {
        std::vector<PresetId> valid;
        for (const auto& adapter : m_presetIdAdapters) {
            const OptionalResult<PresetId> id = transaction.getValue<PresetId>(adapter->getPropertyId());
            // One preset without a value makes the whole list empty, so a partial list is never
            // reported.
            if (!id) {
                return {};
            }
            if (!id->isOk()) {
                // The first preset error in index order becomes the list's error.
                return OptionalResult<std::vector<PresetId>>::createFromError(*id);
            }
            // Example: presets A (defined), B (range NOT_DEFINED) and C (defined) give [A, C]; if
            // every preset is undefined, the result is an OK empty list.
            if (id->getValue().isDefined()) {
                valid.push_back(id->getValue());
            }
        }
        return OptionalResult<std::vector<PresetId>>(ValueResult<std::vector<PresetId>>(valid));
    }

    Sources& sourceAdapters() { return getSources(); }

private:
    PresetIdAdapters m_presetIdAdapters;
};

} // namespace core
