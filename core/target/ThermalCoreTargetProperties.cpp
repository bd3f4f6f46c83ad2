/*
 * Implements the target property set that stands in front of three model sets and forwards each
 * call to one of them. Calls that start transactions or act on the camera go through std::visit on
 * activeProperties, which setActiveTarget keeps in step with activeTarget. Calls that take a
 * transaction go to the set that ownerOf finds by pointer, with fixed empty answers when none
 * matches. createInstance must set the self pointer before connectModelSignals, whose relays track
 * it. Unit conversions and port sorting are the ZNT640 set's, whatever model is active.
 */
#include "core/target/ThermalCoreTargetProperties.h"

#include <type_traits>

#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/connection/Status.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/MemorySpaceZnt640.h"

using core::PropertiesPlv1280;
using core::PropertiesZnt640;
using Znt640V2 = core::PropertiesZnt640V2;

namespace {

// What a ZNT640 set builds for itself; the target's base part holds it and never
// connects it.
std::shared_ptr<core::connection::IDeviceInterface> createPlaceholderDevice() {
    // The status object is shared by the protocol and the device interface; the device is
    // little-endian over the ZNT640 device memory space asked for with an empty optional.
    auto status = std::make_shared<core::connection::Status>();
    auto protocol = std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    return std::make_shared<PropertiesZnt640::DeviceInterfaceZnt640>(
        core::connection::IDeviceInterface::LITTLE, protocol,
        core::connection::MemorySpaceZnt640::getDeviceSpace(std::nullopt), status);
}

template <typename Set>
constexpr bool IS_PLV1280 = std::is_same_v<Set, PropertiesPlv1280>;

// The models name their connection-lost signal differently.
boost::signals2::signal<void()>& connectionLostOf(PropertiesZnt640& set) { return set.connectionLost; }
// For the ZNT640V2 set, overload resolution takes the PropertiesZnt640 form through its base.
boost::signals2::signal<void()>& connectionLostOf(PropertiesPlv1280& set) { return set.connectionLostSignal; }


// Each model's own exclusive transaction, which holds its trigger operations.
template <typename Set>
auto createModelExclusiveTransaction(Set& set, bool cancelRunningTasks) {
    // Decided at compile time: each branch is instantiated only for its own set type, so each type
    // needs only its own method, and the ZNT640V2 set takes the ZNT640 form.
    if constexpr (IS_PLV1280<Set>) {
        return set.createConnectionExclusiveTransactionPlv1280(cancelRunningTasks);
    } else {
        return set.createConnectionExclusiveTransactionZnt640(cancelRunningTasks);
    }
}

// Compared against the ZNT640V2 owner's device type in isCurrentDeviceLoader.
const core::DeviceType& ZNT640V2_LOADER = core::DevicesZnt640V2::LOADER;

} // namespace

std::shared_ptr<ThermalCoreTargetProperties> ThermalCoreTargetProperties::createInstance(
    Mode mode, const std::shared_ptr<core::IMainThreadIndicator>& indicator, core::connection::INorvane* norvane,
    core::connection::IHlxPlugin* hlx) {
    // The order after construction matters: connectModelSignals reads getSelf() for the slots'
    // tracking, so setSelf must run first.
    auto target = std::make_shared<ThermalCoreTargetProperties>(mode, indicator, norvane, hlx);
    target->setSelf(target);
    target->connectModelSignals();
    return target;
}

// The variant starts on the ZNT640 set so that it matches activeTarget's initial ZNT640.
ThermalCoreTargetProperties::ThermalCoreTargetProperties(Mode mode,
                                                         const std::shared_ptr<core::IMainThreadIndicator>& indicator,
                                                         core::connection::INorvane* norvane,
                                                         core::connection::IHlxPlugin* hlx)
    : core::Properties(createPlaceholderDevice(), mode, indicator),
      znt640Properties(PropertiesZnt640::createInstance(mode, indicator, norvane, hlx)),
      znt640V2Properties(Znt640V2::createInstance(mode, indicator, norvane, hlx)),
      plv1280Properties(PropertiesPlv1280::createInstance(mode, indicator, hlx)),
      activeProperties(std::in_place_index<Target::ZNT640>, znt640Properties) {}

void ThermalCoreTargetProperties::connectModelSignals() {
    // Tracking the target as well as scoping the connection: a slot that has
    // started keeps the target alive until it returns, and one raised while the
    // target is being destroyed is skipped.
    const std::weak_ptr<core::Properties> self = getSelf();
    // Run once per set, giving two connections each; the finished-transaction slot type is taken
    // from the set's own signal, so the relay's signature matches it.
    auto connectSet = [&](auto& set) {
        using Finished = decltype(set->transactionFinished);
        using Lost = boost::signals2::signal<void()>;
        modelConnections.emplace_back(set->transactionFinished.connect(
            typename Finished::slot_type([this](const core::TransactionSummary& summary) {
                transactionFinished(summary);
            }).track_foreign(self)));
        modelConnections.emplace_back(connectionLostOf(*set).connect(
            Lost::slot_type([this] { connectionLostSignal(); }).track_foreign(self)));
    };
    connectSet(znt640Properties);
    connectSet(znt640V2Properties);
    connectSet(plv1280Properties);
}

void ThermalCoreTargetProperties::setActiveTarget(Target target) {
    // Both members are written together: the forwarding calls read only the variant, while the
    // device-name and firmware checks read only activeTarget.
    activeTarget = target;
    switch (target) {
    case Target::ZNT640:
        activeProperties.emplace<Target::ZNT640>(znt640Properties);
        break;
    case Target::ZNT640V2:
        activeProperties.emplace<Target::ZNT640V2>(znt640V2Properties);
        break;
    default:
        activeProperties.emplace<Target::PLV1280>(plv1280Properties);
        break;
    }
}

std::string_view ThermalCoreTargetProperties::getFirmwareDeviceName() const {
    // Any value other than the two named here, ZNT640 included, gives the ZNT640 name.
    switch (activeTarget) {
    case Target::ZNT640V2:
        return core::DevicesZnt640V2::DEVICE_NAME;
    case Target::PLV1280:
        return core::DevicesPlv1280::DEVICE_NAME;
    default:
        return core::DevicesZnt640::DEVICE_NAME;
    }
}

std::optional<ThermalCoreTargetProperties::ActiveProperties> ThermalCoreTargetProperties::ownerOf(
    const PropertiesTransaction& transaction) const {
    // Compared by raw pointer against each set in turn; a match returns a variant holding that
    // set's shared pointer, e.g. a transaction made by the ZNT640V2 set yields alternative 1.
    const core::Properties* owner = transaction.getProperties().get();
    if (owner == znt640Properties.get()) {
        return ActiveProperties(std::in_place_index<Target::ZNT640>, znt640Properties);
    }
    if (owner == znt640V2Properties.get()) {
        return ActiveProperties(std::in_place_index<Target::ZNT640V2>, znt640V2Properties);
    }
    if (owner == plv1280Properties.get()) {
        return ActiveProperties(std::in_place_index<Target::PLV1280>, plv1280Properties);
    }
    // Reached for any transaction whose properties object is none of the three sets; every
    // owner-forwarded call then gives its fixed empty answer.
    return std::nullopt;
}

bool ThermalCoreTargetProperties::isOwnedByActive(const PropertiesTransaction& transaction) const {
    const core::Properties* owner = transaction.getProperties().get();
    // Only the active set is compared, so a transaction of an inactive set reads as foreign here
    // even though ownerOf would find its owner.
    return std::visit([owner](const auto& set) { return owner == set.get(); }, activeProperties);
}

bool ThermalCoreTargetProperties::hasTransactionOwner(const PropertiesTransaction& transaction) const {
    return ownerOf(transaction).has_value();
}

// ---- forwarded to the active set ----

core::Properties::PropertiesTransaction ThermalCoreTargetProperties::createPropertiesTransaction() {
    return std::visit([](const auto& set) { return set->createPropertiesTransaction(); }, activeProperties);
}

std::optional<core::Properties::PropertiesTransaction> ThermalCoreTargetProperties::tryCreatePropertiesTransaction(
    const std::chrono::nanoseconds& timeout) {
    return std::visit([&](const auto& set) { return set->tryCreatePropertiesTransaction(timeout); }, activeProperties);
}

core::Properties::ConnectionExclusiveTransaction ThermalCoreTargetProperties::createConnectionExclusiveTransaction(
    bool cancelRunningTasks) {
    // This is the active set's base-class exclusive transaction; the trigger calls use the
    // model-specific ones through createModelExclusiveTransaction instead.
    return std::visit([&](const auto& set) { return set->createConnectionExclusiveTransaction(cancelRunningTasks); },
                      activeProperties);
}

core::VoidResult ThermalCoreTargetProperties::tryLoadProperties(const std::set<core::PropertyId>& ids,
                                                                const std::chrono::nanoseconds& timeout) {
    return std::visit([&](const auto& set) { return set->tryLoadProperties(ids, timeout); }, activeProperties);
}

void ThermalCoreTargetProperties::refreshProperties(const std::set<core::PropertyId>& ids,
                                                    std::optional<PropertiesTransaction>& transaction) {
    // E.g. the optional holds a ZNT640 transaction while PLV1280 is active: it is reset, a PLV1280
    // transaction is made in its place, and that set refreshes with it.
    if (transaction && !isOwnedByActive(*transaction)) {
        transaction.reset();
    }
    std::visit(
        [&](const auto& set) {
            if (!transaction) {
                // Made inside the visit, so the new transaction comes from the same set that then
                // refreshes with it.
                transaction = set->createPropertiesTransaction();
            }
            set->refreshProperties(ids, transaction);
        },
        activeProperties);
}

const std::shared_ptr<core::ProgressNotifier>& ThermalCoreTargetProperties::getCommunicationProgressNotifier() const {
    // The explicit reference return type matters: without it the lambda and visit would return a
    // temporary copy of the pointer, and the returned reference would outlive it.
    return std::visit(
        [](const auto& set) -> const std::shared_ptr<core::ProgressNotifier>& {
            return set->getCommunicationProgressNotifier();
        },
        activeProperties);
}

bool ThermalCoreTargetProperties::supportsCommonTrigger(core::CommonTrigger::Item item) const {
    return std::visit([item](const auto& set) { return set->supportsCommonTrigger(item); }, activeProperties);
}

bool ThermalCoreTargetProperties::supportsResetTrigger(core::ResetTrigger::Item item) const {
    return std::visit([item](const auto& set) { return set->supportsResetTrigger(item); }, activeProperties);
}

core::VoidResult ThermalCoreTargetProperties::activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item item,
                                                                                       bool cancelRunningTasks) {
    return std::visit(
        [&](const auto& set) {
            // The exclusive transaction is a temporary, so it is held while the trigger call runs
            // and ends with the statement.
            return createModelExclusiveTransaction(*set, cancelRunningTasks)
                .activateCommonTriggerAndWaitTillFinished(item);
        },
        activeProperties);
}

core::VoidResult ThermalCoreTargetProperties::activateResetTriggerAndWaitTillFinished(core::ResetTrigger::Item item,
                                                                                      bool cancelRunningTasks) {
    return std::visit(
        [&](const auto& set) {
            return createModelExclusiveTransaction(*set, cancelRunningTasks)
                .activateResetTriggerAndWaitTillFinished(item);
        },
        activeProperties);
}

void ThermalCoreTargetProperties::disconnectCore() {
    // The active set is disconnected first; releaseInactiveSets then disconnects every other set
    // that still reports a data link.
    std::visit([](const auto& set) { set->createConnectionStateTransaction().disconnectCore(); }, activeProperties);
    releaseInactiveSets();
}

// ---- forwarded to the owner ----

const std::optional<core::DeviceType>& ThermalCoreTargetProperties::getCurrentDeviceType(
    const PropertiesTransaction& transaction) const {
    // A static empty optional, so the returned reference stays valid after the call.
    static const std::optional<core::DeviceType> NO_DEVICE_TYPE;
    // ownerOf is used rather than the active set, so a transaction of an inactive set still gets
    // that set's answer.
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return NO_DEVICE_TYPE;
    }
    return std::visit(
        [&](const auto& set) -> const std::optional<core::DeviceType>& {
            return set->getCurrentDeviceType(transaction);
        },
        *owner);
}

core::connection::MemorySpace ThermalCoreTargetProperties::getCurrentMemorySpace(
    const PropertiesTransaction& transaction) const {
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return core::connection::MemorySpace();
    }
    return std::visit([&](const auto& set) { return set->getCurrentMemorySpace(transaction); }, *owner);
}

std::vector<core::PropertyId>& ThermalCoreTargetProperties::getPropertiesToTouchAfterConnect(
    const PropertiesTransaction& transaction) {
    const auto owner = ownerOf(transaction);
    if (!owner) {
        // Handed out by reference to callers that may write into it: emptied at
        // every use so that the fall-back stays empty.
        thread_local std::vector<core::PropertyId> NO_PROPERTIES_TO_TOUCH;
        NO_PROPERTIES_TO_TOUCH.clear();
        return NO_PROPERTIES_TO_TOUCH;
    }
    return std::visit(
        [&](const auto& set) -> std::vector<core::PropertyId>& {
            return set->getPropertiesToTouchAfterConnect(transaction);
        },
        *owner);
}

void ThermalCoreTargetProperties::setPropertiesToTouchAfterConnect(const std::vector<core::PropertyId>& ids,
                                                                   const PropertiesTransaction& transaction) {
    // Nothing is stored for a foreign transaction, so the three sets' lists change together or not
    // at all.
    if (!hasTransactionOwner(transaction)) {
        return;
    }
    auto store = [&](const auto& set) {
        // The owner reuses the caller's transaction and the other two each open their own: e.g. a
        // ZNT640V2 transaction stores directly into that set and opens fresh ones for ZNT640 and
        // PLV1280.
        if (transaction.getProperties().get() == set.get()) {
            set->setPropertiesToTouchAfterConnect(ids, transaction);
            return;
        }
        // Ended before the next set is asked: never two sets' locks at once.
        const PropertiesTransaction fresh = set->createPropertiesTransaction();
        set->setPropertiesToTouchAfterConnect(ids, fresh);
    };
    store(znt640Properties);
    store(znt640V2Properties);
    store(plv1280Properties);
}

std::optional<core::connection::SerialPortInfo> ThermalCoreTargetProperties::getCurrentPortInfo(
    const PropertiesTransaction& transaction) const {
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return std::nullopt;
    }
    return std::visit([&](const auto& set) { return set->getCurrentPortInfo(transaction); }, *owner);
}

bool ThermalCoreTargetProperties::isCurrentDeviceLoader(const PropertiesTransaction& transaction) const {
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return false;
    }
    // An empty device type compares unequal to either loader, so an owner with no device reports
    // false.
    const std::optional<core::DeviceType>& type =
        std::visit([&](const auto& set) -> const std::optional<core::DeviceType>& {
            return set->getCurrentDeviceType(transaction);
        }, *owner);
    // The loader to compare with depends on the owner: the ZNT640 owner uses the ZNT640 loader and
    // the ZNT640V2 owner its own.
    switch (owner->index()) {
    case Target::ZNT640:
        return type == core::DevicesZnt640::LOADER;
    case Target::ZNT640V2:
        return type == ZNT640V2_LOADER;
    default:
        // Asked all the same, as for the other models; the PLV1280 has no loader.
        return false;
    }
}

const std::map<core::PropertyId, core::Version>& ThermalCoreTargetProperties::getVersionedPropertyIds() const {
    // Static so that the returned reference stays valid; being const and empty, it never holds an
    // entry.
    static const std::map<core::PropertyId, core::Version> VERSIONED_PROPERTY_IDS;
    return VERSIONED_PROPERTY_IDS;
}

// ---- unit conversions ----

double ThermalCoreTargetProperties::dacToVoltage(uint32_t code) { return PropertiesZnt640::dacToVoltage(code); }

// Every conversion here forwards to the ZNT640 set's static function, whichever model is active.
uint32_t ThermalCoreTargetProperties::voltageToDac(double volts) { return PropertiesZnt640::voltageToDac(volts); }

double ThermalCoreTargetProperties::voltageToAmplifiedVoltage(double volts) {
    return PropertiesZnt640::voltageToAmplifiedVoltage(volts);
}

double ThermalCoreTargetProperties::amplifiedVoltageToVoltage(double volts) {
    return PropertiesZnt640::amplifiedVoltageToVoltage(volts);
}

double ThermalCoreTargetProperties::getIntegrationTimeUsFromPsync(uint32_t psync) {
    return PropertiesZnt640::getIntegrationTimeUsFromPsync(psync);
}

uint32_t ThermalCoreTargetProperties::getIntegrationTimePsyncFromUs(double microseconds) {
    return PropertiesZnt640::getIntegrationTimePsyncFromUs(microseconds);
}

void ThermalCoreTargetProperties::sortUarts(std::vector<core::connection::SerialPortInfo>& ports) {
    PropertiesZnt640::sortUarts(ports);
}
