/*
 * Implements a serial byte link to a camera over eBUS, with an image stream alongside it.
 * createConnection connects the device, registers an event sink that only flips a shared lost
 * flag, opens the bridge port through a device adapter and sets the speed. If any step fails, the
 * half-built link is dropped and its destructor closes whatever was opened. read loops over the
 * serial port until the buffer is full or the timeout runs out, while write is a single call. The
 * stream is held only weakly and is created on demand over the shared device. Whenever m_maker
 * reports the object as inherited, the methods that reach the SDK first hand its objects to
 * keepInherited instead of using them.
 */
#include "plugins/norvane/DataLinkEbus.h"

#include <cctype>
#include <exception>
#include <limits>
#include <thread>

#include <PvGenParameterArray.h>

#include "core/ElapsedTimer.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "plugins/norvane/EbusStream.h"

namespace core::connection {

namespace {

// The enum feature that holds the bridge speed; getBaudrate and setBaudrate read and write its
// entry names.
constexpr const char* BAUD_RATE_FEATURE = "BulkBaudRate";

// The SDK takes 32-bit counts and timeouts, so larger values saturate instead of wrapping: a
// 5,000,000,000 byte request becomes 4,294,967,295.
uint32_t clampToSdk(size_t size) {
    return static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
}

} // namespace

// Runs on the SDK's thread; it only calls the stored callback, which stores to the shared atomic.
void DataLinkEbusEventSink::OnLinkDisconnected(PvDevice*) {
    m_onDisconnected();
}

// The lambda captures the flag's shared_ptr rather than this, so the sink stays valid after the
// link is gone. m_connectionLost is declared before m_eventSink, so it is already built when it is
// captured here.
DataLinkEbus::DataLinkEbus(Size streamSize, unsigned int frameRate)
    : m_serialPort(std::make_unique<PvDeviceSerialPort>()), m_streamSize(streamSize), m_frameRate(frameRate),
      m_eventSink(std::make_shared<DataLinkEbusEventSink>([lost = m_connectionLost] { lost->store(true); })) {}

DataLinkEbus::~DataLinkEbus() {
    closeConnectionImpl();
}

ValueResult<std::shared_ptr<DataLinkEbus>> DataLinkEbus::createConnection(const EbusDevice& device,
                                                                          Baudrate::Item baudrate, PvDeviceSerial port,
                                                                          Size streamSize, unsigned int frameRate) {
    using Result = ValueResult<std::shared_ptr<DataLinkEbus>>;
    // Rejects any dimension below 1, for example 640x0, before anything is connected.
    if (streamSize.width < 1 || streamSize.height < 1) {
        return Result::createError("Invalid stream size!",
                                   utils::format("{}x{}", streamSize.width, streamSize.height));
    }
    // From here on, every early return drops link, and its destructor runs closeConnectionImpl on
    // whatever has been set up so far.
    auto link = std::make_shared<DataLinkEbus>(streamSize, frameRate);
    link->m_identity = {device.mac, device.connectionID};

    PvResult result;
    PvDevice* connected = nullptr;
    // Exceptions from the SDK are turned into error results, so the caller always gets a Result.
    try {
        connected = PvDevice::CreateAndConnect(PvString(device.connectionID), &result);
    } catch (const std::exception& exception) {
        return Result::createError("Connection error", utils::format("Exception: {}", exception.what()));
    } catch (...) {
        return Result::createError("Connection error", "Unknown exception");
    }
    if (connected != nullptr) {
        // A stream may keep the device after the link has gone: the sink stays with it.
        link->m_device = std::shared_ptr<PvDevice>(connected, [sink = link->m_eventSink](PvDevice* device) {
            PvDevice::Free(device);
        });
    }
    if (!result.IsFailure()) {
        if (!link->m_device) {
            // The later steps need the device: no device is no connection, whatever the result says.
            const auto error =
                VoidResult::createError("Connection error", "eBUS returned no device", &INFO_TRANSMISSION_FAILED);
            logError(error, "");
            return Result::createFromError(error);
        }
        result = link->m_device->RegisterEventSink(link->m_eventSink.get());
        // Records whether registration worked, so that closing unregisters only a sink that really
        // was registered.
        link->m_sinkRegistered = result.IsOK();
    }
    // Here result holds either the connect failure or the registration failure.
    if (result.IsFailure()) {
        const auto error = createErrorFromResult("Connection", result);
        logError(error, "");
        return Result::createFromError(error);
    }

    // The serial port is opened through this adapter, which is why closing shuts the port before
    // resetting the adapter.
    link->m_adapter = std::make_unique<PvDeviceAdapter>(link->m_device.get());
    result = link->m_serialPort->Open(link->m_adapter.get(), port);
    if (result.IsFailure()) {
        const auto error = createErrorFromResult("Connection", result);
        logError(error, "");
        return Result::createFromError(error);
    }

    // setBaudrate needs isOpened, which in turn needs a connected device; a failure returns its
    // own error, and the link is destroyed.
    const auto speed = link->setBaudrate(baudrate);
    if (!speed.isOk()) {
        return Result::createFromError(speed);
    }
    return link;
}

bool DataLinkEbus::isOpened() const {
    // In a forked child this is false even while the device reports itself connected.
    return !m_maker.isInherited() && m_device && m_device->IsConnected();
}

// In the creating process this does nothing and returns false. In a child, m_device is moved out
// and m_sinkRegistered is cleared, so no later close tries to unregister the sink.
bool DataLinkEbus::leaveInherited() {
    if (!m_maker.isInherited()) {
        return false;
    }
    keepInherited(m_serialPort);
    keepInherited(m_adapter);
    keepInherited(std::move(m_device));
    m_sinkRegistered = false;
    return true;
}

VoidResult DataLinkEbus::notOpenedTransfer(const std::string& action) {
    // The camera of a forked child's copy is its parent's: gone, as far as the child goes.
    if (leaveInherited()) {
        // Makes isConnectionLost report true, so the engine treats the link as dropped instead of
        // as merely closed.
        m_connectionLost->store(true);
    }
    return createNotOpenedError(action);
}

void DataLinkEbus::closeConnection() {
    closeConnectionImpl();
}

void DataLinkEbus::closeConnectionImpl() {
    // The stream lets go of its own objects.
    if (leaveInherited()) {
        return;
    }
    // The stream is stopped only if some holder still keeps it alive and it is running. A failure
    // to stop is logged, and closing carries on.
    if (const auto stream = m_stream.lock(); stream && stream->isRunning()) {
        const auto stopped = stream->stopStream();
        if (!stopped.isOk()) {
            LOG_CONNECTION(FATAL) << "Failed to stopStream in DatalinkEbus closeConnectionImpl with error - "
                                  << stopped.toString();
        }
    }
    if (m_serialPort->IsOpened()) {
        m_serialPort->Close();
    }
    m_adapter.reset();
    // The sink is unregistered even when the device is no longer connected, and the device is
    // disconnected only if it still is.
    if (m_device) {
        // A stream may keep the device alive after the link: the sink, which writes into
        // the link, must not stay registered with it, connected or not.
        if (m_sinkRegistered) {
            m_device->UnregisterEventSink(m_eventSink.get());
            m_sinkRegistered = false;
        }
        if (m_device->IsConnected()) {
            m_device->Disconnect();
        }
    }
}

VoidResult DataLinkEbus::read(std::span<uint8_t> data, const std::chrono::nanoseconds& timeout) {
    if (!isOpened()) {
        return notOpenedTransfer("read");
    }
    // One timer spans the whole call, so the pauses and every retry all count against the same
    // timeout.
    const ElapsedTimer timer(timeout);
    uint8_t* position = data.data();
    size_t missing = data.size();
    while (!timer.timedOut()) {
        uint32_t count = 0;
        // The remaining nanoseconds are cut down to whole milliseconds, with a floor of 0: 2.7 ms
        // left gives 2, and 0.4 ms gives 0.
        const int64_t restMs = std::max<int64_t>(0, timer.getRestOfTimeout().count() / 1'000'000);
        const uint32_t asked = clampToSdk(missing);
        const PvResult result = m_serialPort->Read(position, asked, count, clampToSdk(static_cast<size_t>(restMs)));
        LOG_CONNECTION(DEBUG) << utils::format("read: {}B {}ms", count, timer.getElapsedMilliseconds());
        if (result.IsFailure()) {
            const auto error = createErrorFromResult("Read", result);
            logError(error, utils::format("bytes read:{} {}ms", count, timer.getElapsedMilliseconds()));
            return error;
        }
        if (count > asked) {
            // Never trust the count past the buffer: it would move the position beyond its end.
            const auto error = VoidResult::createError(
                "Read error", utils::format("eBUS read count {}B above the {}B missing", count, asked),
                &INFO_TRANSMISSION_FAILED);
            logError(error, "");
            return error;
        }
        position += count;
        missing -= count;
        // Returns as soon as every requested byte has arrived; otherwise the loop asks only for
        // the rest, starting at position.
        if (missing == 0) {
            return VoidResult::createOk();
        }
        // After a partial read, pause before asking again; the pause also counts against the
        // timeout.
        std::this_thread::sleep_for(READ_PAUSE);
    }
    // For a 10 byte request, 4 bytes received reports a transmission failure, while 0 bytes
    // reports no response.
    const size_t received = data.size() - missing;
    const auto error = VoidResult::createError(
        "Read error", utils::format("read terminated timedout: {}B {}ms", received, timer.getElapsedMilliseconds()),
        received == 0 ? &INFO_NO_RESPONSE : &INFO_TRANSMISSION_FAILED);
    logError(error, "");
    return error;
}

VoidResult DataLinkEbus::write(std::span<const uint8_t> data, const std::chrono::nanoseconds& timeout) {
    if (!isOpened()) {
        return notOpenedTransfer("write");
    }
    // The timer only feeds the log lines here, because the write is a single call.
    const ElapsedTimer timer(timeout);
    uint32_t written = 0;
    const PvResult result = m_serialPort->Write(data.data(), clampToSdk(data.size()), written);
    LOG_CONNECTION(DEBUG) << utils::format("written: {}B {}ms", written, timer.getElapsedMilliseconds());
    if (result.IsFailure()) {
        const auto error = createErrorFromResult("Write", result);
        logError(error, utils::format("bytes written:{} {}ms", written, timer.getElapsedMilliseconds()));
        return error;
    }
    if (written != data.size()) {
        // A part of a frame is no frame: the camera would wait for the rest.
        const auto error = VoidResult::createError(
            "Write error", utils::format("short write: {}B of {}B", written, data.size()), &INFO_TRANSMISSION_FAILED);
        logError(error, utils::format("bytes written:{} {}ms", written, timer.getElapsedMilliseconds()));
        return error;
    }
    return VoidResult::createOk();
}

void DataLinkEbus::dropPendingData() {
    // In a forked child nothing is flushed, since the port belongs to the parent.
    if (leaveInherited()) {
        return;
    }
    m_serialPort->FlushRxBuffer();
}

ValueResult<Baudrate::Item> DataLinkEbus::getBaudrate() const {
    using Result = ValueResult<Baudrate::Item>;
    if (!isOpened()) {
        return Result::createFromError(createNotOpenedError("Connection settings"));
    }
    PvString entry;
    const PvResult result = m_device->GetParameters()->GetEnumValue(BAUD_RATE_FEATURE, entry);
    if (result.IsFailure()) {
        const auto error = createErrorFromResult("Connection settings", result);
        logError(error, "");
        return Result::createFromError(error);
    }
    // For example, the entry "Baud921600" maps to B_921600.
    const auto item = ebusNameToBaudrate(entry.GetAscii());
    if (!item) {
        const auto error = VoidResult::createError(
            "Connection settings error",
            utils::format("{} entry \"{}\" names no baud rate", BAUD_RATE_FEATURE, entry.GetAscii()),
            &INFO_INVALID_DATA);
        logError(error, "");
        return Result::createFromError(error);
    }
    return *item;
}

VoidResult DataLinkEbus::setBaudrate(Baudrate::Item baudrate) {
    if (!isOpened()) {
        return createNotOpenedError("Connection settings");
    }
    const PvResult result =
        m_device->GetParameters()->SetEnumValue(BAUD_RATE_FEATURE, PvString(baudrateToEbusName(baudrate)));
    if (result.IsFailure()) {
        const auto error = createErrorFromResult("Connection settings", result);
        logError(error, "");
        return error;
    }
    return VoidResult::createOk();
}

ValueResult<std::shared_ptr<IStream>> DataLinkEbus::getStream() {
    // lock succeeds only while someone outside the link still holds the stream.
    if (auto stream = m_stream.lock()) {
        return std::shared_ptr<IStream>(std::move(stream));
    }
    return ValueResult<std::shared_ptr<IStream>>::createError("No stream is present!", "");
}

ValueResult<std::shared_ptr<IStream>> DataLinkEbus::getOrCreateStream() {
    // In a forked child a stream is made without the parent's device, and so refused.
    leaveInherited();
    auto present = getStream();
    if (present.isOk()) {
        return present;
    }
    auto created = EbusStream::createStream(m_device, m_streamSize, m_frameRate, m_identity);
    if (!created.isOk()) {
        return ValueResult<std::shared_ptr<IStream>>::createFromError(created);
    }
    // Only a weak reference is kept, so the stream lives exactly as long as the caller's
    // shared_ptr.
    m_stream = created.getValue();
    return std::shared_ptr<IStream>(created.getValue());
}

std::string DataLinkEbus::baudrateToEbusName(Baudrate::Item baudrate) {
    switch (baudrate) {
    case Baudrate::B_115200:
        return "Baud115200";
    case Baudrate::B_921600:
        return "Baud921600";
    // Only the two speeds above have entry names; every other item maps to an empty string.
    default:
        return "";
    }
}

std::optional<Baudrate::Item> DataLinkEbus::ebusNameToBaudrate(std::string name) {
    // Finds the first "Baud" anywhere in the entry and removes it: "Baud921600" becomes "921600".
    const size_t baud = name.find("Baud");
    if (baud == std::string::npos) {
        return std::nullopt;
    }
    name.erase(baud, 4);
    // Read as a decimal integer the way std::stoi does, without its exceptions.
    size_t position = 0;
    // Skips leading whitespace and then one optional sign, the same way std::stoi does.
    while (position < name.size() && std::isspace(static_cast<unsigned char>(name[position]))) {
        ++position;
    }
    bool negative = false;
    if (position < name.size() && (name[position] == '+' || name[position] == '-')) {
        negative = name[position] == '-';
        ++position;
    }
    const size_t digitsStart = position;
    while (position < name.size() && std::isdigit(static_cast<unsigned char>(name[position]))) {
        ++position;
    }
    // Returns nothing when no digit follows, for example "BaudAuto". Text after the digits is
    // ignored, so "Baud921600x" still parses.
    if (position == digitsStart) {
        return std::nullopt;
    }
    std::string digits = name.substr(digitsStart, position - digitsStart);
    // Strips leading zeros but keeps the last character: "0921600" becomes "921600", and "000"
    // becomes "0".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Any other number, including a negative one, maps to B_115200: "Baud9600" gives B_115200.
    if (!negative && digits == "921600") {
        return Baudrate::B_921600;
    }
    return Baudrate::B_115200;
}

VoidResult DataLinkEbus::createErrorFromResult(const std::string& action, const PvResult& result) {
    // The general message is the action plus " error", for example "Read error"; the detail
    // carries the SDK's code string and its description.
    return VoidResult::createError(
        utils::format("{} error", action),
        utils::format("eBUS error code: {} ({})", result.GetCodeString().GetAscii(), result.GetDescription().GetAscii()),
        &INFO_TRANSMISSION_FAILED);
}

VoidResult DataLinkEbus::createNotOpenedError(const std::string& action) {
    // For example, the action "read" gives "Unable to read - no connection".
    return VoidResult::createError(utils::format("Unable to {} - no connection", action), "eBUS !opened",
                                   &INFO_NO_CONNECTION);
}

void DataLinkEbus::logError(const VoidResult& error, const std::string& extra) {
    // Logs the general message, then the detail in parentheses, then the caller's extra text, all
    // at warning level.
    LOG_CONNECTION(WARNING) << utils::format("{} ({}) {}", error.getGeneralErrorMessage(),
                                             error.getDetailErrorMessage(), extra);
}

} // namespace core::connection
