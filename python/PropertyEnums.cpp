/*
 * Registers the property enumerations with Python in three groups, which
 * registerPropertyReturnTypes calls around its other entries. The leading and trailing runs go
 * through registerEnumTypeAddToMap, which makes the Python enumeration and a registry entry whose
 * description lists the item ids and whose setter also takes an item's name. The preset-id
 * enumerations are made with registerEnum and get no registry entry. The PresetId entries are
 * added between the two runs.
 */
#include "python/PropertyTypeRegistrations.h"

#include "core/devices/common/DeviceEnumsControl.h"
#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/devices/common/DeviceEnumsImage.h"
#include "core/devices/common/DeviceEnumsOptics.h"
#include "core/devices/plv1280/EnumerationsPlv1280.h"
#include "python/EnumNames.h"
#include "python/PropertyTypeFactories.h"

namespace python {

using Registry = PropertyTypeRegistry;

void registerLeadingPropertyEnums(const py::module_& module) {
    // The Python name need not match the C++ type: BaudrateCommon is exposed as "Baudrate". The
    // registry keys on EnumItem<E> and stores the name as written here.
    Registry::registerEnumTypeAddToMap<core::BaudrateCommon>(module, "Baudrate");
    Registry::registerEnumTypeAddToMap<core::VideoStandartCvbs>(module, "VideoStandartCvbs");
    Registry::registerEnumTypeAddToMap<core::VideoStandartHdmi>(module, "VideoStandartHdmi");
    Registry::registerEnumTypeAddToMap<core::AuxilaryPinTriggerMode>(module, "AuxilaryPinTriggerMode");
    Registry::registerEnumTypeAddToMap<core::AuxilaryPinTriggerState>(module, "AuxilaryPinTriggerState");
    Registry::registerEnumTypeAddToMap<core::Sensor>(module, "Sensor");
    Registry::registerEnumTypeAddToMap<core::Framerate>(module, "Framerate");
    Registry::registerEnumTypeAddToMap<core::Core>(module, "Core");
    Registry::registerEnumTypeAddToMap<core::Focus>(module, "Focus");
    Registry::registerEnumTypeAddToMap<core::DetectorSensitivity>(module, "DetectorSensitivity");
    // TimeDomainAveraging is shown to Python users, and in the "Type:" description, as
    // "Averaging".
    Registry::registerEnumTypeAddToMap<core::TimeDomainAveraging>(module, "Averaging");
    // This is the only type in these runs that is not in core. It is registered the same way,
    // under the name "SensorCint".
    Registry::registerEnumTypeAddToMap<PythonSensorCint>(module, "SensorCint");
    Registry::registerEnumTypeAddToMap<core::ImageGenerator>(module, "ImageGenerator");
    Registry::registerEnumTypeAddToMap<core::InternalShutterState>(module, "InternalShutterState");
    Registry::registerEnumTypeAddToMap<core::ShutterUpdateMode>(module, "ShutterUpdateMode");
    Registry::registerEnumTypeAddToMap<core::VideoFormat>(module, "VideoFormat");
    Registry::registerEnumTypeAddToMap<core::ReticleMode>(module, "ReticleMode");
}

// A type registered a second time keeps its first entry, because registerEnumTypeAddToMap returns
// early. Moving a line between runs is safe, but repeating a type changes nothing.
void registerTrailingPropertyEnums(const py::module_& module) {
    Registry::registerEnumTypeAddToMap<core::MotorFocusMode>(module, "MotorFocusMode");
    Registry::registerEnumTypeAddToMap<core::Plugin>(module, "Plugin");
    Registry::registerEnumTypeAddToMap<core::FirmwareType>(module, "FirmwareType");
    Registry::registerEnumTypeAddToMap<core::ImageEqualizationType>(module, "ImageEqualizationType");
    // Only this type comes from the plv1280 tables, and its Python name drops that suffix.
    Registry::registerEnumTypeAddToMap<core::BolometerConfigurationSelectPlv1280>(module,
                                                                                 "BolometerConfigurationSelect");
    Registry::registerEnumTypeAddToMap<core::PersistenceGroup>(module, "PersistenceGroup");
}

void registerPresetIdEnums(const py::module_& module) {
    // A preset a core reports may name a lens or range newer than these tables.
    registerEnum<core::Lens>(module, "Lens", UnnamedItems::Restored);
    // UnnamedItems::Restored is passed explicitly for each of these, because registerEnum, unlike
    // the registry path, takes the mode as an argument.
    registerEnum<core::LensVariant>(module, "LensVariant", UnnamedItems::Restored);
    registerEnum<core::PresetVersion>(module, "PresetVersion", UnnamedItems::Restored);
    registerEnum<core::Range>(module, "Range", UnnamedItems::Restored);
}

} // namespace python
