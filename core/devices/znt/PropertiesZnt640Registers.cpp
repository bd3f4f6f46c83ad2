/*
 * Registers the ZNT640 device's fixed register groups as typed property adapters, each bound to
 * its memory range and to read and write flags for devices and modes. Most registers go through
 * the class's add* helpers. Two registers that hold a pair of values (contrast with brightness,
 * and vertical with horizontal flip) are built here as one composite adapter plus one component
 * adapter per field. Cross-property checks are attached as dependency validators. Order matters:
 * the bolometer temperature is derived from two adapters added just before it, and the framerate
 * validators are attached only if the maximum-framerate adapters already exist.
 */
#include <memory>
#include <string>

#include <boost/regex.hpp>

#include "core/Format.h"
#include "core/devices/common/CompositeRegisterValues.h"
#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/PropertiesZnt640.h"
#include "core/devices/znt/PropertiesZnt640EnumAdapter.h"
#include "core/devices/znt/ZntPropertyRules.h"
#include "core/properties/PropertyAdapterValueComponent.h"
#include "core/properties/PropertyAdapterValueDerived.h"
#include "core/properties/PropertyAdapterValueDeviceComposite.h"
#include "core/properties/PropertyDependencyValidatorFor2.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"

// The fixed register groups of the ZNT640, in registration order.
namespace core {

using connection::MemorySpaceZnt640;
using Ids = PropertyIdList;

namespace {

// Read / write flag sets as the register tables give them: devices / modes.
constexpr uint32_t M = PropertiesZnt640::MAIN;
constexpr uint32_t L = PropertiesZnt640::LOADER;
// Flag sets combine by bitwise OR. Reading the calls, each register takes a device set and a mode
// set for reading and another pair for writing, and measured values such as temperatures and
// counters pass 0, 0 as the write pair.
constexpr uint32_t ML = M | L;
constexpr uint32_t A = PropertiesZnt640::ADMIN;
constexpr uint32_t U = PropertiesZnt640::USER;
// AU appears as the read-mode set of nearly every register below. A alone in the write-mode
// position lets user mode read a register but not set it.
constexpr uint32_t AU = A | U;

// Inclusive upper bound that addConbrightAdapters gives to each contrast and brightness component
// slot, so each accepts 0..16383.
constexpr uint32_t CONBRIGHT_MEMBER_MAX = 16383;
// Checked before the pattern, so text longer than 32 characters is reported as too long whatever
// its shape.
constexpr size_t LENS_TEXT_MAX = 32;
// Anchored at both ends, so regex_search must match the whole text. For example, "L-ZNT-25-KQ-12"
// passes, while "L-ZNT-25-KQ-13" or "L-ZNT-25-KQ-12x" fails.
const char* const LENS_ARTICLE_PATTERN = "^L-ZNT-(35|25|14|7)-KQ-(11|12)$";

// Pairs a property id with a pointer to one ValueResult<T> field of the composite type C.
// addCompositeRegister uses it to tell each component adapter which field of the shared composite
// it reads and writes.
template <typename C, typename T>
struct Member {
    PropertyId id;
    ValueResult<T> C::*member;
};

// The composite of one register and its two components, all under one status
// function, so the three are always equally readable and writable.
template <typename C, typename T, typename MakeSlot>
void addCompositeRegister(PropertiesZnt640& set, PropertyId compositeId, const connection::AddressRange& range,
                          const PropertyAdapterBase::StatusFunction& status, const Member<C, T>& first,
                          const Member<C, T>& second, const MakeSlot& makeSlot) {
    using Composite = PropertyAdapterValueDeviceComposite<C, PropertyAdapterValueDeviceSimple>;
    // The composite adapter owns the device I/O for the whole register, through C::read and
    // C::write over the one range. The lambdas capture range by value, so they stay usable after
    // this call returns.
    auto composite = std::make_shared<Composite>(
        compositeId, status, Properties::AdapterTaskCreator(set.getSelf()), connection::AddressRanges(range),
        [range](connection::IDeviceInterface* device) { return C::read(device, range); },
        [range](connection::IDeviceInterface* device, const C& value) { return C::write(device, range, value); });
    // The composite's own value slot holds the whole C and shows it as text through C::toString.
    auto value = std::make_shared<PropertyValue<C>>(compositeId, nullptr);
    value->setConverter([](const C& held) { return C::toString(held); });
    // The composite is registered before its components. The component adapters take the composite
    // object itself, not its id, so they read and write its fields directly.
    set.addValueAdapter(value, composite);
    // Iterates over copies of first and then second. Each gets a component adapter bound to the
    // same composite and status function, and to its member pointer.
    for (const Member<C, T>& component : {first, second}) {
        auto adapter = std::make_shared<PropertyAdapterValueComponent<T, Composite>>(
            component.id, status, set.getPropertyValues(), composite, component.member, T{});
        // makeSlot lets the caller choose the value object for each component: a bounded
        // arithmetic slot for Conbright, a plain bool slot for ImageFlip.
        set.addValueAdapter(makeSlot(component.id), adapter);
    }
}

// Looks up an already registered adapter and casts it to the typed interface. at() requires the id
// to be present, so source adapters must be added first. dynamic_pointer_cast yields an empty
// pointer if the stored adapter is not a PropertyAdapterValue<T>.
template <typename T>
std::shared_ptr<PropertyAdapterValue<T>> adapterOf(const PropertiesZnt640& set, PropertyId id) {
    return std::dynamic_pointer_cast<PropertyAdapterValue<T>>(set.getPropertyAdapters().at(id));
}

// Validates lens text in two steps and returns the first failure. Each error's detail repeats the
// text, followed by the limit or the pattern that it broke.
VoidResult checkLensText(const std::string& text, const std::string& pattern) {
    if (text.size() > LENS_TEXT_MAX) {
        return VoidResult::createError("Serial number too long", utils::format("{}\nMax length: {}", text, LENS_TEXT_MAX));
    }
    // The regex is compiled from the pattern string on every call. Any anchoring comes from the
    // pattern itself, because regex_search accepts a match anywhere in the text.
    if (!boost::regex_search(text, boost::regex(pattern))) {
        return VoidResult::createError("Invalid format", utils::format("{}\nExpected pattern: {}", text, pattern));
    }
    return VoidResult::createOk();
}

} // namespace

// Builds one status function from the four flag arguments and shares it among the composite and
// both components, so contrast and brightness can be read and written under exactly the same
// conditions as the whole register.
void PropertiesZnt640::addConbrightAdapters(PropertyId compositeId, const connection::AddressRange& range,
                                            PropertyId contrastId, PropertyId brightnessId, uint32_t readDevices,
                                            uint32_t readModes, uint32_t writeDevices, uint32_t writeModes) {
    addCompositeRegister<Conbright, uint32_t>(
        *this, compositeId, range, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
        {contrastId, &Conbright::contrast}, {brightnessId, &Conbright::brightness}, [](PropertyId id) {
            // Each component slot is bounded to 0..CONBRIGHT_MEMBER_MAX. The bound applies to
            // contrast and brightness separately, not to the packed register.
            return std::make_shared<PropertyValueArithmetic<uint32_t>>(id, 0u, CONBRIGHT_MEMBER_MAX, nullptr);
        });
}

// Unlike Conbright, the flags are fixed at M/AU for both reading and writing. The vertical
// component is passed first, so it is registered before the horizontal one, although horizontalId
// comes first in the parameter list.
void PropertiesZnt640::addImageFlipAdapters(PropertyId compositeId, PropertyId horizontalId, PropertyId verticalId,
                                            const connection::AddressRange& range) {
    addCompositeRegister<ImageFlip, bool>(
        *this, compositeId, range, createStatusFunction(M, AU, M, AU), {verticalId, &ImageFlip::flipImageVertically},
        {horizontalId, &ImageFlip::flipImageHorizontally},
        [](PropertyId id) { return std::make_shared<PropertyValue<bool>>(id, nullptr); });
}

// Registers identity, temperature, LED and auxiliary trigger registers. It must run before
// addVideoAdapters, because the framerate validators there are attached only if the
// maximum-framerate adapters added here already exist.
void PropertiesZnt640::addGeneralAdapters() {
    addVersionAdapter(Ids::MAIN_FIRMWARE_VERSION, MemorySpaceZnt640::MAIN_FIRMWARE_VERSION);
    addVersionAdapter(Ids::LOADER_FIRMWARE_VERSION, MemorySpaceZnt640::LOADER_FIRMWARE_VERSION);
    // ML as the read-device set makes the plugin type readable on both the main and the loader
    // device. The 0, 0 write pair matches the other read-only registers.
    addEnumDeviceValueSimpleAdapter<Plugin>(Ids::PLUGIN_TYPE, MemorySpaceZnt640::PLUGIN_TYPE, ML, AU, 0, 0);
    addEnumDeviceValueSimpleAdapter<FirmwareType>(Ids::MAIN_FIRMWARE_TYPE, MemorySpaceZnt640::MAIN_FIRMWARE_TYPE, M,
                                                  AU, 0, 0);
    addFixedPointMCP9804DeviceValueSimpleAdapter(Ids::FPGA_BOARD_TEMPERATURE, MemorySpaceZnt640::FPGA_BOARD_TEMPERATURE,
                                                 M, AU, 0, 0, true, std::nullopt, std::nullopt);
    addFixedPointMCP9804DeviceValueSimpleAdapter(Ids::SHUTTER_TEMPERATURE, MemorySpaceZnt640::SHUTTER_TEMPERATURE, M,
                                                 AU, 0, 0, true, std::nullopt, std::nullopt);
    addCoreSerialNumberAdapters();
    // The article number adapters registered here include the MAX_FRAMERATE_* components that
    // addVideoAdapters checks for with count().
    addArticleNumberAdapters();
    // All six LED registers use mask 0x7, which holds 0..7. Red's lower bound is 1 and green's and
    // blue's is 0, so writing 0 is rejected for red but accepted for green and blue.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_R_BRIGHTNESS_CURRENT,
                                                  MemorySpaceZnt640::LED_R_BRIGHTNESS_CURRENT, 0x7, M, AU, M, AU, 1, 7);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_R_BRIGHTNESS_IN_FLASH,
                                                  MemorySpaceZnt640::LED_R_BRIGHTNESS_IN_FLASH, 0x7, M, AU, M, AU, 1, 7);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_G_BRIGHTNESS_CURRENT,
                                                  MemorySpaceZnt640::LED_G_BRIGHTNESS_CURRENT, 0x7, M, AU, M, AU, 0, 7);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_G_BRIGHTNESS_IN_FLASH,
                                                  MemorySpaceZnt640::LED_G_BRIGHTNESS_IN_FLASH, 0x7, M, AU, M, AU, 0, 7);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_B_BRIGHTNESS_CURRENT,
                                                  MemorySpaceZnt640::LED_B_BRIGHTNESS_CURRENT, 0x7, M, AU, M, AU, 0, 7);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LED_B_BRIGHTNESS_IN_FLASH,
                                                  MemorySpaceZnt640::LED_B_BRIGHTNESS_IN_FLASH, 0x7, M, AU, M, AU, 0, 7);
    addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerMode>(
        Ids::AUXILARY_TRIGGER_MODE_CURRENT, MemorySpaceZnt640::AUXILARY_TRIGGER_MODE_CURRENT, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerMode>(
        Ids::AUXILARY_TRIGGER_MODE_IN_FLASH, MemorySpaceZnt640::AUXILARY_TRIGGER_MODE_IN_FLASH, M, AU, M, AU);
    // Each of the three trigger pins has a current register and an in-flash register with
    // identical flags. The lambda registers both from one call.
    const auto addPin = [this](PropertyId currentId, const connection::AddressRange& current, PropertyId flashId,
                               const connection::AddressRange& flash) {
        addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerState>(currentId, current, M, AU, M, AU);
        addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerState>(flashId, flash, M, AU, M, AU);
    };
    addPin(Ids::AUXILARY_TRIGGER_PIN_0_CURRENT, MemorySpaceZnt640::AUXILARY_TRIGGER_PIN_0_CURRENT,
           Ids::AUXILARY_TRIGGER_PIN_0_IN_FLASH, MemorySpaceZnt640::AUXILARY_TRIGGER_PIN_0_IN_FLASH);
    addPin(Ids::AUXILARY_TRIGGER_PIN_1_CURRENT, MemorySpaceZnt640::AUXILARY_TRIGGER_PIN_1_CURRENT,
           Ids::AUXILARY_TRIGGER_PIN_1_IN_FLASH, MemorySpaceZnt640::AUXILARY_TRIGGER_PIN_1_IN_FLASH);
    addPin(Ids::AUXILARY_TRIGGER_PIN_2_CURRENT, MemorySpaceZnt640::AUXILARY_TRIGGER_PIN_2_CURRENT,
           Ids::AUXILARY_TRIGGER_PIN_2_IN_FLASH, MemorySpaceZnt640::AUXILARY_TRIGGER_PIN_2_IN_FLASH);
}

// Registers the NUC and shutter group. Several registers here can be written only in admin mode.
void PropertiesZnt640::addNUCAdapters() {
    // The full 32-bit mask with range 0..0xFFFFFFFF puts no bound on the counter. The 0, 0 write
    // pair keeps it read-only.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::SHUTTER_COUNTER, MemorySpaceZnt640::SHUTTER_COUNTER, 0xFFFFFFFF,
                                                  M, AU, 0, 0, 0, 0xFFFFFFFF);
    // Range 0..2047 fills mask 0x7FF exactly, so every masked value is in range.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::TIME_FROM_LAST_NUC_OFFSET_UPDATE,
                                                  MemorySpaceZnt640::TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0x7FF, M, AU, 0,
                                                  0, 0, 2047);
    addEnumDeviceValueSimpleAdapter<ShutterUpdateMode>(Ids::NUC_UPDATE_MODE_CURRENT,
                                                       MemorySpaceZnt640::NUC_UPDATE_MODE_CURRENT, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<ShutterUpdateMode>(Ids::NUC_UPDATE_MODE_IN_FLASH,
                                                       MemorySpaceZnt640::NUC_UPDATE_MODE_IN_FLASH, M, AU, M, AU);
    // Readable in both modes but writable only with A as the write mode. SNUC_ENABLE and
    // NUC_UPDATE_MODE_ENABLE follow the same rule.
    addBoolDeviceValueSimpleAdapter(Ids::NUC_ENABLE, MemorySpaceZnt640::NUC_ENABLE, 1, M, AU, M, A);
    addEnumDeviceValueSimpleAdapter<InternalShutterState>(Ids::INTERNAL_SHUTTER_POSITION,
                                                          MemorySpaceZnt640::INTERNAL_SHUTTER_POSITION, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<OnucState>(Ids::SNUC_ENABLE, MemorySpaceZnt640::SNUC_ENABLE, M, AU, M, A);
    // The allowed period, 120..7200, is narrower than what mask 0xFFFF can hold, so writes outside
    // it are refused even though the register could store them.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::NUC_MAX_PERIOD_CURRENT, MemorySpaceZnt640::NUC_MAX_PERIOD_CURRENT,
                                                  0xFFFF, M, AU, M, AU, 120, 7200);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::NUC_MAX_PERIOD_IN_FLASH,
                                                  MemorySpaceZnt640::NUC_MAX_PERIOD_IN_FLASH, 0xFFFF, M, AU, M, AU, 120,
                                                  7200);
    addBoolDeviceValueSimpleAdapter(Ids::NUC_UPDATE_MODE_ENABLE, MemorySpaceZnt640::NUC_UPDATE_MODE_ENABLE, 1, M, AU, M,
                                    A);
    // Fixed-point thresholds bounded to 0.25..10.0. The temperatures in addGeneralAdapters pass
    // std::nullopt for these bounds.
    addFixedPointMCP9804DeviceValueSimpleAdapter(Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT,
                                                 MemorySpaceZnt640::NUC_ADAPTIVE_THRESHOLD_CURRENT, M, AU, M, AU, false,
                                                 0.25, 10.0);
    addFixedPointMCP9804DeviceValueSimpleAdapter(Ids::NUC_ADAPTIVE_THRESHOLD_IN_FLASH,
                                                 MemorySpaceZnt640::NUC_ADAPTIVE_THRESHOLD_IN_FLASH, M, AU, M, AU, false,
                                                 0.25, 10.0);
}

// The current baud rate can be read and written on both main and loader (ML). The in-flash baud
// rate can be read and written only on main. The boot-to-loader flag can be read and written only
// on the loader device, in user mode.
void PropertiesZnt640::addConnectionAdapters() {
    addEnumDeviceValueSimpleAdapter<BaudrateZnt640>(Ids::UART_BAUDRATE_CURRENT, MemorySpaceZnt640::UART_BAUDRATE_CURRENT,
                                                    ML, AU, ML, AU);
    addEnumDeviceValueSimpleAdapter<BaudrateZnt640>(Ids::UART_BAUDRATE_IN_FLASH,
                                                    MemorySpaceZnt640::UART_BAUDRATE_IN_FLASH, M, AU, M, AU);
    addBoolDeviceValueSimpleAdapter(Ids::BOOT_TO_LOADER_IN_FLASH, MemorySpaceZnt640::BOOT_TO_LOADER_IN_FLASH, 1, L, U, L,
                                    U);
}

void PropertiesZnt640::addVideoAdapters() {
    addPalettesAdapters();
    // Returns a reference to the class's ignore state rather than a copy, so every validator built
    // with it sees later changes to that state.
    const PropertyDependencyValidator::IgnoreStateFunction ignore = [this]() -> const bool& { return getDependencyValidationIgnoreState(); };
    addBoolDeviceValueSimpleAdapter(Ids::FPS_LOCK, MemorySpaceZnt640::FPS_LOCK, 1, M, AU, 0, 0);
    // Captures ignore by reference. This holds because the lambda is called only within this
    // function, while ignore is still alive.
    const auto addFramerate = [this, &ignore](PropertyId id, const connection::AddressRange& range,
                                              PropertyId maximumId) {
        addEnumDeviceValueSimpleAdapter<Framerate>(id, range, M, AU, M, AU);
        // The maximum is a component of the article number; without those adapters there is nothing to check against.
        if (getPropertyAdapters().count(maximumId) != 0) {
            // Checks each framerate against its own maximum: the current framerate against the
            // current maximum, the in-flash framerate against the in-flash maximum.
            addPropertyDependencyValidator(std::make_shared<PropertyDependencyValidatorFor2<Framerate::Item, Framerate::Item>>(
                id, maximumId, &validateFramerateMaxFramerate, getPropertyValues(), ignore));
        }
    };
    addFramerate(Ids::FRAMERATE_CURRENT, MemorySpaceZnt640::FRAME_RATE_CURRENT, Ids::MAX_FRAMERATE_CURRENT);
    addFramerate(Ids::FRAMERATE_IN_FLASH, MemorySpaceZnt640::FRAME_RATE_IN_FLASH, Ids::MAX_FRAMERATE_IN_FLASH);
    // FPS lock is checked only against the in-flash maximum, and only when that adapter exists.
    if (getPropertyAdapters().count(Ids::MAX_FRAMERATE_IN_FLASH) != 0) {
        addPropertyDependencyValidator(std::make_shared<PropertyDependencyValidatorFor2<bool, Framerate::Item>>(
            Ids::FPS_LOCK, Ids::MAX_FRAMERATE_IN_FLASH, &validateFpsLockMaxFramerate, getPropertyValues(), ignore));
    }
    addImageFlipAdapters(Ids::IMAGE_FLIP_CURRENT, Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, Ids::FLIP_IMAGE_VERTICALLY_CURRENT,
                         MemorySpaceZnt640::IMAGE_FLIP_CURRENT);
    addImageFlipAdapters(Ids::IMAGE_FLIP_IN_FLASH, Ids::FLIP_IMAGE_HORIZONTALLY_IN_FLASH,
                         Ids::FLIP_IMAGE_VERTICALLY_IN_FLASH, MemorySpaceZnt640::IMAGE_FLIP_IN_FLASH);
    addBoolDeviceValueSimpleAdapter(Ids::IMAGE_FREEZE, MemorySpaceZnt640::IMAGE_FREEZE, 1, M, AU, M, AU);
    // Both gamma registers are bounded to 0.25..4.0. The three integer arguments before the bounds
    // differ from the ones used for maximum amplification.
    addUnsignedFixedPointDeviceValueSimpleAdapter(Ids::GAMMA_CORRECTION_CURRENT,
                                                  MemorySpaceZnt640::GAMMA_CORRECTION_CURRENT, M, AU, M, AU, 2, 5, 2,
                                                  0.25, 4.0);
    addUnsignedFixedPointDeviceValueSimpleAdapter(Ids::GAMMA_CORRECTION_IN_FLASH,
                                                  MemorySpaceZnt640::GAMMA_CORRECTION_IN_FLASH, M, AU, M, AU, 2, 5, 2,
                                                  0.25, 4.0);
    addUnsignedFixedPointDeviceValueSimpleAdapter(Ids::MAX_AMPLIFICATION_CURRENT,
                                                  MemorySpaceZnt640::MAX_AMPLIFICATION_CURRENT, M, AU, M, AU, 3, 6, 0,
                                                  0.25, 4.0);
    addUnsignedFixedPointDeviceValueSimpleAdapter(Ids::MAX_AMPLIFICATION_IN_FLASH,
                                                  MemorySpaceZnt640::MAX_AMPLIFICATION_IN_FLASH, M, AU, M, AU, 3, 6, 0,
                                                  0.25, 4.0);
    // The last argument is a per-value check run when TEST_PATTERN is set.
    addEnumDeviceValueSimpleAdapter<ImageGenerator>(
        Ids::TEST_PATTERN, MemorySpaceZnt640::TEST_PATTERN, M, AU, M, AU, [this](ImageGenerator::Item item) {
            const auto& type = getDeviceType();
            // A device type that is known and is not the model's main-admin type allows only
            // SENSOR, ADC_1 and TEST_PATTERN_DYNAMIC. An empty device type accepts every item. The
            // error detail gives the item as its integer value.
            if (type && *type != m_model.mainAdmin && item != ImageGenerator::SENSOR &&
                item != ImageGenerator::ADC_1 && item != ImageGenerator::TEST_PATTERN_DYNAMIC) {
                return VoidResult::createError("Invalid value!",
                                               utils::format("in user mode value: {} is invalid", static_cast<int64_t>(item)));
            }
            return VoidResult::createOk();
        });
    const auto addVideoFormat = [this, &ignore](PropertyId id, const connection::AddressRange& range) {
        addEnumDeviceValueSimpleAdapter<VideoFormat>(id, range, M, AU, M, AU);
        // Pairs PLUGIN_TYPE, registered in addGeneralAdapters, with each video format register, so
        // the current and in-flash formats are each checked against the plugin type.
        addPropertyDependencyValidator(std::make_shared<PropertyDependencyValidatorFor2<Plugin::Item, VideoFormat::Item>>(
            Ids::PLUGIN_TYPE, id, &validatePluginTypeVideoFormat, getPropertyValues(), ignore));
    };
    addVideoFormat(Ids::VIDEO_FORMAT_CURRENT, MemorySpaceZnt640::VIDEO_FORMAT_CURRENT);
    addVideoFormat(Ids::VIDEO_FORMAT_IN_FLASH, MemorySpaceZnt640::VIDEO_FORMAT_IN_FLASH);
    // Zoom registers exist only on models with digitalZoom set. Scale is bounded to 32..480,
    // center X to 1..640 and center Y to 1..480, all under a full 32-bit mask.
    if (m_model.digitalZoom) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::DIGITAL_ZOOM_SCALE_CURRENT,
                                                      MemorySpaceZnt640::DIGITAL_ZOOM_SCALE_CURRENT, 0xFFFFFFFF, M, AU, M,
                                                      AU, 32, 480);
        addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::DIGITAL_ZOOM_SCALE_IN_FLASH,
                                                      MemorySpaceZnt640::DIGITAL_ZOOM_SCALE_IN_FLASH, 0xFFFFFFFF, M, AU, M,
                                                      AU, 32, 480);
        addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::DIGITAL_ZOOM_CENTER_X_CURRENT,
                                                      MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_X_CURRENT, 0xFFFFFFFF, M, AU, M,
                                                      AU, 1, 640);
        addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::DIGITAL_ZOOM_CENTER_X_IN_FLASH,
                                                      MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_X_IN_FLASH, 0xFFFFFFFF, M, AU,
                                                      M, AU, 1, 640);
        addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::DIGITAL_ZOOM_CENTER_Y_CURRENT,
                                                      MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_Y_CURRENT, 0xFFFFFFFF, M, AU, M,
                                                      AU, 1, 480);
        addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::DIGITAL_ZOOM_CENTER_Y_IN_FLASH,
                                                      MemorySpaceZnt640::DIGITAL_ZOOM_CENTER_Y_IN_FLASH, 0xFFFFFFFF, M, AU,
                                                      M, AU, 1, 480);
    }
    addEnumDeviceValueSimpleAdapter<VideoStandartHdmi>(Ids::VIDEO_STANDARD_HDMI_CURRENT,
                                                       MemorySpaceZnt640::VIDEO_STANDARD_HDMI_CURRENT, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<VideoStandartHdmi>(Ids::VIDEO_STANDARD_HDMI_IN_FLASH,
                                                       MemorySpaceZnt640::VIDEO_STANDARD_HDMI_IN_FLASH, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<VideoStandartCvbs>(Ids::VIDEO_STANDARD_CVBS_CURRENT,
                                                       MemorySpaceZnt640::VIDEO_STANDARD_CVBS_CURRENT, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<VideoStandartCvbs>(Ids::VIDEO_STANDARD_CVBS_IN_FLASH,
                                                       MemorySpaceZnt640::VIDEO_STANDARD_CVBS_IN_FLASH, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<ReticleMode>(Ids::RETICLE_MODE_CURRENT, MemorySpaceZnt640::RETICLE_MODE_CURRENT, M,
                                                 AU, M, AU);
    addEnumDeviceValueSimpleAdapter<ReticleMode>(Ids::RETICLE_MODE_IN_FLASH, MemorySpaceZnt640::RETICLE_MODE_IN_FLASH, M,
                                                 AU, M, AU);
    // Signed values under a 16-bit mask: X shifts are bounded to -200..200 and Y shifts to
    // -100..100. The property ids say RETICLE while the register names say CROSS.
    addSignedDeviceValueSimpleAdapterArithmetic(Ids::RETICLE_SHIFT_X_AXIS_CURRENT,
                                                MemorySpaceZnt640::CROSS_SHIFT_X_AXIS_CURRENT, 0xFFFF, M, AU, M, AU,
                                                -200, 200);
    addSignedDeviceValueSimpleAdapterArithmetic(Ids::RETICLE_SHIFT_X_AXIS_IN_FLASH,
                                                MemorySpaceZnt640::CROSS_SHIFT_X_AXIS_IN_FLASH, 0xFFFF, M, AU, M, AU,
                                                -200, 200);
    addSignedDeviceValueSimpleAdapterArithmetic(Ids::RETICLE_SHIFT_Y_AXIS_CURRENT,
                                                MemorySpaceZnt640::CROSS_SHIFT_Y_AXIS_CURRENT, 0xFFFF, M, AU, M, AU,
                                                -100, 100);
    addSignedDeviceValueSimpleAdapterArithmetic(Ids::RETICLE_SHIFT_Y_AXIS_IN_FLASH,
                                                MemorySpaceZnt640::CROSS_SHIFT_Y_AXIS_IN_FLASH, 0xFFFF, M, AU, M, AU,
                                                -100, 100);
}

void PropertiesZnt640::addBolometerAdapters() {
    // Every bolometer register shares mask 0xFFFF and read flags M/AU. Only the write pair and the
    // range vary. Registers measured from the device pass 0, 0 for writing, and manual settings
    // are writable only in admin mode.
    const auto dac = [this](PropertyId id, const connection::AddressRange& range, uint32_t writeDevices,
                            uint32_t writeModes, uint32_t minValue, uint32_t maxValue) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(id, range, 0xFFFF, M, AU, writeDevices, writeModes, minValue,
                                                      maxValue);
    };
    dac(Ids::BOLOMETER_TEMPERATURE_ADC, MemorySpaceZnt640::BOLOMETER_TEMPERATURE_ADC, 0, 0, 0, 65535);
    // The current and manual registers of each DAC share one range. For example, GSK is
    // 7647..16193 for CURRENT_GSK_DAC and for both MANUAL_GSK_DAC registers.
    dac(Ids::CURRENT_GSK_DAC, MemorySpaceZnt640::CURRENT_GSK_DAC, 0, 0, 7647, 16193);
    dac(Ids::MANUAL_GSK_DAC_CURRENT, MemorySpaceZnt640::MANUAL_GSK_DAC_CURRENT, M, A, 7647, 16193);
    dac(Ids::MANUAL_GSK_DAC_IN_FLASH, MemorySpaceZnt640::MANUAL_GSK_DAC_IN_FLASH, M, A, 7647, 16193);
    dac(Ids::CURRENT_GFID_DAC, MemorySpaceZnt640::CURRENT_GFID_DAC, 0, 0, 4499, 13044);
    dac(Ids::MANUAL_GFID_DAC_CURRENT, MemorySpaceZnt640::MANUAL_GFID_DAC_CURRENT, M, A, 4499, 13044);
    dac(Ids::MANUAL_GFID_DAC_IN_FLASH, MemorySpaceZnt640::MANUAL_GFID_DAC_IN_FLASH, M, A, 4499, 13044);
    dac(Ids::CURRENT_VOFF_DAC, MemorySpaceZnt640::CURRENT_VOFF_DAC, 0, 0, 0, 16383);
    dac(Ids::MANUAL_VOFF_DAC_CURRENT, MemorySpaceZnt640::MANUAL_VOFF_DAC_CURRENT, M, A, 0, 16383);
    dac(Ids::MANUAL_VOFF_DAC_IN_FLASH, MemorySpaceZnt640::MANUAL_VOFF_DAC_IN_FLASH, M, A, 0, 16383);
    dac(Ids::MANUAL_T_INT_CURRENT, MemorySpaceZnt640::MANUAL_T_INT_CURRENT, M, A, 1, 650);
    dac(Ids::MANUAL_T_INT_IN_FLASH, MemorySpaceZnt640::MANUAL_T_INT_IN_FLASH, M, A, 1, 650);
    dac(Ids::CURRENT_T_INT, MemorySpaceZnt640::CURRENT_T_INT, 0, 0, 1, 650);
    // The two manual C_INT registers pass true and the current one passes false.
    addCintAdapter(Ids::MANUAL_C_INT_CURRENT, MemorySpaceZnt640::MANUAL_C_INT_CURRENT, true);
    addCintAdapter(Ids::MANUAL_C_INT_IN_FLASH, MemorySpaceZnt640::MANUAL_C_INT_IN_FLASH, true);
    addCintAdapter(Ids::CURRENT_C_INT, MemorySpaceZnt640::CURRENT_C_INT, false);

    // Needs CURRENT_VOFF_DAC and BOLOMETER_TEMPERATURE_ADC to be registered above, because
    // adapterOf looks them up right now. The derived value has read flags M/AU and 0, 0 for
    // writing, so it is read-only.
    auto celsius = std::make_shared<PropertyAdapterValueDerivedFrom2<double, uint32_t, uint32_t>>(
        Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS, createStatusFunction(M, AU, 0, 0), getPropertyValues(),
        adapterOf<uint32_t>(*this, Ids::CURRENT_VOFF_DAC), adapterOf<uint32_t>(*this, Ids::BOLOMETER_TEMPERATURE_ADC),
        [](const OptionalResult<uint32_t>& voff, const OptionalResult<uint32_t>& adc, const PropertyValues::Transaction&) {
            // Propagates the first source that holds an error, checking voff before adc, with that
            // source's detail message.
            for (const OptionalResult<uint32_t>* source : {&voff, &adc}) {
                if (source->has_value() && !(*source)->isOk()) {
                    return OptionalResult<double>::createError("Invalid value!", (*source)->getDetailErrorMessage(),
                                                               nullptr);
                }
            }
            // If either source has no value yet, the result is empty rather than an error, so the
            // temperature stays unset until both are read.
            if (!voff.hasOkValue() || !adc.hasOkValue()) {
                return OptionalResult<double>();
            }
            // For example, adc = 8192 gives 8192 * 0.0001220703125 - 1.0 = 0, so volts equals
            // dacToVoltage(voff). If that is 1.0, the result is 1.0 * -207.9 + 473.04 = 265.14.
            const double volts = dacToVoltage(voff->getValue()) + (adc->getValue() * 0.0001220703125 - 1.0);
            return OptionalResult<double>(ValueResult<double>(volts * (-207.9) + 473.04));
        });
    // The value slot for the derived temperature is given no converter, unlike the composite slots
    // above.
    addValueAdapter(std::make_shared<PropertyValue<double>>(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS, nullptr), celsius);
    // Read in both modes, written only in admin mode.
    addBoolDeviceValueSimpleAdapter(Ids::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT,
                                    MemorySpaceZnt640::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, 1, M, AU, M, A);
}

void PropertiesZnt640::addFiltersAdapters() {
    // Every filter word has M/AU for both reading and writing. Only the mask and range vary.
    const auto word = [this](PropertyId id, const connection::AddressRange& range, uint32_t mask, uint32_t minValue,
                             uint32_t maxValue) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(id, range, mask, M, AU, M, AU, minValue, maxValue);
    };
    addEnumDeviceValueSimpleAdapter<TimeDomainAveraging>(Ids::TIME_DOMAIN_AVERAGE_CURRENT,
                                                         MemorySpaceZnt640::TIME_DOMAIN_AVERAGE_CURRENT, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<TimeDomainAveraging>(Ids::TIME_DOMAIN_AVERAGE_IN_FLASH,
                                                         MemorySpaceZnt640::TIME_DOMAIN_AVERAGE_IN_FLASH, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<ImageEqualizationTypeZnt640>(
        Ids::IMAGE_EQUALIZATION_TYPE_CURRENT, MemorySpaceZnt640::IMAGE_EQUALIZATION_TYPE_CURRENT, M, AU, M, AU);
    addEnumDeviceValueSimpleAdapter<ImageEqualizationTypeZnt640>(
        Ids::IMAGE_EQUALIZATION_TYPE_IN_FLASH, MemorySpaceZnt640::IMAGE_EQUALIZATION_TYPE_IN_FLASH, M, AU, M, AU);
    word(Ids::LINEAR_GAIN_WEIGHT_CURRENT, MemorySpaceZnt640::LINEAR_GAIN_WEIGHT_CURRENT, 0xF, 0, 10);
    word(Ids::LINEAR_GAIN_WEIGHT_IN_FLASH, MemorySpaceZnt640::LINEAR_GAIN_WEIGHT_IN_FLASH, 0xF, 0, 10);
    // The range 1..100 sits inside mask 0x7F, which holds 0..127, so 0 and 101..127 are refused.
    // The plateau tail uses a 0x3F mask with range 0..49 in the same way.
    word(Ids::CLIP_LIMIT_CURRENT, MemorySpaceZnt640::CLIP_LIMIT_CURRENT, 0x7F, 1, 100);
    word(Ids::CLIP_LIMIT_IN_FLASH, MemorySpaceZnt640::CLIP_LIMIT_IN_FLASH, 0x7F, 1, 100);
    word(Ids::PLATEAU_TAIL_REJECTION_CURRENT, MemorySpaceZnt640::PLATEAU_TAIL_REJECTION_CURRENT, 0x3F, 0, 49);
    word(Ids::PLATEAU_TAIL_REJECTION_IN_FLASH, MemorySpaceZnt640::PLATEAU_TAIL_REJECTION_IN_FLASH, 0x3F, 0, 49);
    word(Ids::SMART_MEDIAN_THRESHOLD_CURRENT, MemorySpaceZnt640::SMART_MEDIAN_THRESHOLD_CURRENT, 0x1F, 0, 31);
    word(Ids::SMART_MEDIAN_THRESHOLD_IN_FLASH, MemorySpaceZnt640::SMART_MEDIAN_THRESHOLD_IN_FLASH, 0x1F, 0, 31);
    word(Ids::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT,
         MemorySpaceZnt640::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT, 0x1F, 0, 31);
    word(Ids::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH,
         MemorySpaceZnt640::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, 0x1F, 0, 31);
    addConbrightAdapters(Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT, MemorySpaceZnt640::MGC_CONTRAST_BRIGHTNESS_CURRENT,
                         Ids::MGC_CONTRAST_CURRENT, Ids::MGC_BRIGHTNESS_CURRENT, M, AU, M, AU);
    addConbrightAdapters(Ids::MGC_CONTRAST_BRIGHTNESS_IN_FLASH, MemorySpaceZnt640::MGC_CONTRAST_BRIGHTNESS_IN_FLASH,
                         Ids::MGC_CONTRAST_IN_FLASH, Ids::MGC_BRIGHTNESS_IN_FLASH, M, AU, M, AU);
    // The 0, 0 write pair goes into the shared status function, so the frame-block median
    // composite and both of its components are read-only.
    addConbrightAdapters(Ids::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                         MemorySpaceZnt640::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                         Ids::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, Ids::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, M, AU, 0,
                         0);
    word(Ids::AGC_NH_SMOOTHING_CURRENT, MemorySpaceZnt640::AGC_NH_SMOOTHING_CURRENT, 0x7, 0, 4);
    word(Ids::AGC_NH_SMOOTHING_IN_FLASH, MemorySpaceZnt640::AGC_NH_SMOOTHING_IN_FLASH, 0x7, 0, 4);
    word(Ids::PLATEAU_SMOOTHING_CURRENT, MemorySpaceZnt640::PLATEAU_SMOOTHING_CURRENT, 0x7F, 0, 100);
    word(Ids::PLATEAU_SMOOTHING_IN_FLASH, MemorySpaceZnt640::PLATEAU_SMOOTHING_IN_FLASH, 0x7F, 0, 100);
    addBoolDeviceValueSimpleAdapter(Ids::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT,
                                    MemorySpaceZnt640::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, 1, M, AU, M, AU);
    addBoolDeviceValueSimpleAdapter(Ids::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH,
                                    MemorySpaceZnt640::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH, 1, M, AU, M, AU);
}

// Motor focus positions are all bounded to 0..3000 inside mask 0xFFF, which holds up to 4095. The
// current position is read-only, the target is writable in both modes, and the maximal position
// and both lens texts can be written only in admin mode.
void PropertiesZnt640::addFocusAdapters() {
    addEnumDeviceValueSimpleAdapter<MotorFocusMode>(Ids::MOTOR_FOCUS_MODE, MemorySpaceZnt640::MOTOR_FOCUS_MODE, M, AU, M,
                                                    AU);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::CURRENT_MF_POSITION, MemorySpaceZnt640::CURRENT_MF_POSITION,
                                                  0xFFF, M, AU, 0, 0, 0, 3000);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::TARGET_MF_POSITION, MemorySpaceZnt640::TARGET_MF_POSITION, 0xFFF,
                                                  M, AU, M, AU, 0, 3000);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::MAXIMAL_MF_POSITION, MemorySpaceZnt640::MAXIMAL_MF_POSITION,
                                                  0xFFF, M, AU, M, A, 0, 3000);
    addStringDeviceValueSimpleAdapter(
        Ids::LENS_SERIAL_NUMBER, MemorySpaceZnt640::LENS_SERIAL_NUMBER, M, AU, M, A,
        [](const std::string& text) {
            // The length and pattern checks run first, so a malformed serial is reported before
            // any date parsing.
            const VoidResult format = checkLensText(text, getSerialNumberRegexPattern());
            if (!format.isOk()) {
                return format;
            }
            // A serial that passes the format check is still rejected if getDateFromSerialNumber
            // fails on it, because its result is turned into the validator's VoidResult.
            return getDateFromSerialNumber(text).toVoidResult();
        },
        nullptr);
    addStringDeviceValueSimpleAdapter(
        Ids::LENS_ARTICLE_NUMBER, MemorySpaceZnt640::LENS_ARTICLE_NUMBER, M, AU, M, A,
        [](const std::string& text) { return checkLensText(text, LENS_ARTICLE_PATTERN); }, nullptr);
}

} // namespace core
