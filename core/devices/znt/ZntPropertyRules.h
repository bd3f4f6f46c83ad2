#pragma once

#include "core/OptionalResult.h"
#include "core/devices/common/DeviceEnums.h"
#include "core/properties/PropertyAdapterBase.h"
#include "core/properties/RankedValidationResult.h"

// The ZNT640's rules between two properties, and the statuses its constraints
// give their targets, bound to the family's enumerations.
namespace core {

// FPS_8_57 is always accepted; a faster rate than the maximum is refused.
RankedValidationResult validateFramerateMaxFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                     const OptionalResult<Framerate::Item>& maximum);
// While the frame rate is locked, only the FPS_8_57 maximum is accepted.
RankedValidationResult validateFpsLockMaxFramerate(const OptionalResult<bool>& fpsLock,
                                                   const OptionalResult<Framerate::Item>& maximum);
// The video formats the plug-in board can output.
RankedValidationResult validatePluginTypeVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                     const OptionalResult<VideoFormat::Item>& videoFormat);

namespace constraints {

using Status = PropertyAdapterBase::Status;

// Motor-focus registers: a motoric focus; lens strings: a lens with a bayonet.
Status motorFocusStatus(const OptionalResult<Focus::Item>& focus);
Status lensStringsStatus(const OptionalResult<Focus::Item>& focus);

} // namespace constraints

} // namespace core
