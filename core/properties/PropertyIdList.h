/*
 * Declares the property ids of the system as static members: single ids, fifteen fixed-size
 * per-slot preset arrays, and four palette vectors whose length is known only at run time. Callers
 * either read a member directly or ask an accessor for one element by index. The preset accessors
 * address the arrays through a slot index below PRESET_COUNT. The palette accessors join the
 * factory and user lists into one index range, in current and in-flash variants. Two private
 * factories return exactly the array and vector types of these members, and only the class's own
 * definitions can call them.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/properties/PropertyId.h"

namespace core {

// Every property id of the system, created once while the module loads. The
// order of the members below is the creation order, and so the order of every
// ordered container of ids (and of the property names offered to scripting).
// After loading nothing changes; members and accessors may be read from any thread.
class PropertyIdList {
public:
    // Fixes both the length of every PRESET_ array and the slot range of the preset accessors.
    // Because std::array takes its length at compile time, changing this value changes the type of
    // all fifteen arrays and the return type of createPresetPropertyIds at once, and any code that
    // lists slots by hand must be checked against the new length.
    static constexpr std::size_t PRESET_COUNT = 16;

    // Factory palettes first, then user palettes; the flash lists have the same lengths.
    static uint32_t getPalettesCount();
    // Throw std::out_of_range for n >= getPalettesCount().
    static PropertyId getPaletteCurrentId(uint32_t n);
    // Takes the same index n as getPaletteCurrentId over the in-flash lists, which have the same
    // lengths, so an index valid for one is valid for the other. Example: with 3 factory and 2
    // user palettes the count is 5, n = 2 is the last factory palette, n = 3 is the first user
    // palette, and n = 5 throws std::out_of_range.
    static PropertyId getPaletteInFlashId(uint32_t n);

    // Slot indexes 0 to 15; std::out_of_range beyond.
    static PropertyId getPresetTimestampPropertyId(uint32_t index);
    // All fifteen preset accessors share the 0 to 15 range, which equals PRESET_COUNT. A loop that
    // runs index from 0 while index < PRESET_COUNT therefore stays in range for every family,
    // while 16 or any larger value throws.
    static PropertyId getPresetIdPropertyId(uint32_t index);
    static PropertyId getPresetGainMatrixPropertyId(uint32_t index);
    static PropertyId getPresetOnucMatrixPropertyId(uint32_t index);
    static PropertyId getPresetGskTablePropertyId(uint32_t index);
    static PropertyId getPresetGskPropertyId(uint32_t index);
    static PropertyId getPresetGfidPropertyId(uint32_t index);
    static PropertyId getPresetCintPropertyId(uint32_t index);
    static PropertyId getPresetTintPropertyId(uint32_t index);
    static PropertyId getPresetVoffPropertyId(uint32_t index);
    static PropertyId getPresetIfdPropertyId(uint32_t index);
    static PropertyId getPresetNfdPropertyId(uint32_t index);
    static PropertyId getPresetMfdPropertyId(uint32_t index);
    static PropertyId getPresetSnucTablePropertyId(uint32_t index);
    static PropertyId getPresetSnucMatrixPropertyId(uint32_t index);

    // The single ids start here. Since declaration order is creation order, inserting a member
    // between existing ones moves every later id in ordered containers and in the names offered to
    // scripting, whereas adding after the last member leaves all earlier positions as they are.
    // Each const static member of a class type also needs one matching definition outside the
    // class before it may be used.
    static const PropertyId STATUS;
    static const PropertyId LOGIN_ROLE;
    static const PropertyId ERROR_MESSAGE;
    static const PropertyId MAIN_FIRMWARE_VERSION;
    static const PropertyId USB_PLUGIN_FIRMWARE_VERSION;
    static const PropertyId USB_PLUGIN_SERIAL_NUMBER;
    static const PropertyId PLUGIN_TYPE;
    static const PropertyId MAIN_FIRMWARE_TYPE;
    static const PropertyId LOADER_FIRMWARE_VERSION;
    static const PropertyId FPGA_BOARD_TEMPERATURE;
    static const PropertyId SHUTTER_TEMPERATURE;
    static const PropertyId SERIAL_NUMBER_CURRENT;
    static const PropertyId PRODUCTION_DATE;
    static const PropertyId SERIAL_NUMBER_IN_FLASH;
    static const PropertyId ARTICLE_NUMBER_CURRENT;
    static const PropertyId SENSOR_TYPE_CURRENT;
    static const PropertyId MAX_FRAMERATE_CURRENT;
    static const PropertyId CORE_TYPE_CURRENT;
    static const PropertyId FOCUS_TYPE_CURRENT;
    static const PropertyId DETECTOR_SENSITIVITY_CURRENT;
    static const PropertyId ARTICLE_NUMBER_IN_FLASH;
    static const PropertyId SENSOR_TYPE_IN_FLASH;
    static const PropertyId MAX_FRAMERATE_IN_FLASH;
    static const PropertyId CORE_TYPE_IN_FLASH;
    static const PropertyId FOCUS_TYPE_IN_FLASH;
    static const PropertyId DETECTOR_SENSITIVITY_IN_FLASH;
    static const PropertyId LED_R_BRIGHTNESS_CURRENT;
    static const PropertyId LED_G_BRIGHTNESS_CURRENT;
    static const PropertyId LED_B_BRIGHTNESS_CURRENT;
    static const PropertyId LED_R_BRIGHTNESS_IN_FLASH;
    static const PropertyId LED_G_BRIGHTNESS_IN_FLASH;
    static const PropertyId LED_B_BRIGHTNESS_IN_FLASH;
    static const PropertyId AUXILARY_TRIGGER_MODE_CURRENT;
    static const PropertyId AUXILARY_TRIGGER_PIN_0_CURRENT;
    static const PropertyId AUXILARY_TRIGGER_PIN_1_CURRENT;
    static const PropertyId AUXILARY_TRIGGER_PIN_2_CURRENT;
    static const PropertyId AUXILARY_TRIGGER_PIN_0_IN_FLASH;
    static const PropertyId AUXILARY_TRIGGER_PIN_1_IN_FLASH;
    static const PropertyId AUXILARY_TRIGGER_PIN_2_IN_FLASH;
    static const PropertyId AUXILARY_TRIGGER_MODE_IN_FLASH;
    static const PropertyId PALETTE_INDEX_CURRENT;
    static const PropertyId PALETTE_INDEX_IN_FLASH;
    static const PropertyId FRAMERATE_CURRENT;
    static const PropertyId FRAMERATE_IN_FLASH;
    static const PropertyId VIDEO_FORMAT_CURRENT;
    static const PropertyId VIDEO_FORMAT_IN_FLASH;
    static const PropertyId VIDEO_STANDARD_HDMI_CURRENT;
    static const PropertyId VIDEO_STANDARD_HDMI_IN_FLASH;
    static const PropertyId VIDEO_STANDARD_CVBS_CURRENT;
    static const PropertyId VIDEO_STANDARD_CVBS_IN_FLASH;
    static const PropertyId DIGITAL_ZOOM_SCALE_CURRENT;
    static const PropertyId DIGITAL_ZOOM_SCALE_IN_FLASH;
    static const PropertyId DIGITAL_ZOOM_CENTER_X_CURRENT;
    static const PropertyId DIGITAL_ZOOM_CENTER_X_IN_FLASH;
    static const PropertyId DIGITAL_ZOOM_CENTER_Y_CURRENT;
    static const PropertyId DIGITAL_ZOOM_CENTER_Y_IN_FLASH;
    static const PropertyId IMAGE_FLIP_CURRENT;
    static const PropertyId FLIP_IMAGE_VERTICALLY_CURRENT;
    static const PropertyId FLIP_IMAGE_HORIZONTALLY_CURRENT;
    static const PropertyId IMAGE_FLIP_IN_FLASH;
    static const PropertyId FLIP_IMAGE_VERTICALLY_IN_FLASH;
    static const PropertyId FLIP_IMAGE_HORIZONTALLY_IN_FLASH;
    static const PropertyId IMAGE_FREEZE;
    static const PropertyId TEST_PATTERN;
    static const PropertyId FPS_LOCK;
    static const PropertyId GAMMA_CORRECTION_CURRENT;
    static const PropertyId GAMMA_CORRECTION_IN_FLASH;
    static const PropertyId MAX_AMPLIFICATION_CURRENT;
    static const PropertyId MAX_AMPLIFICATION_IN_FLASH;
    static const PropertyId PLATEAU_SMOOTHING_CURRENT;
    static const PropertyId PLATEAU_SMOOTHING_IN_FLASH;
    static const PropertyId SHUTTER_COUNTER;
    static const PropertyId TIME_FROM_LAST_NUC_OFFSET_UPDATE;
    static const PropertyId NUC_UPDATE_MODE_CURRENT;
    static const PropertyId NUC_UPDATE_MODE_IN_FLASH;
    static const PropertyId NUC_UPDATE_MODE_ENABLE;
    static const PropertyId NUC_ENABLE;
    static const PropertyId INTERNAL_SHUTTER_POSITION;
    static const PropertyId USE_INTERNAL_SHUTTER;
    static const PropertyId SNUC_ENABLE;
    static const PropertyId NUC_MAX_PERIOD_CURRENT;
    static const PropertyId NUC_MAX_PERIOD_IN_FLASH;
    static const PropertyId NUC_ADAPTIVE_THRESHOLD_CURRENT;
    static const PropertyId NUC_ADAPTIVE_THRESHOLD_IN_FLASH;
    static const PropertyId UART_BAUDRATE_CURRENT;
    static const PropertyId UART_BAUDRATE_IN_FLASH;
    static const PropertyId BOLOMETER_TEMPERATURE_ADC;
    static const PropertyId CURRENT_GSK_DAC;
    static const PropertyId CURRENT_GFID_DAC;
    static const PropertyId CURRENT_VOFF_DAC;
    static const PropertyId BOLOMETER_TEMPERATURE_IN_CELSIUS;
    static const PropertyId TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT;
    static const PropertyId CURRENT_C_INT;
    static const PropertyId CURRENT_T_INT;
    static const PropertyId MANUAL_GSK_DAC_CURRENT;
    static const PropertyId MANUAL_GFID_DAC_CURRENT;
    static const PropertyId MANUAL_VOFF_DAC_CURRENT;
    static const PropertyId MANUAL_T_INT_CURRENT;
    static const PropertyId MANUAL_C_INT_CURRENT;
    static const PropertyId MANUAL_GSK_DAC_IN_FLASH;
    static const PropertyId MANUAL_GFID_DAC_IN_FLASH;
    static const PropertyId MANUAL_VOFF_DAC_IN_FLASH;
    static const PropertyId MANUAL_T_INT_IN_FLASH;
    static const PropertyId MANUAL_C_INT_IN_FLASH;
    static const PropertyId BOLOMETER_SERIAL_NUMBER;
    static const PropertyId INTERLINE_CURRENT;
    static const PropertyId INTERFRAME_CURRENT;
    static const PropertyId TIME_DOMAIN_AVERAGE_CURRENT;
    static const PropertyId TIME_DOMAIN_AVERAGE_IN_FLASH;
    static const PropertyId IMAGE_EQUALIZATION_TYPE_CURRENT;
    static const PropertyId IMAGE_EQUALIZATION_TYPE_IN_FLASH;
    static const PropertyId LINEAR_GAIN_WEIGHT_CURRENT;
    static const PropertyId CLIP_LIMIT_CURRENT;
    static const PropertyId PLATEAU_TAIL_REJECTION_CURRENT;
    static const PropertyId SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT;
    static const PropertyId SMART_MEDIAN_THRESHOLD_CURRENT;
    static const PropertyId LINEAR_GAIN_WEIGHT_IN_FLASH;
    static const PropertyId CLIP_LIMIT_IN_FLASH;
    static const PropertyId PLATEAU_TAIL_REJECTION_IN_FLASH;
    static const PropertyId SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH;
    static const PropertyId SMART_MEDIAN_THRESHOLD_IN_FLASH;
    static const PropertyId MGC_CONTRAST_BRIGHTNESS_CURRENT;
    static const PropertyId MGC_CONTRAST_CURRENT;
    static const PropertyId MGC_BRIGHTNESS_CURRENT;
    static const PropertyId MGC_CONTRAST_BRIGHTNESS_IN_FLASH;
    static const PropertyId MGC_CONTRAST_IN_FLASH;
    static const PropertyId MGC_BRIGHTNESS_IN_FLASH;
    static const PropertyId FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT;
    static const PropertyId FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT;
    static const PropertyId FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT;
    static const PropertyId AGC_NH_SMOOTHING_CURRENT;
    static const PropertyId AGC_NH_SMOOTHING_IN_FLASH;
    static const PropertyId SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT;
    static const PropertyId SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH;
    static const PropertyId DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT;
    static const PropertyId DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT;
    static const PropertyId DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH;
    static const PropertyId MOTOR_FOCUS_MODE;
    static const PropertyId CURRENT_MF_POSITION;
    static const PropertyId TARGET_MF_POSITION;
    static const PropertyId MAXIMAL_MF_POSITION;
    static const PropertyId LENS_SERIAL_NUMBER;
    static const PropertyId LENS_ARTICLE_NUMBER;
    static const PropertyId AVAILABLE_PRESET_INDEXES;
    static const PropertyId CURRENT_PRESET_INDEX;
    static const PropertyId SELECTED_PRESET_INDEX_CURRENT;
    static const PropertyId SELECTED_PRESET_INDEX_IN_FLASH;
    // Each array is a single member, so its sixteen slot ids hold one place in the creation order.
    // They sit between SELECTED_PRESET_INDEX_IN_FLASH and ACTIVE_LENS_RANGE, family after family
    // in the order declared here. Element i of each array belongs to slot i, the same index the
    // matching accessor takes.
    static const std::array<PropertyId, PRESET_COUNT> PRESET_TIMESTAMPS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_IDS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_GAIN_MATRICES;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_ONUC_MATRICES;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_GSK_TABLES;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_GSKS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_GFIDS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_CINTS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_TINTS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_VOFFS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_IFDS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_NFDS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_MFDS;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_SNUC_TABLES;
    static const std::array<PropertyId, PRESET_COUNT> PRESET_SNUC_MATRICES;
    static const PropertyId ACTIVE_LENS_RANGE;
    static const PropertyId SELECTED_LENS_RANGE_CURRENT;
    static const PropertyId SELECTED_LENS_RANGE_IN_FLASH;
    static const PropertyId ALL_VALID_LENS_RANGES;
    static const PropertyId BOOT_TO_LOADER_IN_FLASH;
    // Unlike the other members these vectors are not const, so the compiler does not stop writes
    // to them. Concurrent reads stay valid only because of the rule that nothing changes after
    // loading. Their lengths are not part of their type, so code that indexes them should go
    // through the accessors or check size() first.
    static std::vector<PropertyId> PALETTES_FACTORY_CURRENT;
    static std::vector<PropertyId> PALETTES_USER_CURRENT;
    // The in-flash lists mirror the current lists one to one in length. Filling one of them with a
    // different count than its current counterpart breaks the promise that one index serves both
    // accessor variants.
    static std::vector<PropertyId> PALETTES_FACTORY_IN_FLASH;
    static std::vector<PropertyId> PALETTES_USER_IN_FLASH;
    // The dead-pixel ids follow the palette vectors in the creation order. That is their place in
    // ordered containers even though the vectors above them vary in length.
    static const PropertyId DEAD_PIXELS_FACTORY_CURRENT;
    static const PropertyId DEAD_PIXELS_FACTORY_IN_FLASH;
    static const PropertyId DEAD_PIXELS_USER_CURRENT;
    static const PropertyId DEAD_PIXELS_USER_IN_FLASH;
    static const PropertyId RETICLE_MODE_CURRENT;
    static const PropertyId RETICLE_MODE_IN_FLASH;
    static const PropertyId RETICLE_SHIFT_X_AXIS_CURRENT;
    static const PropertyId RETICLE_SHIFT_X_AXIS_IN_FLASH;
    static const PropertyId RETICLE_SHIFT_Y_AXIS_CURRENT;
    static const PropertyId RETICLE_SHIFT_Y_AXIS_IN_FLASH;
    static const PropertyId ADMIN_PUBLIC_KEY;
    static const PropertyId GROUP_DIRTY_FLAGS;
    // This is the last declared member and so the last id created. New ids declared after it keep
    // every existing id at its present position in ordered containers and in the scripting name
    // list.
    static const PropertyId GROUP_SAVE_TRIGGER;

private:
    // Returns a complete array of PRESET_COUNT ids for one family string, with the boolean passed
    // along unchanged. Its return type is exactly the type of the PRESET_ arrays, so any change to
    // PRESET_COUNT reaches the factory and the members together.
    static std::array<PropertyId, PRESET_COUNT> createPresetPropertyIds(const std::string& family, bool service);
    // Returns a vector of the same type as the palette members, built from a kind string, a count,
    // a place string and the boolean. Unlike the preset factory, its result has no fixed length,
    // so the number of palettes that getPalettesCount and the index accessors work with depends on
    // what this factory yields.
    static std::vector<PropertyId> createPalettePropertyIds(const std::string& kind, uint32_t count,
                                                            const std::string& place, bool service);
};

} // namespace core
