#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <span>

#include "core/Format.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/WaitClock.h"
#include "core/connection/AddressRange.h"
#include "core/devices/common/TriggerDescriptor.h"
#include "core/properties/Properties.h"

namespace core {

// Looking a trigger up, firing it and waiting for the core to finish it, for any
// model's trigger table and status word. Runs on the caller's thread inside the
// caller's connection-exclusive transaction.
struct TriggerOperationsZnt {
    static constexpr std::chrono::seconds WAIT_TIMEOUT{10};
    static constexpr std::chrono::milliseconds POLL_PERIOD{100};

    template <typename E>
    static ValueResult<TriggerDescriptor> getDescriptor(const Properties::ConnectionExclusiveTransaction& transaction,
                                                        E item, const std::map<E, TriggerDescriptor>& table) {
        const auto row = table.find(item);
        if (row == table.end()) {
            return ValueResult<TriggerDescriptor>::createError("Unsupported trigger.",
                                                               "Trigger is not supported by the active target.");
        }
        const Properties::PropertiesTransaction& properties = transaction.getPropertiesTransaction();
        const std::optional<DeviceType>& type = properties.getProperties()->getCurrentDeviceType(properties);
        if (!type) {
            return ValueResult<TriggerDescriptor>::createError("Access denied!", "unknown device");
        }
        if (row->second.deviceTypes.count(*type) == 0) {
            return ValueResult<TriggerDescriptor>::createError(
                "Trigger not available.", "Trigger is not available for the current device type.");
        }
        return row->second;
    }

    // One 4-byte write of the descriptor's value; the register is not read back.
    template <typename E>
    static VoidResult activateTrigger(const Properties::ConnectionExclusiveTransaction& transaction, E item,
                                      const std::map<E, TriggerDescriptor>& table) {
        const ValueResult<TriggerDescriptor> descriptor = getDescriptor(transaction, item, table);
        if (!descriptor.isOk()) {
            return descriptor.toVoidResult();
        }
        const unsigned int word = descriptor.getValue().value;
        return transaction.writeData<unsigned int>(std::span<const unsigned int>(&word, 1),
                                                   descriptor.getValue().range.firstAddress);
    }

    // Polls the status word every 100 ms until no trigger is active; "Trigger
    // unfinished!" after 10 s. S: built from a 32-bit word, with isAnyTriggerActive().
    template <typename S>
    static VoidResult waitTillTriggerFinished(const Properties::ConnectionExclusiveTransaction& transaction,
                                              const connection::AddressRange& statusRange,
                                              WaitClock& clock = *WaitClock::real()) {
        const WaitTimer timer(clock, WAIT_TIMEOUT);
        for (;;) {
            if (timer.timedOut()) {
                return VoidResult::createError("Trigger unfinished!",
                                               utils::format("timedout: {}[ms]", timer.getElapsedMilliseconds()));
            }
            const ValueResult<std::vector<unsigned int>> word =
                transaction.readData<unsigned int>(statusRange.firstAddress, 1);
            if (!word.isOk()) {
                return word.toVoidResult();
            }
            if (!S(word.getValue().at(0)).isAnyTriggerActive()) {
                return VoidResult::createOk();
            }
            clock.sleepFor(POLL_PERIOD);
        }
    }
};

} // namespace core
