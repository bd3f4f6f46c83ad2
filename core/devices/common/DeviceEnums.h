#pragma once

// The whole family vocabulary in one include.
#include "core/devices/common/DeviceEnumsControl.h"
#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/devices/common/DeviceEnumsImage.h"
#include "core/devices/common/DeviceEnumsOptics.h"
#include "core/devices/common/EnumLookup.h"
#include "core/devices/common/EnumValueDescription.h"
