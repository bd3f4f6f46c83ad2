/*
 * Builds one palette cache per camera model over a shared target and answers each palette query
 * from the cache of the model active at that call. createInstance relays each cache's two signals
 * onto the bundle's own. Each relay tracks the bundle, so it stops once the bundle is gone.
 * onActive makes the per-call choice.
 */
#include "core/target/ThermalCoreTargetPalettesManager.h"

namespace {

// Re-emits `from` on `to` for as long as `owner` lives.
template <typename Owner>
boost::signals2::scoped_connection relay(boost::signals2::signal<void()>& from, boost::signals2::signal<void()>& to,
                                         const std::shared_ptr<Owner>& owner) {
    using Slot = boost::signals2::signal<void()>::slot_type;
    // The slot captures `to` by reference; tracking the owner's weak pointer keeps the owner alive
    // while the slot runs and drops the call once the owner has expired.
    return from.connect(Slot([&to] { to(); }).track_foreign(std::weak_ptr<Owner>(owner)));
}

} // namespace

std::shared_ptr<ThermalCoreTargetPalettesManager> ThermalCoreTargetPalettesManager::createInstance(
    const std::shared_ptr<ThermalCoreTargetProperties>& target) {
    // Plain new because the constructor is private; the shared pointer must exist before the
    // relays are made, since they track it.
    std::shared_ptr<ThermalCoreTargetPalettesManager> bundle(new ThermalCoreTargetPalettesManager(target));
    auto relayBoth = [&bundle](auto& model) {
        bundle->connections.push_back(relay(model->palettesChangedSignal, bundle->palettesChangedSignal, bundle));
        bundle->connections.push_back(
            relay(model->selectedPaletteIndexChangedSignal, bundle->selectedPaletteIndexChangedSignal, bundle));
    };
    relayBoth(bundle->znt640Palettes);
    relayBoth(bundle->znt640V2Palettes);
    relayBoth(bundle->plv1280Palettes);
    return bundle;
}

ThermalCoreTargetPalettesManager::ThermalCoreTargetPalettesManager(
    const std::shared_ptr<ThermalCoreTargetProperties>& target)
    : target(target),
      znt640Palettes(core::PalettesManagerZnt<core::PropertiesZnt640>::createInstance(target->getZnt640Properties())),
      znt640V2Palettes(
          core::PalettesManagerZnt<core::PropertiesZnt640V2>::createInstance(target->getZnt640V2Properties())),
      plv1280Palettes(core::PalettesManagerZnt<core::PropertiesPlv1280>::createInstance(target->plv1280Properties)) {}

template <typename F>
auto ThermalCoreTargetPalettesManager::onActive(F&& query) {
    // 0 picks the ZNT640 cache, 1 the ZNT640V2 cache and every other value the PLV1280 cache; each
    // branch must return the same type for the deduced return type.
    switch (static_cast<int>(target->getActiveTarget())) {
    case 0:
        return query(*znt640Palettes);
    case 1:
        return query(*znt640V2Palettes);
    default:
        return query(*plv1280Palettes);
    }
}

std::vector<rkilib::Palette> ThermalCoreTargetPalettesManager::getPalettes() {
    return onActive([](auto& model) { return model.getPalettes(); });
}

rkilib::Palette ThermalCoreTargetPalettesManager::getSelectedPalette() {
    return onActive([](auto& model) { return model.getSelectedPalette(); });
}

const rkilib::Palette& ThermalCoreTargetPalettesManager::getDefaultGrayPalette() {
    return core::PalettesManagerZnt<core::PropertiesZnt640>::getDefaultGrayPalette();
}
