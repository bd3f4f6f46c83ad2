#pragma once

#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "core/target/PalettesManagerZnt.h"
#include "core/target/ThermalCoreTargetProperties.h"
#include "rkilib/Palette.h"

// The palette caches of the three camera models over one camera target, answering for
// whichever model is active at each call (read without synchronisation, as the target
// itself is). Its two signals re-emit those of every model's cache, whichever model is
// active, on the thread the cache emits on.
//
// Made only by createInstance: the re-emitting slots are tracked on the bundle, so a
// model cache that outlives it (a worker still holds it) signals nobody.
class ThermalCoreTargetPalettesManager {
public:
    static std::shared_ptr<ThermalCoreTargetPalettesManager> createInstance(
        const std::shared_ptr<ThermalCoreTargetProperties>& target);

    ThermalCoreTargetPalettesManager(const ThermalCoreTargetPalettesManager&) = delete;
    ThermalCoreTargetPalettesManager& operator=(const ThermalCoreTargetPalettesManager&) = delete;

    std::vector<rkilib::Palette> getPalettes();
    rkilib::Palette getSelectedPalette();
    // The grey ramp named "gray".
    static const rkilib::Palette& getDefaultGrayPalette();

    boost::signals2::signal<void()> palettesChangedSignal;
    boost::signals2::signal<void()> selectedPaletteIndexChangedSignal;

private:
    explicit ThermalCoreTargetPalettesManager(const std::shared_ptr<ThermalCoreTargetProperties>& target);

    template <typename F>
    auto onActive(F&& query);

    std::shared_ptr<ThermalCoreTargetProperties> target;
    std::shared_ptr<core::PalettesManagerZnt<core::PropertiesZnt640>> znt640Palettes;
    std::shared_ptr<core::PalettesManagerZnt<core::PropertiesZnt640V2>> znt640V2Palettes;
    std::shared_ptr<core::PalettesManagerZnt<core::PropertiesPlv1280>> plv1280Palettes;
    // Last, so that they are disconnected before anything else goes.
    std::vector<boost::signals2::scoped_connection> connections;
};
