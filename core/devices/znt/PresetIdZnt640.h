#pragma once

#include <cstdint>

#include "core/ValueResult.h"
#include "core/devices/common/PresetId.h"

namespace core {

// The ZNT640's PRESET_ID word: range code in bits 0-3, lens in 4-7, preset version
// in 12-15, lens variant in 24-31.
// "Value out of range!" / "value: {}" for an item the ZNT640 has no code for (a
// PLV1280 lens), which would otherwise be stored as another lens.
ValueResult<uint32_t> encodePresetIdZnt640(const PresetId& id);
// The first field without a listed code fails, in the order range, lens, lens
// variant, preset version.
ValueResult<PresetId> decodePresetIdZnt640(uint32_t word);

} // namespace core
