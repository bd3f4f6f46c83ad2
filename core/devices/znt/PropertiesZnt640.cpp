/*
 * Builds and runs the property set of a ZNT640 camera core. createInstance makes a TCSI device
 * interface, sets the self pointer and then registers every adapter group along with the tables of
 * volatile ids and update groups. On each refresh, refreshProperties uses these tables together
 * with the pending status word to reset changed groups and invalidate stale values. It also raises
 * connectionLost when the core is gone or was exchanged. A set of static unit conversions for the
 * sensor's DAC and integration-time registers closes the file.
 */
#include "core/devices/znt/PropertiesZnt640.h"

#include <cmath>

#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/properties/PropertyAdapterValueDerived.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {

using connection::MemorySpaceZnt640;

namespace {

// The largest 14-bit code is 2.5 V: the divisor is 16383, not 16384.
constexpr double DAC_STEP = 2.5 / 16383.0;
// Factor between a DAC voltage and its amplified voltage, applied in one direction and divided out
// in the other.
constexpr double AMPLIFICATION = 1.45685;
// Psync counts per microsecond; for example, 191 psync converts to 10 µs.
constexpr double PSYNC_PER_US = 19.1;

} // namespace

// setSelf must come before createAdapters, because the status adapter's AdapterTaskCreator is
// built from getSelf().
std::shared_ptr<PropertiesZnt640> PropertiesZnt640::createInstance(
    Mode mode, const std::shared_ptr<IMainThreadIndicator>& indicator, connection::INorvane* norvane,
    connection::IHlxPlugin* hlxPlugin) {
    auto set = std::make_shared<PropertiesZnt640>(createDeviceInterface(getZnt640Description()), mode, indicator,
                                                  norvane, hlxPlugin);
    set->setSelf(set);
    set->createAdapters();
    return set;
}

// The protocol and the device interface share one Status object. The memory map is the one for no
// device type, because no core has been identified yet.
std::shared_ptr<PropertiesZnt640::DeviceInterfaceZnt640> PropertiesZnt640::createDeviceInterface(
    const ZntModelDescription& model) {
    auto status = std::make_shared<connection::Status>();
    auto protocol = std::make_shared<connection::ProtocolInterfaceTCSI>(status);
    auto device = std::make_shared<DeviceInterfaceZnt640>(connection::IDeviceInterface::LITTLE, protocol,
                                                          model.deviceSpace(std::nullopt), status);
    device->setMemorySpace(model.deviceSpace(std::nullopt));
    return device;
}

PropertiesZnt640::PropertiesZnt640(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                                   const std::shared_ptr<IMainThreadIndicator>& indicator,
                                   connection::INorvane* norvane, connection::IHlxPlugin* hlxPlugin)
    : PropertiesZnt640(getZnt640Description(), device, mode, indicator, norvane, hlxPlugin) {}

PropertiesZnt640::PropertiesZnt640(const ZntModelDescription& model,
                                   const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                                   const std::shared_ptr<IMainThreadIndicator>& indicator,
                                   connection::INorvane* norvane, connection::IHlxPlugin* hlxPlugin)
    : ModelProperties(device, mode, indicator, hlxPlugin), m_model(model), m_norvane(norvane) {}

// Each volatiles or group call follows the adapters of its group. STATUS is volatile, so every
// refresh invalidates it, and the constraints are added only after all the adapters they refer to
// exist.
void PropertiesZnt640::createAdapters() {
    auto group = [this](UpdateGroup key, const std::vector<PropertyId>& ids) {
        m_updateGroupPropertyIds.emplace(key, ids);
    };
    auto volatiles = [this](const std::vector<PropertyId>& ids) {
        m_volatilePropertyIds.insert(ids.begin(), ids.end());
    };
    addControlAdapters();
    volatiles({PropertyIdList::STATUS});
    addGeneralAdapters();
    volatiles(m_model.volatileGeneral);
    addNUCAdapters();
    group(UpdateGroup::NUC, m_model.nucGroup);
    volatiles(m_model.volatileNuc);
    addConnectionAdapters();
    addVideoAdapters();
    addBolometerAdapters();
    group(UpdateGroup::BOLOMETER, m_model.bolometerGroup);
    volatiles(m_model.volatileBolometer);
    addFiltersAdapters();
    volatiles(m_model.volatileFilters);
    addDPRAdapters();
    addFocusAdapters();
    group(UpdateGroup::FOCUS, m_model.focusGroup);
    volatiles(m_model.volatileFocus);
    addPresetsAdapters();
    group(UpdateGroup::PRESETS, m_model.presetsGroup);
    addMotorFocusConstraints();
    addImageFreezeConstraints();
    addConnectionConstraints();
    addStatusConstraints();
    addPluginConstraints();
    addBolometerSerialNumberAdapter();
}

void PropertiesZnt640::addControlAdapters() {
    auto statusValue = std::make_shared<PropertyValue<StatusZnt640>>(PropertyIdList::STATUS, nullptr);
    statusValue->setConverter([](const StatusZnt640& status) { return status.toString(); });
    // STATUS can be read from MAIN or LOADER firmware in ADMIN or USER mode, and its write flags
    // of 0 make it never writable.
    auto status = std::make_shared<PropertyAdapterValueDeviceSimple<StatusZnt640>>(
        PropertyIdList::STATUS, createStatusFunction(MAIN | LOADER, ADMIN | USER, 0, 0), AdapterTaskCreator(getSelf()),
        connection::AddressRanges(MemorySpaceZnt640::STATUS),
        [](connection::IDeviceInterface* device) -> ValueResult<StatusZnt640> {
            // The STATUS range is read as 32-bit words and only the first is kept; if the read
            // returns no words, at(0) throws std::out_of_range.
            auto words = device->readTypedDataFromRange<uint32_t>(MemorySpaceZnt640::STATUS, ProgressTask());
            if (!words.isOk()) {
                return ValueResult<StatusZnt640>::createFromError(words);
            }
            return StatusZnt640(words.getValue().at(0));
        },
        nullptr);
    addValueAdapter(statusValue, status);

    std::map<LoginRole::Item, std::string> names;
    for (const auto& [item, description] : LoginRole::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    auto roleValue = std::make_shared<PropertyValueEnum<LoginRole::Item>>(PropertyIdList::LOGIN_ROLE, names, nullptr);
    const ZntModelDescription& model = m_model;
    // LOGIN_ROLE is derived from STATUS. The lambda holds a reference to the model description,
    // which must outlive the adapter.
    auto role = std::make_shared<PropertyAdapterValueDerivedFrom1<LoginRole::Item, StatusZnt640>>(
        PropertyIdList::LOGIN_ROLE, createStatusFunction(MAIN | LOADER, ADMIN | USER, 0, 0), getPropertyValues(), status,
        [&model](const OptionalResult<StatusZnt640>& word, const PropertyValues::Transaction&) {
            // No status yet gives an empty result, while a failed status read becomes "Status
            // error!".
            if (!word) {
                return OptionalResult<LoginRole::Item>();
            }
            if (!word->isOk()) {
                return OptionalResult<LoginRole::Item>::createError("Status error!", "", nullptr);
            }
            const auto type = model.deviceTypeFromStatusField(word->getValue().getDeviceTypeField());
            // A device type that matches none of the model's three types yields NONE rather than
            // an error.
            LoginRole::Item item = LoginRole::NONE;
            if (type == model.loader) {
                item = LoginRole::LOADER;
            } else if (type == model.mainAdmin) {
                item = LoginRole::ADMIN;
            } else if (type == model.mainUser) {
                item = LoginRole::USER;
            }
            return OptionalResult<LoginRole::Item>(ValueResult<LoginRole::Item>(item));
        });
    addValueAdapter(roleValue, role);
}

// The returned status encodes readable as 1 and writable as 2. For example, with flags (MAIN |
// LOADER, ADMIN | USER, 0, 0), a loader type gives device LOADER and mode USER, so it is readable
// but not writable: Status(1).
PropertyAdapterBase::StatusFunction PropertiesZnt640::createStatusFunction(uint32_t readDevices, uint32_t readModes,
                                                                          uint32_t writeDevices, uint32_t writeModes) {
    // Every ZNT model's device types: the flags say what a type means, not which model it is.
    return [=](const std::optional<DeviceType>& type) {
        // The model is looked up from the device type itself. A missing or unknown type, or a type
        // that is none of that model's three, gives Status(0).
        const ZntModelDescription* model = type ? findZntModel(*type) : nullptr;
        if (model == nullptr) {
            return PropertyAdapterBase::Status(0);
        }
        uint32_t device = 0;
        uint32_t mode = 0;
        if (*type == model->mainAdmin) {
            device = MAIN;
            mode = ADMIN;
        } else if (*type == model->mainUser) {
            device = MAIN;
            mode = USER;
        } else if (*type == model->loader) {
            device = LOADER;
            mode = USER;
        } else {
            return PropertyAdapterBase::Status(0);
        }
        const bool readable = (readDevices & device) != 0 && (readModes & mode) != 0;
        const bool writable = (writeDevices & device) != 0 && (writeModes & mode) != 0;
        return PropertyAdapterBase::Status((readable ? 1 : 0) + (writable ? 2 : 0));
    };
}

// Any value outside the four enumerators falls through to false.
bool PropertiesZnt640::isUpdateGroupChanged(const StatusZnt640& status, UpdateGroup group) {
    switch (group) {
    case UpdateGroup::NUC:
        return status.nucRegistersChanged();
    case UpdateGroup::BOLOMETER:
        return status.bolometerRegistersChanged();
    case UpdateGroup::FOCUS:
        return status.focusRegistersChanged();
    case UpdateGroup::PRESETS:
        return status.presetsRegistersChanged();
    }
    return false;
}

// A pure table lookup: plug-ins not listed here accept no format.
bool PropertiesZnt640::isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item format) {
    switch (plugin) {
    case Plugin::ONVIF:
        return format == VideoFormat::PRE_IGC;
    case Plugin::HDMI:
    case Plugin::CVBS:
        return format == VideoFormat::POST_COLORING;
    case Plugin::HLX:
    case Plugin::GIGE:
    case Plugin::CMOS:
        return format == VideoFormat::PRE_IGC || format == VideoFormat::POST_IGC;
    case Plugin::USB:
        return format == VideoFormat::PRE_IGC || format == VideoFormat::POST_COLORING;
    default:
        return false;
    }
}

bool PropertiesZnt640::isOtherCore(const StatusZnt640& status, const std::optional<DeviceType>& current) const {
    // A core reporting not ready counts as another core, even when its device type still matches.
    return status.isCameraNotReady() || m_model.deviceTypeFromStatusField(status.getDeviceTypeField()) != current;
}

void PropertiesZnt640::raiseConnectionLost() {
    m_connectionLostSignalled = true;
    connectionLost();
}

// Ending the transaction before emitting the signal means the slots run without this transaction's
// locks.
void PropertiesZnt640::raiseConnectionLost(std::optional<PropertiesTransaction>& transaction) {
    // Flagged first: the end of the transaction must not signal a second time.
    m_connectionLostSignalled = true;
    transaction.reset();
    raiseConnectionLost();
}

void PropertiesZnt640::refreshProperties(const std::set<PropertyId>& ids,
                                         std::optional<PropertiesTransaction>& transaction) {
    if (!transaction) {
        return;
    }
    // A transaction that belongs to another set is ended, and nothing is refreshed.
    if (transaction->getProperties().get() != this) {
        transaction.reset();
        return;
    }
    const std::optional<DeviceType> current = getCurrentDeviceType(*transaction);
    // With no device type, nothing is refreshed or touched and the transaction is kept.
    if (!current) {
        return;
    }
    transaction->refreshValue(PropertyIdList::STATUS);
    // This is taken after STATUS is refreshed. With no pending word, no group is reset and only
    // the volatile ids are invalidated.
    const std::optional<uint32_t> word = getDeviceInterfaceZnt640().takePendingStatusWord();
    // A link that has given the core up, a core not ready, or one running other
    // firmware than the set was connected to: no cached value may pass for fresh.
    // Every refresh that meets one signals again.
    if (isLinkLost() || (word && isOtherCore(StatusZnt640(*word), current))) {
        raiseConnectionLost(transaction);
        return;
    }
    // The set starts with the volatile ids and grows by every group whose bit the status word
    // marks as changed.
    std::set<PropertyId> invalidation = m_volatilePropertyIds;
    if (word) {
        const StatusZnt640 status(*word);
        for (UpdateGroup group : {UpdateGroup::NUC, UpdateGroup::BOLOMETER, UpdateGroup::FOCUS, UpdateGroup::PRESETS}) {
            if (!isUpdateGroupChanged(status, group)) {
                continue;
            }
            // A changed group that has no registered ids is skipped. Otherwise its ids are reset
            // in the transaction and also invalidated below.
            const auto entry = m_updateGroupPropertyIds.find(group);
            if (entry == m_updateGroupPropertyIds.end()) {
                continue;
            }
            for (const PropertyId& id : entry->second) {
                transaction->resetValue(id);
            }
            invalidation.insert(entry->second.begin(), entry->second.end());
        }
    }
    const auto& adapters = getPropertyAdapters();
    // A requested id that is itself stale is invalidated. Otherwise only its stale sources are
    // invalidated. For example, LOGIN_ROLE is not volatile, but its source STATUS is, so
    // requesting LOGIN_ROLE invalidates STATUS.
    for (const PropertyId& requested : ids) {
        PropertyId id = requested;
        auto adapter = adapters.find(id);
        if (adapter == adapters.end() && m_model.refreshThroughEquivalentIds) {
            // The first equivalent that this set has stands in for the id.
            for (const PropertyId& equivalent : PropertyId::getEquivalentPropertyIds(requested)) {
                adapter = adapters.find(equivalent);
                if (adapter != adapters.end()) {
                    id = equivalent;
                    break;
                }
            }
        }
        // Ids with no adapter, even after trying their equivalents, are skipped here but are still
        // touched below.
        if (adapter == adapters.end()) {
            continue;
        }
        if (invalidation.count(id) != 0) {
            transaction->invalidateValue(id);
            continue;
        }
        for (const PropertyId& source : adapter->second->getSourcePropertyIds()) {
            if (invalidation.count(source) != 0) {
                transaction->invalidateValue(source);
            }
        }
    }
    // Touching uses the requested ids, not the equivalents that stood in for them.
    for (const PropertyId& id : ids) {
        transaction->touch(id);
    }
}

connection::MemorySpace PropertiesZnt640::getCurrentMemorySpace(const PropertiesTransaction& transaction) const {
    // With no device type, this gives the same map as the one used before identification.
    return m_model.deviceSpace(getCurrentDeviceType(transaction)).toCommonMemorySpace();
}

void PropertiesZnt640::onCurrentDeviceTypeChanged() {
    Properties::onCurrentDeviceTypeChanged();
    // The size is cleared first, so a set without a device type reports {0, 0}.
    m_sizeInPixels = {0, 0};
    if (const auto& type = getDeviceType()) {
        m_sizeInPixels = m_model.sizeInPixels(*type);
    }
}

void PropertiesZnt640::onTransactionFinished(const TransactionSummary& summary) {
    Properties::onTransactionFinished(summary);
    // The flag keeps a loss that was already raised during a refresh from being signalled again
    // when the transaction ends.
    if (!m_connectionLostSignalled && isLinkLost()) {
        raiseConnectionLost();
    }
}

const std::map<PropertyId, Version>& PropertiesZnt640::getVersionedPropertyIds() const {
    return m_model.versionedPropertyIds;
}

const std::map<CommonTrigger::Item, TriggerDescriptor>& PropertiesZnt640::getCommonTriggerDescriptors() {
    return getCommonTriggerDescriptorsZnt640();
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& PropertiesZnt640::getResetTriggerDescriptors() {
    return getResetTriggerDescriptorsZnt640();
}

bool PropertiesZnt640::supportsCommonTrigger(CommonTrigger::Item item) {
    // A trigger counts as supported only if it has a descriptor in the ZNT640's table.
    return getCommonTriggerDescriptors().count(item) != 0;
}

bool PropertiesZnt640::supportsResetTrigger(ResetTrigger::Item item) {
    return getResetTriggerDescriptors().count(item) != 0;
}

// The top code 16383 maps to 2.5 V. voltageToDac rounds to the nearest code, so 2.5 V maps back to
// 16383.
double PropertiesZnt640::dacToVoltage(uint32_t code) { return code * DAC_STEP; }

uint32_t PropertiesZnt640::voltageToDac(double volts) { return static_cast<uint32_t>(std::lround(volts / DAC_STEP)); }

double PropertiesZnt640::voltageToAmplifiedVoltage(double volts) { return volts * AMPLIFICATION; }

double PropertiesZnt640::amplifiedVoltageToVoltage(double volts) { return volts / AMPLIFICATION; }

// 191 psync gives 10 µs, and getIntegrationTimePsyncFromUs(10) gives lround(191.0), which is 191.
double PropertiesZnt640::getIntegrationTimeUsFromPsync(uint32_t psync) { return psync / PSYNC_PER_US; }

uint32_t PropertiesZnt640::getIntegrationTimePsyncFromUs(double microseconds) {
    return static_cast<uint32_t>(std::lround(microseconds * PSYNC_PER_US));
}

} // namespace core
