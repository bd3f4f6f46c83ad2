#pragma once

#include "core/devices/common/DeviceEnumsControl.h"
#include "core/progress/ProgressController.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyWriteOutcome.h"

namespace core::lensrange {

// Selects a preset and makes the core switch to it, inside one connection-exclusive
// transaction of either camera model. Nothing happens when the preset is already in
// use; `check(transaction, value)` may refuse the value first. A failed register
// write stops before the trigger, whose firing would switch to whatever was selected
// before. Every error also goes to the task.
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
    if (const VoidResult written = writeValueOutcome<T>(transaction, writeId, value); !written.isOk()) {
        return fail(written);
    }
    const VoidResult fired = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::SET_SELECTED_PRESET);
    if (!fired.isOk()) {
        return fail(fired);
    }
    return VoidResult::createOk();
}

} // namespace core::lensrange
