#pragma once

// The whole family vocabulary in one include.
#include "core/devices/znt/EnumLookup.h"
#include "core/devices/znt/EnumValueDescription.h"
#include "core/devices/znt/ZntEnumsControl.h"
#include "core/devices/znt/ZntEnumsIdentity.h"
#include "core/devices/znt/ZntEnumsImage.h"
#include "core/devices/znt/ZntEnumsOptics.h"
