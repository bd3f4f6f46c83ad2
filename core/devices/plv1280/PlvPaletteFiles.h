#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/connection/IDeviceInterface.h"
#include "core/progress/ProgressController.h"
#include "rkilib/Palette.h"

namespace core {

// A palette file holds 256 colours of four bytes: red, green, blue, then a zero.
inline constexpr std::size_t PLV_PALETTE_DATA_SIZE = 1024;
inline constexpr const char* INVALID_PLV_PALETTE_CBOR = "Invalid PLV palette CBOR!";

// "/palettes/{index}.cbor"
std::string getPlvPalettePath(uint32_t index);

// A palette needs a name.
VoidResult validatePlvPalette(const rkilib::Palette& palette);

// The palette of file "/palettes/{index}.cbor": a map of "data" (1024 bytes),
// "name" (not empty) and "version" (any unsigned number); other keys are ignored.
ValueResult<rkilib::Palette> readPlvPaletteCbor(connection::IDeviceInterface* device, uint32_t index,
                                                ProgressController progress);
// Replaces the file; "/palettes" is made when the first write fails.
VoidResult writePlvPaletteCbor(connection::IDeviceInterface* device, uint32_t index, const rkilib::Palette& palette,
                               ProgressController progress);

} // namespace core
