/*
 * Drives a PLV1280 core through a request host. It checks that APPLY_UPDATE is refused outside
 * update mode and fails at once when no package was uploaded. With a package, a three-stage script
 * runs to OK and the core leaves update mode. Last, a software reset stops a running script.
 */
#include "tests/sim/HostRequests.h"
#include "tests/sim/PlvCore.h"
#include "tests/sim/PlvUpdate.h"
#include "tests/sim/SimulatedCamera.h"

#include <gtest/gtest.h>

using sim::Duration;
using sim::PlvCore;
using sim::test::okWord;
namespace word = sim::update;

TEST(PlvUpdateTest, ApplyRunsTheScriptOnlyInUpdateModeAndOnAnUploadedPackage) {
    sim::PlvCoreOptions options;
    options.update.stages = {{word::RUNNING_LOADING, Duration::statusReads(2)},
                             {word::RUNNING_WRITING, Duration::none()}, // skipped
                             {word::RUNNING_VERIFYING, Duration::statusReads(1)}};
    options.update.last = word::OK;
    sim::SimulatedCamera camera(sim::plv1280Personality(options));
    ASSERT_TRUE(camera.start()) << camera.lastError();
    sim::test::RequestHost host(camera, PlvCore::STATUS);

    // Before ENTER_UPDATE_MODE the core refuses the trigger, and the host sees status 7 in the
    // answer.
    EXPECT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::APPLY_UPDATE), "status 7");
    ASSERT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::ENTER_UPDATE_MODE), "OK:");
    EXPECT_EQ(host.status(), okWord(PlvCore::UPDATE_MODE));

    // Nothing uploaded: nothing to check.
    ASSERT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::APPLY_UPDATE), "OK:");
    EXPECT_EQ(host.read(PlvCore::UPDATE_STATUS, 4), okWord(word::FAIL_MALFORMED));
    EXPECT_EQ(host.status(), okWord(PlvCore::UPDATE_MODE));

    const std::vector<uint8_t> package = {1, 2, 3};
    // The package goes to the path PlvUpdateTimeline::start checks, so the next apply runs the
    // script.
    camera.writeFile(sim::UPDATE_PACKAGE_PATH, package);
    ASSERT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::APPLY_UPDATE), "OK:");
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(host.read(PlvCore::UPDATE_STATUS, 4));
    }
    // Reads 1 and 2 use up LOADING's two reads. Read 3 passes the zero-length WRITING stage and
    // lands on VERIFYING. Read 4 ends the script, so reads 4 and 5 both show `last`.
    EXPECT_EQ(seen, (std::vector<std::string>{okWord(word::RUNNING_LOADING), okWord(word::RUNNING_LOADING),
                                              okWord(word::RUNNING_VERIFYING), okWord(word::OK), okWord(word::OK)}));
    // Done: out of update mode, the package still in place.
    EXPECT_EQ(host.status(), okWord(0));
    EXPECT_EQ(camera.readFile(sim::UPDATE_PACKAGE_PATH), package);

    // A restart ends a running script; the word stays as the last read left it.
    ASSERT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::ENTER_UPDATE_MODE), "OK:");
    ASSERT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::APPLY_UPDATE), "OK:");
    EXPECT_EQ(host.read(PlvCore::UPDATE_STATUS, 4), okWord(word::RUNNING_LOADING));
    ASSERT_EQ(host.write32(PlvCore::TRIGGER, PlvCore::SOFTWARE_RESET), "OK:");
    // If the script were still running, the third read since APPLY_UPDATE would have moved past
    // LOADING. Both reads after the reset still show LOADING.
    EXPECT_EQ(host.read(PlvCore::UPDATE_STATUS, 4), okWord(word::RUNNING_LOADING));
    EXPECT_EQ(host.read(PlvCore::UPDATE_STATUS, 4), okWord(word::RUNNING_LOADING));
}
