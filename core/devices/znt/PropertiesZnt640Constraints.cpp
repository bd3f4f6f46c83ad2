/*
 * Makes one property's availability follow another property's current value.
 * addPropertyConstraints looks up the source adapter and installs one constraint function on each
 * target adapter, with the source adapter passed as its dependency. The constraint then reads from
 * the set's property values to return a target's status. The constraints here pick among not
 * available, readable, and readable and writable, or leave that choice to the shared focus rules.
 */
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/devices/znt/ZntPropertyRules.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"

// Availability that depends on other properties' values: the focus kind, the
// image freeze, the plug-in board and the STATUS word.
namespace core {

using Ids = PropertyIdList;
using Status = PropertyAdapterBase::Status;

namespace {

// Short names for the three statuses the constraints below choose from.
constexpr Status NONE = PropertyAdapterBase::NOT_AVAILABLE;
constexpr Status READ = PropertyAdapterBase::READABLE;
constexpr Status BOTH = PropertyAdapterBase::READABLE_AND_WRITABLE;

// Reads PLUGIN_TYPE from the transaction. The result may hold a value, no value, or an error.
OptionalResult<Plugin::Item> pluginOf(const PropertyValues::Transaction& transaction) {
    return transaction.getValue<Plugin::Item>(Ids::PLUGIN_TYPE);
}

// The status by plug-in; `otherwise` for no value, an error, or an unlisted item.
template <typename Decide>
PropertyAdapterBase::StatusConstraint byPlugin(Status otherwise, Decide decide) {
    // Captures by value because the returned constraint is stored and called long after byPlugin
    // returns.
    return [otherwise, decide](const PropertyValues::Transaction& transaction) {
        const OptionalResult<Plugin::Item> plugin = pluginOf(transaction);
        // hasOkValue is false both for no value and for an error, so both cases fall back to
        // otherwise.
        return plugin.hasOkValue() ? decide(plugin->getValue()) : otherwise;
    };
}

// Writable only for the one plug-in ITEM. Any other plug-in, no value, or an error makes the
// target unavailable.
template <Plugin::Item ITEM>
struct PluginTypeConstraint {
    Status operator()(const PropertyValues::Transaction& transaction) const {
        const OptionalResult<Plugin::Item> plugin = pluginOf(transaction);
        return plugin.hasOkValue() && plugin->getValue() == ITEM ? BOTH : NONE;
    }
};

} // namespace

// at() throws if the source or any target has no adapter. If a target is missing, the targets
// listed before it already have the constraint installed.
void PropertiesZnt640::addPropertyConstraints(PropertyId source, PropertyAdapterBase::StatusConstraint constraint,
                                              std::initializer_list<PropertyId> targets) {
    const auto& adapters = getPropertyAdapters();
    const std::shared_ptr<PropertyAdapterBase> sourceAdapter = adapters.at(source);
    for (const PropertyId& target : targets) {
        // Each target gets the same constraint object, with the one source adapter as its
        // dependency.
        adapters.at(target)->setStatusConstraintByValuesFunction(constraint, {sourceAdapter},
                                                                 getPropertyValues().get());
    }
}

void PropertiesZnt640::addMotorFocusConstraints() {
    // The focus kind is a component of the article number; a set without those
    // adapters leaves the focus properties to their device status.
    if (getPropertyAdapters().count(Ids::FOCUS_TYPE_CURRENT) == 0) {
        return;
    }
    // Shared by both constraints below. The focus rules receive the raw optional result, including
    // the no-value and error cases.
    const auto focusOf = [](const PropertyValues::Transaction& transaction) {
        return transaction.getValue<Focus::Item>(Ids::FOCUS_TYPE_CURRENT);
    };
    // Two constraints from the same source: one for the motor focus controls and one for the lens
    // strings.
    addPropertyConstraints(
        Ids::FOCUS_TYPE_CURRENT,
        [focusOf](const PropertyValues::Transaction& transaction) {
            return constraints::motorFocusStatus(focusOf(transaction));
        },
        {Ids::MOTOR_FOCUS_MODE, Ids::CURRENT_MF_POSITION, Ids::TARGET_MF_POSITION, Ids::MAXIMAL_MF_POSITION});
    addPropertyConstraints(
        Ids::FOCUS_TYPE_CURRENT,
        [focusOf](const PropertyValues::Transaction& transaction) {
            return constraints::lensStringsStatus(focusOf(transaction));
        },
        {Ids::LENS_SERIAL_NUMBER, Ids::LENS_ARTICLE_NUMBER});
}

void PropertiesZnt640::addImageFreezeConstraints() {
    addPropertyConstraints(
        Ids::IMAGE_FREEZE,
        [](const PropertyValues::Transaction& transaction) {
            const OptionalResult<bool> frozen = transaction.getValue<bool>(Ids::IMAGE_FREEZE);
            // Targets are writable only while freeze is known to be off. When frozen, unread or
            // failed, they stay readable.
            return frozen.hasOkValue() && !frozen->getValue() ? BOTH : READ;
        },
        {Ids::TEST_PATTERN, Ids::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT});
}

void PropertiesZnt640::addConnectionConstraints() {
    // The baud rate properties exist only behind the listed plug-ins. With any other plug-in, or
    // none read, they are unavailable.
    addPropertyConstraints(Ids::PLUGIN_TYPE, byPlugin(NONE, [](Plugin::Item plugin) {
                               switch (plugin) {
                               case Plugin::HDMI:
                               case Plugin::CVBS:
                               case Plugin::QOMB:
                               case Plugin::USB:
                               case Plugin::CMOS:
                                   return BOTH;
                               default:
                                   return NONE;
                               }
                           }),
                           {Ids::UART_BAUDRATE_CURRENT, Ids::UART_BAUDRATE_IN_FLASH});
}

void PropertiesZnt640::addStatusConstraints() {
    addPropertyConstraints(
        Ids::STATUS,
        [](const PropertyValues::Transaction& transaction) {
            const OptionalResult<StatusZnt640> status = transaction.getValue<StatusZnt640>(Ids::STATUS);
            // The bolometer temperature is writable when the STATUS value's isValidTfpa holds. It
            // is unavailable otherwise, including when STATUS cannot be read.
            return status.hasOkValue() && status->getValue().isValidTfpa() ? BOTH : NONE;
        },
        {Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS});
}

void PropertiesZnt640::addPluginConstraints() {
    // Behind USB the host's stream carries the format: it can change only while
    // that stream runs. Looked at when the constraint is evaluated, not when the
    // stream starts or stops.
    addPropertyConstraints(Ids::PLUGIN_TYPE, byPlugin(READ, [this](Plugin::Item plugin) {
                               // Non-USB plug-ins are writable. For USB, getStreamImpl must
                               // succeed, return a non-null stream, and that stream must be
                               // running. Capturing this ties the constraint to the set's
                               // lifetime.
                               if (plugin != Plugin::USB) {
                                   return BOTH;
                               }
                               const ValueResult<std::shared_ptr<IStream>> stream = getStreamImpl();
                               return stream.isOk() && stream.getValue() && stream.getValue()->isRunning() ? BOTH
                                                                                                           : READ;
                           }),
                           {Ids::VIDEO_FORMAT_CURRENT});
    // The flash format works the other way: read-only behind USB and writable otherwise. It is
    // readable when the plug-in is unknown.
    addPropertyConstraints(
        Ids::PLUGIN_TYPE, byPlugin(READ, [](Plugin::Item plugin) { return plugin == Plugin::USB ? READ : BOTH; }),
        {Ids::VIDEO_FORMAT_IN_FLASH});
    // The fallback here is BOTH, so with the plug-in unknown the trigger properties stay writable.
    // Only GIGE and QOMB make them unavailable.
    addPropertyConstraints(Ids::PLUGIN_TYPE, byPlugin(BOTH, [](Plugin::Item plugin) {
                               return plugin == Plugin::GIGE || plugin == Plugin::QOMB ? NONE : BOTH;
                           }),
                           {Ids::AUXILARY_TRIGGER_MODE_CURRENT, Ids::AUXILARY_TRIGGER_MODE_IN_FLASH,
                            Ids::AUXILARY_TRIGGER_PIN_0_CURRENT, Ids::AUXILARY_TRIGGER_PIN_0_IN_FLASH,
                            Ids::AUXILARY_TRIGGER_PIN_1_CURRENT, Ids::AUXILARY_TRIGGER_PIN_1_IN_FLASH});
    // Pin 2 is available only behind HDMI, CVBS and USB. An unknown plug-in also keeps it
    // writable.
    addPropertyConstraints(Ids::PLUGIN_TYPE, byPlugin(BOTH, [](Plugin::Item plugin) {
                               return plugin == Plugin::HDMI || plugin == Plugin::CVBS || plugin == Plugin::USB ? BOTH
                                                                                                                : NONE;
                           }),
                           {Ids::AUXILARY_TRIGGER_PIN_2_CURRENT, Ids::AUXILARY_TRIGGER_PIN_2_IN_FLASH});
    // Each video standard pair is writable only behind its own plug-in and unavailable otherwise.
    addPropertyConstraints(Ids::PLUGIN_TYPE, PluginTypeConstraint<Plugin::HDMI>(),
                           {Ids::VIDEO_STANDARD_HDMI_CURRENT, Ids::VIDEO_STANDARD_HDMI_IN_FLASH});
    addPropertyConstraints(Ids::PLUGIN_TYPE, PluginTypeConstraint<Plugin::CVBS>(),
                           {Ids::VIDEO_STANDARD_CVBS_CURRENT, Ids::VIDEO_STANDARD_CVBS_IN_FLASH});
}

} // namespace core
