/*
 * Tests a single property adapter against a bare value store, with no property set: status and its
 * constraints, when the device is read again, copying and judging values from another adapter, and
 * checking writes against dependency validators. FakeAdapter scripts what a read stores and
 * records writes. Its device status comes from a pointer to the fixture's deviceStatus, so one
 * assignment plus connect() changes every adapter. ScriptedValidator returns a fixed answer and
 * counts what-if calls. AdapterTest plays the set's role. It holds one lazily opened transaction
 * shared by all calls in a test, and answers each touch request by touching the named adapter at
 * most once.
 */
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Version.h"
#include "core/properties/DependencyRules.h"
#include "core/properties/PropertyAdapterValue.h"
#include "core/properties/PropertyDependencyValidatorFor2.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValueArithmetic.h"

namespace core {
namespace {

using Status = PropertyAdapterBase::Status;

// Stand-in for a device-bound adapter: a "read" stores the scripted result.
template <typename T>
class FakeAdapter : public PropertyAdapterValue<T> {
public:
    // The status function dereferences deviceStatus on every call, so the pointed-to Status must
    // outlive the adapter. The fixture member does.
    FakeAdapter(PropertyId id, const Status* deviceStatus)
        : PropertyAdapterValue<T>(id, [deviceStatus](const std::optional<DeviceType>&) { return *deviceStatus; }) {}

    // Counts every call. The scripted result is stored only when findSlot returns a slot of type
    // T. A missing or foreign slot just counts the read.
    void refreshValue(const PropertyValues::Transaction& transaction) override {
        ++refreshes;
        if (auto* slot = this->findSlot(transaction)) {
            slot->setCurrentValue(nextRead);
        }
    }
    // Records the value and returns the scripted outcome, without touching the slot, so the cached
    // value is unchanged by writes.
    VoidResult setValue(const T& value, const PropertyValues::Transaction&) override {
        written.push_back(value);
        return writeOutcome;
    }
    VoidResult getLastWriteResult() const override { return VoidResult::createOk(); }

    OptionalResult<T> nextRead;
    int refreshes = 0;
    std::vector<T> written;
    VoidResult writeOutcome = VoidResult::createOk();
};

// A rule whose what-if answer the test scripts.
class ScriptedValidator : public PropertyDependencyValidator {
public:
    // Passes an empty third argument to the base. Both validation paths return the same scripted
    // answer.
    ScriptedValidator(const std::set<PropertyId>& ids, const std::shared_ptr<PropertyValues>& values,
                      RankedValidationResult answer)
        : PropertyDependencyValidator(ids, values, {}), answer(std::move(answer)) {}

    RankedValidationResult answer;
    int whatIfCalls = 0;

protected:
    RankedValidationResult validateImpl(PropertyValues::Transaction) override { return answer; }
    RankedValidationResult validateWhatIfImpl(const PropertyId&, const std::any&, PropertyValues::Transaction) override {
        ++whatIfCalls;
        return answer;
    }
};

const PropertyId& OWN = PropertyIdList::IMAGE_FREEZE;
const PropertyId& OTHER = PropertyIdList::TEST_PATTERN;
const PropertyId& THIRD = PropertyIdList::FPS_LOCK;

// The property set's part, reduced: a touch request touches the named adapter,
// at most once per test transaction.
class AdapterTest : public ::testing::Test {
protected:
    // Slot defaults to PropertyValue<T>. Extra arguments are forwarded to its constructor, for
    // example the 0 and 10 range of PropertyValueArithmetic, before the adapter is made.
    template <typename T, typename Slot = PropertyValue<T>, typename... SlotArgs>
    std::shared_ptr<FakeAdapter<T>> add(PropertyId id, SlotArgs&&... slotArgs) {
        auto slot = std::make_shared<Slot>(id, std::forward<SlotArgs>(slotArgs)...);
        values->addProperty(slot);
        return addAdapterOnly<T>(id);
    }

    template <typename T>
    std::shared_ptr<FakeAdapter<T>> addAdapterOnly(PropertyId id) {
        auto adapter = std::make_shared<FakeAdapter<T>>(id, &deviceStatus);
        // Records every request, even repeats or unknown ids. It touches an adapter only the first
        // time its id is seen, until a test clears touched.
        adapter->touchRequested.connect([this](uint64_t internalId) {
            requested.push_back(internalId);
            const auto found = adapters.find(internalId);
            if (found != adapters.end() && touched.insert(internalId).second) {
                found->second->touch(transaction());
            }
        });
        // Keyed by internal id, the same value the touch signal carries.
        adapters[id.getInternalId()] = adapter;
        return adapter;
    }

    // Applies the device status to every adapter.
    void connect(Status status) {
        deviceStatus = status;
        for (const auto& entry : adapters) {
            entry.second->updateStatusDeviceChanged(std::nullopt, transaction());
        }
    }

    // Opens the transaction on first use and returns that same one afterwards, so reads, writes
    // and touches in a test share it.
    PropertyValues::Transaction& transaction() {
        if (!open) {
            open = values->createTransaction();
        }
        return *open;
    }

    // The caller must name the type the slot was created with, since the cast result is
    // dereferenced.
    template <typename T>
    PropertyValue<T>& slot(PropertyId id) {
        return *dynamic_cast<PropertyValue<T>*>(transaction().getPropertyValue(id));
    }

    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    Status deviceStatus = Status::NOT_AVAILABLE;
    std::map<uint64_t, std::shared_ptr<PropertyAdapterBase>> adapters;
    std::vector<uint64_t> requested;
    std::set<uint64_t> touched;
    std::optional<PropertyValues::Transaction> open;
};

// --- status ---

TEST_F(AdapterTest, SetStatusSignalsChangesAndDropsValuesThatStopBeingReadable) {
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    std::vector<Status> statuses;
    adapter->statusChanged.connect([&](uint64_t internalId, Status status) {
        EXPECT_EQ(internalId, OWN.getInternalId());
        statuses.push_back(status);
    });
    // The repeated READABLE below signals nothing, so only three changes are recorded.
    adapter->setStatus(Status::READABLE, transaction());
    slot<int>(OWN).setCurrentValue(ValueResult<int>(4));
    adapter->setStatus(Status::READABLE, transaction());
    adapter->setStatus(Status::READABLE_AND_WRITABLE, transaction());
    EXPECT_TRUE(slot<int>(OWN).hasValueResult());
    // Losing readability drops the cached value. Gaining writability at the line above kept it.
    adapter->setStatus(Status::WRITABLE, transaction());
    EXPECT_FALSE(slot<int>(OWN).hasValueResult());
    EXPECT_EQ(statuses, std::vector<Status>({Status::READABLE, Status::READABLE_AND_WRITABLE, Status::WRITABLE}));
}

TEST_F(AdapterTest, ConstraintLimitsTheDeviceStatus) {
    auto source = add<int>(OTHER, PropertyValue<int>::Validator());
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    Status answer = Status::NOT_AVAILABLE;
    // The constraint function's answer limits the device status, and it is re-evaluated when a
    // source changes.
    adapter->setStatusConstraintByValuesFunction([&](const PropertyValues::Transaction&) { return answer; },
                                                 {source}, values.get());
    struct Row {
        Status device;
        int32_t constraint;
        Status expected;
    };
    const Row rows[] = {
        {Status::NOT_AVAILABLE, 3, Status::NOT_AVAILABLE},
        {Status::READABLE, 1, Status::READABLE},
        {Status::READABLE, 3, Status::READABLE},
        {Status::READABLE, 2, Status::NOT_AVAILABLE},
        {Status::READABLE, 7, Status::NOT_AVAILABLE},
        {Status::WRITABLE, 3, Status::WRITABLE},
        {Status::WRITABLE, 1, Status::NOT_AVAILABLE},
        {Status::READABLE_AND_WRITABLE, 3, Status::READABLE_AND_WRITABLE},
        {Status::READABLE_AND_WRITABLE, 1, Status::READABLE},
        {Status::READABLE_AND_WRITABLE, 2, Status::WRITABLE},
        {Status::READABLE_AND_WRITABLE, 0, Status::NOT_AVAILABLE},
        {Status::READABLE_AND_WRITABLE, -1, Status::NOT_AVAILABLE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.device << " limited by " << row.constraint);
        // Casts the raw constraint code to Status. The table expects only what both allow to
        // remain: for example READABLE_AND_WRITABLE limited by 2 gives WRITABLE, and limited by 1
        // gives READABLE. Codes 7 and -1 give NOT_AVAILABLE.
        answer = static_cast<Status>(row.constraint);
        deviceStatus = row.device;
        adapter->updateStatusDeviceChanged(std::nullopt, transaction());
        EXPECT_EQ(adapter->getStatus(transaction()), row.expected);
    }
}

TEST_F(AdapterTest, ConstraintFollowsOnlyItsCurrentSources) {
    auto first = add<int>(OTHER, PropertyValue<int>::Validator());
    auto second = add<int>(THIRD, PropertyValue<int>::Validator());
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    connect(Status::READABLE_AND_WRITABLE);
    const auto readableWhenPositive = [](PropertyId source) {
        return [source](const PropertyValues::Transaction& transaction) {
            const auto value = transaction.getValue<int>(source);
            return value.hasOkValue() && value->getValue() > 0 ? Status::READABLE_AND_WRITABLE : Status::NOT_AVAILABLE;
        };
    };
    adapter->setStatusConstraintByValuesFunction(readableWhenPositive(OTHER), {first}, values.get());
    // Setting the constraint does not evaluate it. Evaluation waits for a change in a source.
    EXPECT_EQ(adapter->getStatus(transaction()), Status::READABLE_AND_WRITABLE); // not evaluated yet

    slot<int>(THIRD).setCurrentValue(ValueResult<int>(-1)); // not a source
    EXPECT_EQ(adapter->getStatus(transaction()), Status::READABLE_AND_WRITABLE);
    slot<int>(OTHER).setCurrentValue(ValueResult<int>(-1));
    EXPECT_EQ(adapter->getStatus(transaction()), Status::NOT_AVAILABLE);

    // Replacing the constraint also replaces its sources. Later changes to OTHER no longer trigger
    // evaluation, so the NOT_AVAILABLE from OTHER = -1 stays until THIRD changes.
    adapter->setStatusConstraintByValuesFunction(readableWhenPositive(THIRD), {second}, values.get());
    slot<int>(OTHER).setCurrentValue(ValueResult<int>(5)); // the old source no longer counts
    EXPECT_EQ(adapter->getStatus(transaction()), Status::NOT_AVAILABLE);
    slot<int>(THIRD).setCurrentValue(ValueResult<int>(5));
    EXPECT_EQ(adapter->getStatus(transaction()), Status::READABLE_AND_WRITABLE);
}

TEST_F(AdapterTest, StatusQueryFetchesMissingConstraintSources) {
    auto source = add<int>(OTHER, PropertyValue<int>::Validator());
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    connect(Status::READABLE);
    adapter->setStatusConstraintByValuesFunction(
        [](const PropertyValues::Transaction& transaction) {
            return transaction.getValue<int>(OTHER).hasOkValue() ? Status::READABLE : Status::NOT_AVAILABLE;
        },
        {source}, values.get());
    source->nextRead = ValueResult<int>(1);
    // The constraint's source holds nothing, so the status query reads it first. The scripted 1
    // then makes OWN readable.
    EXPECT_TRUE(adapter->isReadable(transaction()));
    EXPECT_EQ(source->refreshes, 1);
}

// An adapter whose status function is empty.
struct NoStatusAdapter : PropertyAdapterValue<int> {
    // Passes an empty status function.
    NoStatusAdapter() : PropertyAdapterValue<int>(OWN, {}) {}
    void refreshValue(const PropertyValues::Transaction&) override {}
    VoidResult setValue(const int&, const PropertyValues::Transaction&) override { return VoidResult::createOk(); }
    VoidResult getLastWriteResult() const override { return VoidResult::createOk(); }
};

TEST_F(AdapterTest, WithoutStatusFunctionTheAdapterIsNeverActive) {
    FakeAdapter<int> adapter(OWN, &deviceStatus);
    NoStatusAdapter empty;
    deviceStatus = Status::READABLE;
    // An adapter with an empty status function is inactive for any device type. setStatus still
    // sets its status, and a device change leaves that status in place.
    EXPECT_TRUE(adapter.isActiveForDeviceType(std::nullopt));
    EXPECT_FALSE(empty.isActiveForDeviceType(std::nullopt));
    empty.setStatus(Status::WRITABLE, transaction());
    empty.updateStatusDeviceChanged(std::nullopt, transaction());
    EXPECT_EQ(empty.getStatus(transaction()), Status::WRITABLE);
}

TEST_F(AdapterTest, DependencyValidatorsAndTheirResults) {
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    auto okValidator = std::make_shared<ScriptedValidator>(std::set<PropertyId>{OWN, OTHER, THIRD}, values,
                                                           RankedValidationResult::createOk());
    auto warning = std::make_shared<ScriptedValidator>(std::set<PropertyId>{OWN}, values,
                                                       RankedValidationResult::createWarning("W!", ""));
    auto error = std::make_shared<ScriptedValidator>(std::set<PropertyId>{OWN}, values,
                                                     RankedValidationResult::createError("E!", ""));
    adapter->addDependencyValidator(okValidator);
    adapter->addDependencyValidator(warning);
    adapter->addDependencyValidator(error);
    // The union of the validators' ids, without the adapter's own id.
    EXPECT_EQ(adapter->getValidationDependencyPropertyIds(), std::set<PropertyId>({OTHER, THIRD}));
    // Stored results change only after a watched value changed.
    EXPECT_TRUE(adapter->getValueDependencyValidationResults().empty());
    slot<int>(OWN).setCurrentValue(ValueResult<int>(1));
    // Only the non-Ok results are stored, in the order the validators were added.
    const auto results = adapter->getValueDependencyValidationResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].getResult().getGeneralErrorMessage(), "W!");
    EXPECT_EQ(results[1].getResult().getGeneralErrorMessage(), "E!");
}

TEST_F(AdapterTest, SubsidiaryIdsAreASet) {
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    adapter->addSubsidiaryAdaptersPropertyId(OTHER);
    // A duplicate id collapses, and removing an absent id is harmless.
    adapter->addSubsidiaryAdaptersPropertyId(OTHER);
    adapter->removeSubsidiaryAdaptersPropertyId(THIRD);
    EXPECT_EQ(adapter->getSubsidiaryAdaptersPropertyIds(), std::set<PropertyId>({OTHER}));
    adapter->removeSubsidiaryAdaptersPropertyId(OTHER);
    EXPECT_TRUE(adapter->getSubsidiaryAdaptersPropertyIds().empty());
}

// --- cache rule ---

TEST_F(AdapterTest, CacheRuleDecidesWhenTheDeviceIsAskedAgain) {
    using namespace connection;
    const ResultDeviceInfo otherKind{42};
    class OtherInfo : public ResultSpecificInfo {};
    static const OtherInfo OTHER_INFO;
    struct Row {
        const char* name;
        OptionalResult<int> held;
        int touchReads;
        int invalidateReads;
    };
    const auto error = [](const ResultSpecificInfo* info) {
        return OptionalResult<int>::createError("Read error!", "d", info);
    };
    // touchReads is the read count of a touch. It reads an empty slot and the no-response,
    // transmission-failed, busy and cancelled errors, and keeps a value and the other errors.
    // invalidateReads is the read count of an invalidation, which reads whatever is held except an
    // empty slot.
    const Row rows[] = {
        {"empty", OptionalResult<int>(), 1, 0},
        {"value", ValueResult<int>(3), 0, 1},
        {"no connection", error(&INFO_NO_CONNECTION), 0, 1},
        {"no response", error(&INFO_NO_RESPONSE), 1, 1},
        {"transmission failed", error(&INFO_TRANSMISSION_FAILED), 1, 1},
        {"busy", error(&INFO_DEVICE_IS_BUSY), 1, 1},
        {"access denied", error(&INFO_ACCESS_DENIED), 0, 1},
        {"invalid data", error(&INFO_INVALID_DATA), 0, 1},
        {"invalid settings", error(&INFO_INVALID_SETTINGS), 0, 1},
        {"cancelled", error(&INFO_USER_CANCELLED), 1, 1},
        // Kinds are told by their code, not by the constant's address.
        {"unknown kind code", error(&otherKind), 0, 1},
        {"no info", error(nullptr), 0, 1},
        {"other info class", error(&OTHER_INFO), 0, 1},
    };
    const ResultDeviceInfo copyOfNoResponse{KIND_NO_RESPONSE};
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    connect(Status::READABLE);
    adapter->nextRead = ValueResult<int>(9);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The slot is reset before each call, because a read replaces it with the scripted 9.
        slot<int>(OWN).setCurrentValue(row.held);
        adapter->refreshes = 0;
        adapter->touch(transaction());
        EXPECT_EQ(adapter->refreshes, row.touchReads);
        slot<int>(OWN).setCurrentValue(row.held);
        adapter->refreshes = 0;
        adapter->invalidateValue(transaction());
        EXPECT_EQ(adapter->refreshes, row.invalidateReads);
    }
    // A separate object carrying KIND_NO_RESPONSE is read again like INFO_NO_RESPONSE. An unknown
    // code, no info or another info class is kept.
    slot<int>(OWN).setCurrentValue(error(&copyOfNoResponse));
    adapter->refreshes = 0;
    adapter->touch(transaction());
    EXPECT_EQ(adapter->refreshes, 1);

    // Not readable: nothing is ever read, whatever the slot holds.
    adapter->setStatus(Status::WRITABLE, transaction());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        slot<int>(OWN).setCurrentValue(row.held);
        adapter->refreshes = 0;
        adapter->touch(transaction());
        adapter->invalidateValue(transaction());
        // Once not readable, neither call reads, and the slot keeps exactly what it held.
        EXPECT_EQ(adapter->getValue(transaction()).has_value(), row.held.has_value());
        EXPECT_EQ(adapter->refreshes, 0);
    }
}

TEST_F(AdapterTest, GetValueReadsAnEmptySlotOnceAndKeepsLastingErrors) {
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    connect(Status::READABLE);
    adapter->nextRead = ValueResult<int>(7);
    EXPECT_EQ(adapter->getValue(transaction())->getValue(), 7);
    EXPECT_EQ(adapter->getValue(transaction())->getValue(), 7);
    // The first getValue reads the empty slot, and the second is served from it.
    EXPECT_EQ(adapter->refreshes, 1);

    adapter->nextRead = OptionalResult<int>::createError("Read error!", "bad", &connection::INFO_INVALID_DATA);
    adapter->invalidateValue(transaction());
    const auto first = adapter->getValue(transaction());
    const auto second = adapter->getValue(transaction());
    // Invalidation discarded 7, and the first getValue read the error. That error kind is kept, so
    // the second getValue does not read and returns an equal result.
    EXPECT_EQ(adapter->refreshes, 2);
    EXPECT_EQ(second->getSpecificInfo(), &connection::INFO_INVALID_DATA);
    EXPECT_TRUE(PropertyValue<int>::areEqual(first, second));
}

TEST_F(AdapterTest, MissingOrForeignSlotCountsAsEmpty) {
    auto noSlot = addAdapterOnly<int>(OTHER);
    // The slot holds int, the adapter serves unsigned int.
    values->addProperty(std::make_shared<PropertyValue<int>>(OWN, PropertyValue<int>::Validator()));
    auto foreignAdapter = addAdapterOnly<unsigned int>(OWN);
    connect(Status::READABLE);
    slot<int>(OWN).setCurrentValue(ValueResult<int>(1));
    for (PropertyAdapterBase* adapter : {static_cast<PropertyAdapterBase*>(noSlot.get()),
                                         static_cast<PropertyAdapterBase*>(foreignAdapter.get())}) {
        // A missing slot and an int slot seen by an unsigned adapter both count as empty.
        // Invalidation reads nothing, and the touch reads once, which adds up to one refresh each.
        adapter->invalidateValue(transaction());
        adapter->touch(transaction());
    }
    EXPECT_EQ(noSlot->refreshes, 1);
    EXPECT_EQ(foreignAdapter->refreshes, 1);
    EXPECT_FALSE(noSlot->getValue(transaction()).has_value());
    // The foreign adapter accepts 5u in validation.
    EXPECT_TRUE(foreignAdapter->validateValue(5u, transaction()).isOk());
}

TEST_F(AdapterTest, TypeInfoIsTheValueType) {
    auto adapter = add<unsigned int>(OWN, PropertyValue<unsigned int>::Validator());
    EXPECT_EQ(adapter->getTypeInfo(), typeid(unsigned int));
    EXPECT_NE(adapter->getTypeInfo(), typeid(int));
}

TEST_F(AdapterTest, ValueAsStringTouchesFirst) {
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    connect(Status::READABLE);
    adapter->nextRead = ValueResult<int>(-5);
    // The slot is empty, so the string conversion first reads the scripted -5.
    EXPECT_EQ(adapter->getValueAsString(transaction()), "-5");
    EXPECT_EQ(adapter->refreshes, 1);
}

// --- cross-adapter operations ---

TEST_F(AdapterTest, SetValueAccordingCopiesThroughTheTargetsWritePath) {
    auto target = add<int>(OWN, PropertyValue<int>::Validator());
    auto source = add<int>(OTHER, PropertyValue<int>::Validator());
    auto version = add<Version>(THIRD, PropertyValue<Version>::Validator());
    connect(Status::READABLE_AND_WRITABLE);

    EXPECT_TRUE(target->setValueAccording(nullptr, transaction()).isOk());
    // A null source and a source of another value type both give Ok without reading or writing.
    EXPECT_TRUE(target->setValueAccording(version.get(), transaction()).isOk());
    EXPECT_EQ(version->refreshes, 0);

    // Never read: the source is read first, then written to the target.
    source->nextRead = ValueResult<int>(5);
    target->writeOutcome = VoidResult::createError("Unable to write!", "busy", &connection::INFO_DEVICE_IS_BUSY);
    // The source was never read, so it is refreshed once and its 5 is passed to the target's
    // setValue. The target's write error comes back with its specific info.
    const VoidResult written = target->setValueAccording(source.get(), transaction());
    EXPECT_EQ(source->refreshes, 1);
    EXPECT_EQ(target->written, std::vector<int>({5}));
    EXPECT_EQ(written.getSpecificInfo(), &connection::INFO_DEVICE_IS_BUSY);

    slot<int>(OTHER).setCurrentValue(OptionalResult<int>::createError("Read error!", "lost", &connection::INFO_ACCESS_DENIED));
    // A source holding an error is not written. Its error is returned with the same messages and
    // info.
    const VoidResult failed = target->setValueAccording(source.get(), transaction());
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(failed.getDetailErrorMessage(), "lost");
    EXPECT_EQ(failed.getSpecificInfo(), &connection::INFO_ACCESS_DENIED);

    source->nextRead = OptionalResult<int>();
    slot<int>(OTHER).resetValue();
    // An empty source that a read leaves empty gives the unknown-value error, which names the
    // target. Still only the one earlier write is recorded.
    const VoidResult unknown = target->setValueAccording(source.get(), transaction());
    EXPECT_EQ(unknown.getGeneralErrorMessage(), "Unable to set value!");
    EXPECT_EQ(unknown.getDetailErrorMessage(), "unknown property IMAGE_FREEZE value"); // the target's id
    EXPECT_EQ(target->written.size(), 1u);
}

TEST_F(AdapterTest, ValidateSourceValueJudgesTheStoredValueAsAWrite) {
    auto target = add<unsigned int, PropertyValueArithmetic<unsigned int>>(OWN, 0u, 10u,
                                                                          PropertyValue<unsigned int>::Validator());
    auto source = add<unsigned int>(OTHER, PropertyValue<unsigned int>::Validator());
    add<Version>(THIRD, PropertyValue<Version>::Validator());
    connect(Status::READABLE_AND_WRITABLE);
    struct Row {
        const char* name;
        PropertyId source;
        OptionalResult<unsigned int> held;
        const char* general;
        const char* detail;
    };
    const Row rows[] = {
        {"never read", OTHER, OptionalResult<unsigned int>(), "Invalid value!", "property: TEST_PATTERN value unknown"},
        {"other type", THIRD, OptionalResult<unsigned int>(), "Invalid value!", "property: FPS_LOCK value unknown"},
        {"error", OTHER, OptionalResult<unsigned int>::createError("Read error!", "timeout", &connection::INFO_NO_RESPONSE),
         "Invalid value!", "property: TEST_PATTERN error: timeout"},
        {"error without detail", OTHER, OptionalResult<unsigned int>::createError("Read error!", "", nullptr),
         "Invalid value!", "property: TEST_PATTERN error: "},
        {"outside the target's range", OTHER, ValueResult<unsigned int>(11u), "Value out of range!",
         "value: 11 min: 0 max: 10"},
        {"fits", OTHER, ValueResult<unsigned int>(10u), "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        slot<unsigned int>(OTHER).setCurrentValue(row.held);
        // Judges the source's stored value as a write to the target without reading the source.
        // Empty or wrong-type sources, and errors, become Invalid value! and the range check
        // applies. Specific info is always null, even for a no-response error.
        const auto result = target->validateSourcePropertyValueForWrite(row.source, transaction());
        EXPECT_EQ(result.getResult().getGeneralErrorMessage(), row.general);
        EXPECT_EQ(result.getResult().getDetailErrorMessage(), row.detail);
        EXPECT_EQ(result.getResult().getSpecificInfo(), nullptr);
    }
    EXPECT_EQ(source->refreshes, 0); // the source is never touched
}

// --- write validation ---

TEST_F(AdapterTest, SlotRejectionEndsTheCheckBeforeAnyPartnerIsTouched) {
    auto adapter = add<unsigned int, PropertyValueArithmetic<unsigned int>>(OWN, 1u, 100u,
                                                                           PropertyValue<unsigned int>::Validator());
    auto partner = add<unsigned int>(OTHER, PropertyValue<unsigned int>::Validator());
    connect(Status::READABLE_AND_WRITABLE);
    auto validator = std::make_shared<ScriptedValidator>(std::set<PropertyId>{OWN, OTHER}, values,
                                                         RankedValidationResult::createOk());
    adapter->addDependencyValidator(validator);
    // 0 is below the slot's minimum of 1. The range check fails first, so no partner is requested
    // and no validator is consulted.
    const auto result = adapter->validateValueForWrite(0u, transaction());
    EXPECT_EQ(result.getErrorRank(), RankedValidationResult::ERROR);
    EXPECT_EQ(result.getResult().getDetailErrorMessage(), "value: 0 min: 1 max: 100");
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(validator->whatIfCalls, 0);

    EXPECT_TRUE(adapter->validateValueForWrite(1u, transaction()).getResult().isOk());
    // A value that passes the range check requests the validator's partner OTHER. Its empty,
    // readable slot is read once.
    EXPECT_EQ(requested, std::vector<uint64_t>({OTHER.getInternalId()}));
    EXPECT_EQ(partner->refreshes, 1);
}

TEST_F(AdapterTest, FirstUnacceptableOutcomeWinsAndTheFirstWarningIsKept) {
    const auto ok = RankedValidationResult::createOk();
    const auto warning1 = RankedValidationResult::createWarning("First warning!", "");
    const auto warning2 = RankedValidationResult::createWarning("Second warning!", "");
    const auto error = RankedValidationResult::createError("Error!", "");
    const auto notReady = RankedValidationResult::createDataForValidationNotReady("unknown");
    struct Row {
        const char* name;
        std::vector<RankedValidationResult> answers;
        const char* general;
        int consulted;
    };
    const Row rows[] = {
        {"none", {}, "", 0},
        {"all ok", {ok, ok}, "", 2},
        {"warning then error", {warning1, error}, "Error!", 2},
        {"two warnings", {warning1, warning2}, "First warning!", 2},
        {"not ready first", {notReady, error}, "Data not ready!", 1},
        {"ok, warning, ok", {ok, warning2, ok}, "Second warning!", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto adapter = std::make_shared<FakeAdapter<int>>(OWN, &deviceStatus);
        std::vector<std::shared_ptr<ScriptedValidator>> validators;
        for (const auto& answer : row.answers) {
            validators.push_back(std::make_shared<ScriptedValidator>(std::set<PropertyId>{OWN}, values, answer));
            adapter->addDependencyValidator(validators.back());
        }
        // Validators run in the order they were added. The first error or not-ready result ends
        // the check. Otherwise the first warning is kept, and later Ok answers do not replace it.
        // With no validators, or all Ok, the message is empty.
        const auto result = adapter->validateValueForWrite(1, transaction());
        EXPECT_EQ(result.getResult().getGeneralErrorMessage(), row.general);
        int consulted = 0;
        for (const auto& validator : validators) {
            consulted += validator->whatIfCalls;
        }
        EXPECT_EQ(consulted, row.consulted);
    }
}

TEST_F(AdapterTest, DependentPropertiesAreRequestedOnlyWhileTheyHoldNothing) {
    auto adapter = add<int>(OWN, PropertyValue<int>::Validator());
    auto withValue = add<int>(OTHER, PropertyValue<int>::Validator());
    auto unreadable = add<int>(THIRD, PropertyValue<int>::Validator());
    slot<int>(OTHER).setCurrentValue(ValueResult<int>(1));
    adapter->addDependencyValidator(std::make_shared<ScriptedValidator>(std::set<PropertyId>{OWN, OTHER, THIRD},
                                                                        values, RankedValidationResult::createOk()));
    // Only partners whose slots hold nothing are requested. OTHER holds 1, so only THIRD is named,
    // and the adapter's own id never is.
    adapter->touchDependentProperties(transaction());
    EXPECT_EQ(requested, std::vector<uint64_t>({THIRD.getInternalId()}));

    // A second validator over the still-empty id asks again; the receiver touches once.
    adapter->addDependencyValidator(std::make_shared<ScriptedValidator>(std::set<PropertyId>{THIRD}, values,
                                                                        RankedValidationResult::createOk()));
    requested.clear();
    adapter->touchDependentProperties(transaction());
    // Each validator naming the empty THIRD requests it again. The fixture already touched THIRD
    // once, and it is not readable before connect(), so it is never read.
    EXPECT_EQ(requested, std::vector<uint64_t>({THIRD.getInternalId(), THIRD.getInternalId()}));
    EXPECT_EQ(unreadable->refreshes, 0);
    (void)withValue;
}

// The write check end to end: the partner is fetched through the touch request
// before the two-property rule judges the proposed value.
enum class Rate : int32_t { FPS_8_57 = 0, FPS_30 = 1, FPS_60 = 2 };
// Gives the rate in frames per second used in the rule's messages. For example, FPS_60 against a
// maximum of FPS_30 reads as "value: 60 max: 30".
double rateFps(Rate rate) {
    return rate == Rate::FPS_8_57 ? 8.57 : rate == Rate::FPS_30 ? 30.0 : 60.0;
}

TEST_F(AdapterTest, WriteCheckFetchesThePartnerBeforeTheRuleJudges) {
    auto framerate = add<Rate>(OWN, PropertyValue<Rate>::Validator());
    auto maximum = add<Rate>(OTHER, PropertyValue<Rate>::Validator());
    // One validator is shared by both adapters, so a check on either consults the same
    // two-property rule.
    auto validator = std::make_shared<PropertyDependencyValidatorFor2<Rate, Rate>>(
        OWN, OTHER,
        [](const OptionalResult<Rate>& rate, const OptionalResult<Rate>& max) {
            return rules::validateFramerateAgainstMaximum(rate, max, rateFps, Rate::FPS_8_57);
        },
        values, PropertyDependencyValidator::IgnoreStateFunction());
    framerate->addDependencyValidator(validator);
    maximum->addDependencyValidator(validator);

    // Partner not readable: it stays empty and the write is refused, except the slowest rate.
    connect(Status::WRITABLE);
    // The maximum cannot be read and stays empty, so the fast rate is judged not ready. The
    // slowest rate, passed to the rule, is accepted without it.
    EXPECT_EQ(framerate->validateValueForWrite(Rate::FPS_60, transaction()).getErrorRank(),
              RankedValidationResult::DATA_NOT_READY);
    EXPECT_TRUE(framerate->validateValueForWrite(Rate::FPS_8_57, transaction()).getResult().isOk());
    EXPECT_EQ(maximum->refreshes, 0);

    connect(Status::READABLE_AND_WRITABLE);
    // The WRITABLE round already put OTHER in touched, so it is cleared to let the fixture touch
    // OTHER again.
    touched.clear();
    maximum->nextRead = ValueResult<Rate>(Rate::FPS_30);
    const auto refused = framerate->validateValueForWrite(Rate::FPS_60, transaction());
    EXPECT_EQ(maximum->refreshes, 1);
    EXPECT_EQ(refused.getResult().getGeneralErrorMessage(), "Invalid framerate!");
    EXPECT_EQ(refused.getResult().getDetailErrorMessage(), "value: 60 max: 30");
    // The maximum read above is now held, so this check uses it without another read.
    EXPECT_TRUE(framerate->validateValueForWrite(Rate::FPS_30, transaction()).getResult().isOk());
    EXPECT_EQ(maximum->refreshes, 1); // held now: not fetched again
}

} // namespace
} // namespace core
