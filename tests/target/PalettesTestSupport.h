#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/target/PalettesManagerZnt.h"

namespace testutil {

// Every worker holds its manager, so the manager's sole owner being the test means
// no worker runs any more. The bound only keeps a broken build from hanging.
template <typename M>
void waitForWorkers(const std::shared_ptr<M>& manager) {
    for (int round = 0; round < 60000 && manager.use_count() > 1; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(manager.use_count(), 1) << "a palettes worker never ended";
}

// Counts the emissions of a manager's two signals.
struct SignalCounts {
    template <typename M>
    explicit SignalCounts(M& manager) {
        palettesConnection = manager.palettesChangedSignal.connect([this] { ++palettes; });
        indexConnection = manager.selectedPaletteIndexChangedSignal.connect([this] { ++index; });
    }
    boost::signals2::scoped_connection palettesConnection;
    boost::signals2::scoped_connection indexConnection;
    std::atomic<int> palettes = 0;
    std::atomic<int> index = 0;
};

inline std::vector<std::string> namesOf(const std::vector<rkilib::Palette>& palettes) {
    std::vector<std::string> names;
    for (const rkilib::Palette& palette : palettes) {
        names.push_back(palette.getName());
    }
    return names;
}

} // namespace testutil
