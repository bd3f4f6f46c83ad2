/*
 * Tests TransactionChanges, the record of which property ids a transaction changed or wrote, and
 * the lifetime checker handed out by TransactionSummary. The changes tests cover emptiness and the
 * text form. In that text each id section appears only when non-empty and lists ids in catalogue
 * order. They also cover queries that match ids registered as equivalent. The lifetime tests wrap
 * a summary around a shared promise and show that a checker can be taken once per promise. They
 * also show it reports finished only after the fixture's pointer and every summary copy are
 * released.
 */
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/properties/PropertyIdList.h"
#include "core/properties/TransactionSummary.h"

namespace core {
namespace {

TEST(TransactionChanges, EmptinessAndText) {
    // Constructor arguments, in order: status-changed ids, value-changed ids, written ids, write
    // errors by id, and whether the connection changed; with all empty or false, only the counters
    // line is printed.
    const TransactionChanges none({}, {}, {}, {}, false);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.toString(), "writeErrors: 0, connectionChanged: N");
    // A connection change alone, or a single write error alone, is enough to make the changes
    // non-empty.
    EXPECT_FALSE(TransactionChanges({}, {}, {}, {}, true).isEmpty());
    EXPECT_FALSE(
        TransactionChanges({}, {}, {}, {{PropertyIdList::FPS_LOCK, VoidResult::createError("E!", "")}}, false)
            .isEmpty());

    // Id order (catalogue order), not insertion or alphabetical order.
    const TransactionChanges values({}, {PropertyIdList::FPS_LOCK, PropertyIdList::IMAGE_FREEZE}, {}, {}, false);
    EXPECT_EQ(values.toString(), "Value: [IMAGE_FREEZE, FPS_LOCK]\nwriteErrors: 0, connectionChanged: N");

    // TEST_PATTERN sits in both the value and written sets and is listed in each section; the one
    // write error is only counted, never named.
    const TransactionChanges all({PropertyIdList::STATUS}, {PropertyIdList::TEST_PATTERN},
                                 {PropertyIdList::TEST_PATTERN, PropertyIdList::FPS_LOCK},
                                 {{PropertyIdList::FPS_LOCK, VoidResult::createError("E!", "")}}, true);
    EXPECT_EQ(all.toString(),
              "Status: [STATUS]\nValue: [TEST_PATTERN]\nWritten: [TEST_PATTERN, FPS_LOCK]\n"
              "writeErrors: 1, connectionChanged: Y");
}

TEST(TransactionChanges, QueriesLookAtEquivalentIds) {
    const PropertyId first = PropertyId::createPropertyId("TEST_CHANGES_FIRST", "", false);
    const PropertyId second = PropertyId::createPropertyId("TEST_CHANGES_SECOND", "", false);
    const PropertyId alone = PropertyId::createPropertyId("TEST_CHANGES_ALONE", "", false);
    PropertyId::registerEquivalentPropertyIds({first, second});

    // Only first is recorded as written; second is registered as equivalent to it, and alone has
    // no equivalents.
    const TransactionChanges changes({alone}, {alone}, {first}, {}, false);
    EXPECT_TRUE(changes.valueWritten(first));
    // second was never written itself, but the query also matches ids registered as equivalent to
    // a written one.
    EXPECT_TRUE(changes.valueWritten(second));
    // The set getter returns the ids as stored, without adding their equivalents.
    EXPECT_EQ(changes.getPropertiesValueWritten(), std::set<PropertyId>({first}));
    EXPECT_TRUE(changes.valueChanged(alone));
    // alone is not equivalent to first or second, so its change does not carry over to them, nor
    // theirs to it.
    EXPECT_FALSE(changes.valueChanged(first));
    EXPECT_TRUE(changes.statusChanged(alone));
    EXPECT_FALSE(changes.statusChanged(second));
}

class LifetimeTest : public ::testing::Test {
protected:
    // The promise the summary's lifetime is tied to; the checker's id is this object's address.
    std::shared_ptr<std::promise<bool>> lifetime = std::make_shared<std::promise<bool>>();
    // Held in an optional so a test can drop the summary partway through.
    std::optional<TransactionSummary> summary{
        TransactionSummary(std::make_shared<const TransactionChanges>(std::set<PropertyId>{}, std::set<PropertyId>{},
                                                                      std::set<PropertyId>{},
                                                                      std::map<PropertyId, VoidResult>{}, false),
                           lifetime)};
};

TEST_F(LifetimeTest, FinishedOnceTheTransactionAndEverySummaryCopyAreGone) {
    LifetimeChecker checker = summary->getLifetimeChecker();
    // The checker id is the address of the fixture's promise reinterpreted as an integer.
    EXPECT_EQ(checker.getId(), reinterpret_cast<uint64_t>(lifetime.get()));
    std::optional<TransactionSummary> copy = summary;
    summary.reset();
    // Releasing both the original summary and the fixture's pointer is not enough while a copy of
    // the summary still exists.
    lifetime.reset();
    EXPECT_FALSE(checker.isFinished());

    // waitForFinished blocks on another thread; dropping the last copy is what lets it return, and
    // the join only completes once it has.
    std::thread waiter([&] { checker.waitForFinished(); });
    copy.reset();
    waiter.join();
    EXPECT_TRUE(checker.isFinished());
}

TEST_F(LifetimeTest, OnlyOneCheckerPerTransaction) {
    LifetimeChecker checker = summary->getLifetimeChecker();
    try {
        // A second request fails with std::future_error future_already_retrieved, the error
        // std::promise raises when its future is taken twice.
        summary->getLifetimeChecker();
        FAIL() << "a second checker was handed out";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::future_already_retrieved);
    }
    std::promise<bool> moved;
    // Moving out of moved leaves that promise without shared state.
    std::promise<bool> target = std::move(moved);
    try {
        // Building a checker from a promise without shared state throws no_state.
        LifetimeChecker withoutState(moved, 1);
        FAIL() << "a checker without state was made";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::no_state);
    }
}

} // namespace
} // namespace core
