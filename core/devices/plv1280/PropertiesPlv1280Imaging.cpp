// The imaging chain of the PLV1280: video output, NUC and shutter, bolometer,
// filters and gain control, the UART baud rate, and the rules the plug-in type
// puts on the video format.
#include <array>
#include <memory>
#include <span>
#include <string>

#include "core/Format.h"
#include "core/devices/common/CompositeRegisterValues.h"
#include "core/devices/plv1280/MemorySpacePlv1280.h"
#include "core/devices/plv1280/PlvRegisterCodecs.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/plv1280/PropertiesPlv1280EnumAdapter.h"
#include "core/properties/DependencyRules.h"
#include "core/properties/PropertyAdapterValueComponent.h"
#include "core/properties/PropertyAdapterValueDeviceComposite.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyDependencyValidatorFor2.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"

namespace core {

using connection::AddressRange;
using connection::MemorySpacePlv1280;
using Ids = PropertyIdList;

namespace {

// Short forms of the device and mode masks used in the argument lists below.
constexpr uint32_t M = PropertiesPlv1280::MAIN;
constexpr uint32_t A = PropertiesPlv1280::ADMIN;
constexpr uint32_t AU = PropertiesPlv1280::ADMIN_AND_USER;

using BolometerSerialNumber = std::array<unsigned int, 3>;
using ConbrightAdapter = PropertyAdapterValueDeviceComposite<Conbright, PropertyAdapterValueDeviceSimple>;

// Contrast and brightness in two registers, each a whole word.
ValueResult<Conbright> readConbright(connection::IDeviceInterface* device, const AddressRange& contrast,
                                     const AddressRange& brightness) {
    // Reads contrast, then brightness. Either failure returns that error, so a returned Conbright
    // always has both members set.
    const ValueResult<unsigned int> contrastWord = PropertiesPlv1280::readRegister(device, contrast);
    if (!contrastWord.isOk()) {
        return ValueResult<Conbright>::createFromError(contrastWord);
    }
    const ValueResult<unsigned int> brightnessWord = PropertiesPlv1280::readRegister(device, brightness);
    if (!brightnessWord.isOk()) {
        return ValueResult<Conbright>::createFromError(brightnessWord);
    }
    // Both members are wrapped as successful results, so after a good read no component sees an
    // error of its own.
    Conbright value;
    value.contrast = ValueResult<uint32_t>(contrastWord.getValue());
    value.brightness = ValueResult<uint32_t>(brightnessWord.getValue());
    return value;
}

// Contrast first; when it fails the brightness register is left alone.
VoidResult writeConbright(connection::IDeviceInterface* device, const AddressRange& contrast,
                          const AddressRange& brightness, const Conbright& value) {
    // Both members are checked before anything is written. A pair with an error in either member
    // leaves both registers untouched.
    if (!value.contrast.isOk()) {
        return value.contrast.toVoidResult();
    }
    if (!value.brightness.isOk()) {
        return value.brightness.toVoidResult();
    }
    const VoidResult written = PropertiesPlv1280::writeRegister(device, contrast, value.contrast.getValue());
    if (!written.isOk()) {
        return written;
    }
    return PropertiesPlv1280::writeRegister(device, brightness, value.brightness.getValue());
}

// Text for the pair's slot: "OK" for each good member, or that member's general error message. The
// numbers themselves never appear.
std::string conbrightText(const Conbright& value) {
    const auto state = [](const ValueResult<uint32_t>& member) {
        return member.isOk() ? std::string("OK") : member.getGeneralErrorMessage();
    };
    return utils::format("contrast: {}, brightness: {}", state(value.contrast), state(value.brightness));
}

// The pair and its two components share one status function. Without write
// rights the pair gets no write function, so neither it nor a component writes.
void addConbrightAdapters(PropertiesPlv1280& set, PropertyId pairId, const AddressRange& contrast,
                          const AddressRange& brightness, PropertyId contrastId, PropertyId brightnessId,
                          uint32_t writeDevices, uint32_t writeModes, unsigned int maximum) {
    // Reading is always allowed in admin and user mode. Only writing depends on the caller's
    // masks.
    const auto status = PropertiesPlv1280::createStatusFunction(M, AU, writeDevices, writeModes);
    ConbrightAdapter::WriteFunction write;
    // Only writeModes is tested here. The MGC pair passes AU and gets a writer; the measured pair
    // passes 0 and gets none.
    if (writeModes != 0) {
        write = [contrast, brightness](connection::IDeviceInterface* device, const Conbright& value) {
            return writeConbright(device, contrast, brightness, value);
        };
    }
    auto pair = std::make_shared<ConbrightAdapter>(
        pairId, status, Properties::AdapterTaskCreator(set.getSelf()), connection::AddressRanges(std::vector<AddressRange>{contrast, brightness}),
        [contrast, brightness](connection::IDeviceInterface* device) {
            return readConbright(device, contrast, brightness);
        },
        write);
    // The pair's slot has no validator. Its text comes from conbrightText.
    auto slot = std::make_shared<PropertyValue<Conbright>>(pairId, nullptr);
    slot->setConverter(&conbrightText);
    set.addValueAdapter(slot, pair);
    // Defaults are contrast at the maximum and brightness at half of it. For MGC, with maximum
    // 0xFFFF, that is 65535 and 32767 (integer division). For the measured pair, with 0xFFFFFFFF,
    // it is 4294967295 and 2147483647.
    const std::pair<PropertyId, unsigned int> defaults[] = {{contrastId, maximum}, {brightnessId, maximum / 2}};
    // Member pointers in the same order as defaults: index 0 is contrast, index 1 is brightness.
    ValueResult<uint32_t> Conbright::*const members[] = {&Conbright::contrast, &Conbright::brightness};
    for (size_t i = 0; i < 2; ++i) {
        const auto& [id, defaultValue] = defaults[i];
        auto component = std::make_shared<PropertyAdapterValueComponent<unsigned int, ConbrightAdapter>>(
            id, status, set.getPropertyValues(), pair, members[i], defaultValue);
        // Each component accepts values from 0 to the pair's maximum.
        set.addValueAdapter(std::make_shared<PropertyValueArithmetic<unsigned int>>(id, 0u, maximum, nullptr),
                            component);
    }
}

// Reads the three serial-number words in one typed read, starting at the register's first address.
// If the read fails, its error is returned instead of the words.
ValueResult<BolometerSerialNumber> readBolometerSerialNumber(connection::IDeviceInterface* device) {
    BolometerSerialNumber words{};
    const VoidResult read = device->readTypedData<unsigned int>(
        std::span<unsigned int>(words), MemorySpacePlv1280::BOLOMETER_SERIAL_NUMBER.firstAddress, ProgressTask());
    if (!read.isOk()) {
        return ValueResult<BolometerSerialNumber>::createFromError(read);
    }
    return words;
}

} // namespace

void PropertiesPlv1280::addVideoAdapters() {
    // Test pattern, frame rate and video format are all readable and writable in admin and user
    // mode.
    addEnumDeviceValueSimpleAdapter<ImageGeneratorPlv1280>(Ids::TEST_PATTERN, MemorySpacePlv1280::TEST_PATTERN, M, AU,
                                                           M, AU);
    addEnumDeviceValueSimpleAdapter<Framerate>(Ids::FRAMERATE_CURRENT, MemorySpacePlv1280::FRAMERATE_CURRENT, M, AU, M,
                                               AU);
    // The maximum is the article number's component; no rate is exempt from it.
    addPropertyDependencyValidator(std::make_shared<PropertyDependencyValidatorFor2<Framerate::Item, Framerate::Item>>(
        Ids::FRAMERATE_CURRENT, Ids::MAX_FRAMERATE_CURRENT,
        [](const OptionalResult<Framerate::Item>& framerate, const OptionalResult<Framerate::Item>& maximum) {
            // Compares the current frame rate with MAX_FRAMERATE_CURRENT via getFramerateValue.
            // The lambda passed last returns getDependencyValidationIgnoreState() each time it is
            // called, so the check can be ignored while that state is set.
            return rules::validateFramerateAgainstArticleMaximum(framerate, maximum, &Framerate::getFramerateValue);
        },
        getPropertyValues(), [this]() -> const bool& { return getDependencyValidationIgnoreState(); }));
    addEnumDeviceValueSimpleAdapter<VideoFormat>(Ids::VIDEO_FORMAT_CURRENT, MemorySpacePlv1280::VIDEO_FORMAT_CURRENT, M,
                                                 AU, M, AU);
}

void PropertiesPlv1280::addNUCAdapters() {
    // The three NUC switches use bit 0. They are readable in admin and user mode but writable only
    // in admin mode.
    addBoolDeviceValueSimpleAdapter(Ids::NUC_ENABLE, MemorySpacePlv1280::NUC_ENABLE, 0x1, M, AU, M, A);
    addBoolDeviceValueSimpleAdapter(Ids::SNUC_ENABLE, MemorySpacePlv1280::SNUC_ENABLE, 0x1, M, AU, M, A);
    addBoolDeviceValueSimpleAdapter(Ids::NUC_UPDATE_MODE_ENABLE, MemorySpacePlv1280::NUC_UPDATE_MODE_ENABLE, 0x1, M, AU,
                                    M, A);
    addEnumDeviceValueSimpleAdapter<ShutterUpdateModePlv1280>(Ids::NUC_UPDATE_MODE_CURRENT,
                                                              MemorySpacePlv1280::NUC_UPDATE_MODE_CURRENT, M, AU, M, AU);
    // A period from 120 to 7200, kept in the low 16 bits of the register.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::NUC_MAX_PERIOD_CURRENT, MemorySpacePlv1280::NUC_MAX_PERIOD_CURRENT,
                                                  0xFFFF, M, AU, M, AU, 120, 7200);
    // A small difference, kept in the same hundredths of a kelvin as the temperatures.
    addDoubleDeviceValueSimpleAdapter(Ids::NUC_ADAPTIVE_THRESHOLD_CURRENT,
                                      MemorySpacePlv1280::NUC_ADAPTIVE_THRESHOLD_CURRENT, M, AU, M, AU, 0.25, 10.0,
                                      &plv::centiKelvinToCelsius, &plv::celsiusToCentiKelvin);
    // The shutter position can be both read and written in admin and user mode.
    addEnumDeviceValueSimpleAdapter<InternalShutterState>(
        Ids::INTERNAL_SHUTTER_POSITION, MemorySpacePlv1280::INTERNAL_SHUTTER_POSITION, M, AU, M, AU);
    // Read-only counters (write masks 0) that span the whole 32-bit word, from 0 to 4294967295.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::SHUTTER_COUNTER, MemorySpacePlv1280::SHUTTER_COUNTER, 0xFFFFFFFF,
                                                  M, AU, 0, 0, 0, 0xFFFFFFFF);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::TIME_FROM_LAST_NUC_OFFSET_UPDATE,
                                                  MemorySpacePlv1280::TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0xFFFFFFFF, M,
                                                  AU, 0, 0, 0, 0xFFFFFFFF);
    // Unlike the rest of this group, readable as well as writable only in admin mode.
    addBoolDeviceValueSimpleAdapter(Ids::USE_INTERNAL_SHUTTER, MemorySpacePlv1280::USE_INTERNAL_SHUTTER, 0x1, M, A, M,
                                    A);
}

void PropertiesPlv1280::addConnectionAdapters() {
    // Only the core's register: the host keeps its rate (setCoreBaudrate moves both).
    addEnumDeviceValueSimpleAdapter<BaudratePlv1280>(Ids::UART_BAUDRATE_CURRENT,
                                                     MemorySpacePlv1280::UART_BAUDRATE_CURRENT, M, AU, M, AU);
}

void PropertiesPlv1280::addBolometerAdapters() {
    // The serial number is read-only. Its three words are shown as text through
    // bolometerSerialText.
    auto serialSlot = std::make_shared<PropertyValue<BolometerSerialNumber>>(Ids::BOLOMETER_SERIAL_NUMBER, nullptr);
    serialSlot->setConverter(&plv::bolometerSerialText);
    addValueAdapter(serialSlot, std::make_shared<PropertyAdapterValueDeviceSimple<BolometerSerialNumber>>(
                                    Ids::BOLOMETER_SERIAL_NUMBER, createStatusFunction(M, AU, 0, 0),
                                    AdapterTaskCreator(getSelf()),
                                    connection::AddressRanges(MemorySpacePlv1280::BOLOMETER_SERIAL_NUMBER),
                                    &readBolometerSerialNumber, nullptr));
    // Same −273.15 to 1000 °C range and raw conversion as the general temperatures, with no
    // writer.
    addDoubleDeviceValueSimpleAdapter(Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS,
                                      MemorySpacePlv1280::BOLOMETER_TEMPERATURE_IN_CELSIUS, M, AU, 0, 0, -273.15,
                                      1000.0, &plv::centiKelvinToCelsius, nullptr);
    // The CURRENT_* values are read-only. Their MANUAL_* counterparts below use the same masks and
    // ranges and can be written only in admin mode.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::CURRENT_GSK_DAC, MemorySpacePlv1280::CURRENT_GSK_DAC, 0x3FF, M,
                                                  AU, 0, 0, 0, 1023);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::CURRENT_GFID_DAC, MemorySpacePlv1280::CURRENT_GFID_DAC, 0xFF, M,
                                                  AU, 0, 0, 0, 255);
    addEnumDeviceValueSimpleAdapter<SensorCintPlv1280>(Ids::CURRENT_C_INT, MemorySpacePlv1280::CURRENT_C_INT, M, AU, 0,
                                                       0);
    // The integration time runs from 1 to 1314, well inside the 14-bit mask 0x3FFF (at most
    // 16383).
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::CURRENT_T_INT, MemorySpacePlv1280::CURRENT_T_INT, 0x3FFF, M, AU,
                                                  0, 0, 1, 1314);
    // Manual settings are readable in admin and user mode but written only in admin mode.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::MANUAL_GSK_DAC_CURRENT,
                                                  MemorySpacePlv1280::MANUAL_GSK_DAC_CURRENT, 0x3FF, M, AU, M, A, 0,
                                                  1023);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::MANUAL_GFID_DAC_CURRENT,
                                                  MemorySpacePlv1280::MANUAL_GFID_DAC_CURRENT, 0xFF, M, AU, M, A, 0, 255);
    addEnumDeviceValueSimpleAdapter<SensorCintPlv1280>(Ids::MANUAL_C_INT_CURRENT, MemorySpacePlv1280::MANUAL_C_INT_CURRENT,
                                                       M, AU, M, A);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::MANUAL_T_INT_CURRENT, MemorySpacePlv1280::MANUAL_T_INT_CURRENT,
                                                  0x3FFF, M, AU, M, A, 1, 1314);
    // Line and frame gaps each run from 0 to 255 in the low byte, written only in admin mode.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::INTERLINE_CURRENT, MemorySpacePlv1280::INTERLINE_CURRENT, 0xFF, M,
                                                  AU, M, A, 0, 255);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::INTERFRAME_CURRENT, MemorySpacePlv1280::INTERFRAME_CURRENT, 0xFF,
                                                  M, AU, M, A, 0, 255);
    // Manual bolometer settings or the active preset's; the catalogue has no own id for it.
    addEnumDeviceValueSimpleAdapter<BolometerConfigurationSelectPlv1280>(
        Ids::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, MemorySpacePlv1280::BOLOMETER_CONFIGURATION_SELECT, M, AU, M,
        A);
}

void PropertiesPlv1280::addFiltersAdapters() {
    // The median switch uses bit 0, and its threshold runs from 0 to 127 in 7 bits. Both can be
    // written in admin and user mode.
    addBoolDeviceValueSimpleAdapter(Ids::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT,
                                    MemorySpacePlv1280::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, 0x1, M, AU, M, AU);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::SMART_MEDIAN_THRESHOLD_CURRENT,
                                                  MemorySpacePlv1280::SMART_MEDIAN_THRESHOLD_CURRENT, 0x7F, M, AU, M,
                                                  AU, 0, 127);
}

void PropertiesPlv1280::addIGCAdapters() {
    // Equalization type, readable and writable in admin and user mode.
    addEnumDeviceValueSimpleAdapter<ImageEqualizationTypePlv1280>(
        Ids::IMAGE_EQUALIZATION_TYPE_CURRENT, MemorySpacePlv1280::IMAGE_EQUALIZATION_TYPE_CURRENT, M, AU, M, AU);
    // Manual contrast and brightness, each from 0 to 65535, writable in admin and user mode.
    addConbrightAdapters(*this, Ids::MGC_CONTRAST_BRIGHTNESS_CURRENT, MemorySpacePlv1280::MGC_CONTRAST_CURRENT,
                         MemorySpacePlv1280::MGC_BRIGHTNESS_CURRENT, Ids::MGC_CONTRAST_CURRENT,
                         Ids::MGC_BRIGHTNESS_CURRENT, M, AU, 0xFFFF);
    // Measured by the core: read at every refresh, never written.
    addConbrightAdapters(*this, Ids::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                         MemorySpacePlv1280::AUTO_LINEAR_CONTRAST_CURRENT,
                         MemorySpacePlv1280::AUTO_LINEAR_BRIGHTNESS_CURRENT, Ids::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT,
                         Ids::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, 0, 0, 0xFFFFFFFF);
    // Each mask leaves room above its range. Smoothing runs 0 to 4 in 3 bits, weight 0 to 10 in 4
    // bits, clip limit 1 to 100 in 7 bits, tail rejection 0 to 49 in 6 bits, and plateau smoothing
    // 0 to 100 in 7 bits.
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::AGC_NH_SMOOTHING_CURRENT,
                                                  MemorySpacePlv1280::AGC_NH_SMOOTHING_CURRENT, 0x7, M, AU, M, AU, 0, 4);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::LINEAR_GAIN_WEIGHT_CURRENT,
                                                  MemorySpacePlv1280::LINEAR_GAIN_WEIGHT_CURRENT, 0xF, M, AU, M, AU, 0,
                                                  10);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::CLIP_LIMIT_CURRENT, MemorySpacePlv1280::CLIP_LIMIT_CURRENT, 0x7F,
                                                  M, AU, M, AU, 1, 100);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::PLATEAU_TAIL_REJECTION_CURRENT,
                                                  MemorySpacePlv1280::PLATEAU_TAIL_REJECTION_CURRENT, 0x3F, M, AU, M,
                                                  AU, 0, 49);
    addUnsignedDeviceValueSimpleAdapterArithmetic(Ids::PLATEAU_SMOOTHING_CURRENT,
                                                  MemorySpacePlv1280::PLATEAU_SMOOTHING_CURRENT, 0x7F, M, AU, M, AU, 0,
                                                  100);
    // These registers hold float bit patterns, converted with floatBitsToDouble and
    // doubleToFloatBits. Both values must lie between 0.25 and 4.0.
    addDoubleDeviceValueSimpleAdapter(Ids::MAX_AMPLIFICATION_CURRENT, MemorySpacePlv1280::MAX_AMPLIFICATION_CURRENT, M,
                                      AU, M, AU, 0.25, 4.0, &plv::floatBitsToDouble, &plv::doubleToFloatBits);
    addDoubleDeviceValueSimpleAdapter(Ids::GAMMA_CORRECTION_CURRENT, MemorySpacePlv1280::GAMMA_CORRECTION_CURRENT, M, AU,
                                      M, AU, 0.25, 4.0, &plv::floatBitsToDouble, &plv::doubleToFloatBits);
}

void PropertiesPlv1280::addPluginConstraints() {
    // Checks the pair of plug-in type and video format through isValidVideoFormat. It uses the
    // same ignore-state lambda as the frame-rate check.
    addPropertyDependencyValidator(std::make_shared<PropertyDependencyValidatorFor2<Plugin::Item, VideoFormat::Item>>(
        Ids::PLUGIN_TYPE, Ids::VIDEO_FORMAT_CURRENT,
        [](const OptionalResult<Plugin::Item>& plugin, const OptionalResult<VideoFormat::Item>& format) {
            return rules::validatePluginVideoFormat(plugin, format, &PropertiesPlv1280::isValidVideoFormat);
        },
        getPropertyValues(), [this]() -> const bool& { return getDependencyValidationIgnoreState(); }));
    // Behind a USB plug-in the format is the host stream's: writable only while it runs.
    addPropertyConstraints(
        Ids::PLUGIN_TYPE,
        [this](const PropertyValues::Transaction& transaction) {
            // With no known plug-in type, or any type other than USB, VIDEO_FORMAT_CURRENT is not
            // available at all.
            const OptionalResult<Plugin::Item> plugin = transaction.getValue<Plugin::Item>(Ids::PLUGIN_TYPE);
            if (!plugin.hasOkValue() || plugin->getValue() != Plugin::USB) {
                return PropertyAdapterBase::NOT_AVAILABLE;
            }
            // A failed stream lookup, a null stream or a stream that is not running all leave the
            // format readable but not writable.
            const ValueResult<std::shared_ptr<IStream>> stream = getStreamImpl();
            if (stream.isOk() && stream.getValue() && stream.getValue()->isRunning()) {
                return PropertyAdapterBase::READABLE_AND_WRITABLE;
            }
            return PropertyAdapterBase::READABLE;
        },
        {Ids::VIDEO_FORMAT_CURRENT});
}

} // namespace core
