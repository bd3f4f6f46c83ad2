/*
 * Creates the registry ids that the program refers to as static members of PropertyIdList, and
 * maps palette numbers and preset slots to them. Scalar ids are created one call each. Preset
 * families come from createPresetPropertyIds, with one id per slot. Palette families come from
 * createPalettePropertyIds, with one id per number. Because these initialisers run in file order
 * and the registry appends, a member defined later always gets a larger internal id than one
 * defined earlier, so ordered sets of them follow this file. The palette lookups number factory
 * and user palettes as one sequence, factory first.
 */
#include "core/properties/PropertyIdList.h"

#include <utility>

namespace core {

// Makes PRESET_COUNT ids for one family, one per slot. Every preset id has empty info and
// versioned false; only the service flag varies between families.
std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::createPresetPropertyIds(const std::string& family,
                                                                                            bool service) {
    const auto create = [&](std::size_t slot) {
        // Slots are numbered from 1 in the string but from 0 in the array. For example, slot 0 of
        // family "GSK" gets the string "PRESET_1_GSK".
        const std::string idString = "PRESET_" + std::to_string(slot + 1) + "_" + family;
        return service ? PropertyId::createServicePropertyId(idString, "", false)
                       : PropertyId::createPropertyId(idString, "", false);
    };
    // A braced list is evaluated left to right, so slots are created in ascending order.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // The pack expands to create(0), create(1), and so on up to PRESET_COUNT minus one, one
        // element each.
        return std::array<PropertyId, PRESET_COUNT>{create(I)...};
    }(std::make_index_sequence<PRESET_COUNT>());
}

// Numbers run from 1 to count inclusive. A count of 0 returns an empty vector and creates no ids.
std::vector<PropertyId> PropertyIdList::createPalettePropertyIds(const std::string& kind, uint32_t count,
                                                                 const std::string& place, bool service) {
    std::vector<PropertyId> ids;
    // Reserving count slots means the push_back calls below do not reallocate.
    ids.reserve(count);
    for (uint32_t number = 1; number <= count; ++number) {
        // For example, kind "USER", number 2 and place "IN_FLASH" give "PALETTE_USER_2_IN_FLASH".
        const std::string idString = "PALETTE_" + kind + "_" + std::to_string(number) + "_" + place;
        ids.push_back(service ? PropertyId::createServicePropertyId(idString, "", false)
                              : PropertyId::createPropertyId(idString, "", false));
    }
    return ids;
}

// Definition order is creation order: these initialisers run in this sequence.
const PropertyId PropertyIdList::STATUS = PropertyId::createServicePropertyId("STATUS", "", false);
// LOGIN_ROLE and ERROR_MESSAGE, like STATUS before them, are service ids.
const PropertyId PropertyIdList::LOGIN_ROLE = PropertyId::createServicePropertyId("LOGIN_ROLE", "", false);
// The id string is "ERROR", not the member name, so a lookup by string must use "ERROR".
const PropertyId PropertyIdList::ERROR_MESSAGE = PropertyId::createServicePropertyId("ERROR", "", false);
// The firmware, plugin and loader ids that follow are ordinary ids, not service ids, and none is
// versioned.
const PropertyId PropertyIdList::MAIN_FIRMWARE_VERSION = PropertyId::createPropertyId("MAIN_FIRMWARE_VERSION", "", false);
const PropertyId PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION = PropertyId::createPropertyId("USB_PLUGIN_FIRMWARE_VERSION", "", false);
const PropertyId PropertyIdList::USB_PLUGIN_SERIAL_NUMBER = PropertyId::createPropertyId("USB_PLUGIN_SERIAL_NUMBER", "", false);
const PropertyId PropertyIdList::PLUGIN_TYPE = PropertyId::createPropertyId("PLUGIN_TYPE", "", false);
const PropertyId PropertyIdList::MAIN_FIRMWARE_TYPE = PropertyId::createPropertyId("MAIN_FIRMWARE_TYPE", "", false);
const PropertyId PropertyIdList::LOADER_FIRMWARE_VERSION = PropertyId::createPropertyId("LOADER_FIRMWARE_VERSION", "", false);
// FPGA_BOARD_TEMPERATURE is a service id, unlike SHUTTER_TEMPERATURE right after it.
const PropertyId PropertyIdList::FPGA_BOARD_TEMPERATURE = PropertyId::createServicePropertyId("FPGA_BOARD_TEMPERATURE", "", false);
const PropertyId PropertyIdList::SHUTTER_TEMPERATURE = PropertyId::createPropertyId("SHUTTER_TEMPERATURE", "", false);
const PropertyId PropertyIdList::SERIAL_NUMBER_CURRENT = PropertyId::createPropertyId("SERIAL_NUMBER_CURRENT", "", false);
// PRODUCTION_DATE and SERIAL_NUMBER_IN_FLASH are service ids, while SERIAL_NUMBER_CURRENT before
// them is not.
const PropertyId PropertyIdList::PRODUCTION_DATE = PropertyId::createServicePropertyId("PRODUCTION_DATE", "", false);
const PropertyId PropertyIdList::SERIAL_NUMBER_IN_FLASH = PropertyId::createServicePropertyId("SERIAL_NUMBER_IN_FLASH", "", false);
// The six CURRENT ids here are ordinary, while their six IN_FLASH counterparts after them are all
// service ids. Each group is created as a block, not in alternating pairs.
const PropertyId PropertyIdList::ARTICLE_NUMBER_CURRENT = PropertyId::createPropertyId("ARTICLE_NUMBER_CURRENT", "", false);
const PropertyId PropertyIdList::SENSOR_TYPE_CURRENT = PropertyId::createPropertyId("SENSOR_TYPE_CURRENT", "", false);
const PropertyId PropertyIdList::MAX_FRAMERATE_CURRENT = PropertyId::createPropertyId("MAX_FRAMERATE_CURRENT", "", false);
const PropertyId PropertyIdList::CORE_TYPE_CURRENT = PropertyId::createPropertyId("CORE_TYPE_CURRENT", "", false);
const PropertyId PropertyIdList::FOCUS_TYPE_CURRENT = PropertyId::createPropertyId("FOCUS_TYPE_CURRENT", "", false);
const PropertyId PropertyIdList::DETECTOR_SENSITIVITY_CURRENT = PropertyId::createPropertyId("DETECTOR_SENSITIVITY_CURRENT", "", false);
// All six IN_FLASH ids up to DETECTOR_SENSITIVITY_IN_FLASH are service ids.
const PropertyId PropertyIdList::ARTICLE_NUMBER_IN_FLASH = PropertyId::createServicePropertyId("ARTICLE_NUMBER_IN_FLASH", "", false);
const PropertyId PropertyIdList::SENSOR_TYPE_IN_FLASH = PropertyId::createServicePropertyId("SENSOR_TYPE_IN_FLASH", "", false);
const PropertyId PropertyIdList::MAX_FRAMERATE_IN_FLASH = PropertyId::createServicePropertyId("MAX_FRAMERATE_IN_FLASH", "", false);
const PropertyId PropertyIdList::CORE_TYPE_IN_FLASH = PropertyId::createServicePropertyId("CORE_TYPE_IN_FLASH", "", false);
const PropertyId PropertyIdList::FOCUS_TYPE_IN_FLASH = PropertyId::createServicePropertyId("FOCUS_TYPE_IN_FLASH", "", false);
const PropertyId PropertyIdList::DETECTOR_SENSITIVITY_IN_FLASH = PropertyId::createServicePropertyId("DETECTOR_SENSITIVITY_IN_FLASH", "", false);
// Both LED groups, CURRENT and IN_FLASH, are ordinary ids. The three CURRENT ids precede the three
// IN_FLASH ids.
const PropertyId PropertyIdList::LED_R_BRIGHTNESS_CURRENT = PropertyId::createPropertyId("LED_R_BRIGHTNESS_CURRENT", "", false);
const PropertyId PropertyIdList::LED_G_BRIGHTNESS_CURRENT = PropertyId::createPropertyId("LED_G_BRIGHTNESS_CURRENT", "", false);
const PropertyId PropertyIdList::LED_B_BRIGHTNESS_CURRENT = PropertyId::createPropertyId("LED_B_BRIGHTNESS_CURRENT", "", false);
const PropertyId PropertyIdList::LED_R_BRIGHTNESS_IN_FLASH = PropertyId::createPropertyId("LED_R_BRIGHTNESS_IN_FLASH", "", false);
const PropertyId PropertyIdList::LED_G_BRIGHTNESS_IN_FLASH = PropertyId::createPropertyId("LED_G_BRIGHTNESS_IN_FLASH", "", false);
const PropertyId PropertyIdList::LED_B_BRIGHTNESS_IN_FLASH = PropertyId::createPropertyId("LED_B_BRIGHTNESS_IN_FLASH", "", false);
// These are the first versioned ids in this file. All eight AUXILARY_TRIGGER ids are versioned.
// The member names keep the spelling AUXILARY, and the id strings match it.
const PropertyId PropertyIdList::AUXILARY_TRIGGER_MODE_CURRENT = PropertyId::createPropertyId("AUXILARY_TRIGGER_MODE_CURRENT", "", true);
const PropertyId PropertyIdList::AUXILARY_TRIGGER_PIN_0_CURRENT = PropertyId::createPropertyId("AUXILARY_TRIGGER_PIN_0_CURRENT", "", true);
const PropertyId PropertyIdList::AUXILARY_TRIGGER_PIN_1_CURRENT = PropertyId::createPropertyId("AUXILARY_TRIGGER_PIN_1_CURRENT", "", true);
const PropertyId PropertyIdList::AUXILARY_TRIGGER_PIN_2_CURRENT = PropertyId::createPropertyId("AUXILARY_TRIGGER_PIN_2_CURRENT", "", true);
// The pin IN_FLASH ids come before MODE_IN_FLASH, so in an ordered set the sequence is
// MODE_CURRENT, PIN_0 to PIN_2 CURRENT, PIN_0 to PIN_2 IN_FLASH, then MODE_IN_FLASH.
const PropertyId PropertyIdList::AUXILARY_TRIGGER_PIN_0_IN_FLASH = PropertyId::createPropertyId("AUXILARY_TRIGGER_PIN_0_IN_FLASH", "", true);
const PropertyId PropertyIdList::AUXILARY_TRIGGER_PIN_1_IN_FLASH = PropertyId::createPropertyId("AUXILARY_TRIGGER_PIN_1_IN_FLASH", "", true);
const PropertyId PropertyIdList::AUXILARY_TRIGGER_PIN_2_IN_FLASH = PropertyId::createPropertyId("AUXILARY_TRIGGER_PIN_2_IN_FLASH", "", true);
// Defined last of its group, so its internal id is above every pin id.
const PropertyId PropertyIdList::AUXILARY_TRIGGER_MODE_IN_FLASH = PropertyId::createPropertyId("AUXILARY_TRIGGER_MODE_IN_FLASH", "", true);
// From here the ids come in CURRENT then IN_FLASH pairs. Palette index, framerate and video format
// pairs are not versioned.
const PropertyId PropertyIdList::PALETTE_INDEX_CURRENT = PropertyId::createPropertyId("PALETTE_INDEX_CURRENT", "", false);
const PropertyId PropertyIdList::PALETTE_INDEX_IN_FLASH = PropertyId::createPropertyId("PALETTE_INDEX_IN_FLASH", "", false);
const PropertyId PropertyIdList::FRAMERATE_CURRENT = PropertyId::createPropertyId("FRAMERATE_CURRENT", "", false);
const PropertyId PropertyIdList::FRAMERATE_IN_FLASH = PropertyId::createPropertyId("FRAMERATE_IN_FLASH", "", false);
const PropertyId PropertyIdList::VIDEO_FORMAT_CURRENT = PropertyId::createPropertyId("VIDEO_FORMAT_CURRENT", "", false);
const PropertyId PropertyIdList::VIDEO_FORMAT_IN_FLASH = PropertyId::createPropertyId("VIDEO_FORMAT_IN_FLASH", "", false);
// The HDMI and CVBS video standard pairs are versioned, unlike the video format pair before them.
const PropertyId PropertyIdList::VIDEO_STANDARD_HDMI_CURRENT = PropertyId::createPropertyId("VIDEO_STANDARD_HDMI_CURRENT", "", true);
const PropertyId PropertyIdList::VIDEO_STANDARD_HDMI_IN_FLASH = PropertyId::createPropertyId("VIDEO_STANDARD_HDMI_IN_FLASH", "", true);
const PropertyId PropertyIdList::VIDEO_STANDARD_CVBS_CURRENT = PropertyId::createPropertyId("VIDEO_STANDARD_CVBS_CURRENT", "", true);
const PropertyId PropertyIdList::VIDEO_STANDARD_CVBS_IN_FLASH = PropertyId::createPropertyId("VIDEO_STANDARD_CVBS_IN_FLASH", "", true);
// All six DIGITAL_ZOOM ids are versioned, created in alternating CURRENT and IN_FLASH pairs.
const PropertyId PropertyIdList::DIGITAL_ZOOM_SCALE_CURRENT = PropertyId::createPropertyId("DIGITAL_ZOOM_SCALE_CURRENT", "", true);
const PropertyId PropertyIdList::DIGITAL_ZOOM_SCALE_IN_FLASH = PropertyId::createPropertyId("DIGITAL_ZOOM_SCALE_IN_FLASH", "", true);
const PropertyId PropertyIdList::DIGITAL_ZOOM_CENTER_X_CURRENT = PropertyId::createPropertyId("DIGITAL_ZOOM_CENTER_X_CURRENT", "", true);
const PropertyId PropertyIdList::DIGITAL_ZOOM_CENTER_X_IN_FLASH = PropertyId::createPropertyId("DIGITAL_ZOOM_CENTER_X_IN_FLASH", "", true);
const PropertyId PropertyIdList::DIGITAL_ZOOM_CENTER_Y_CURRENT = PropertyId::createPropertyId("DIGITAL_ZOOM_CENTER_Y_CURRENT", "", true);
const PropertyId PropertyIdList::DIGITAL_ZOOM_CENTER_Y_IN_FLASH = PropertyId::createPropertyId("DIGITAL_ZOOM_CENTER_Y_IN_FLASH", "", true);
// IMAGE_FLIP_CURRENT is a service id, while the two FLIP_IMAGE ids after it are ordinary. The
// IN_FLASH trio repeats this split.
const PropertyId PropertyIdList::IMAGE_FLIP_CURRENT = PropertyId::createServicePropertyId("IMAGE_FLIP_CURRENT", "", false);
const PropertyId PropertyIdList::FLIP_IMAGE_VERTICALLY_CURRENT = PropertyId::createPropertyId("FLIP_IMAGE_VERTICALLY_CURRENT", "", false);
const PropertyId PropertyIdList::FLIP_IMAGE_HORIZONTALLY_CURRENT = PropertyId::createPropertyId("FLIP_IMAGE_HORIZONTALLY_CURRENT", "", false);
const PropertyId PropertyIdList::IMAGE_FLIP_IN_FLASH = PropertyId::createServicePropertyId("IMAGE_FLIP_IN_FLASH", "", false);
const PropertyId PropertyIdList::FLIP_IMAGE_VERTICALLY_IN_FLASH = PropertyId::createPropertyId("FLIP_IMAGE_VERTICALLY_IN_FLASH", "", false);
const PropertyId PropertyIdList::FLIP_IMAGE_HORIZONTALLY_IN_FLASH = PropertyId::createPropertyId("FLIP_IMAGE_HORIZONTALLY_IN_FLASH", "", false);
// IMAGE_FREEZE, TEST_PATTERN and FPS_LOCK have no CURRENT or IN_FLASH pair: each is one ordinary,
// unversioned id.
const PropertyId PropertyIdList::IMAGE_FREEZE = PropertyId::createPropertyId("IMAGE_FREEZE", "", false);
const PropertyId PropertyIdList::TEST_PATTERN = PropertyId::createPropertyId("TEST_PATTERN", "", false);
const PropertyId PropertyIdList::FPS_LOCK = PropertyId::createPropertyId("FPS_LOCK", "", false);
// The gamma, amplification and plateau smoothing pairs are versioned. They are the last versioned
// ids in this file.
const PropertyId PropertyIdList::GAMMA_CORRECTION_CURRENT = PropertyId::createPropertyId("GAMMA_CORRECTION_CURRENT", "", true);
const PropertyId PropertyIdList::GAMMA_CORRECTION_IN_FLASH = PropertyId::createPropertyId("GAMMA_CORRECTION_IN_FLASH", "", true);
const PropertyId PropertyIdList::MAX_AMPLIFICATION_CURRENT = PropertyId::createPropertyId("MAX_AMPLIFICATION_CURRENT", "", true);
const PropertyId PropertyIdList::MAX_AMPLIFICATION_IN_FLASH = PropertyId::createPropertyId("MAX_AMPLIFICATION_IN_FLASH", "", true);
const PropertyId PropertyIdList::PLATEAU_SMOOTHING_CURRENT = PropertyId::createPropertyId("PLATEAU_SMOOTHING_CURRENT", "", true);
const PropertyId PropertyIdList::PLATEAU_SMOOTHING_IN_FLASH = PropertyId::createPropertyId("PLATEAU_SMOOTHING_IN_FLASH", "", true);
// SHUTTER_COUNTER is a service id.
const PropertyId PropertyIdList::SHUTTER_COUNTER = PropertyId::createServicePropertyId("SHUTTER_COUNTER", "", false);
const PropertyId PropertyIdList::TIME_FROM_LAST_NUC_OFFSET_UPDATE = PropertyId::createPropertyId("TIME_FROM_LAST_NUC_OFFSET_UPDATE", "", false);
// The NUC_UPDATE_MODE pair is ordinary. NUC_UPDATE_MODE_ENABLE and NUC_ENABLE after it are service
// ids.
const PropertyId PropertyIdList::NUC_UPDATE_MODE_CURRENT = PropertyId::createPropertyId("NUC_UPDATE_MODE_CURRENT", "", false);
const PropertyId PropertyIdList::NUC_UPDATE_MODE_IN_FLASH = PropertyId::createPropertyId("NUC_UPDATE_MODE_IN_FLASH", "", false);
const PropertyId PropertyIdList::NUC_UPDATE_MODE_ENABLE = PropertyId::createServicePropertyId("NUC_UPDATE_MODE_ENABLE", "", false);
const PropertyId PropertyIdList::NUC_ENABLE = PropertyId::createServicePropertyId("NUC_ENABLE", "", false);
const PropertyId PropertyIdList::INTERNAL_SHUTTER_POSITION = PropertyId::createPropertyId("INTERNAL_SHUTTER_POSITION", "", false);
// USE_INTERNAL_SHUTTER and SNUC_ENABLE are service ids, while INTERNAL_SHUTTER_POSITION before
// them is ordinary.
const PropertyId PropertyIdList::USE_INTERNAL_SHUTTER = PropertyId::createServicePropertyId("USE_INTERNAL_SHUTTER", "", false);
const PropertyId PropertyIdList::SNUC_ENABLE = PropertyId::createServicePropertyId("SNUC_ENABLE", "", false);
// The NUC period, threshold and UART pairs are ordinary, unversioned CURRENT and IN_FLASH pairs.
const PropertyId PropertyIdList::NUC_MAX_PERIOD_CURRENT = PropertyId::createPropertyId("NUC_MAX_PERIOD_CURRENT", "", false);
const PropertyId PropertyIdList::NUC_MAX_PERIOD_IN_FLASH = PropertyId::createPropertyId("NUC_MAX_PERIOD_IN_FLASH", "", false);
const PropertyId PropertyIdList::NUC_ADAPTIVE_THRESHOLD_CURRENT = PropertyId::createPropertyId("NUC_ADAPTIVE_THRESHOLD_CURRENT", "", false);
const PropertyId PropertyIdList::NUC_ADAPTIVE_THRESHOLD_IN_FLASH = PropertyId::createPropertyId("NUC_ADAPTIVE_THRESHOLD_IN_FLASH", "", false);
const PropertyId PropertyIdList::UART_BAUDRATE_CURRENT = PropertyId::createPropertyId("UART_BAUDRATE_CURRENT", "", false);
const PropertyId PropertyIdList::UART_BAUDRATE_IN_FLASH = PropertyId::createPropertyId("UART_BAUDRATE_IN_FLASH", "", false);
// The nineteen ids from here through BOLOMETER_SERIAL_NUMBER are all service ids, unversioned.
const PropertyId PropertyIdList::BOLOMETER_TEMPERATURE_ADC = PropertyId::createServicePropertyId("BOLOMETER_TEMPERATURE_ADC", "", false);
const PropertyId PropertyIdList::CURRENT_GSK_DAC = PropertyId::createServicePropertyId("CURRENT_GSK_DAC", "", false);
const PropertyId PropertyIdList::CURRENT_GFID_DAC = PropertyId::createServicePropertyId("CURRENT_GFID_DAC", "", false);
const PropertyId PropertyIdList::CURRENT_VOFF_DAC = PropertyId::createServicePropertyId("CURRENT_VOFF_DAC", "", false);
const PropertyId PropertyIdList::BOLOMETER_TEMPERATURE_IN_CELSIUS = PropertyId::createServicePropertyId("BOLOMETER_TEMPERATURE_IN_CELSIUS", "", false);
const PropertyId PropertyIdList::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT = PropertyId::createServicePropertyId("TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT", "", false);
// CURRENT_C_INT is created before CURRENT_T_INT, while the MANUAL groups below put T_INT before
// C_INT. Ordered sets follow this order.
const PropertyId PropertyIdList::CURRENT_C_INT = PropertyId::createServicePropertyId("CURRENT_C_INT", "", false);
const PropertyId PropertyIdList::CURRENT_T_INT = PropertyId::createServicePropertyId("CURRENT_T_INT", "", false);
// The five MANUAL CURRENT ids are created as a block, before the five MANUAL IN_FLASH ids.
const PropertyId PropertyIdList::MANUAL_GSK_DAC_CURRENT = PropertyId::createServicePropertyId("MANUAL_GSK_DAC_CURRENT", "", false);
const PropertyId PropertyIdList::MANUAL_GFID_DAC_CURRENT = PropertyId::createServicePropertyId("MANUAL_GFID_DAC_CURRENT", "", false);
const PropertyId PropertyIdList::MANUAL_VOFF_DAC_CURRENT = PropertyId::createServicePropertyId("MANUAL_VOFF_DAC_CURRENT", "", false);
const PropertyId PropertyIdList::MANUAL_T_INT_CURRENT = PropertyId::createServicePropertyId("MANUAL_T_INT_CURRENT", "", false);
const PropertyId PropertyIdList::MANUAL_C_INT_CURRENT = PropertyId::createServicePropertyId("MANUAL_C_INT_CURRENT", "", false);
const PropertyId PropertyIdList::MANUAL_GSK_DAC_IN_FLASH = PropertyId::createServicePropertyId("MANUAL_GSK_DAC_IN_FLASH", "", false);
const PropertyId PropertyIdList::MANUAL_GFID_DAC_IN_FLASH = PropertyId::createServicePropertyId("MANUAL_GFID_DAC_IN_FLASH", "", false);
const PropertyId PropertyIdList::MANUAL_VOFF_DAC_IN_FLASH = PropertyId::createServicePropertyId("MANUAL_VOFF_DAC_IN_FLASH", "", false);
const PropertyId PropertyIdList::MANUAL_T_INT_IN_FLASH = PropertyId::createServicePropertyId("MANUAL_T_INT_IN_FLASH", "", false);
const PropertyId PropertyIdList::MANUAL_C_INT_IN_FLASH = PropertyId::createServicePropertyId("MANUAL_C_INT_IN_FLASH", "", false);
const PropertyId PropertyIdList::BOLOMETER_SERIAL_NUMBER = PropertyId::createServicePropertyId("BOLOMETER_SERIAL_NUMBER", "", false);
// INTERLINE_CURRENT and INTERFRAME_CURRENT have no IN_FLASH counterpart in this file.
const PropertyId PropertyIdList::INTERLINE_CURRENT = PropertyId::createPropertyId("INTERLINE_CURRENT", "", false);
const PropertyId PropertyIdList::INTERFRAME_CURRENT = PropertyId::createPropertyId("INTERFRAME_CURRENT", "", false);
const PropertyId PropertyIdList::TIME_DOMAIN_AVERAGE_CURRENT = PropertyId::createPropertyId("TIME_DOMAIN_AVERAGE_CURRENT", "", false);
const PropertyId PropertyIdList::TIME_DOMAIN_AVERAGE_IN_FLASH = PropertyId::createPropertyId("TIME_DOMAIN_AVERAGE_IN_FLASH", "", false);
// The time domain average and equalization type pairs are ordinary CURRENT and IN_FLASH pairs.
const PropertyId PropertyIdList::IMAGE_EQUALIZATION_TYPE_CURRENT = PropertyId::createPropertyId("IMAGE_EQUALIZATION_TYPE_CURRENT", "", false);
const PropertyId PropertyIdList::IMAGE_EQUALIZATION_TYPE_IN_FLASH = PropertyId::createPropertyId("IMAGE_EQUALIZATION_TYPE_IN_FLASH", "", false);
// The five CURRENT ids from here are created as a block, before their five IN_FLASH counterparts
// starting at LINEAR_GAIN_WEIGHT_IN_FLASH.
const PropertyId PropertyIdList::LINEAR_GAIN_WEIGHT_CURRENT = PropertyId::createPropertyId("LINEAR_GAIN_WEIGHT_CURRENT", "", false);
const PropertyId PropertyIdList::CLIP_LIMIT_CURRENT = PropertyId::createPropertyId("CLIP_LIMIT_CURRENT", "", false);
const PropertyId PropertyIdList::PLATEAU_TAIL_REJECTION_CURRENT = PropertyId::createPropertyId("PLATEAU_TAIL_REJECTION_CURRENT", "", false);
const PropertyId PropertyIdList::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT = PropertyId::createPropertyId("SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT", "", false);
const PropertyId PropertyIdList::SMART_MEDIAN_THRESHOLD_CURRENT = PropertyId::createPropertyId("SMART_MEDIAN_THRESHOLD_CURRENT", "", false);
const PropertyId PropertyIdList::LINEAR_GAIN_WEIGHT_IN_FLASH = PropertyId::createPropertyId("LINEAR_GAIN_WEIGHT_IN_FLASH", "", false);
const PropertyId PropertyIdList::CLIP_LIMIT_IN_FLASH = PropertyId::createPropertyId("CLIP_LIMIT_IN_FLASH", "", false);
const PropertyId PropertyIdList::PLATEAU_TAIL_REJECTION_IN_FLASH = PropertyId::createPropertyId("PLATEAU_TAIL_REJECTION_IN_FLASH", "", false);
const PropertyId PropertyIdList::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH = PropertyId::createPropertyId("SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH", "", false);
const PropertyId PropertyIdList::SMART_MEDIAN_THRESHOLD_IN_FLASH = PropertyId::createPropertyId("SMART_MEDIAN_THRESHOLD_IN_FLASH", "", false);
// The combined MGC_CONTRAST_BRIGHTNESS id is a service id, while its separate contrast and
// brightness ids are ordinary. The IN_FLASH trio has the same split.
const PropertyId PropertyIdList::MGC_CONTRAST_BRIGHTNESS_CURRENT = PropertyId::createServicePropertyId("MGC_CONTRAST_BRIGHTNESS_CURRENT", "", false);
const PropertyId PropertyIdList::MGC_CONTRAST_CURRENT = PropertyId::createPropertyId("MGC_CONTRAST_CURRENT", "", false);
const PropertyId PropertyIdList::MGC_BRIGHTNESS_CURRENT = PropertyId::createPropertyId("MGC_BRIGHTNESS_CURRENT", "", false);
const PropertyId PropertyIdList::MGC_CONTRAST_BRIGHTNESS_IN_FLASH = PropertyId::createServicePropertyId("MGC_CONTRAST_BRIGHTNESS_IN_FLASH", "", false);
const PropertyId PropertyIdList::MGC_CONTRAST_IN_FLASH = PropertyId::createPropertyId("MGC_CONTRAST_IN_FLASH", "", false);
const PropertyId PropertyIdList::MGC_BRIGHTNESS_IN_FLASH = PropertyId::createPropertyId("MGC_BRIGHTNESS_IN_FLASH", "", false);
// The combined FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT is a service id, while the contrast and
// brightness ids after it are ordinary. There are no IN_FLASH ids for this trio.
const PropertyId PropertyIdList::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT = PropertyId::createServicePropertyId("FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT", "", false);
const PropertyId PropertyIdList::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT = PropertyId::createPropertyId("FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT", "", false);
const PropertyId PropertyIdList::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT = PropertyId::createPropertyId("FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT", "", false);
// The AGC and spatial median filter pairs are ordinary CURRENT and IN_FLASH pairs.
const PropertyId PropertyIdList::AGC_NH_SMOOTHING_CURRENT = PropertyId::createPropertyId("AGC_NH_SMOOTHING_CURRENT", "", false);
const PropertyId PropertyIdList::AGC_NH_SMOOTHING_IN_FLASH = PropertyId::createPropertyId("AGC_NH_SMOOTHING_IN_FLASH", "", false);
const PropertyId PropertyIdList::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT = PropertyId::createPropertyId("SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT", "", false);
const PropertyId PropertyIdList::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH = PropertyId::createPropertyId("SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH", "", false);
// The FACTORY correction flag has only a CURRENT id in this file.
const PropertyId PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT = PropertyId::createPropertyId("DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT", "", false);
// The member name says USER, but the id string does not: it is
// "DEAD_PIXELS_CORRECTION_ENABLED_CURRENT". The same holds for the IN_FLASH id below.
const PropertyId PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT = PropertyId::createPropertyId("DEAD_PIXELS_CORRECTION_ENABLED_CURRENT", "", false);
const PropertyId PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH = PropertyId::createPropertyId("DEAD_PIXELS_CORRECTION_ENABLED_IN_FLASH", "", false);
// Of the motor focus ids, only MAXIMAL_MF_POSITION is a service id.
const PropertyId PropertyIdList::MOTOR_FOCUS_MODE = PropertyId::createPropertyId("MOTOR_FOCUS_MODE", "", false);
const PropertyId PropertyIdList::CURRENT_MF_POSITION = PropertyId::createPropertyId("CURRENT_MF_POSITION", "", false);
const PropertyId PropertyIdList::TARGET_MF_POSITION = PropertyId::createPropertyId("TARGET_MF_POSITION", "", false);
const PropertyId PropertyIdList::MAXIMAL_MF_POSITION = PropertyId::createServicePropertyId("MAXIMAL_MF_POSITION", "", false);
// The lens serial and article number ids are ordinary and have no CURRENT or IN_FLASH suffix.
const PropertyId PropertyIdList::LENS_SERIAL_NUMBER = PropertyId::createPropertyId("LENS_SERIAL_NUMBER", "", false);
const PropertyId PropertyIdList::LENS_ARTICLE_NUMBER = PropertyId::createPropertyId("LENS_ARTICLE_NUMBER", "", false);
// All four preset index ids are service ids.
const PropertyId PropertyIdList::AVAILABLE_PRESET_INDEXES = PropertyId::createServicePropertyId("AVAILABLE_PRESET_INDEXES", "", false);
const PropertyId PropertyIdList::CURRENT_PRESET_INDEX = PropertyId::createServicePropertyId("CURRENT_PRESET_INDEX", "", false);
const PropertyId PropertyIdList::SELECTED_PRESET_INDEX_CURRENT = PropertyId::createServicePropertyId("SELECTED_PRESET_INDEX_CURRENT", "", false);
const PropertyId PropertyIdList::SELECTED_PRESET_INDEX_IN_FLASH = PropertyId::createServicePropertyId("SELECTED_PRESET_INDEX_IN_FLASH", "", false);
// Each family creates all of its PRESET_COUNT slots before the next family starts, so every
// TIMESTAMP id precedes every PRESET_ID id. Slot 0 here has the string "PRESET_1_TIMESTAMP".
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_TIMESTAMPS = createPresetPropertyIds("TIMESTAMP", false);
// The family name itself starts with PRESET, so slot 0's string is "PRESET_1_PRESET_ID".
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_IDS = createPresetPropertyIds("PRESET_ID", false);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_GAIN_MATRICES = createPresetPropertyIds("GAIN_MATRIX", false);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_ONUC_MATRICES = createPresetPropertyIds("ONUC_MATRIX", false);
// The families from GSK_TABLE through MFD are created as service ids. The TIMESTAMP, PRESET_ID,
// GAIN_MATRIX, ONUC_MATRIX and SNUC families are not.
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_GSK_TABLES = createPresetPropertyIds("GSK_TABLE", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_GSKS = createPresetPropertyIds("GSK", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_GFIDS = createPresetPropertyIds("GFID", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_CINTS = createPresetPropertyIds("CINT", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_TINTS = createPresetPropertyIds("TINT", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_VOFFS = createPresetPropertyIds("VOFF", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_IFDS = createPresetPropertyIds("IFD", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_NFDS = createPresetPropertyIds("NFD", true);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_MFDS = createPresetPropertyIds("MFD", true);
// The SNUC_TABLE and SNUC_MATRIX families return to ordinary ids.
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_SNUC_TABLES = createPresetPropertyIds("SNUC_TABLE", false);
const std::array<PropertyId, PropertyIdList::PRESET_COUNT> PropertyIdList::PRESET_SNUC_MATRICES = createPresetPropertyIds("SNUC_MATRIX", false);
// The four lens range ids are ordinary and unversioned.
const PropertyId PropertyIdList::ACTIVE_LENS_RANGE = PropertyId::createPropertyId("ACTIVE_LENS_RANGE", "", false);
const PropertyId PropertyIdList::SELECTED_LENS_RANGE_CURRENT = PropertyId::createPropertyId("SELECTED_LENS_RANGE_CURRENT", "", false);
const PropertyId PropertyIdList::SELECTED_LENS_RANGE_IN_FLASH = PropertyId::createPropertyId("SELECTED_LENS_RANGE_IN_FLASH", "", false);
const PropertyId PropertyIdList::ALL_VALID_LENS_RANGES = PropertyId::createPropertyId("ALL_VALID_LENS_RANGES", "", false);
// BOOT_TO_LOADER_IN_FLASH is a service id and has no CURRENT counterpart.
const PropertyId PropertyIdList::BOOT_TO_LOADER_IN_FLASH = PropertyId::createServicePropertyId("BOOT_TO_LOADER_IN_FLASH", "", false);
// The palette vectors are not const, unlike the other members here. This one holds fourteen ids,
// "PALETTE_FACTORY_1_CURRENT" through "PALETTE_FACTORY_14_CURRENT".
std::vector<PropertyId> PropertyIdList::PALETTES_FACTORY_CURRENT = createPalettePropertyIds("FACTORY", 14, "CURRENT", false);
// There are two user palettes, so the strings are "PALETTE_USER_1_CURRENT" and
// "PALETTE_USER_2_CURRENT".
std::vector<PropertyId> PropertyIdList::PALETTES_USER_CURRENT = createPalettePropertyIds("USER", 2, "CURRENT", false);
// The factory IN_FLASH palettes are service ids, while the user IN_FLASH palettes on the next line
// are ordinary.
std::vector<PropertyId> PropertyIdList::PALETTES_FACTORY_IN_FLASH = createPalettePropertyIds("FACTORY", 14, "IN_FLASH", true);
std::vector<PropertyId> PropertyIdList::PALETTES_USER_IN_FLASH = createPalettePropertyIds("USER", 2, "IN_FLASH", false);
// The factory dead pixel strings keep FACTORY. The user strings on the next lines drop USER, for
// example "DEAD_PIXELS_CURRENT".
const PropertyId PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT = PropertyId::createPropertyId("DEAD_PIXELS_FACTORY_CURRENT", "", false);
const PropertyId PropertyIdList::DEAD_PIXELS_FACTORY_IN_FLASH = PropertyId::createPropertyId("DEAD_PIXELS_FACTORY_IN_FLASH", "", false);
const PropertyId PropertyIdList::DEAD_PIXELS_USER_CURRENT = PropertyId::createPropertyId("DEAD_PIXELS_CURRENT", "", false);
const PropertyId PropertyIdList::DEAD_PIXELS_USER_IN_FLASH = PropertyId::createPropertyId("DEAD_PIXELS_IN_FLASH", "", false);
// The three reticle pairs alternate CURRENT and IN_FLASH and are ordinary, unversioned ids.
const PropertyId PropertyIdList::RETICLE_MODE_CURRENT = PropertyId::createPropertyId("RETICLE_MODE_CURRENT", "", false);
const PropertyId PropertyIdList::RETICLE_MODE_IN_FLASH = PropertyId::createPropertyId("RETICLE_MODE_IN_FLASH", "", false);
const PropertyId PropertyIdList::RETICLE_SHIFT_X_AXIS_CURRENT = PropertyId::createPropertyId("RETICLE_SHIFT_X_AXIS_CURRENT", "", false);
const PropertyId PropertyIdList::RETICLE_SHIFT_X_AXIS_IN_FLASH = PropertyId::createPropertyId("RETICLE_SHIFT_X_AXIS_IN_FLASH", "", false);
const PropertyId PropertyIdList::RETICLE_SHIFT_Y_AXIS_CURRENT = PropertyId::createPropertyId("RETICLE_SHIFT_Y_AXIS_CURRENT", "", false);
const PropertyId PropertyIdList::RETICLE_SHIFT_Y_AXIS_IN_FLASH = PropertyId::createPropertyId("RETICLE_SHIFT_Y_AXIS_IN_FLASH", "", false);
// The last three ids are service ids.
const PropertyId PropertyIdList::ADMIN_PUBLIC_KEY = PropertyId::createServicePropertyId("ADMIN_PUBLIC_KEY", "", false);
const PropertyId PropertyIdList::GROUP_DIRTY_FLAGS = PropertyId::createServicePropertyId("GROUP_DIRTY_FLAGS", "", false);
const PropertyId PropertyIdList::GROUP_SAVE_TRIGGER = PropertyId::createServicePropertyId("GROUP_SAVE_TRIGGER", "", false);

// Counts only the CURRENT lists, using their sizes at call time: with fourteen factory and two
// user palettes this gives 16.
uint32_t PropertyIdList::getPalettesCount() {
    return static_cast<uint32_t>(PALETTES_FACTORY_CURRENT.size() + PALETTES_USER_CURRENT.size());
}

// Palette numbers start at 0. Numbers 0 to 13 pick a factory id and 14 and 15 pick user ids 0 and
// 1. Number 16 reaches at(2) and throws std::out_of_range.
PropertyId PropertyIdList::getPaletteCurrentId(uint32_t n) {
    if (n < PALETTES_FACTORY_CURRENT.size()) {
        return PALETTES_FACTORY_CURRENT[n];
    }
    return PALETTES_USER_CURRENT.at(n - PALETTES_FACTORY_CURRENT.size());
}

// The same split, but measured against the IN_FLASH lists, so it stays correct if those lengths
// differ from the CURRENT ones.
PropertyId PropertyIdList::getPaletteInFlashId(uint32_t n) {
    if (n < PALETTES_FACTORY_IN_FLASH.size()) {
        return PALETTES_FACTORY_IN_FLASH[n];
    }
    return PALETTES_USER_IN_FLASH.at(n - PALETTES_FACTORY_IN_FLASH.size());
}

// Preset indexes are the 0-based slots: index 0 gives the id "PRESET_1_TIMESTAMP". Any index at or
// above PRESET_COUNT throws std::out_of_range from at, here and in every preset getter below.
PropertyId PropertyIdList::getPresetTimestampPropertyId(uint32_t index) {
    return PRESET_TIMESTAMPS.at(index);
}

// For example, index 1 gives the id with string "PRESET_2_PRESET_ID".
PropertyId PropertyIdList::getPresetIdPropertyId(uint32_t index) {
    return PRESET_IDS.at(index);
}

PropertyId PropertyIdList::getPresetGainMatrixPropertyId(uint32_t index) {
    return PRESET_GAIN_MATRICES.at(index);
}

PropertyId PropertyIdList::getPresetOnucMatrixPropertyId(uint32_t index) {
    return PRESET_ONUC_MATRICES.at(index);
}

// The GSK_TABLE ids and the GSK, GFID, CINT, TINT, VOFF, IFD, NFD and MFD ids returned below are
// service ids.
PropertyId PropertyIdList::getPresetGskTablePropertyId(uint32_t index) {
    return PRESET_GSK_TABLES.at(index);
}

PropertyId PropertyIdList::getPresetGskPropertyId(uint32_t index) {
    return PRESET_GSKS.at(index);
}

PropertyId PropertyIdList::getPresetGfidPropertyId(uint32_t index) {
    return PRESET_GFIDS.at(index);
}

PropertyId PropertyIdList::getPresetCintPropertyId(uint32_t index) {
    return PRESET_CINTS.at(index);
}

PropertyId PropertyIdList::getPresetTintPropertyId(uint32_t index) {
    return PRESET_TINTS.at(index);
}

PropertyId PropertyIdList::getPresetVoffPropertyId(uint32_t index) {
    return PRESET_VOFFS.at(index);
}

PropertyId PropertyIdList::getPresetIfdPropertyId(uint32_t index) {
    return PRESET_IFDS.at(index);
}

PropertyId PropertyIdList::getPresetNfdPropertyId(uint32_t index) {
    return PRESET_NFDS.at(index);
}

PropertyId PropertyIdList::getPresetMfdPropertyId(uint32_t index) {
    return PRESET_MFDS.at(index);
}

// The SNUC getters return ordinary ids, for example "PRESET_1_SNUC_TABLE" for index 0.
PropertyId PropertyIdList::getPresetSnucTablePropertyId(uint32_t index) {
    return PRESET_SNUC_TABLES.at(index);
}

PropertyId PropertyIdList::getPresetSnucMatrixPropertyId(uint32_t index) {
    return PRESET_SNUC_MATRICES.at(index);
}

} // namespace core
