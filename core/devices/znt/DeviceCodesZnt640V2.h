#pragma once

#include "core/devices/znt/DeviceCodesZnt640.h"

// The ZNT640V2 keeps the ZNT640's register codes, baud rates included.
namespace core {

using SensorCintZnt640V2 = SensorCintZnt640;
using BaudrateZnt640V2 = BaudrateZnt640;
using ImageEqualizationTypeZnt640V2 = ImageEqualizationTypeZnt640;
using RangeZnt640V2 = RangeZnt640;
using LensZnt640V2 = LensZnt640;
using LensVariantZnt640V2 = LensVariantZnt640;
using PresetVersionZnt640V2 = PresetVersionZnt640;

} // namespace core
