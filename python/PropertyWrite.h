#pragma once

#include <string>

#include <boost/signals2/connection.hpp>

#include "core/Result.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyAdapterBase.h"

namespace python {

// Writes a property and gives the device write's own outcome. setValue's OK says only
// that the write was handed to a task; the module runs tasks at once, so the write
// result is known on return. A write that made no task (the value was already held)
// is OK: a failure left from an earlier write is not this call's.
template <typename T>
core::VoidResult writePropertyOutcome(const core::Properties::PropertiesTransaction& transaction,
                                      core::PropertyId id, const T& value) {
    bool written = false;
    boost::signals2::scoped_connection watch;
    if (core::PropertyAdapterBase* adapter = transaction.getPropertyAdapter(id)) {
        watch = adapter->writeResult.connect(
            [&written](uint64_t, const std::string&, const std::string&) { written = true; });
    }
    const core::VoidResult handedOn = transaction.template setValue<T>(id, value);
    watch.disconnect();
    if (!handedOn.isOk() || !written) {
        return handedOn;
    }
    return transaction.getLastWriteResult(id);
}

} // namespace python
