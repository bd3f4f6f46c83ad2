/*
 * Tests ThermalCoreTargetProperties, which owns a ZNT640, a ZNT640V2 and a PLV1280 property set
 * and sends transactions to whichever set the active target selects. The fixture builds a DIRECT
 * target with null for the other three arguments, and `activeSet` flattens the variant of set
 * pointers so it can be compared with the set members. The checks cover which set is selected, how
 * a transaction from another set is swapped on refresh, and how the touch-after-connect list is
 * shared between the sets. They also cover forwarding every set's signals to the target, cutting
 * those links once the target is destroyed, and the static unit conversions and UART ordering.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/connection/SerialPortInfo.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/TransactionChanges.h"
#include "core/properties/TransactionSummary.h"
#include "core/target/ThermalCoreTargetProperties.h"

namespace {

using core::PropertyId;
using core::PropertyIdList;
using Target = ThermalCoreTargetProperties::Target;

// Three empty id sets, an empty result map, the trailing flag set to true and a fresh promise; the
// signal tests forward this summary and compare only its address.
core::TransactionSummary connectionChangedSummary() {
    return core::TransactionSummary(
        std::make_shared<core::TransactionChanges>(std::set<PropertyId>{}, std::set<PropertyId>{},
                                                   std::set<PropertyId>{}, std::map<PropertyId, core::VoidResult>{},
                                                   true),
        std::make_shared<std::promise<bool>>());
}

class TargetProperties : public ::testing::Test {
protected:
    // `getActiveProperties` holds a pointer to one concrete set type; the generic lambda turns any
    // alternative into a base pointer so it can be compared with the members.
    const core::Properties* activeSet() const {
        return std::visit([](const auto& set) -> const core::Properties* { return set.get(); },
                          target->getActiveProperties());
    }
    // Reads the list a set stores for itself, through a new transaction of that same set, to see
    // what the target's setter wrote there.
    std::vector<PropertyId> listOf(core::Properties& set) {
        auto transaction = set.createPropertiesTransaction();
        return set.getPropertiesToTouchAfterConnect(transaction);
    }

    // No plug-ins are passed because nothing here connects to hardware.
    std::shared_ptr<ThermalCoreTargetProperties> target =
        ThermalCoreTargetProperties::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
};

TEST_F(TargetProperties, StartsOnTheZnt640) {
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    EXPECT_EQ(target->getFirmwareDeviceName(), "ZNT640");
    const auto transaction = target->createPropertiesTransaction();
    EXPECT_EQ(transaction.getProperties(), target->znt640Properties);
    EXPECT_TRUE(target->getVersionedPropertyIds().empty());
}

TEST_F(TargetProperties, ActiveTargetSelectsTheSetThatHandsOutTransactions) {
    struct Case {
        int32_t value;
        Target expected;
        const char* name;
    };
    const std::map<Target, const core::Properties*> sets = {{Target::ZNT640, target->znt640Properties.get()},
                                                            {Target::ZNT640V2, target->znt640V2Properties.get()},
                                                            {Target::PLV1280, target->plv1280Properties.get()}};
    // Any other number selects the PLV1280 set, yet names the ZNT640.
    for (const Case& row : {Case{1, Target::ZNT640V2, "ZNT640V2"}, Case{2, Target::PLV1280, "PLV1280"},
                            Case{0, Target::ZNT640, "ZNT640"}, Case{7, Target::PLV1280, "ZNT640"}}) {
        SCOPED_TRACE(row.value);
        target->setActiveTarget(static_cast<Target>(row.value));
        EXPECT_EQ(target->getActiveTarget(), static_cast<Target>(row.value));
        EXPECT_EQ(target->getFirmwareDeviceName(), row.name);
        EXPECT_EQ(activeSet(), sets.at(row.expected));
        // The set's own notifier, not the target's: progress listeners hear the camera's work.
        EXPECT_EQ(target->getCommunicationProgressNotifier(),
                  sets.at(row.expected)->getCommunicationProgressNotifier());
        EXPECT_EQ(target->createPropertiesTransaction().getProperties().get(), sets.at(row.expected));
        EXPECT_EQ(target->createConnectionExclusiveTransaction(false).getPropertiesTransaction().getProperties().get(),
                  sets.at(row.expected));
        // With no other transaction open, even a zero wait must yield one.
        const auto tried = target->tryCreatePropertiesTransaction(std::chrono::nanoseconds(0));
        ASSERT_TRUE(tried.has_value());
        EXPECT_EQ(tried->getProperties().get(), sets.at(row.expected));
    }
}

// The optional is passed by reference so `refreshProperties` can replace it; the PLV1280
// transaction is ended and a transaction of the active ZNT640 set takes its place.
TEST_F(TargetProperties, RefreshSwapsAForeignTransactionForOneOfTheActiveSet) {
    std::optional<core::Properties::PropertiesTransaction> transaction =
        target->plv1280Properties->createPropertiesTransaction();
    // The checker stays valid after the transaction it watches is gone, so it can confirm that
    // transaction finished.
    const core::LifetimeChecker plvTransaction = transaction->getLifetimeChecker();
    target->refreshProperties({PropertyIdList::STATUS}, transaction);
    ASSERT_TRUE(transaction.has_value());
    EXPECT_EQ(transaction->getProperties(), target->znt640Properties);
    EXPECT_TRUE(plvTransaction.isFinished());
}

TEST_F(TargetProperties, PropertiesToTouchGoToAllThreeSetsOrToNone) {
    const std::vector<PropertyId> ids = {PropertyIdList::STATUS, PropertyIdList::MAIN_FIRMWARE_VERSION};
    {
        // A set that is not the target's owns this one.
        auto stranger = core::PropertiesZnt640::createInstance(core::Properties::DIRECT, nullptr, nullptr, nullptr);
        auto transaction = stranger->createPropertiesTransaction();
        // A transaction of an outside set leaves the setter with no effect, and every query
        // answers empty, absent or false.
        EXPECT_FALSE(target->hasTransactionOwner(transaction));
        target->setPropertiesToTouchAfterConnect(ids, transaction);
        EXPECT_TRUE(target->getPropertiesToTouchAfterConnect(transaction).empty());
        EXPECT_FALSE(target->getCurrentDeviceType(transaction).has_value());
        EXPECT_TRUE(target->getCurrentMemorySpace(transaction).getMemoryDescriptors().empty());
        EXPECT_FALSE(target->getCurrentPortInfo(transaction).has_value());
        EXPECT_FALSE(target->isCurrentDeviceLoader(transaction));
    }
    // The refused write reached none of the target's own sets.
    EXPECT_TRUE(listOf(*target->znt640Properties).empty());
    {
        // The ZNT640V2 set is not active here; owning the transaction is enough for the write to
        // count.
        auto transaction = target->znt640V2Properties->createPropertiesTransaction();
        EXPECT_TRUE(target->hasTransactionOwner(transaction));
        target->setPropertiesToTouchAfterConnect(ids, transaction);
        EXPECT_EQ(target->getPropertiesToTouchAfterConnect(transaction), ids);
    }
    // One write through any owned transaction fills the list of all three sets.
    EXPECT_EQ(listOf(*target->znt640Properties), ids);
    EXPECT_EQ(listOf(*target->znt640V2Properties), ids);
    EXPECT_EQ(listOf(*target->plv1280Properties), ids);
}

TEST_F(TargetProperties, PlvTransactionIsNeverTheLoader) {
    auto transaction = target->plv1280Properties->createPropertiesTransaction();
    EXPECT_FALSE(target->isCurrentDeviceLoader(transaction));
}

TEST_F(TargetProperties, EverySetsSignalsReachTheTargetsSubscribers) {
    int lost = 0;
    std::vector<const core::TransactionSummary*> finished;
    target->connectionLostSignal.connect([&] { ++lost; });
    target->transactionFinished.connect(
        [&](const core::TransactionSummary& summary) { finished.push_back(&summary); });
    const core::TransactionSummary summary = connectionChangedSummary();

    // While the ZNT640 set is active.
    target->znt640V2Properties->connectionLost();
    EXPECT_EQ(lost, 1);
    target->plv1280Properties->connectionLostSignal();
    target->znt640Properties->connectionLost();
    EXPECT_EQ(lost, 3);
    target->plv1280Properties->transactionFinished(summary);
    target->znt640V2Properties->transactionFinished(summary);
    // Equal addresses show that the summary object itself reaches the subscriber.
    EXPECT_EQ(finished, (std::vector<const core::TransactionSummary*>{&summary, &summary}));
}

// Run by the sanitizer build as well: a slot into the dead target shows there.
TEST_F(TargetProperties, SetsThatOutliveTheTargetSignalNobody) {
    // These copies keep the sets alive after the target is reset.
    const std::shared_ptr<core::PropertiesZnt640> znt = target->znt640Properties;
    const auto v2 = target->znt640V2Properties;
    const std::shared_ptr<core::PropertiesPlv1280> plv = target->plv1280Properties;
    int heard = 0;
    target->connectionLostSignal.connect([&] { ++heard; });
    target->transactionFinished.connect([&](const core::TransactionSummary&) { ++heard; });
    int own = 0;
    plv->connectionLostSignal.connect([&] { ++own; });
    // Destroying the target must disconnect its forwarding slots; a slot left behind would call
    // into freed memory.
    target.reset();

    const core::TransactionSummary summary = connectionChangedSummary();
    znt->connectionLost();
    znt->transactionFinished(summary);
    v2->connectionLost();
    v2->transactionFinished(summary);
    plv->connectionLostSignal();
    plv->transactionFinished(summary);
    EXPECT_EQ(heard, 0);
    // The set's own subscriber still hears its signal.
    EXPECT_EQ(own, 1);
    // Only the sets' own slots are left.
    EXPECT_EQ(znt->connectionLost.num_slots(), 0u);
    EXPECT_EQ(plv->transactionFinished.num_slots(), 0u);
}

TEST(TargetStatics, UnitConversions) {
    // The expected pairs: 16383 maps to 2.5 V and 0 to 0 V, and 10 µs maps to 191 and back.
    // Amplifying 1.0 gives exactly 1.45685, but the reverse is only approximate, so it uses
    // EXPECT_DOUBLE_EQ.
    EXPECT_EQ(ThermalCoreTargetProperties::dacToVoltage(16383), 2.5);
    EXPECT_EQ(ThermalCoreTargetProperties::dacToVoltage(0), 0.0);
    EXPECT_EQ(ThermalCoreTargetProperties::voltageToDac(2.5), 16383u);
    EXPECT_EQ(ThermalCoreTargetProperties::getIntegrationTimePsyncFromUs(10.0), 191u);
    EXPECT_EQ(ThermalCoreTargetProperties::getIntegrationTimeUsFromPsync(191), 10.0);
    EXPECT_EQ(ThermalCoreTargetProperties::voltageToAmplifiedVoltage(1.0), 1.45685);
    EXPECT_DOUBLE_EQ(ThermalCoreTargetProperties::amplifiedVoltageToVoltage(1.45685), 1.0);
}

TEST(TargetStatics, SortUartsPutsTheCameraBridgesFirst) {
    auto port = [](const char* name, uint16_t vendor, uint16_t product) {
        core::connection::SerialPortInfo info;
        info.portName = name;
        info.systemLocation = std::string("/dev/") + name;
        info.vendorIdentifier = vendor;
        info.productIdentifier = product;
        return info;
    };
    std::vector<core::connection::SerialPortInfo> ports = {port("ttyS0", 0, 0), port("ttyUSB0", 0x0403, 0x6015),
                                                           port("ttyUSB1", 0x0403, 0x6015)};
    // The two ports with vendor 0x0403 and product 0x6015 move ahead of the port with zero ids,
    // with ttyUSB1 placed before ttyUSB0.
    ThermalCoreTargetProperties::sortUarts(ports);
    std::vector<std::string> names;
    for (const auto& info : ports) {
        names.push_back(info.portName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB1", "ttyUSB0", "ttyS0"}));
}

} // namespace
