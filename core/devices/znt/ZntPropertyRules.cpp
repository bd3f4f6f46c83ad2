/*
 * Binds the generic two-property rules and the constraint statuses to the ZNT640's enumerations.
 * Each validator forwards both optional values to a rule in DependencyRules, together with this
 * family's item-to-value or format-check function. Each constraint maps the focus type to a
 * status.
 */
#include "core/devices/znt/ZntPropertyRules.h"

#include "core/devices/znt/PropertiesZnt640.h"
#include "core/properties/DependencyRules.h"

namespace core {

RankedValidationResult validateFramerateMaxFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                     const OptionalResult<Framerate::Item>& maximum) {
    // Framerate items are compared as numeric rates through getFramerateValue, not by their
    // enumeration order.
    return rules::validateFramerateAgainstMaximum(framerate, maximum, &Framerate::getFramerateValue,
                                                  Framerate::FPS_8_57);
}

RankedValidationResult validateFpsLockMaxFramerate(const OptionalResult<bool>& fpsLock,
                                                   const OptionalResult<Framerate::Item>& maximum) {
    return rules::validateFpsLockAgainstMaximum(fpsLock, maximum, &Framerate::getFramerateValue, Framerate::FPS_8_57);
}

RankedValidationResult validatePluginTypeVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                     const OptionalResult<VideoFormat::Item>& videoFormat) {
    // Whether a plug-in and video format pair is valid is decided by
    // PropertiesZnt640::isValidVideoFormat.
    return rules::validatePluginVideoFormat(plugin, videoFormat, &PropertiesZnt640::isValidVideoFormat);
}

namespace constraints {

Status motorFocusStatus(const OptionalResult<Focus::Item>& focus) {
    // A focus that is unread or failed gives NOT_AVAILABLE, so the target stays hidden until the
    // focus type is known.
    return focus.hasOkValue() && Focus::isMotoric(focus->getValue()) ? PropertyAdapterBase::READABLE_AND_WRITABLE
                                                                     : PropertyAdapterBase::NOT_AVAILABLE;
}

Status lensStringsStatus(const OptionalResult<Focus::Item>& focus) {
    return focus.hasOkValue() && Focus::isWithBayonet(focus->getValue()) ? PropertyAdapterBase::READABLE_AND_WRITABLE
                                                                         : PropertyAdapterBase::NOT_AVAILABLE;
}

} // namespace constraints

} // namespace core
