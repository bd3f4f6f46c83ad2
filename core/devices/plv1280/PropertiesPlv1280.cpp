/*
 * Builds the PLV1280 property set. createInstance wires a status object, a TCSI protocol and a
 * little-endian device interface, then registers the adapter groups in a fixed order and collects
 * the ids invalidated on every refresh. refreshProperties uses the status word gathered since the
 * last refresh to detect a lost or changed core, or to invalidate cached values whose registers
 * changed. onTransactionFinished also reports a lost link. m_connectionLostReported, shared by
 * these paths, keeps one loss from being signalled by both the refresh and the transaction end.
 */
#include "core/devices/plv1280/PropertiesPlv1280.h"

#include "core/connection/ProtocolInterfaceTCSI.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/properties/PropertyAdapterValueDerived.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {

using connection::MemorySpacePlv1280;

namespace {

// The minimum firmware version for each listed property id. This function-local static is built on
// the first call and shared by every instance.
const std::map<PropertyId, Version>& getVersionedPropertyIdsPlv1280() {
    static const std::map<PropertyId, Version> VERSIONED_PROPERTY_IDS = {
        {PropertyIdList::GAMMA_CORRECTION_CURRENT, Version(0, 1, 0)},
        {PropertyIdList::MAX_AMPLIFICATION_CURRENT, Version(0, 1, 0)},
        {PropertyIdList::PLATEAU_SMOOTHING_CURRENT, Version(0, 1, 0)},
        {PropertyIdList::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, Version(0, 2, 0)},
        {PropertyIdList::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, Version(0, 2, 0)},
        {PropertyIdList::SMART_MEDIAN_THRESHOLD_CURRENT, Version(0, 2, 0)},
        {PropertyIdList::AVAILABLE_PRESET_INDEXES, Version(0, 2, 0)},
        {PropertyIdList::CURRENT_PRESET_INDEX, Version(0, 2, 0)},
        {PropertyIdList::SELECTED_PRESET_INDEX_CURRENT, Version(0, 2, 0)},
        {PropertyIdList::GROUP_DIRTY_FLAGS, Version(0, 2, 0)},
        {PropertyIdList::GROUP_SAVE_TRIGGER, Version(0, 2, 0)},
    };
    return VERSIONED_PROPERTY_IDS;
}

} // namespace

// No device type is known yet, so the device space is the one for std::nullopt.
std::shared_ptr<PropertiesPlv1280> PropertiesPlv1280::createInstance(
    Mode mode, const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IHlxPlugin* hlxPlugin) {
    auto status = std::make_shared<connection::Status>();
    auto protocol = std::make_shared<connection::ProtocolInterfaceTCSI>(status);
    auto device = std::make_shared<DeviceInterface>(connection::IDeviceInterface::LITTLE, protocol,
                                                    MemorySpacePlv1280::getDeviceSpace(std::nullopt), status);
    auto set = std::make_shared<PropertiesPlv1280>(device, mode, indicator, hlxPlugin);
    // Must come before createAdapters, since the adapters capture getSelf() through
    // AdapterTaskCreator.
    set->setSelf(set);
    set->createAdapters();
    return set;
}

PropertiesPlv1280::PropertiesPlv1280(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                                     const std::shared_ptr<IMainThreadIndicator>& indicator,
                                     connection::IHlxPlugin* hlxPlugin)
    : ModelProperties(device, mode, indicator, hlxPlugin) {}

// Each id added to m_alwaysRefreshedPropertyIds is invalidated on every refresh, whatever the
// status word says.
void PropertiesPlv1280::createAdapters() {
    // Later groups look up adapters of earlier ones: the order is binding.
    addControlAdapters();
    addSecurityAdapters();
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::STATUS);
    addGeneralAdapters();
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::FPGA_BOARD_TEMPERATURE);
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::SHUTTER_TEMPERATURE);
    addVideoAdapters();
    addNUCAdapters();
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::SHUTTER_COUNTER);
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::TIME_FROM_LAST_NUC_OFFSET_UPDATE);
    addConnectionAdapters();
    addBolometerAdapters();
    addFiltersAdapters();
    addIGCAdapters();
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT);
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT);
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT);
    addDPRAdapters();
    addPalettesAdapters();
    addPresetsAdapters();
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::AVAILABLE_PRESET_INDEXES);
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::CURRENT_PRESET_INDEX);
    addPersistenceAdapters();
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::GROUP_DIRTY_FLAGS);
    addPluginConstraints();
    m_alwaysRefreshedPropertyIds.insert(PropertyIdList::BOLOMETER_TEMPERATURE_IN_CELSIUS);
}

void PropertiesPlv1280::addControlAdapters() {
    const connection::AddressRange statusRange = MemorySpacePlv1280::STATUS;
    // Readable in the main firmware in both login modes; never writable.
    const auto access = createStatusFunction(MAIN, ADMIN_AND_USER, NEVER_DEVICE, NEVER_MODE);
    auto statusValue = std::make_shared<PropertyValue<StatusPlv1280>>(PropertyIdList::STATUS, nullptr);
    statusValue->setConverter([](const StatusPlv1280& status) { return status.toString(); });
    auto status = std::make_shared<PropertyAdapterValueDeviceSimple<StatusPlv1280>>(
        PropertyIdList::STATUS, access, AdapterTaskCreator(getSelf()), connection::AddressRanges(statusRange),
        [statusRange](connection::IDeviceInterface* device) -> ValueResult<StatusPlv1280> {
            // A read error is passed on unchanged as the adapter's result.
            const ValueResult<unsigned int> word = readRegister(device, statusRange);
            if (!word.isOk()) {
                return ValueResult<StatusPlv1280>::createFromError(word);
            }
            return StatusPlv1280(word.getValue());
        },
        nullptr);
    addValueAdapter(statusValue, status);

    // The enum's display texts come from LoginRole::ALL_ITEMS.
    std::map<LoginRole::Item, std::string> names;
    for (const auto& [item, description] : LoginRole::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    auto roleValue = std::make_shared<PropertyValueEnum<LoginRole::Item>>(PropertyIdList::LOGIN_ROLE, names, nullptr);
    // Derived from the STATUS adapter, so the login role costs no register read of its own.
    auto role = std::make_shared<PropertyAdapterValueDerivedFrom1<LoginRole::Item, StatusPlv1280>>(
        PropertyIdList::LOGIN_ROLE, access, getPropertyValues(), status,
        [](const OptionalResult<StatusPlv1280>& word, const PropertyValues::Transaction&) {
            // With no status yet, the result is empty. A failed status gives "Status error!".
            // Otherwise the admin-mode bit selects ADMIN, else USER.
            if (!word) {
                return OptionalResult<LoginRole::Item>();
            }
            if (!word->isOk()) {
                return OptionalResult<LoginRole::Item>::createError("Status error!", "", nullptr);
            }
            const LoginRole::Item item = word->getValue().isAdminMode() ? LoginRole::ADMIN : LoginRole::USER;
            return OptionalResult<LoginRole::Item>(ValueResult<LoginRole::Item>(item));
        });
    addValueAdapter(roleValue, role);
}

bool PropertiesPlv1280::isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item format) {
    // Every other plug-in returns false for any format.
    return plugin == Plugin::USB && (format == VideoFormat::PRE_IGC || format == VideoFormat::POST_COLORING);
}

bool PropertiesPlv1280::isOtherCore(const StatusPlv1280& status, const std::optional<DeviceType>& current) {
    // With an empty current type, the comparison is always unequal; refreshProperties returns
    // before calling this in that case.
    return status.isErrorStatus() || status.getDeviceType() != current;
}

void PropertiesPlv1280::raiseConnectionLost() {
    // Set before the signal, so that onTransactionFinished does not report the same loss again.
    m_connectionLostReported = true;
    connectionLostSignal();
}

void PropertiesPlv1280::raiseConnectionLost(std::optional<PropertiesTransaction>& transaction) {
    // Flagged first: the end of the transaction must not signal a second time.
    m_connectionLostReported = true;
    // Ends the caller's transaction first, so the slots run without its locks.
    transaction.reset();
    raiseConnectionLost();
}

void PropertiesPlv1280::refreshProperties(const std::set<PropertyId>& ids,
                                          std::optional<PropertiesTransaction>& transaction) {
    // Without a transaction there is nothing to do. A transaction of another set is dropped, and
    // nothing is refreshed.
    if (!transaction) {
        return;
    }
    if (transaction->getProperties().get() != this) {
        transaction.reset();
        return;
    }
    // With no device type, nothing is invalidated or touched.
    const std::optional<DeviceType> current = getCurrentDeviceType(*transaction);
    if (!current) {
        return;
    }
    transaction->refreshValue(PropertyIdList::STATUS);
    // The OR of every word read since the last refresh: a bit seen once counts.
    const std::optional<uint32_t> word = getDeviceInterfacePlv1280().takePendingStatusWord();
    // A link that has given the core up, a core in error, or one in another mode
    // than the set knows: no cached value may pass for fresh. Every refresh that
    // meets one signals again.
    if (isLinkLost() || (word && isOtherCore(StatusPlv1280(*word), current))) {
        raiseConnectionLost(transaction);
        return;
    }
    // The always-refreshed ids are invalidated in every case. The status bits add the NUC counters
    // when NUC registers changed, and the four bolometer DAC and integration ids when bolometer
    // registers changed.
    std::set<PropertyId> invalidation = m_alwaysRefreshedPropertyIds;
    if (word) {
        const StatusPlv1280 status(*word);
        if (status.nucRegistersChanged()) {
            invalidation.insert({PropertyIdList::SHUTTER_COUNTER, PropertyIdList::TIME_FROM_LAST_NUC_OFFSET_UPDATE});
        }
        if (status.bolometerRegistersChanged()) {
            invalidation.insert({PropertyIdList::CURRENT_GSK_DAC, PropertyIdList::CURRENT_GFID_DAC,
                                 PropertyIdList::CURRENT_C_INT, PropertyIdList::CURRENT_T_INT});
        }
    }
    const auto& adapters = getPropertyAdapters();
    // A requested id in the invalidation set is invalidated itself. Otherwise, its source ids in
    // the set are invalidated, so a derived value is recomputed from fresh sources. Ids without an
    // adapter are skipped here.
    for (const PropertyId& id : ids) {
        const auto adapter = adapters.find(id);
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
    // Runs after all invalidation, for every requested id, including those without an adapter.
    for (const PropertyId& id : ids) {
        transaction->touch(id);
    }
}

connection::MemorySpace PropertiesPlv1280::getCurrentMemorySpace(const PropertiesTransaction& transaction) const {
    // An unknown device type selects the same space as createInstance's std::nullopt.
    return MemorySpacePlv1280::getDeviceSpace(getCurrentDeviceType(transaction)).toCommonMemorySpace();
}

void PropertiesPlv1280::onCurrentDeviceTypeChanged() {
    Properties::onCurrentDeviceTypeChanged();
    // Reset first, so a set without a device type keeps no stale size.
    m_sizeInPixels = {0, 0};
    if (const auto& type = getDeviceType()) {
        m_sizeInPixels = DevicesPlv1280::getSizeInPixels(*type);
    }
}

void PropertiesPlv1280::onTransactionFinished(const TransactionSummary& summary) {
    Properties::onTransactionFinished(summary);
    // Catches a lost link that no refresh reported; the flag stops a second signal for the same
    // loss.
    if (!m_connectionLostReported && isLinkLost()) {
        raiseConnectionLost();
    }
}

const std::map<PropertyId, Version>& PropertiesPlv1280::getVersionedPropertyIds() const {
    // Every instance returns the same static map.
    return getVersionedPropertyIdsPlv1280();
}

} // namespace core
