#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/TransactionSummary.h"
#include "rkilib/Palette.h"

namespace core {

// Host-side copy of one camera model's palettes and selected palette index, so that
// a user interface can show them without a device read per query. Loads run on
// detached worker threads, each holding the manager, and announce themselves
// through the two signals, which are emitted on the worker or on the thread that
// finished a transaction of the set: their slots must be safe on any thread.
//
// Made only by createInstance: its slot on the set's finished-transaction signal is
// tracked on the manager, so it never runs once the manager is gone, and a running
// slot keeps the manager alive until it returns.
template <typename P>
class PalettesManagerZnt : public std::enable_shared_from_this<PalettesManagerZnt<P>> {
public:
    static std::shared_ptr<PalettesManagerZnt> createInstance(const std::shared_ptr<P>& properties);

    PalettesManagerZnt(const PalettesManagerZnt&) = delete;
    PalettesManagerZnt& operator=(const PalettesManagerZnt&) = delete;

    // Starts a load when none is cached or running.
    void updatePalettesFromDevice();
    // Starts a read of the selected index unless one is still running.
    void updateIndexFromDevice();
    // The loaded palettes in palette order, those that failed to load left out;
    // empty while nothing is loaded (the call starts a load then).
    std::vector<rkilib::Palette> getPalettes();
    // Palette number i for a known index i, else the grey default: while the index
    // or the palettes are unknown, when palette i failed to load, or for i >= 16.
    rkilib::Palette getSelectedPalette();

    // The grey ramp named "gray".
    static const rkilib::Palette& getDefaultGrayPalette();

    boost::signals2::signal<void()> palettesChangedSignal;
    boost::signals2::signal<void()> selectedPaletteIndexChangedSignal;

private:
    explicit PalettesManagerZnt(const std::shared_ptr<P>& properties) : properties(properties) {}

    void loadPalettes();
    void readIndex();
    void onTransactionFinished(const TransactionSummary& summary);

    std::shared_ptr<P> properties;
    // Empty: nothing loaded and no load running. Holding a map: loaded, keyed by
    // palette number, or a load is running (the map is then empty).
    std::optional<std::map<uint32_t, rkilib::Palette>> palettesCache;
    // The low 8 bits of the index property.
    std::optional<uint8_t> selectedPaletteIndex;
    bool indexReaderRunning = false;
    // Guards the three above; never held across a device read or an emission.
    std::mutex mutex;
    // Last, so that it is disconnected before anything else goes.
    boost::signals2::scoped_connection transactionConnection;
};

template <typename P>
std::shared_ptr<PalettesManagerZnt<P>> PalettesManagerZnt<P>::createInstance(const std::shared_ptr<P>& properties) {
    std::shared_ptr<PalettesManagerZnt> manager(new PalettesManagerZnt(properties));
    using Slot = typename decltype(properties->transactionFinished)::slot_type;
    PalettesManagerZnt* self = manager.get();
    manager->transactionConnection = properties->transactionFinished.connect(
        Slot([self](const TransactionSummary& summary) { self->onTransactionFinished(summary); })
            .track_foreign(std::weak_ptr<PalettesManagerZnt>(manager)));
    return manager;
}

template <typename P>
void PalettesManagerZnt<P>::updatePalettesFromDevice() {
    std::lock_guard lock(mutex);
    if (palettesCache) {
        return;
    }
    palettesCache.emplace();
    std::thread([self = this->shared_from_this()] { self->loadPalettes(); }).detach();
}

template <typename P>
void PalettesManagerZnt<P>::updateIndexFromDevice() {
    std::lock_guard lock(mutex);
    if (indexReaderRunning) {
        return;
    }
    indexReaderRunning = true;
    std::thread([self = this->shared_from_this()] { self->readIndex(); }).detach();
}

template <typename P>
void PalettesManagerZnt<P>::loadPalettes() {
    std::map<uint32_t, rkilib::Palette> loaded;
    {
        const Properties::ConnectionExclusiveTransaction exclusive = properties->createConnectionExclusiveTransaction(false);
        const Properties::PropertiesTransaction& transaction = exclusive.getPropertiesTransaction();
        for (uint32_t n = 0; n < PropertyIdList::getPalettesCount(); ++n) {
            const OptionalResult<rkilib::Palette> palette =
                transaction.getValue<rkilib::Palette>(PropertyIdList::getPaletteCurrentId(n));
            // A palette that cannot be read leaves a gap: the others keep their numbers.
            if (palette.hasOkValue()) {
                loaded.emplace(n, palette->getValue());
            }
        }
    }
    {
        std::lock_guard lock(mutex);
        palettesCache = std::move(loaded);
    }
    palettesChangedSignal();
}

template <typename P>
void PalettesManagerZnt<P>::readIndex() {
    std::optional<uint32_t> index;
    {
        // Never waits: a busy set means the index is read another time.
        std::optional<Properties::PropertiesTransaction> transaction =
            properties->tryCreatePropertiesTransaction(std::chrono::nanoseconds(0));
        if (transaction) {
            const OptionalResult<uint32_t> value = transaction->getValue<uint32_t>(PropertyIdList::PALETTE_INDEX_CURRENT);
            if (value.hasOkValue()) {
                index = value->getValue();
            }
        }
    }
    {
        std::lock_guard lock(mutex);
        indexReaderRunning = false;
        if (!index) {
            return;
        }
        selectedPaletteIndex = static_cast<uint8_t>(*index & 0xFF);
    }
    selectedPaletteIndexChangedSignal();
}

template <typename P>
void PalettesManagerZnt<P>::onTransactionFinished(const TransactionSummary& summary) {
    const TransactionChanges& changes = summary.getTransactionChanges();
    bool userPaletteStatusChanged = false;
    for (const PropertyId& id : PropertyIdList::PALETTES_USER_CURRENT) {
        userPaletteStatusChanged = userPaletteStatusChanged || changes.statusChanged(id);
    }
    if (userPaletteStatusChanged) {
        {
            std::lock_guard lock(mutex);
            palettesCache.reset();
        }
        palettesChangedSignal();
    }
    if (changes.valueChanged(PropertyIdList::PALETTE_INDEX_CURRENT)) {
        {
            std::lock_guard lock(mutex);
            selectedPaletteIndex.reset();
        }
        selectedPaletteIndexChangedSignal();
    }
}

template <typename P>
std::vector<rkilib::Palette> PalettesManagerZnt<P>::getPalettes() {
    updatePalettesFromDevice();
    std::lock_guard lock(mutex);
    std::vector<rkilib::Palette> palettes;
    if (palettesCache) {
        palettes.reserve(palettesCache->size());
        for (const auto& [number, palette] : *palettesCache) {
            palettes.push_back(palette);
        }
    }
    return palettes;
}

template <typename P>
rkilib::Palette PalettesManagerZnt<P>::getSelectedPalette() {
    bool indexKnown = false;
    {
        std::lock_guard lock(mutex);
        indexKnown = selectedPaletteIndex.has_value();
    }
    if (!indexKnown) {
        updateIndexFromDevice();
    }
    updatePalettesFromDevice();
    std::lock_guard lock(mutex);
    if (selectedPaletteIndex && palettesCache) {
        const auto found = palettesCache->find(*selectedPaletteIndex);
        if (found != palettesCache->end()) {
            return found->second;
        }
    }
    return getDefaultGrayPalette();
}

template <typename P>
const rkilib::Palette& PalettesManagerZnt<P>::getDefaultGrayPalette() {
    static const rkilib::Palette DEFAULT_GREY_PALETTE;
    return DEFAULT_GREY_PALETTE;
}

extern template class PalettesManagerZnt<PropertiesZnt640>;
extern template class PalettesManagerZnt<PropertiesPlv1280>;

} // namespace core
