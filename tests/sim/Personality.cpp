/*
 * Provides the simulator's named camera models: three small data-only test maps are filled in
 * here, and the table PERSONALITIES ties each name to the function that builds its model.
 * findPersonality and personalityNames both walk that table in order, so a row there is what makes
 * a model reachable by name. Each lookup builds a fresh Personality from the row's function.
 */
#include "tests/sim/Personality.h"

#include "tests/sim/PlvCore.h"
#include "tests/sim/ZntCore.h"
#include "tests/sim/ZntCoreV2.h"

#include <functional>
#include <utility>

namespace sim {

namespace {

// Copies the characters up to the terminating NUL and leaves the NUL out, so "ZNTT" gives four
// bytes, exactly the width of the identification word it fills.
std::vector<uint8_t> bytesOf(const char* text) {
    std::vector<uint8_t> bytes;
    for (const char* c = text; *c != '\0'; ++c) {
        bytes.push_back(static_cast<uint8_t>(*c));
    }
    return bytes;
}

struct NamedPersonality {
    const char* name;
    // A plain function pointer: the core builders take options with defaults, so their rows wrap
    // them in capture-less lambdas, which convert to this pointer type.
    Personality (*make)();
};

// Adding a camera model is adding a row here.
const NamedPersonality PERSONALITIES[] = {
    {"znt-test", &zntTestPersonality},
    {"plv-test", &plvTestPersonality},
    {"flat-test", &flatTestPersonality},
    {"znt640", [] { return znt640Personality(); }},
    {"znt640v2", [] { return znt640v2Personality(); }},
    {"plv1280", [] { return plv1280Personality(); }},
};

} // namespace

Personality zntTestPersonality() {
    Personality p;
    p.name = "znt-test";
    p.regions = {
        {"identification", 0x00000000, 0x0000000B, 4, 4, RegionKind::ReadOnly},
        {"status", 0x0000000C, 0x0000000F, 4, 4, RegionKind::ReadOnly},
        {"registers", 0x00000010, 0x000000FF, 4, 4, RegionKind::ReadWrite},
        {"byte registers", 0x00000100, 0x000001FF, 1, 1, RegionKind::ReadWrite},
        {"flash", 0x00100000, 0x002FFFFF, 4, 252, RegionKind::Flash, 0xFF},
        {"tables", 0x00400000, 0x0040FFFF, 8, 248, RegionKind::ReadWrite},
    };
    p.statusAddress = 0x0000000C;
    p.statusValue = 0x00000001;
    // The three entries fill the whole 12-byte identification region: name at 0, version at 4 and
    // serial number at 8, stored little-endian, so 0x12345678 is written as 78 56 34 12.
    p.initialBytes = {
        {0x00000000, bytesOf("ZNTT")},
        {0x00000004, {1, 10, 0, 0}},
        {0x00000008, {0x78, 0x56, 0x34, 0x12}},
    };
    return p;
}

Personality plvTestPersonality() {
    Personality p;
    p.name = "plv-test";
    p.regions = {
        {"identification", 0x00000000, 0x00000007, 1, 128, RegionKind::ReadOnly},
        {"status", 0x00000008, 0x0000000B, 1, 128, RegionKind::ReadOnly},
        {"configuration", 0x0000000C, 0x00000B07, 1, 128, RegionKind::ReadWrite},
        {"device", 0x00000B08, 0xFFFFFFFF, 1, 128, RegionKind::ReadWrite},
    };
    p.statusAddress = 0x00000008;
    p.statusValue = 0x00000001;
    p.initialBytes = {
        {0x00000000, bytesOf("PLVT")},
        {0x00000004, {1, 10, 0, 0}},
    };
    // Bus address 0x50 with 0x10000 bytes, so a register address needs two bytes to reach all of
    // it.
    p.busDevices = {{0x50, 0x10000}};
    return p;
}

Personality flatTestPersonality() {
    Personality p;
    p.name = "flat-test";
    p.regions = {{"memory", 0x00000000, 0xFFFFFFFF, 1, 255, RegionKind::ReadWrite}};
    p.statusAddress = 0x0000000C;
    p.statusValue = 0x00000001;
    return p;
}

// The first row whose name matches exactly wins; the comparison is case-sensitive, and no match
// gives nullopt.
std::optional<Personality> findPersonality(const std::string& name) {
    for (const auto& entry : PERSONALITIES) {
        if (name == entry.name) {
            return entry.make();
        }
    }
    return std::nullopt;
}

std::vector<std::string> personalityNames() {
    std::vector<std::string> names;
    for (const auto& entry : PERSONALITIES) {
        names.emplace_back(entry.name);
    }
    return names;
}

} // namespace sim
