#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/sim/ZntCore.h"
#include "tests/target/TargetTestSupport.h"

namespace targettest {
namespace {

using core::VoidResult;

class TargetSilentPort : public TargetFixture {};

// Three attempts at a rate the core does not answer at, each into the engine's time-outs.
TEST_F(TargetSilentPort, AutoConnectReachesAZnt640AtItsOwnRate) {
    sim::ZntCoreOptions options;
    options.powerOnRate = 921600;
    sim::SimulatedCamera& core = startCore(sim::znt640Personality(options));
    ASSERT_TRUE(target->connectUartAuto({portOf(core, "sim0")}, controller()).isOk());
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    EXPECT_EQ(reports, (std::vector<std::string>{"task Connecting to UART port(s).", "Trying port sim0, 3000000 bps",
                                                 "Trying port sim0, 921600 bps"}));

    // The record: three probes at 3000000 that the core does not hear, all alike, then at 921600
    // the PLV1280 refusing the identifier and the ZNT640 reading on to STATUS.
    // A ZNT640V2 tried before the ZNT640 would have read the identifier once more.
    const std::vector<sim::ReceivedFrame> frames = core.frames();
    const auto firstAtOwnRate = std::find_if(frames.begin(), frames.end(),
                                             [](const sim::ReceivedFrame& f) { return f.lineSpeed == 921600; });
    const size_t fast = static_cast<size_t>(firstAtOwnRate - frames.begin());
    ASSERT_GT(fast, 0u);
    EXPECT_EQ(fast % 3, 0u);
    for (auto frame = frames.begin(); frame != firstAtOwnRate; ++frame) {
        EXPECT_EQ(frame->lineSpeed, 3000000u);
        EXPECT_EQ(frame->address, sim::ZntCore::IDENTIFIER);
        EXPECT_TRUE(frame->answer.empty());
    }
    std::vector<uint32_t> untilStatus;
    for (auto frame = firstAtOwnRate; frame != frames.end(); ++frame) {
        EXPECT_EQ(frame->lineSpeed, 921600u);
        untilStatus.push_back(frame->address);
        if (frame->address == sim::ZntCore::STATUS) {
            break;
        }
    }
    EXPECT_EQ(untilStatus, (std::vector<uint32_t>{sim::ZntCore::IDENTIFIER, sim::ZntCore::IDENTIFIER, sim::ZntCore::STATUS}));
}

// Nine attempts, each into the engine's time-outs: the wait of a user with no camera.
TEST_F(TargetSilentPort, OnePortListsEveryRateWithTheThreeModels) {
    sim::SimulatedCamera& silent = startSilentPort();
    // Each model's identification read gives up alike, after the engine's error limit.
    const std::string failure = "Too many errors!";
    const std::string models = failure + "\n" + failure + "\n" + failure;

    const VoidResult result = target->connectUartAuto({portOf(silent, "sim0")}, controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.");
    EXPECT_EQ(result.getDetailErrorMessage(), "baudrate 3000000: " + models + "\nbaudrate 921600: " + models +
                                                  "\nbaudrate 115200: " + models);
    EXPECT_EQ(target->getActiveTarget(), Target::ZNT640);
    // Every rate was put on the line, highest first, and nothing answered.
    std::vector<uint32_t> speeds;
    for (const sim::ReceivedFrame& frame : silent.frames()) {
        EXPECT_TRUE(frame.answer.empty());
        if (speeds.empty() || speeds.back() != frame.lineSpeed) {
            speeds.push_back(frame.lineSpeed);
        }
    }
    EXPECT_EQ(speeds, (std::vector<uint32_t>{3000000, 921600, 115200}));
}

} // namespace
} // namespace targettest
