#pragma once

// A model header that reaches into the other model's folder.
#include "core/devices/common/PresetId.h"
#include "core/devices/znt/StatusZnt640.h"
