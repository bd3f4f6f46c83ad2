#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/Baudrate.h"
#include "core/Format.h"
#include "core/Result.h"
#include "core/WaitClock.h"
#include "core/connection/DataLinkUart.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyIdList.h"

namespace core {

// A model's baud-rate switch over a UART link: the core first, then the host, then
// identification at the new rate within `window`, tried every `poll`. A rate the
// model's `table` does not list would drop the link, so it is refused before anything
// is written. `write(row)` writes the rate's code from its table row; `identify()`
// asks the core at the new rate.
template <typename Table, typename Write, typename Identify>
VoidResult switchCoreBaudrate(const std::shared_ptr<connection::IDataLinkInterface>& link,
                              const Properties::PropertiesTransaction& transaction, Baudrate::Item baudrate,
                              const Table& table, const Write& write, const Identify& identify, WaitClock& clock,
                              std::chrono::seconds window, std::chrono::milliseconds poll) {
    auto* uart = dynamic_cast<connection::DataLinkUart*>(link.get());
    if (uart == nullptr) {
        return VoidResult::createError("Unable to set baudrate - no uart connection!", "");
    }
    const auto current = uart->getBaudrate();
    if (current.isOk() && current.getValue() == baudrate) {
        transaction.resetValue(PropertyIdList::UART_BAUDRATE_CURRENT);
        return VoidResult::createOk();
    }
    const auto row = table.find(baudrate);
    if (row == table.end()) {
        const uint32_t speed = Baudrate::getBaudrateSpeed(baudrate);
        return VoidResult::createError(
            "Set baudrate failed!",
            utils::format("unsupported baudrate: {}", speed != 0 ? int64_t{speed} : int64_t{baudrate}));
    }
    const VoidResult written = write(row->second);
    if (!written.isOk()) {
        return written;
    }
    const VoidResult switched = uart->setBaudrate(baudrate);
    if (!switched.isOk()) {
        return switched;
    }
    const WaitTimer timer(clock, window);
    for (;;) {
        if (timer.timedOut()) {
            return VoidResult::createError(
                "Set baudrate failed!",
                utils::format("baudrate: {} - invalid device type", Baudrate::getBaudrateSpeed(baudrate)));
        }
        clock.sleepFor(poll);
        if (identify().isOk()) {
            transaction.resetValue(PropertyIdList::UART_BAUDRATE_CURRENT);
            return VoidResult::createOk();
        }
    }
}

} // namespace core
