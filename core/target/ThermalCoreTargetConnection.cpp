/*
 * Connects the camera target by trying each model's property set in a fixed order until one
 * identifies the core. tryEachTargetConnection switches the active set before each attempt and
 * keeps the first one that succeeds. It then has releaseInactiveSets disconnect any other set
 * still holding a link, or restores the previously active set when every attempt fails.
 * connectUart frees the port first, and connectUartAuto repeats connectUart over the given ports
 * and rates.
 */
#include <type_traits>

#include "core/Format.h"
#include "core/connection/UartPortSearch.h"
#include "core/devices/common/DeviceEnumsControl.h"
#include "core/target/ThermalCoreTargetProperties.h"

namespace {

using Target = ThermalCoreTargetProperties::Target;

// The order in which every connect tries the models.
constexpr Target CONNECT_ORDER[] = {Target::PLV1280, Target::ZNT640, Target::ZNT640V2};

// Highest first, the order in which the automatic search tries them.
std::vector<core::Baudrate::Item> commonRatesHighestFirst() {
    std::vector<core::Baudrate::Item> rates;
    // Reverse iterators walk the rate table from its end to its start, so the first element of the
    // result is the table's last item and the search tries it first.
    for (auto item = core::BaudrateCommon::ALL_ITEMS.rbegin(); item != core::BaudrateCommon::ALL_ITEMS.rend(); ++item) {
        rates.push_back(item->first);
    }
    return rates;
}

} // namespace

template <typename F>
core::VoidResult ThermalCoreTargetProperties::tryEachTargetConnection(F&& connect, std::vector<std::string>* errors) {
    // Kept so that a connect where every model fails leaves the previously active set active, e.g.
    // ZNT640V2 again after all three attempts failed.
    const Target previous = activeTarget;
    for (const Target target : CONNECT_ORDER) {
        // Switched before the model is asked: getActiveTarget() reads the model under trial.
        setActiveTarget(target);
        const core::VoidResult result = std::visit(connect, activeProperties);
        if (result.isOk()) {
            // Success ends the loop: e.g. PLV1280 fails and ZNT640 succeeds, so ZNT640V2 is never
            // tried, `errors` holds one message, ZNT640 stays active and any other set still
            // holding a link is disconnected.
            releaseInactiveSets();
            return core::VoidResult::createOk();
        }
        if (errors != nullptr) {
            errors->push_back(result.toString());
        }
    }
    setActiveTarget(previous);
    return core::VoidResult::createError("Connect failed.", "", nullptr);
}

template <typename F>
void ThermalCoreTargetProperties::releaseSetsWhere(F&& holds) {
    const auto release = [&holds](const auto& set, Target target) {
        // The look's transaction ends before the disconnect takes the set's lock.
        if (holds(*set, target)) {
            set->createConnectionStateTransaction().disconnectCore();
        }
    };
    release(plv1280Properties, Target::PLV1280);
    release(znt640Properties, Target::ZNT640);
    release(znt640V2Properties, Target::ZNT640V2);
}

void ThermalCoreTargetProperties::releasePort(const core::connection::SerialPortInfo& port) {
    // A set with no UART link returns an empty port info and is left alone; only a set on the same
    // system location is disconnected.
    releaseSetsWhere([&port](auto& set, Target) {
        const auto held = set.getCurrentPortInfo(set.createPropertiesTransaction());
        return held && held->systemLocation == port.systemLocation;
    });
}

void ThermalCoreTargetProperties::releaseInactiveSets() {
    releaseSetsWhere([this](auto& set, Target target) {
        return target != activeTarget && set.hasDataLink(set.createPropertiesTransaction());
    });
}

core::VoidResult ThermalCoreTargetProperties::connectUart(const core::connection::SerialPortInfo& port,
                                                          core::Baudrate::Item baudrate, core::ProgressTask task) {
    releasePort(port);
    std::vector<std::string> failures;
    const core::VoidResult result = tryEachTargetConnection(
        [&](const auto& set) {
            // The model's lock is held for this attempt only.
            auto state = set->createConnectionStateTransaction();
            return state.connectUart(port, baudrate, task);
        },
        &failures);
    if (result.isOk()) {
        return result;
    }
    // General messages only: the models' details stay out.
    return core::VoidResult::createError("Connect failed.", utils::joinStringVector(failures, "\n"), nullptr);
}

core::VoidResult ThermalCoreTargetProperties::connectUartAuto(const std::vector<core::connection::SerialPortInfo>& ports,
                                                              core::ProgressController controller) {
    // Each port and rate pair goes through connectUart, so each try frees the port again and runs
    // the full model loop.
    return core::connection::searchUartPorts(ports, commonRatesHighestFirst(), controller,
                                 [this](const core::connection::SerialPortInfo& port, core::Baudrate::Item rate,
                                        core::ProgressTask task) { return connectUart(port, rate, task); });
}

core::VoidResult ThermalCoreTargetProperties::connectEbus(const core::connection::EbusDevice& device) {
    // No messages are collected, so a failed Ebus or Hlx connect returns the loop's general error
    // with empty details.
    return tryEachTargetConnection(
        [&](const auto& set) {
            using Set = typename std::decay_t<decltype(set)>::element_type;
            // Chosen at compile time per variant alternative: the PLV1280 branch never creates a
            // connection-state transaction, so that set's current link is untouched.
            if constexpr (std::is_same_v<Set, core::PropertiesPlv1280>) {
                return core::VoidResult::createError("Connect failed.", "PLV1280 does not support Ebus connection.",
                                                     nullptr);
            } else {
                auto state = set->createConnectionStateTransaction();
                return state.connectEbus(device);
            }
        },
        nullptr);
}

core::VoidResult ThermalCoreTargetProperties::connectHlx(const core::connection::HlxDevice& device) {
    return tryEachTargetConnection(
        [&](const auto& set) {
            auto state = set->createConnectionStateTransaction();
            return state.connectHlx(device);
        },
        nullptr);
}
