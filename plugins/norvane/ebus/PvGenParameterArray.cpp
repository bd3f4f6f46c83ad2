/*
 * Answers GenICam feature access from the device's scripted entry: BulkBaudRate is the only
 * enumeration, and AcquisitionStart and AcquisitionStop are the only commands, each with a
 * scripted outcome word. Values live in the shared Camera, so a baud rate set here reaches that
 * camera's open serial lines through Camera::setEnumValue. Get builds parameter objects on first
 * use and caches them by name, so repeated lookups return the same pointer for the array's
 * lifetime.
 */
#include "PvGenParameterArray.h"

#include "ScriptedBackend.h"

namespace {

constexpr const char* BAUD_RATE = "BulkBaudRate";

bool isCommand(const std::string& name) {
    return name == "AcquisitionStart" || name == "AcquisitionStop";
}

// Callers pass one of the two command names; any other name yields the stop outcome.
const std::string& commandOutcome(const ebusscript::DeviceEntry& entry, const std::string& name) {
    return name == "AcquisitionStart" ? entry.acquisitionStart : entry.acquisitionStop;
}

// The outcome word picks the result: "missing" gives NOT_FOUND, "notcommand" gives
// INVALID_PARAMETER, "fail" gives GENERIC_ERROR, and anything else gives OK. The call is logged
// first, so failed executions also appear in the camera's call log.
PvResult runCommand(ebusscript::Camera& camera, const std::string& name) {
    camera.record("Execute " + name);
    const std::string& outcome = commandOutcome(*camera.entry, name);
    if (outcome == "missing") {
        return PvResult(PvResult::Code::NOT_FOUND, "no such feature");
    }
    if (outcome == "notcommand") {
        return PvResult(PvResult::Code::INVALID_PARAMETER, "feature is no command");
    }
    if (outcome == "fail") {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted command failure");
    }
    return PvResult::Code::OK;
}

} // namespace

PvGenParameter::~PvGenParameter() = default;

PvGenCommand::PvGenCommand(const PvString& name, std::shared_ptr<ebusscript::Camera> camera)
    : PvGenParameter(name), m_camera(std::move(camera)) {}

PvResult PvGenCommand::Execute() {
    return runCommand(*m_camera, GetName().GetAscii());
}

PvGenParameterArray::PvGenParameterArray(std::shared_ptr<ebusscript::Camera> camera) : m_camera(std::move(camera)) {}

PvGenParameterArray::~PvGenParameterArray() = default;

PvResult PvGenParameterArray::GetEnumValue(const PvString& name, PvString& value) const {
    // An unknown name and a scripted missing feature both answer NOT_FOUND; the scripted "fail" is
    // checked only after that.
    if (!(name == BAUD_RATE) || m_camera->entry->bulkBaudRate == "missing") {
        return PvResult(PvResult::Code::NOT_FOUND, "no such feature");
    }
    if (m_camera->entry->bulkBaudRate == "fail") {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted feature read failure");
    }
    // Returns what Camera::enumValue holds, which starts as the entry's baud= text and is empty if
    // that was never given.
    value = PvString(m_camera->enumValue(BAUD_RATE));
    return PvResult::Code::OK;
}

PvResult PvGenParameterArray::SetEnumValue(const PvString& name, const PvString& value) {
    // Logged before any check, so rejected writes still appear with the value they asked for.
    m_camera->record("SetEnumValue " + std::string(name.GetAscii()) + " " + value.GetAscii());
    if (!(name == BAUD_RATE) || m_camera->entry->bulkBaudRate == "missing") {
        return PvResult(PvResult::Code::NOT_FOUND, "no such feature");
    }
    if (m_camera->entry->bulkBaudRate == "fail") {
        return PvResult(PvResult::Code::GENERIC_ERROR, "scripted feature write failure");
    }
    // Only "Baud" followed by up to nine digits with a nonzero value passes, e.g. "Baud115200";
    // "Baud0", "115200" and "Baud" alone are refused.
    if (ebusscript::entryBitsPerSecond(value.GetAscii()) == 0) {
        return PvResult(PvResult::Code::INVALID_PARAMETER, "no such enumeration entry");
    }
    m_camera->setEnumValue(BAUD_RATE, value.GetAscii());
    return PvResult::Code::OK;
}

PvResult PvGenParameterArray::ExecuteCommand(const PvString& name) {
    if (!isCommand(name.GetAscii())) {
        return PvResult(PvResult::Code::NOT_FOUND, "no such feature");
    }
    return runCommand(*m_camera, name.GetAscii());
}

// A name built once returns the same object on every later call, whatever the entry now says.
PvGenParameter* PvGenParameterArray::Get(const PvString& name) {
    const std::string key = name.GetAscii();
    const auto known = m_parameters.find(key);
    if (known != m_parameters.end()) {
        return known->second.get();
    }
    std::unique_ptr<PvGenParameter> made;
    if (isCommand(key)) {
        const std::string& outcome = commandOutcome(*m_camera->entry, key);
        // A command scripted as "notcommand" comes back as a PvGenEnum, so a caller casting to
        // PvGenCommand sees it is no command; "missing" leaves made empty and the call returns
        // null.
        if (outcome == "notcommand") {
            made.reset(new PvGenEnum(name));
        } else if (outcome != "missing") {
            made.reset(new PvGenCommand(name, m_camera));
        }
    } else if (key == BAUD_RATE && m_camera->entry->bulkBaudRate != "missing") {
        made.reset(new PvGenEnum(name));
    }
    // Null answers are not cached, so an absent feature is looked up again on each call.
    if (!made) {
        return nullptr;
    }
    return m_parameters.emplace(key, std::move(made)).first->second.get();
}
