#include <gtest/gtest.h>

#include "core/target/FirmwareZnt.h"
#include "tests/target/ZipFixtures.h"

namespace core::test {
namespace {
}
} // namespace core::test
