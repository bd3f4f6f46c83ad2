#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ValueResult.h"

namespace core {

// Three-part version, ordered by major, minor, patch.
class Version {
public:
    static constexpr std::size_t VERSION_SIZE = 3;

    constexpr Version(uint32_t major, uint32_t minor, uint32_t patch)
        : m_major(major), m_minor(minor), m_patch(patch) {}

    uint32_t getMajor() const { return m_major; }
    uint32_t getMinor() const { return m_minor; }
    uint32_t getPatch() const { return m_patch; }

    std::string toString() const;

    // "a.b.c"; each part a signed 32-bit decimal integer, trailing text ignored.
    // A negative part is kept in two's complement, as the device tools write it.
    static ValueResult<Version> fromString(const std::string& text);

    auto operator<=>(const Version&) const = default;

private:
    uint32_t m_major;
    uint32_t m_minor;
    uint32_t m_patch;
};

} // namespace core
