#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "core/devices/znt/IImageParameters.h"
#include "core/properties/PropertyId.h"

namespace core {

// The image parameters of a ZNT core, everything but where the frame size comes from.
// An empty field is a parameter that had no value to take, even after a read; a
// parameter that is not readable, or holds an error, takes its default instead.
// No lock of its own: one capture uses it at a time.
class CoreImageParametersZntBase : public IImageParameters {
public:
    bool isComplete() const override;
    const Size& getSizeInPixels() const override { return sizeInPixels; }
    std::shared_ptr<rkilib::CoreImage> createImageFromFrame(const std::vector<uint16_t>& frame) const override;
    boost::json::object toJsonObject() const override;

    Size sizeInPixels{0, 0};
    // Local wall-clock time of the update; not-a-date-time before the first.
    boost::posix_time::ptime timestamp;
    std::optional<double> sensorGain;
    std::string sensorTypeAsString;
    std::optional<std::array<uint32_t, 3>> sensorSerialNumber;
    std::optional<double> framerate;
    std::optional<bool> flipImageHorizontally;
    std::optional<bool> flipImageVertically;
    std::optional<uint32_t> gfidDac;
    std::optional<uint32_t> gskDac;
    std::optional<uint32_t> voff1Dac;
    std::optional<uint32_t> sensorIntegration;
    std::optional<uint32_t> sensorInterframe;
    std::optional<uint32_t> sensorInterline;
    std::optional<double> temperatureFpa;
    std::optional<double> temperatureShutter;
    std::optional<double> temperatureFpga;
    std::optional<std::vector<uint32_t>> firmwareVersion;
    std::optional<std::string> coreSerialNumber;
    std::optional<std::string> coreArticleNumber;

protected:
    // The gain, frame rate, firmware version and article number are taken as the value
    // store holds them; the other parameters are read when they have no value yet.
    void updateParametersOfSize(const Size& size, const Properties::PropertiesTransaction& transaction);
};

// P is the property set class whose getSizeInPixels gives the frame size; a
// transaction of another set gives 0 x 0, so the parameters stay incomplete.
template <typename P>
class CoreImageParametersZnt : public CoreImageParametersZntBase {
public:
    void updateParameters(const Properties::PropertiesTransaction& transaction) override {
        const auto* set = dynamic_cast<const P*>(transaction.getProperties().get());
        updateParametersOfSize(set != nullptr ? set->getSizeInPixels(transaction) : Size{0, 0}, transaction);
    }
};

} // namespace core
