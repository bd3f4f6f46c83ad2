// Camera-model units register their device types from their own load-time
// initialisers, in whatever order the linker runs them; this one runs before the
// registry's own unit.
#include <gtest/gtest.h>

#include "core/DeviceType.h"

namespace {

struct EarlyModel {
    core::DeviceType user = core::DeviceType::createDeviceType();
    core::DeviceType admin = core::DeviceType::createDeviceType();
};
const EarlyModel EARLY;

} // namespace

TEST(DeviceType, RegistrationFromLoadTimeInitialiser) {
    EXPECT_EQ(EARLY.user.getInternalId(), 0u);
    EXPECT_EQ(EARLY.admin.getInternalId(), 1u);
    const auto& all = core::DeviceType::getAllDeviceTypes();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], EARLY.admin);
    EXPECT_EQ(core::DeviceType::createDeviceType().getInternalId(), 2u);
}
