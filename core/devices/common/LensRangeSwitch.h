#pragma once

#include <string>

#include <boost/signals2/connection.hpp>

#include "core/devices/common/DeviceEnumsControl.h"
#include "core/progress/ProgressController.h"
#include "core/properties/Properties.h"

namespace core::lensrange {

// Selects a preset and makes the core switch to it, inside one connection-exclusive
// transaction of either camera model. Nothing happens when the preset is already in
// use; `check(transaction, value)` may refuse the value first. A failed register write stops before
// the trigger, whose firing would switch to whatever was selected before. Every
// error also goes to the task.
template <typename T, typename Exclusive, typename Check>
VoidResult selectAndSwitch(const Exclusive& exclusive, PropertyId writeId, PropertyId activeId, const T& value,
                           ProgressTask task, const Check& check) {
    const auto& transaction = exclusive.getPropertiesTransaction();
    const OptionalResult<T> active = transaction.template getValue<T>(activeId);
    if (active.hasOkValue() && active->getValue() == value) {
        return VoidResult::createOk();
    }
    const auto fail = [&task](const VoidResult& failure) {
        task.sendErrorMessage(failure.toString());
        return failure;
    };
    if (const VoidResult checked = check(transaction, value); !checked.isOk()) {
        return fail(checked);
    }
    // The write task runs at once here; its outcome decides whether the trigger fires.
    bool written = false;
    boost::signals2::scoped_connection watch;
    if (PropertyAdapterBase* adapter = transaction.getPropertyAdapter(writeId)) {
        watch = adapter->writeResult.connect(
            [&written](uint64_t, const std::string&, const std::string&) { written = true; });
    }
    VoidResult result = transaction.template setValue<T>(writeId, value);
    watch.disconnect();
    if (result.isOk() && written) {
        result = transaction.getLastWriteResult(writeId);
    }
    if (!result.isOk()) {
        return fail(result);
    }
    const VoidResult fired = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::SET_SELECTED_PRESET);
    if (!fired.isOk()) {
        return fail(fired);
    }
    return VoidResult::createOk();
}

} // namespace core::lensrange
