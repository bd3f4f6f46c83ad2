#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Result.h"

namespace testutil {

// "A3 80 0C" -> {0xA3, 0x80, 0x0C}
inline std::vector<uint8_t> hexBytes(const std::string& text) {
    std::istringstream stream(text);
    std::vector<uint8_t> bytes;
    std::string token;
    while (stream >> token) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

// An OK result has empty messages and no info.
inline void expectError(const core::Result& result, const std::string& general, const std::string& detail,
                        const core::ResultSpecificInfo* info) {
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), info);
}

} // namespace testutil
