/*
 * Checks Status, the store of counters and error histories that the engine writes to. Each error
 * list keeps only its latest 200 results and reports the ordinal of the oldest one it still holds.
 * getStatsCopy returns a snapshot that later adds and resets leave as it was. resetStats zeroes
 * the counters, empties the lists and brings their ordinals back to 0.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/connection/Status.h"

namespace cc = core::connection;

namespace {

// The detail text is the error's own index, so the entry at either end of a history shows which
// results were dropped; the general message and the kind stay the same for every call.
core::VoidResult numbered(int i) {
    return core::VoidResult::createError("Read error!", std::to_string(i), &cc::INFO_NO_RESPONSE);
}

} // namespace

// Worked numbers: 200 adds fill the list with ordinal 0; the 201st drops entry "0", so the ordinal
// becomes 1; after 450 adds in all the list holds 450 - 200 = 250 through 449.
TEST(ConnectionStatus, HistoryKeepsTheLast200WithTheirOrdinal) {
    cc::Status status;
    for (int i = 0; i < 200; ++i) {
        status.addReadError(numbered(i));
    }
    EXPECT_EQ(status.getStatsCopy().readErrors.getResults().size(), 200u);
    EXPECT_EQ(status.getStatsCopy().readErrors.getFirstResultOrdinal(), 0u);
    status.addReadError(numbered(200));
    cc::Stats stats = status.getStatsCopy();
    EXPECT_EQ(stats.readErrors.getResults().size(), 200u);
    EXPECT_EQ(stats.readErrors.getFirstResultOrdinal(), 1u);
    EXPECT_EQ(stats.readErrors.getResults().front().getDetailErrorMessage(), "1");
    for (int i = 201; i < 450; ++i) {
        status.addReadError(numbered(i));
    }
    stats = status.getStatsCopy();
    EXPECT_EQ(stats.readErrors.getFirstResultOrdinal(), 250u);
    EXPECT_EQ(stats.readErrors.getResults().front().getDetailErrorMessage(), "250");
    EXPECT_EQ(stats.readErrors.getResults().back().getDetailErrorMessage(), "449");
    EXPECT_EQ(stats.readErrors.getResults().back().getSpecificInfo(), &cc::INFO_NO_RESPONSE);
    EXPECT_TRUE(stats.writeErrors.getResults().empty());
}

TEST(ConnectionStatus, CopiesAreSnapshotsAndResetEmptiesAll) {
    cc::Status status;
    status.incrementOperationsCount();
    status.incrementOperationsCount();
    status.incrementFlashBurstWritesCount();
    // An OK result is stored like any other; the snapshot below counts it as one write error.
    status.addWriteError(core::VoidResult::createOk());
    status.addResponseError(numbered(1));
    // Taken before the second response error and the reset, so it must still show one response
    // error and the two operations.
    const cc::Stats before = status.getStatsCopy();
    status.addResponseError(numbered(2));
    status.resetStats();
    EXPECT_EQ(before.operationsCount, 2u);
    EXPECT_EQ(before.flashBurstWritesCount, 1u);
    EXPECT_EQ(before.writeErrors.getResults().size(), 1u);
    EXPECT_EQ(before.responseErrors.getResults().size(), 1u);
    const cc::Stats after = status.getStatsCopy();
    EXPECT_EQ(after.operationsCount, 0u);
    EXPECT_EQ(after.flashBurstWritesCount, 0u);
    EXPECT_TRUE(after.readErrors.getResults().empty());
    EXPECT_TRUE(after.writeErrors.getResults().empty());
    EXPECT_TRUE(after.responseErrors.getResults().empty());
    // The reset also brings the ordinal back to 0, not only the list's size.
    EXPECT_EQ(after.responseErrors.getFirstResultOrdinal(), 0u);
}
