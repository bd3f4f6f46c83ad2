/*
 * Converts article numbers between dash-separated text and five enum components, using the code
 * tables from getCodes. createFromString normalises the text, splits it on '-', requires exactly
 * SECTION_COUNT fields, and decodes them in section order, stopping at the first bad one. toString
 * maps each component back to its code and joins the codes with '-'. toDeviceText pads that text
 * with zero bytes to a fixed length. Failures are reported as error results, not exceptions.
 */
#include "core/devices/common/ArticleNumber.h"

#include <cctype>
#include <vector>

#include "core/Format.h"
#include "core/devices/common/EnumLookup.h"

namespace core {

namespace {

const char* const ARTICLE_NUMBER_ERROR = "Article number error";

// Codes come out in the map's key order joined by '|', e.g. codes "A" and "B" give "(A|B)".
template <typename Item>
std::string joinCodes(const std::map<Item, std::string>& codes) {
    std::string joined;
    for (const auto& [item, code] : codes) {
        joined += (joined.empty() ? "" : "|") + code;
    }
    return "(" + joined + ")";
}

std::vector<std::string> splitFields(const std::string& text) {
    // Starts with one empty field, so "" gives one field and "A--B" gives "A", "", "B"; a trailing
    // dash adds an empty last field.
    std::vector<std::string> fields(1);
    for (const char c : text) {
        if (c == '-') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The component's code; an item without one is an error result, never a throw.
template <typename Item>
ValueResult<std::string> codeOf(const std::map<Item, std::string>& codes, const ValueResult<Item>& component,
                                ArticleNumber::Section section) {
    // A component that already holds an error passes that error on unchanged.
    if (!component.isOk()) {
        return ValueResult<std::string>::createFromError(component);
    }
    const auto found = codes.find(component.getValue());
    // An enum value with no code is reported by its number.
    if (found == codes.end()) {
        return ValueResult<std::string>::createError(
            ARTICLE_NUMBER_ERROR,
            ArticleNumber::invalidSectionDetail(section, utils::format("{}", enumItemNumber(component.getValue()))));
    }
    return found->second;
}

template <typename Item>
bool decode(const std::map<Item, std::string>& codes, const std::vector<std::string>& fields,
            ArticleNumber::Section section, ValueResult<Item>& component, VoidResult& error) {
    // Section values index the fields directly, so the caller must have checked that there are
    // SECTION_COUNT of them.
    const std::string field = ArticleNumber::normalize(fields[section]);
    const std::optional<Item> item = ArticleNumber::findCode(codes, field);
    if (!item) {
        error = VoidResult::createError(ARTICLE_NUMBER_ERROR, ArticleNumber::invalidSectionDetail(section, field),
                                        nullptr);
        // The component is left untouched; the && chain in createFromString stops at this false.
        return false;
    }
    component = ValueResult<Item>(*item);
    return true;
}

} // namespace

std::string ArticleNumberCodes::pattern() const {
    // One format, not a chain of +: GCC 12 takes "^" + (a temporary) for an overlapping
    // memcpy (-Wrestrict) where there is none.
    return utils::format("^{}-{}-{}-{}-{}$", joinCodes(sensors), joinCodes(coreTypes), joinCodes(detectorSensitivities),
                         joinCodes(focuses), joinCodes(framerates));
}

ArticleNumber::ArticleNumber()
    : sensor(Sensor::ZNT640),
      coreType(Core::NON_RADIOMETRIC),
      detectorSensitivity(DetectorSensitivity::PERFORMANCE_NETD_50MK),
      focus(Focus::MANUAL_H25),
      framerate(Framerate::FPS_8_57) {}

const ArticleNumberCodes& ArticleNumber::getCodes() {
    // Built once on first use; C++ makes that initialisation thread-safe.
    static const ArticleNumberCodes CODES{
        {{Sensor::ZNT640, "ZNT640"}, {Sensor::PLV1280, "PLV1280"}},
        {{Core::RADIOMETRIC, "R"}, {Core::NON_RADIOMETRIC, "N"}},
        {{DetectorSensitivity::PERFORMANCE_NETD_50MK, "P"},
         {DetectorSensitivity::SUPERIOR_NETD_30MK, "S"},
         {DetectorSensitivity::ULTIMATE_NETD_30MK, "U"}},
        {{Focus::MANUAL_H25, "H25"},
         {Focus::MANUAL_H34, "H34"},
         {Focus::MOTORIC_E25, "E25"},
         {Focus::MOTORIC_E34, "E34"},
         {Focus::MOTORIC_WITH_BAYONET_B25, "B25"},
         {Focus::MOTORIC_WITH_BAYONET_B34, "B34"}},
        // 8.57 frames per second is "9".
        {{Framerate::FPS_8_57, "9"}, {Framerate::FPS_30, "30"}, {Framerate::FPS_60, "60"}},
    };
    return CODES;
}

std::string ArticleNumber::normalize(const std::string& text) {
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Non-printable bytes such as newline or tab are dropped and the rest uppercased:
        // "znt640\n" becomes "ZNT640". The cast to unsigned char keeps isprint and toupper defined
        // for negative chars.
        if (std::isprint(byte)) {
            result += static_cast<char>(std::toupper(byte));
        }
    }
    return result;
}

std::string ArticleNumber::getSection(const std::string& text, Section section) {
    const std::vector<std::string> fields = splitFields(text);
    // Splits the raw text without normalising; any field count other than SECTION_COUNT yields "".
    return fields.size() == SECTION_COUNT ? fields[section] : std::string();
}

std::string ArticleNumber::invalidSectionDetail(Section section, const std::string& field) {
    // Names are in section order, since the section is used as the index.
    static const char* const NAMES[SECTION_COUNT] = {"sensor", "core type", "detector sensitivity", "focus",
                                                     "framerate"};
    return utils::format("invalid {}: {}", NAMES[section], field);
}

ValueResult<std::string> ArticleNumber::toString() const {
    const ArticleNumberCodes& codes = getCodes();
    // Every part is mapped first; the loop then returns the error of the first failing section in
    // order.
    const ValueResult<std::string> parts[SECTION_COUNT] = {
        codeOf(codes.sensors, sensor, SENSOR),
        codeOf(codes.coreTypes, coreType, CORE_TYPE),
        codeOf(codes.detectorSensitivities, detectorSensitivity, DETECTOR_SENSITIVITY),
        codeOf(codes.focuses, focus, FOCUS),
        codeOf(codes.framerates, framerate, FRAMERATE),
    };
    std::string text;
    for (const auto& part : parts) {
        if (!part.isOk()) {
            return part;
        }
        // E.g. ZNT640, RADIOMETRIC, PERFORMANCE_NETD_50MK, MANUAL_H25, FPS_8_57 join to
        // "ZNT640-R-P-H25-9".
        text += (text.empty() ? "" : "-") + part.getValue();
    }
    return text;
}

ValueResult<ArticleNumber> ArticleNumber::createFromString(const std::string& input) {
    const ArticleNumberCodes& codes = getCodes();
    const std::vector<std::string> fields = splitFields(normalize(input));
    if (fields.size() != SECTION_COUNT) {
        return ValueResult<ArticleNumber>::createError(
            "Invalid format", utils::format("{}\nExpected pattern: {}", input, codes.pattern()));
    }
    // Starts from the default components; each successful decode overwrites one.
    ArticleNumber parsed;
    VoidResult error = VoidResult::createOk();
    const bool ok = decode(codes.sensors, fields, SENSOR, parsed.sensor, error) &&
                    decode(codes.coreTypes, fields, CORE_TYPE, parsed.coreType, error) &&
                    decode(codes.detectorSensitivities, fields, DETECTOR_SENSITIVITY, parsed.detectorSensitivity,
                           error) &&
                    decode(codes.focuses, fields, FOCUS, parsed.focus, error) &&
                    decode(codes.framerates, fields, FRAMERATE, parsed.framerate, error);
    if (!ok) {
        return ValueResult<ArticleNumber>::createFromError(error);
    }
    return parsed;
}

ValueResult<std::vector<uint8_t>> ArticleNumber::toDeviceText(size_t length) const {
    const ValueResult<std::string> text = toString();
    if (!text.isOk()) {
        return ValueResult<std::vector<uint8_t>>::createFromError(text);
    }
    const std::string& value = text.getValue();
    // The text must fit the device field; an exact fit leaves no terminating zero.
    if (value.size() > length) {
        return ValueResult<std::vector<uint8_t>>::createError(
            "Article number too long", utils::format("max length: {} value: {}", length, value));
    }
    std::vector<uint8_t> bytes(value.begin(), value.end());
    // E.g. "ZNT640-R-P-H25-9" has 16 bytes; with length 32 it gets 16 zero bytes appended.
    bytes.resize(length, 0);
    return bytes;
}

bool ArticleNumber::isAllComponentsOk() const {
    // True only when all five components hold values rather than errors.
    return sensor.isOk() && coreType.isOk() && detectorSensitivity.isOk() && focus.isOk() && framerate.isOk();
}

} // namespace core
