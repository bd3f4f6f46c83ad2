#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ValueResult.h"
#include "core/devices/common/DeviceEnumsIdentity.h"

namespace core {

// The codes of the article-number text form, one table per component, in item order.
struct ArticleNumberCodes {
    std::map<Sensor::Item, std::string> sensors;
    std::map<Core::Item, std::string> coreTypes;
    std::map<DetectorSensitivity::Item, std::string> detectorSensitivities;
    std::map<Focus::Item, std::string> focuses;
    std::map<Framerate::Item, std::string> framerates;

    // "^(ZNT640|PLV1280)-(R|N)-...$": shown in messages, never matched.
    std::string pattern() const;
};

// The identity of a core's build: sensor, core type, detector sensitivity, focus
// and maximum frame rate, as the text "ZNT640-R-S-E25-30". Each component is a
// result, so a value read from a device can say which part is wrong.
class ArticleNumber {
public:
    enum Section : size_t {
        SENSOR = 0,
        CORE_TYPE = 1,
        DETECTOR_SENSITIVITY = 2,
        FOCUS = 3,
        FRAMERATE = 4,
    };
    static constexpr size_t SECTION_COUNT = 5;

    // ZNT640-N-P-H25-9.
    ArticleNumber();

    // The five codes joined by "-", or the error of the first component that is not
    // OK; an item without a code gives "Article number error" with its number.
    ValueResult<std::string> toString() const;
    // Printable characters only, upper-cased; exactly five fields, each a known code.
    static ValueResult<ArticleNumber> createFromString(const std::string& input);
    // The text form as an area of `length` bytes, zero-filled after the text;
    // "Article number too long" when it does not fit.
    ValueResult<std::vector<uint8_t>> toDeviceText(size_t length) const;
    bool isAllComponentsOk() const;
    // Component by component: messages, info and value, so equal failures compare equal.
    bool operator==(const ArticleNumber& other) const = default;

    // Every sensor the family knows.
    static const ArticleNumberCodes& getCodes();
    // Keeps the printable characters (space included) and upper-cases them.
    static std::string normalize(const std::string& text);
    // Field `section` of the "-"-separated fields when there are exactly five, else "".
    static std::string getSection(const std::string& text, Section section);
    // "invalid sensor: {}" and its siblings.
    static std::string invalidSectionDetail(Section section, const std::string& field);

    // The item whose code equals `field` exactly, first in item order.
    template <typename Item>
    static std::optional<Item> findCode(const std::map<Item, std::string>& codes, const std::string& field) {
        for (const auto& [item, code] : codes) {
            if (code == field) {
                return item;
            }
        }
        return std::nullopt;
    }

    ValueResult<Sensor::Item> sensor;
    ValueResult<Core::Item> coreType;
    ValueResult<DetectorSensitivity::Item> detectorSensitivity;
    ValueResult<Focus::Item> focus;
    ValueResult<Framerate::Item> framerate;
};

} // namespace core
