#pragma once

#include <cstdint>
#include <string>

#include "core/devices/common/DeviceEnumsOptics.h"

namespace core {

// Attribute numbers of a core's preset table. The query code sent for an attribute
// is its number, except for the SNUC matrix, which shares the offset matrix's flash
// and is queried with ONUC_MATRIX's code.
enum class PresetAttribute : uint8_t {
    TIMESTAMP = 1,
    PRESET_ID = 2,
    GAIN_MATRIX = 3,
    ONUC_MATRIX = 4,
    GSK_TABLE = 5,
    GSK = 6,
    GFID = 7,
    CINT = 8,
    TINT = 9,
    VOFF = 10,
    IFD = 11,
    NFD = 12,
    MFD = 13,
    SNUC_TABLE = 14,
    SNUC_MATRIX = 15,
};

// Identity of one lens-range preset. Model-neutral: each model keeps its own
// device encoding of it.
struct PresetId {
    Lens::Item lens = Lens::NOT_DEFINED;
    LensVariant::Item lensVariant = LensVariant::Undefined;
    PresetVersion::Item presetVersion = PresetVersion::PRESET_VERSION_NOT_DEFINED;
    Range::Item range = Range::NOT_DEFINED;

    bool operator==(const PresetId&) const = default;

    // Lens and range both named: the preset's calibration data means something.
    bool isDefined() const { return lens != Lens::NOT_DEFINED && range != Range::NOT_DEFINED; }

    // "Lens {}, Range {}, LensVariant {}, version {}" with the display texts; an
    // item missing from its table shows as its number.
    std::string toString() const;
};

} // namespace core
