#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "core/Result.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyAdapterBase.h"

namespace core {

// Writes a property and gives this write's own device outcome. setValue's OK says
// only that the write was handed to a task; where that task runs before setValue
// returns (the direct task manager, a connection-exclusive transaction), the write
// result is known here. A write that made no task (the value was already held) is
// OK: a failure left from an earlier write is not this call's. A component's write
// is its parent's, so the adapters it is made from are watched too.
template <typename T>
VoidResult writeValueOutcome(const Properties::PropertiesTransaction& transaction, PropertyId id, const T& value) {
    bool written = false;
    std::vector<boost::signals2::scoped_connection> watches;
    const auto watch = [&transaction, &written, &watches](PropertyId watched) {
        if (PropertyAdapterBase* adapter = transaction.getPropertyAdapter(watched)) {
            watches.emplace_back(adapter->writeResult.connect(
                [&written](uint64_t, const std::string&, const std::string&) { written = true; }));
        }
    };
    watch(id);
    if (const PropertyAdapterBase* adapter = transaction.getPropertyAdapter(id)) {
        for (const PropertyId source : adapter->getSourcePropertyIds()) {
            watch(source);
        }
    }
    const VoidResult handedOn = transaction.template setValue<T>(id, value);
    watches.clear();
    if (!handedOn.isOk() || !written) {
        return handedOn;
    }
    return transaction.getLastWriteResult(id);
}

} // namespace core
