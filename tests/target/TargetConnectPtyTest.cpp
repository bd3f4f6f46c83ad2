/*
 * Connects a target that holds a PLV1280, a ZNT640 and a ZNT640V2 properties set to simulated
 * cores, over pseudo-terminal ports and through the two plug-in roads. A connect tries the models
 * in turn and leaves active the one that answers. When none answers, the model active before is
 * put back and the failures come back as one error. Queries that take a transaction answer for
 * that transaction's set, not for whatever is active. TargetFixture supplies the target, the
 * cores, the progress reports and notifier, and the counting plug-ins norvane and hlx.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Format.h"
#include "core/connection/DataLinkUart.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/DevicesZnt640V2.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/ZntCore.h"
#include "tests/sim/ZntCoreV2.h"
#include "tests/target/TargetTestSupport.h"

namespace targettest {
namespace {

using core::Baudrate;
using core::VoidResult;
using core::connection::SerialPortInfo;

// Splits on '\n' and keeps empty pieces, so "a\n\nb" gives three lines and text without a newline
// gives one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The piece after the last newline is always added, even when it is empty.
    lines.push_back(text.substr(start));
    return lines;
}

// What every model reports when the port does not open.
std::string openFailure(const SerialPortInfo& port) {
    // The tests expect this same text for attempts at all three rates, so the rate and the other
    // arguments here only satisfy the call.
    return core::connection::DataLinkUart::createConnection(port, Baudrate::B_3000000, {640, 480}, 60)
        .getGeneralErrorMessage();
}

class TargetConnect : public TargetFixture {};

TEST_F(TargetConnect, ConnectUartLeavesTheModelThatAnswersActive) {
    struct Case {
        const char* name;
        std::function<sim::Personality()> personality;
        Target expected;
        std::function<const core::Properties*(const ThermalCoreTargetProperties&)> set;
        core::DeviceType type;
    };
    const std::vector<Case> cases = {
        {"PLV1280", [] { return sim::plv1280Personality(); }, Target::PLV1280,
         [](const auto& t) -> const core::Properties* { return t.plv1280Properties.get(); },
         core::DevicesPlv1280::MAIN_USER},
        {"ZNT640", [] { return sim::znt640Personality(); }, Target::ZNT640,
         [](const auto& t) -> const core::Properties* { return t.znt640Properties.get(); },
         core::DevicesZnt640::MAIN_USER},
        {"ZNT640V2", [] { return sim::znt640v2Personality(); }, Target::ZNT640V2,
         [](const auto& t) -> const core::Properties* { return t.znt640V2Properties.get(); },
         core::DevicesZnt640V2::MAIN_USER},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sim::SimulatedCamera& core = startCore(row.personality());
        ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {}).isOk());
        EXPECT_EQ(target->getActiveTarget(), row.expected);
        EXPECT_EQ(target->getFirmwareDeviceName(), row.name);
        auto transaction = target->createPropertiesTransaction();
        // Compared by address: the transaction must come from the answering model's own set.
        EXPECT_EQ(transaction.getProperties().get(), row.set(*target));
        EXPECT_EQ(target->getCurrentDeviceType(transaction), row.type);
        EXPECT_FALSE(target->isCurrentDeviceLoader(transaction));
        ASSERT_TRUE(target->getCurrentPortInfo(transaction).has_value());
        // The port info carries the path of the pseudo-terminal the simulated core opened.
        EXPECT_EQ(target->getCurrentPortInfo(transaction)->systemLocation, core.devicePath());
    }
}

TEST_F(TargetConnect, AutoConnectFailures) {
    struct Case {
        const char* name;
        std::vector<SerialPortInfo> ports;
        const char* general;
        size_t detailLines; // 0: empty detail
    };
    const std::vector<Case> cases = {
        {"no ports", {}, "Error, no ports available.", 0},
        {"one port", {missingPort("a")}, "Connect failed.", 9},
        {"two ports", {missingPort("a"), missingPort("b")}, "Error, unable to connect to any port.", 0},
    };
    // Computed once, because every failed attempt in the detail carries this same text.
    const std::string failure = openFailure(missingPort("a"));
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        reports.clear();
        // Set before each row, so the test can see that a failed search leaves ZNT640V2 active.
        target->setActiveTarget(Target::ZNT640V2);
        const VoidResult result = target->connectUartAuto(row.ports, controller());
        EXPECT_EQ(result.getGeneralErrorMessage(), row.general);
        EXPECT_EQ(target->getActiveTarget(), Target::ZNT640V2);
        EXPECT_EQ(reports.front(), "task Connecting to UART port(s).");
        EXPECT_EQ(reports.back(), std::string("error ") + row.general);
        // The two fixed reports are the task line and the closing error. Each port adds one
        // attempt per rate, so two ports give 2 + 6 = 8.
        EXPECT_EQ(reports.size(), 2 + 3 * row.ports.size()); // a "Trying port" line per attempt
        // Only a single port keeps the per-rate detail; with no ports or with several, the detail
        // is empty.
        if (row.detailLines == 0) {
            EXPECT_EQ(result.getDetailErrorMessage(), "");
            continue;
        }
        const std::vector<std::string> lines = linesOf(result.getDetailErrorMessage());
        ASSERT_EQ(lines.size(), row.detailLines);
        // The search tries the rates from fastest to slowest, in this order.
        const char* rates[] = {"3000000", "921600", "115200"};
        for (size_t rate = 0; rate < 3; ++rate) {
            // Each rate contributes the three-line detail a single connectUart returns, as in
            // FailedConnectRestoresThePreviousModel, with its first line prefixed by the rate; one
            // port thus gives 3 × 3 = 9 lines.
            EXPECT_EQ(lines[3 * rate], utils::format("baudrate {}: {}", rates[rate], failure));
            EXPECT_EQ(lines[3 * rate + 1], failure);
            EXPECT_EQ(lines[3 * rate + 2], failure);
        }
    }
}

TEST_F(TargetConnect, FailedConnectRestoresThePreviousModel) {
    target->setActiveTarget(Target::PLV1280);
    const VoidResult result = target->connectUart(missingPort("a"), Baudrate::B_921600, {});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.");
    const std::string failure = openFailure(missingPort("a"));
    // Three attempts fail, and their texts are joined by newlines with none trailing.
    EXPECT_EQ(result.getDetailErrorMessage(), failure + "\n" + failure + "\n" + failure);
    EXPECT_EQ(target->getActiveTarget(), Target::PLV1280);
    // Not only the Target value but the active set itself is the PLV1280 one again.
    EXPECT_EQ(activeSet(), target->plv1280Properties.get());
}

TEST_F(TargetConnect, CancelledSearchEndsAfterTheAttemptWithOk) {
    struct Case {
        const char* cancelAt;
        size_t attempts;
    };
    // The second row cancels during the last attempt of all: only the check after
    // an attempt sees it, the one before the next attempt never comes.
    for (const Case& row : {Case{"Trying port a, 3000000 bps", 1}, Case{"Trying port b, 115200 bps", 6}}) {
        SCOPED_TRACE(row.cancelAt);
        reports.clear();
        const boost::signals2::scoped_connection cancel =
            notifier->progressMessage.connect([this, &row](const std::string& text) {
                if (text == row.cancelAt) {
                    // Cancelling from inside the progress handler: the search only notices once
                    // the current attempt has finished.
                    notifier->cancelProgress();
                }
            });
        const VoidResult result = target->connectUartAuto({missingPort("a"), missingPort("b")}, controller());
        // Kept as it is: OK, with nothing connected, and no error message.
        EXPECT_TRUE(result.isOk());
        // One task line plus one per attempt made; a cancelled search adds no closing error line.
        ASSERT_EQ(reports.size(), 1 + row.attempts);
        EXPECT_EQ(reports.front(), "task Connecting to UART port(s).");
        EXPECT_EQ(reports.back(), row.cancelAt);
        EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
        auto transaction = target->createPropertiesTransaction();
        // Nothing was connected, so the active set reports no device type.
        EXPECT_FALSE(target->getCurrentDeviceType(transaction).has_value());
    }
}

// A port takes one link at a time: connecting it replaces the connection that holds it,
// whichever set that is, so the models tried before that set can reach the core.
TEST_F(TargetConnect, ConnectingAPortReplacesTheConnectionThatHoldsIt) {
    sim::SimulatedCamera& core = startCore(sim::znt640v2Personality());
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {}).isOk());
    ASSERT_EQ(target->getActiveTarget(), Target::ZNT640V2);
    // Another core on the line, one that answers as a ZNT640.
    ASSERT_TRUE(core.poke(0, std::vector<uint8_t>{0x4B, 0x06, 0x4D, 0x06}));
    // ZNT640 is tried before ZNT640V2; it can reach the core only because connecting the port
    // replaces the ZNT640V2 set's connection.
    const VoidResult result = target->connectUart(portOf(core, "sim0"), Baudrate::B_921600, {});
    ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    // The ZNT640V2 set lost its connection, so it reports no port.
    EXPECT_FALSE(target->getCurrentPortInfo(target->znt640V2Properties->createPropertiesTransaction()).has_value());
}

TEST_F(TargetConnect, OwnerAnswersAfterTheActiveModelChanged) {
    sim::ZntCoreOptions options;
    options.startInLoader = true;
    sim::SimulatedCamera& core = startCore(sim::znt640Personality(options));
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_3000000, {}).isOk());
    // Taken before the switch, this transaction stays on the ZNT640 set.
    auto znt = target->createPropertiesTransaction();
    target->setActiveTarget(Target::PLV1280);
    // The answer comes from the transaction's set, which is still connected and in its loader.
    EXPECT_EQ(target->getCurrentDeviceType(znt), core::DevicesZnt640::LOADER);
    EXPECT_TRUE(target->isCurrentDeviceLoader(znt));
    EXPECT_EQ(target->getCurrentPortInfo(znt)->portName, "sim0");
    EXPECT_FALSE(target->getCurrentMemorySpace(znt).getMemoryDescriptors().empty());
    // The active set is the PLV1280, which is not connected.
    auto plv = target->plv1280Properties->createPropertiesTransaction();
    EXPECT_FALSE(target->getCurrentDeviceType(plv).has_value());
    EXPECT_FALSE(target->getCurrentPortInfo(plv).has_value());
}

TEST_F(TargetConnect, FinishedTransactionsArriveWithTheSetsSummary) {
    sim::SimulatedCamera& core = startCore(sim::znt640Personality());
    std::vector<const core::TransactionSummary*> fromSet;
    std::vector<const core::TransactionSummary*> fromTarget;
    target->znt640Properties->transactionFinished.connect(
        [&](const core::TransactionSummary& summary) { fromSet.push_back(&summary); });
    target->transactionFinished.connect([&](const core::TransactionSummary& summary) {
        // Every summary a connect finishes with marks a connection change.
        EXPECT_TRUE(summary.getTransactionChanges().connectionChanged());
        fromTarget.push_back(&summary);
    });
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_3000000, {}).isOk());
    ASSERT_FALSE(fromSet.empty());
    // Compared by address: the target hands on the set's own summary objects, in the same order.
    EXPECT_EQ(fromTarget, fromSet);
}

TEST_F(TargetConnect, TriggersAndDisconnectGoToTheActiveSet) {
    sim::SimulatedCamera& core = startCore(sim::znt640Personality());
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), Baudrate::B_3000000, {}).isOk());
    // The target's answer matches the ZNT640 properties' static answer.
    EXPECT_EQ(target->supportsCommonTrigger(core::CommonTrigger::NUC_OFFSET_UPDATE),
              core::PropertiesZnt640::supportsCommonTrigger(core::CommonTrigger::NUC_OFFSET_UPDATE));
    core.clearFrames();
    // The trigger goes to the active ZNT640 set, which sends frames to the core.
    EXPECT_TRUE(target->activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::NUC_OFFSET_UPDATE, false).isOk());
    EXPECT_FALSE(core.frames().empty());
    // The set's lock is free again.
    EXPECT_TRUE(target->tryCreatePropertiesTransaction(std::chrono::nanoseconds(0)).has_value());
    // Disconnecting leaves the active model as it was and only drops the device.
    target->disconnectCore();
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    auto transaction = target->createPropertiesTransaction();
    EXPECT_FALSE(target->getCurrentDeviceType(transaction).has_value());
}

// ---- the plug-in roads ----

TEST_F(TargetConnect, EbusSkipsThePlv1280WithoutIo) {
    startCore(sim::znt640Personality());
    ASSERT_TRUE(target->connectEbus({}).isOk());
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    // The PLV1280 step asked nothing of the plug-in.
    EXPECT_EQ(norvane.calls.size(), 1u);
}

TEST_F(TargetConnect, PluginConnectsThatAllFailRestoreThePreviousModel) {
    // With both plug-in paths cleared, every plug-in attempt fails.
    norvane.path.clear();
    hlx.path.clear();
    target->setActiveTarget(Target::PLV1280);
    for (const auto& [name, connect] :
         std::vector<std::pair<const char*, std::function<VoidResult()>>>{
             {"ebus", [this] { return target->connectEbus({}); }},
             {"hlx", [this] { return target->connectHlx({"hlx0", 1, 2}); }}}) {
        SCOPED_TRACE(name);
        const VoidResult result = connect();
        EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.");
        EXPECT_EQ(result.getDetailErrorMessage(), "");
        // Each failed plug-in road puts the PLV1280 back as active, with an empty detail.
        EXPECT_EQ(target->getActiveTarget(), Target::PLV1280);
    }
    EXPECT_EQ(norvane.calls.size(), 2u); // ZNT640 and ZNT640V2
    // hlx is asked for every model, the PLV1280 included, while the ebus road skips that model.
    EXPECT_EQ(hlx.calls, 3);             // the PLV1280 as well
}

TEST_F(TargetConnect, HlxTriesThePlv1280First) {
    startCore(sim::plv1280Personality());
    ASSERT_TRUE(target->connectHlx({"hlx0", 1, 2}).isOk());
    EXPECT_EQ(target->getActiveTarget(), Target::PLV1280);
    // The PLV1280 core answers on the first hlx call.
    EXPECT_EQ(hlx.calls, 1);
    startCore(sim::znt640Personality());
    ASSERT_TRUE(target->connectHlx({"hlx0", 1, 2}).isOk());
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    // Against a ZNT640 core the PLV1280 call is refused first and the ZNT640 call then succeeds,
    // adding two calls, three in all.
    EXPECT_EQ(hlx.calls, 3);
}

// A ZNT640V2 in its loader answers like a ZNT640, which is tried first.
TEST_F(TargetConnect, Znt640V2InItsLoaderBecomesTheZnt640Target) {
    sim::ZntCoreOptions options;
    options.startInLoader = true;
    sim::SimulatedCamera& core = startCore(sim::znt640v2Personality(options));
    ASSERT_TRUE(target->connectUart(portOf(core, "sim0"), core::Baudrate::B_921600, {}).isOk());
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    // Connecting does not take the core out of its loader.
    EXPECT_TRUE(target->isCurrentDeviceLoader(target->createPropertiesTransaction()));
}

TEST_F(TargetConnect, EbusReachesAZnt640V2AfterTheZnt640Refused) {
    startCore(sim::znt640v2Personality());
    ASSERT_TRUE(target->connectEbus({}).isOk());
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640V2);
    EXPECT_EQ(norvane.calls.size(), 2u); // ZNT640, then ZNT640V2; the PLV1280 asks nothing
}

} // namespace
} // namespace targettest
