/*
 * Tests PropertyValues, the store that owns slots under ids, re-emits each registered slot's
 * change as its own valueChanged together with a Transaction, and hands out Transactions that lock
 * the store and record which ids changed. A fixture gives every test a fresh store and an add
 * helper that builds a slot and registers it. The tests cover change recording, listeners that
 * write other slots within the same transaction, duplicate and removed ids, id order, per-id
 * operations and typed reads through a transaction, locking across threads, and a slot that
 * outlives its store.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValueArithmetic.h"
#include "core/properties/PropertyValueEnum.h"
#include "core/properties/PropertyValues.h"

namespace core {
namespace {

// IdsComeOutInIdOrder relies on these three ids sorting as A, B, C.
const PropertyId& A = PropertyIdList::IMAGE_FREEZE;  // 62
const PropertyId& B = PropertyIdList::TEST_PATTERN;  // 63
const PropertyId& C = PropertyIdList::FPS_LOCK;      // 64

class PropertyValuesTest : public ::testing::Test {
protected:
    // The arguments go straight to the Slot constructor. The shared pointer is returned so that
    // the test keeps a handle for setting values, while the store holds its own reference.
    template <typename Slot, typename... Args>
    std::shared_ptr<Slot> add(Args&&... args) {
        auto slot = std::make_shared<Slot>(std::forward<Args>(args)...);
        values->addProperty(slot);
        return slot;
    }

    // Each test gets a fresh store, so no slots or connections carry over between tests.
    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
};

// A signals three times but appears once in the changed set; B's second identical set does not
// signal at all. The forwarded list therefore holds four entries: A three times, then B. The
// record belongs to the transaction, so the next transaction starts with an empty set.
TEST_F(PropertyValuesTest, RecordsEachChangedIdOnceAndForwardsEveryChange) {
    auto a = add<PropertyValue<bool>>(A, PropertyValue<bool>::Validator());
    auto b = add<PropertyValue<bool>>(B, PropertyValue<bool>::Validator());
    std::vector<uint64_t> forwarded;
    values->valueChanged.connect(
        [&](uint64_t internalId, PropertyValues::Transaction) { forwarded.push_back(internalId); });
    {
        auto transaction = values->createTransaction();
        a->setCurrentValue(ValueResult<bool>(true));
        a->setCurrentValue(ValueResult<bool>(false));
        a->setCurrentValue(ValueResult<bool>(true)); // back to the first content: still recorded
        b->setCurrentValue(ValueResult<bool>(true));
        b->setCurrentValue(ValueResult<bool>(true)); // no change
        EXPECT_EQ(transaction.getPropertiesChanged(), std::set<PropertyId>({A, B}));
    }
    EXPECT_EQ(forwarded, std::vector<uint64_t>({A.getInternalId(), A.getInternalId(), A.getInternalId(),
                                                B.getInternalId()}));
    auto next = values->createTransaction();
    EXPECT_TRUE(next.getPropertiesChanged().empty());
}

// The listener gets its own Transaction while the test's transaction is still open, and it reads A
// and writes B through it. B's change, 21 * 2 = 42, lands in the same changed set as A's.
TEST_F(PropertyValuesTest, ListenersChangeOtherSlotsInsideTheSameTransaction) {
    auto a = add<PropertyValue<int>>(A, PropertyValue<int>::Validator());
    auto b = add<PropertyValue<int>>(B, PropertyValue<int>::Validator());
    // b follows a, through the transaction the change arrives with.
    values->valueChanged.connect([&](uint64_t internalId, PropertyValues::Transaction transaction) {
        if (internalId == A.getInternalId()) {
            const auto value = transaction.getValue<int>(A);
            // The cast holds only because B was registered as PropertyValue<int>; getPropertyValue
            // returns the untyped base.
            static_cast<PropertyValue<int>*>(transaction.getPropertyValue(B))
                ->setCurrentValue(ValueResult<int>(value->getValue() * 2));
        }
    });
    auto transaction = values->createTransaction();
    a->setCurrentValue(ValueResult<int>(21));
    EXPECT_EQ(transaction.getValue<int>(B)->getValue(), 42);
    EXPECT_EQ(transaction.getPropertiesChanged(), std::set<PropertyId>({A, B}));
}

// The second slot under A is not registered, so its changes are neither forwarded nor recorded,
// and looking up A still yields the first slot.
TEST_F(PropertyValuesTest, SecondSlotUnderAnIdIsIgnored) {
    auto first = add<PropertyValue<int>>(A, PropertyValue<int>::Validator());
    auto second = add<PropertyValue<int>>(A, PropertyValue<int>::Validator());
    int forwarded = 0;
    values->valueChanged.connect([&](uint64_t, PropertyValues::Transaction) { ++forwarded; });
    auto transaction = values->createTransaction();
    second->setCurrentValue(ValueResult<int>(1));
    EXPECT_EQ(forwarded, 0);
    EXPECT_TRUE(transaction.getPropertiesChanged().empty());
    EXPECT_EQ(transaction.getPropertyValue(A), first.get());
}

// removeProperty disconnects every connection on the slot's signal, including the test's own
// listener, which is why otherParty stays 0. Removing an id that was never added changes nothing.
TEST_F(PropertyValuesTest, RemovePropertyCutsEveryConnectionOfTheSlot) {
    auto a = add<PropertyValue<int>>(A, PropertyValue<int>::Validator());
    int otherParty = 0;
    a->valueChanged.connect([&](uint64_t) { ++otherParty; });
    values->removeProperty(A);
    values->removeProperty(B); // unknown: nothing
    EXPECT_TRUE(a->valueChanged.empty());
    EXPECT_TRUE(values->getPropertyIds().empty());
    auto transaction = values->createTransaction();
    a->setCurrentValue(ValueResult<int>(1));
    EXPECT_EQ(otherParty, 0);
    EXPECT_EQ(transaction.getPropertyValue(A), nullptr);
}

// Slots are added as C, A, B, but the ids come back sorted.
TEST_F(PropertyValuesTest, IdsComeOutInIdOrder) {
    EXPECT_TRUE(values->getPropertyIds().empty());
    add<PropertyValue<int>>(C, PropertyValue<int>::Validator());
    add<PropertyValue<int>>(A, PropertyValue<int>::Validator());
    add<PropertyValue<int>>(B, PropertyValue<int>::Validator());
    const auto ids = values->getPropertyIds();
    EXPECT_EQ(std::vector<PropertyId>(ids.begin(), ids.end()), std::vector<PropertyId>({A, B, C}));
}

// An empty A equals itself. A held error shows up through the transaction with its info pointer,
// and resetValue through the transaction clears A. C has no slot, so it reports no value and empty
// text, never equals another id, and ignores a reset.
TEST_F(PropertyValuesTest, TransactionOperationsForwardToTheSlot) {
    auto a = add<PropertyValue<int>>(A, PropertyValue<int>::Validator());
    auto b = add<PropertyValue<int>>(B, PropertyValue<int>::Validator());
    auto transaction = values->createTransaction();
    EXPECT_TRUE(transaction.areValuesEqual(A, A));
    EXPECT_FALSE(transaction.hasValueResult(A));
    a->setCurrentValue(ValueResult<int>(7));
    b->setCurrentValue(OptionalResult<int>::createError("Read error!", "lost", &connection::INFO_NO_RESPONSE));
    EXPECT_TRUE(transaction.hasValueResult(A));
    EXPECT_FALSE(transaction.areValuesEqual(A, B));
    EXPECT_EQ(transaction.getValueAsString(A), "7");
    EXPECT_EQ(transaction.getPropertyValidationResult(B).getSpecificInfo(), &connection::INFO_NO_RESPONSE);
    transaction.resetValue(A);
    EXPECT_FALSE(transaction.hasValueResult(A));
    // Ids without a slot are answered harmlessly.
    EXPECT_FALSE(transaction.hasValueResult(C));
    EXPECT_EQ(transaction.getValueAsString(C), "");
    EXPECT_FALSE(transaction.areValuesEqual(C, A));
    transaction.resetValue(C);
}

// getMinAndMaxValidValues gives {min, max} only for an arithmetic slot of exactly T. A mismatched
// type, a plain slot or a missing id gives an empty vector. getValue<T> likewise yields nothing on
// a type mismatch, on a missing id, or when the matching arithmetic slot A holds no value.
TEST_F(PropertyValuesTest, TypedReadsTestTheSlotType) {
    add<PropertyValueArithmetic<unsigned int>>(A, 0u, 100u, PropertyValue<unsigned int>::Validator());
    auto b = add<PropertyValue<int>>(B, PropertyValue<int>::Validator());
    auto transaction = values->createTransaction();
    EXPECT_EQ(transaction.getMinAndMaxValidValues<unsigned int>(A), std::vector<unsigned int>({0, 100}));
    EXPECT_TRUE(transaction.getMinAndMaxValidValues<int>(A).empty());
    EXPECT_TRUE(transaction.getMinAndMaxValidValues<int>(B).empty());
    EXPECT_TRUE(transaction.getMinAndMaxValidValues<float>(C).empty());

    b->setCurrentValue(ValueResult<int>(3));
    EXPECT_EQ(transaction.getValue<int>(B)->getValue(), 3);
    EXPECT_FALSE(transaction.getValue<unsigned int>(B).has_value());
    EXPECT_FALSE(transaction.getValue<unsigned int>(A).has_value());
    EXPECT_FALSE(transaction.getValue<int>(C).has_value());
}

// Copies of a transaction share one lock. The second thread may open its own only after both the
// original and the copy are gone. The 50 ms sleeps leave that thread time to get in early, so a
// lock released too soon would show up as a failure.
TEST_F(PropertyValuesTest, SecondThreadWaitsForTheLastHandle) {
    auto transaction = std::make_optional(values->createTransaction());
    auto copy = std::make_optional(*transaction);
    std::atomic<bool> opened{false};
    std::thread other([&] {
        auto second = values->createTransaction();
        opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened.load());
    transaction.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened.load()); // the copy still holds the lock
    copy.reset();
    other.join();
    EXPECT_TRUE(opened.load());
}

// The store is held only by the values pointer, and the slot's forwarding keeps just a weak
// reference to it, so the reset destroys the store. The slot still stores values and still signals
// its own listeners.
TEST_F(PropertyValuesTest, SlotOutlivingItsStoreSignalsNobody) {
    auto a = add<PropertyValue<int>>(A, PropertyValue<int>::Validator());
    int ownListener = 0;
    a->valueChanged.connect([&](uint64_t) { ++ownListener; });
    const std::weak_ptr<PropertyValues> store = values;
    values.reset();
    // The slot's forwarding holds its store weakly: the store is gone, not kept alive.
    EXPECT_TRUE(store.expired());
    a->setCurrentValue(ValueResult<int>(1));
    EXPECT_EQ(a->getCurrentValue()->getValue(), 1);
    // Only the slot's own listener hears of it; the forwarding finds no store to reach.
    EXPECT_EQ(ownListener, 1);
}

} // namespace
} // namespace core
