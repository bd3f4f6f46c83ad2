/*
 * Collects a ZNT core's image parameters from a properties transaction and turns them into a core
 * image or a JSON object. updateParametersOfSize fills the fields, mostly through updateParameter,
 * which reads a missing value from the device once. createImageFromFrame and toJsonObject only
 * read the fields: an empty field becomes a default in the image, and its key is left out of the
 * JSON. isComplete tells whether the size is positive and each required field holds a value.
 */
#include "core/devices/znt/CoreImageParametersZnt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/json/array.hpp>

#include "core/Logging.h"
#include "core/Version.h"
#include "core/devices/common/ArticleNumber.h"
#include "core/devices/common/DeviceEnums.h"
#include "core/properties/PropertyIdList.h"

namespace core {

namespace {

using Ids = PropertyIdList;
using Transaction = Properties::PropertiesTransaction;

// The default for double parameters. A NaN still counts as a held value, so isComplete accepts it.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

void warnNotReadable(PropertyId id) {
    LOG_PROPERTIES(WARNING) << "property not readable:" << id.getIdString();
}

// Readable: the stored value, read from the device once when there is none; an error
// gives the default. Not readable: a warning and the default. No value even after
// the read leaves the field as it is.
template <typename T>
void updateParameter(std::optional<T>& field, PropertyId id, const T& defaultValue, const Transaction& transaction) {
    // Cases: not readable sets the default. A stored error also sets the default. No stored value
    // triggers one refresh, and if there is still none the field keeps whatever it held before,
    // possibly empty.
    if (!transaction.isPropertyReadable(id)) {
        warnNotReadable(id);
        field = defaultValue;
        return;
    }
    OptionalResult<T> stored = transaction.getValuesTransaction().getValue<T>(id);
    if (!stored) {
        transaction.refreshValue(id);
        stored = transaction.getValuesTransaction().getValue<T>(id);
        if (!stored) {
            return;
        }
    }
    field = stored.hasOkValue() ? stored->getValue() : defaultValue;
}

// "abc\0\0" gives "abc". Without a NUL, find returns npos and the whole string is kept.
std::string upToNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

// Milliseconds since 1970-01-01 UTC. The epoch is built once on the first call.
uint64_t millisecondsSinceEpochUtc() {
    static const boost::posix_time::ptime EPOCH(boost::gregorian::date(1970, 1, 1));
    return static_cast<uint64_t>((boost::posix_time::microsec_clock::universal_time() - EPOCH).total_milliseconds());
}

} // namespace

// The size and timestamp are set on every update, whatever happens to the other parameters.
void CoreImageParametersZntBase::updateParametersOfSize(const Size& size, const Transaction& transaction) {
    const PropertyValues::Transaction& values = transaction.getValuesTransaction();
    sizeInPixels = size;
    timestamp = boost::posix_time::microsec_clock::local_time();

    // Readability is judged on the sensor type, but the gain comes from the stored C_INT value
    // without a refresh. It is NaN unless that value is OK.
    if (transaction.isPropertyReadable(Ids::SENSOR_TYPE_CURRENT)) {
        sensorGain = NOT_A_NUMBER;
        const auto cint = values.getValue<SensorCint::Item>(Ids::CURRENT_C_INT);
        if (cint.hasOkValue()) {
            sensorGain = SensorCint::getRelativeGain(cint->getValue());
        }
    } else {
        warnNotReadable(Ids::SENSOR_TYPE_CURRENT);
        sensorGain = NOT_A_NUMBER;
    }
    // Taken regardless of readability; an unreadable type still yields whatever string the
    // transaction gives.
    sensorTypeAsString = transaction.getValueAsString(Ids::SENSOR_TYPE_CURRENT);
    updateParameter(sensorSerialNumber, Ids::BOLOMETER_SERIAL_NUMBER, std::array<uint32_t, 3>{0, 0, 0}, transaction);

    // No stored rate leaves the field as it was; a stored error sets NaN.
    if (transaction.isPropertyReadable(Ids::FRAMERATE_CURRENT)) {
        const auto rate = values.getValue<Framerate::Item>(Ids::FRAMERATE_CURRENT);
        if (rate) {
            framerate = rate.hasOkValue() ? Framerate::getFramerateValue(rate->getValue()) : NOT_A_NUMBER;
        }
    } else {
        warnNotReadable(Ids::FRAMERATE_CURRENT);
        framerate = NOT_A_NUMBER;
    }

    updateParameter(flipImageHorizontally, Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, false, transaction);
    updateParameter(flipImageVertically, Ids::FLIP_IMAGE_VERTICALLY_CURRENT, false, transaction);
    updateParameter(gfidDac, Ids::CURRENT_GFID_DAC, 0u, transaction);
    updateParameter(gskDac, Ids::CURRENT_GSK_DAC, 0u, transaction);
    updateParameter(voff1Dac, Ids::CURRENT_VOFF_DAC, 0u, transaction);
    updateParameter(sensorIntegration, Ids::CURRENT_T_INT, 0u, transaction);
    // The core reports neither.
    sensorInterframe = 0;
    sensorInterline = 0;
    updateParameter(temperatureFpa, Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS, NOT_A_NUMBER, transaction);
    updateParameter(temperatureShutter, Ids::SHUTTER_TEMPERATURE, NOT_A_NUMBER, transaction);
    updateParameter(temperatureFpga, Ids::FPGA_BOARD_TEMPERATURE, NOT_A_NUMBER, transaction);

    // A stored value makes the field an empty vector, filled with major, minor and patch only when
    // the value is OK. Either way the field is held, so an error still counts as complete.
    if (transaction.isPropertyReadable(Ids::MAIN_FIRMWARE_VERSION)) {
        const auto version = values.getValue<Version>(Ids::MAIN_FIRMWARE_VERSION);
        if (version) {
            firmwareVersion.emplace();
            if (version.hasOkValue()) {
                const Version& v = version->getValue();
                *firmwareVersion = {v.getMajor(), v.getMinor(), v.getPatch()};
            }
        }
    } else {
        warnNotReadable(Ids::MAIN_FIRMWARE_VERSION);
        firmwareVersion.emplace();
    }

    updateParameter(coreSerialNumber, Ids::SERIAL_NUMBER_CURRENT, std::string(), transaction);

    // Same shape as the firmware version: a stored error, or a toString failure, leaves an empty
    // string.
    if (transaction.isPropertyReadable(Ids::ARTICLE_NUMBER_CURRENT)) {
        const auto article = values.getValue<ArticleNumber>(Ids::ARTICLE_NUMBER_CURRENT);
        if (article) {
            coreArticleNumber = std::string();
            if (article.hasOkValue()) {
                const ValueResult<std::string> text = article->getValue().toString();
                if (text.isOk()) {
                    coreArticleNumber = text.getValue();
                }
            }
        }
    } else {
        warnNotReadable(Ids::ARTICLE_NUMBER_CURRENT);
        coreArticleNumber = std::string();
    }
}

// Fields are tested only for holding a value. NaN and empty strings pass, but a width or height of
// 0 fails.
bool CoreImageParametersZntBase::isComplete() const {
    // The article number is recorded when there is one and not required.
    return sizeInPixels.width > 0 && sizeInPixels.height > 0 && sensorGain && sensorSerialNumber && framerate &&
           flipImageHorizontally && flipImageVertically && gfidDac && gskDac && voff1Dac && sensorIntegration &&
           temperatureFpa && temperatureShutter && temperatureFpga && firmwareVersion && coreSerialNumber;
}

std::shared_ptr<rkilib::CoreImage> CoreImageParametersZntBase::createImageFromFrame(
    const std::vector<uint16_t>& frame) const {
    auto image = std::make_shared<rkilib::CoreImage>();
    image->pixels = frame;
    // A negative size never comes from a model; it would wrap here, so it is taken as 0.
    const auto width = static_cast<uint32_t>(std::max(sizeInPixels.width, 0));
    const auto height = static_cast<uint32_t>(std::max(sizeInPixels.height, 0));
    image->width = width;
    image->height = height;
    image->coreWidth = width;
    image->coreHeight = height;
    // Taken at image creation in UTC, not from the update's local timestamp.
    image->timestamp = millisecondsSinceEpochUtc();
    image->sensorGain = sensorGain.value_or(NOT_A_NUMBER);
    // The strings are cut at the first NUL, so padding stored with them does not reach the image.
    image->sensorName = upToNul(sensorTypeAsString);
    image->sensorSerialNumber = sensorSerialNumber.value_or(std::array<uint32_t, 3>{0, 0, 0});
    image->sensorFrameRate = framerate.value_or(NOT_A_NUMBER);
    image->sensorHorizontalFlip = flipImageHorizontally.value_or(false);
    image->sensorVerticalFlip = flipImageVertically.value_or(false);
    image->sensorGfid = gfidDac.value_or(0);
    image->sensorGsk = gskDac.value_or(0);
    image->sensorVoff1 = voff1Dac.value_or(0);
    // The image gets fixed values here: voff2 is always 0 and temperature sensitivity always true.
    image->sensorVoff2 = 0;
    image->sensorIntegration = sensorIntegration.value_or(0);
    image->sensorInterframe = sensorInterframe.value_or(0);
    image->sensorInterline = sensorInterline.value_or(0);
    image->sensorTSensitivity = true;
    image->fpaTemperature = temperatureFpa.value_or(NOT_A_NUMBER);
    image->shutterTemperature = temperatureShutter.value_or(NOT_A_NUMBER);
    image->fpgaTemperature = temperatureFpga.value_or(NOT_A_NUMBER);
    image->firmwareVersion = firmwareVersion.value_or(std::vector<uint32_t>());
    image->coreSerialNumber = upToNul(coreSerialNumber.value_or(std::string()));
    image->coreArticleNumber = upToNul(coreArticleNumber.value_or(std::string()));
    image->valid = true;
    return image;
}

// Empty optional fields get no key; the size, timestamp and sensor type string are written every
// time.
boost::json::object CoreImageParametersZntBase::toJsonObject() const {
    boost::json::object json;
    json["size_in_pixels"] = boost::json::object{{"width", sizeInPixels.width}, {"height", sizeInPixels.height}};
    json["timestamp"] = boost::posix_time::to_iso_extended_string(timestamp);
    // Generic over the field type, so one lambda serves double, bool and string fields.
    const auto put = [&json](const char* key, const auto& field) {
        if (field) {
            json[key] = *field;
        }
    };
    // Widened to uint64_t so the JSON value is stored as unsigned.
    const auto putUnsigned = [&json](const char* key, const std::optional<uint32_t>& field) {
        if (field) {
            json[key] = static_cast<uint64_t>(*field);
        }
    };
    // Works for both the three-number serial array and the firmware version vector, writing each
    // number as unsigned.
    const auto putArray = [&json](const char* key, const auto& field) {
        if (field) {
            boost::json::array array;
            for (const uint32_t number : *field) {
                array.emplace_back(static_cast<uint64_t>(number));
            }
            json[key] = std::move(array);
        }
    };
    put("sensor_gain", sensorGain);
    json["sensor_type_as_string"] = sensorTypeAsString;
    putArray("sensor_serial_number", sensorSerialNumber);
    put("framerate", framerate);
    put("flip_image_horizontally", flipImageHorizontally);
    put("flip_image_vertically", flipImageVertically);
    putUnsigned("gfid_dac", gfidDac);
    putUnsigned("gsk_dac", gskDac);
    putUnsigned("voff1_dac", voff1Dac);
    putUnsigned("sensor_integration", sensorIntegration);
    putUnsigned("sensor_interframe", sensorInterframe);
    putUnsigned("sensor_interline", sensorInterline);
    put("temperature_fpa", temperatureFpa);
    put("temperature_shutter", temperatureShutter);
    put("temperature_fpga", temperatureFpga);
    putArray("firmware_version", firmwareVersion);
    put("core_serial_number", coreSerialNumber);
    put("core_article_number", coreArticleNumber);
    return json;
}

} // namespace core
