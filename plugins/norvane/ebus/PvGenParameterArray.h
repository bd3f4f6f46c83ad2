#pragma once

#include <map>
#include <memory>
#include <string>

#include "PvApi.h"
#include "PvResult.h"

namespace ebusscript {
struct Camera;
}

// A GenICam feature of a device.
class PV_API PvGenParameter {
public:
    virtual ~PvGenParameter();
    PvString GetName() const { return m_name; }

protected:
    explicit PvGenParameter(const PvString& name) : m_name(name) {}

private:
    friend class PvGenParameterArray;
    PvString m_name;
};

class PV_API PvGenCommand : public PvGenParameter {
public:
    PvResult Execute();

private:
    friend class PvGenParameterArray;
    PvGenCommand(const PvString& name, std::shared_ptr<ebusscript::Camera> camera);
    std::shared_ptr<ebusscript::Camera> m_camera;
};

// A feature that is no command (an enumeration, for instance).
class PV_API PvGenEnum : public PvGenParameter {
private:
    friend class PvGenParameterArray;
    explicit PvGenEnum(const PvString& name) : PvGenParameter(name) {}
};

// The GenICam features of one device; owned by the device.
class PV_API PvGenParameterArray {
public:
    ~PvGenParameterArray();
    PvGenParameterArray(const PvGenParameterArray&) = delete;
    PvGenParameterArray& operator=(const PvGenParameterArray&) = delete;

    PvResult GetEnumValue(const PvString& name, PvString& value) const;
    PvResult SetEnumValue(const PvString& name, const PvString& value);
    PvResult ExecuteCommand(const PvString& name);
    // Null when the device has no such feature; owned by the array.
    PvGenParameter* Get(const PvString& name);

private:
    friend class PvDevice;
    explicit PvGenParameterArray(std::shared_ptr<ebusscript::Camera> camera);
    std::shared_ptr<ebusscript::Camera> m_camera;
    std::map<std::string, std::unique_ptr<PvGenParameter>> m_parameters;
};
