#pragma once

#include <optional>
#include <vector>

#include "core/ImageData.h"
#include "core/imaging/ImageColorization.h"
#include "rkilib/Palette.h"

// The colour conversions behind CoreManager's colorize and YUYV methods, without
// Python: each waits for the colouriser's worker and throws std::runtime_error
// (Python RuntimeError) with a failed result's general message.
namespace python::colorization {

using Pack = core::ImageColorization::PackFunction;

// One packed word per pixel. A frame type the colouriser has no conversion for
// (POST_COLORING_RGB) throws "Unsupported image data type!"; an exception of the
// worker is thrown again here.
std::vector<unsigned int> colorize(const std::optional<rkilib::Palette>& palette, const core::ImageData& frame,
                                   const Pack& pack, int alpha);

// POST_COLORING (YUYV 4:2:2) frames only, else "Invalid image data type!"; alpha 255.
std::vector<unsigned int> convertYuyv(const core::ImageData& frame, const Pack& pack);

// The words as bytes, each word little-endian: 4 bytes per word into `out`.
void copyLittleEndian(const std::vector<unsigned int>& words, char* out);

} // namespace python::colorization
