/*
 * Registers with PropertyTypeRegistry the Python forms of property types that need a conversion.
 * registerConverted builds the getter, the setter and the confirming setter from one
 * toPython/toCore pair. Version and the serial parts get empty setters, so they are only read.
 * Wrapper classes such as SnucMatrix, Palette, ImageData and DeadPixels are built from the core
 * value on reading and unwrapped on writing. Several types share a Python type name, e.g. "str"
 * and "List_float".
 */
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "core/Version.h"
#include "core/devices/common/ArticleNumber.h"
#include "core/devices/common/PresetMatrices.h"
#include "core/imaging/DeadPixels.h"
#include "python/PropertyTypeFactories.h"
#include "python/PropertyTypeRegistrations.h"
#include "python/PyDeadPixels.h"
#include "python/PyImageData.h"
#include "python/PyPalette.h"
#include "python/PySnucMatrix.h"
#include "python/ValueConversions.h"
#include "rkilib/Palette.h"

namespace python {

namespace {

using Registry = PropertyTypeRegistry;

// A type whose Python form is U both ways: getter, setter and confirming setter
// share the pair of conversions.
template <typename T, typename U>
void registerConverted(const py::module_& module, const char* typeName, Registry::ToPython<T, U> toPython,
                       Registry::ToCore<T, U> toCore) {
    // toCore goes to two factories, so it is passed as is, while toPython is moved into its only
    // user.
    Registry::registerValueAndAddToMap<T>(module, typeName, Registry::createGetter<T, U>(std::move(toPython)),
                                          Registry::createSetter<T, U>(toCore),
                                          Registry::createSetterAndConfirm<T, U>(toCore));
}

// Meant for types that keep their values in a `data` member: that member's type is the Python
// form, e.g. std::vector<float> for NucMatrix.
template <typename Values>
Registry::ToPython<Values, decltype(Values::data)> valuesToPython() {
    return [](const Values& values) { return values.data; };
}

template <typename Values>
Registry::ToCore<Values, decltype(Values::data)> valuesToCore() {
    // Values{data} takes the Python data as it comes and always gives an ok result. No size or
    // range check is made here.
    return [](const decltype(Values::data)& data) { return core::ValueResult<Values>(Values{data}); };
}

using SerialParts = std::array<uint32_t, 3>;

// Read as the adapter's own text of the value.
Registry::MakeObject getSerialPartsAsText(core::PropertyId id,
                                          const core::Properties::PropertiesTransaction& transaction) {
    // A missing value throws std::bad_optional_access. A failed one goes through resultToValue,
    // the path the other conversions use for failed results.
    const core::OptionalResult<SerialParts> result = transaction.getValue<SerialParts>(id);
    if (!result.has_value()) {
        throw std::bad_optional_access();
    }
    if (!result->isOk()) {
        resultToValue(core::ValueResult<SerialParts>::createFromError(*result));
    }
    // The text is read now, while the transaction is open. The returned maker only wraps it in a
    // str, so Python sees the adapter's text, not the three numbers.
    return [text = transaction.getValueAsString(id)] { return py::object(py::str(text)); };
}

} // namespace

void registerConvertedValueTypes(const py::module_& module) {
    registerConverted<core::ArticleNumber, std::string>(
        module, "str",
        [](const core::ArticleNumber& number) -> std::string { return resultToValue(number.toString()); },
        // A text that does not parse raises its own message here, not the type error.
        [](const std::string& text) {
            // resultToValue unwraps the parse result before the ValueResult is built, so a bad
            // text fails inside this lambda.
            return core::ValueResult<core::ArticleNumber>(resultToValue(core::ArticleNumber::createFromString(text)));
        });
    // Version is only read: the setter and the confirming setter are empty.
    Registry::registerValueAndAddToMap<core::Version>(
        module, "str",
        Registry::createGetter<core::Version, std::string>(
            [](const core::Version& version) { return version.toString(); }),
        {}, {});
    Registry::registerValueAndAddToMap<SerialParts>(module, "str", &getSerialPartsAsText, {}, {});
    registerConverted<core::NucMatrix, std::vector<float>>(module, "List_float", valuesToPython<core::NucMatrix>(),
                                                            valuesToCore<core::NucMatrix>());
    registerConverted<core::SnucMatrix, std::vector<float>>(module, "List_float", valuesToPython<core::SnucMatrix>(),
                                                             valuesToCore<core::SnucMatrix>());
    // SnucTable is shown as the SnucMatrix wrapper and written back through its getMatrix.
    registerConverted<core::SnucTable, SnucMatrix>(
        module, "SnucTable", [](const core::SnucTable& table) { return SnucMatrix(table); },
        [](const SnucMatrix& table) { return core::ValueResult<core::SnucTable>(table.getMatrix()); });
    registerConverted<core::GskTable, std::vector<unsigned short>>(
        module, "List_uint16", valuesToPython<core::GskTable>(), valuesToCore<core::GskTable>());
    registerConverted<rkilib::Palette, Palette>(
        module, "Palette", [](const rkilib::Palette& palette) { return Palette(palette); },
        // Both tables as the object holds them: nothing is derived again.
        [](const Palette& palette) { return core::ValueResult<rkilib::Palette>(palette.paletteData()); });
    registerConverted<core::ImageData, ImageData>(
        module, "ImageData", [](const core::ImageData& frame) { return ImageData(frame); },
        [](const ImageData& frame) { return core::ValueResult<core::ImageData>(frame.imageData()); });
    registerConverted<core::DeadPixels, DeadPixels>(
        module, "DeadPixels", [](const core::DeadPixels& deadPixels) { return DeadPixels(deadPixels); },
        [](const DeadPixels& deadPixels) { return core::ValueResult<core::DeadPixels>(deadPixels.getDeadPixels()); });
    // The list of coordinates is converted by the named free functions in both directions.
    registerConverted<std::vector<core::PixelCoordinates>, std::vector<PixelCoordinates>>(
        module, "ListPixelCoordinates", &toPythonPixelCoordinates, &toCorePixelCoordinates);
    // A ptime is shown to Python as unsigned Unix seconds and converted back with
    // unixSecondsToTime.
    registerConverted<boost::posix_time::ptime, unsigned int>(module, "unsigned", &timeToUnixSeconds,
                                                              &unixSecondsToTime);
}

} // namespace python
