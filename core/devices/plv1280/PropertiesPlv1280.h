#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "core/Baudrate.h"
#include "core/DeviceType.h"
#include "core/ImageData.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/Version.h"
#include "core/WaitClock.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/IHlxPlugin.h"
#include "core/connection/IStream.h"
#include "core/connection/SerialPortInfo.h"
#include "core/connection/Status.h"
#include "core/connection/UsbDevices.h"
#include "core/devices/common/DeviceEnums.h"
#include "core/devices/common/ModelProperties.h"
#include "core/devices/common/PresetId.h"
#include "core/devices/common/TriggerDescriptor.h"
#include "core/devices/plv1280/DeviceInterfacePlv1280.h"
#include "core/devices/plv1280/DevicesPlv1280.h"
#include "core/devices/plv1280/StatusPlv1280.h"
#include "core/progress/ProgressController.h"
#include "core/progress/ProgressTask.h"
#include "core/properties/Properties.h"

namespace core {

// The property set of one PLV1280 camera core: connection and identification over
// a UART or Hlx link, the refresh that detects a lost or changed core, the
// register adapter helpers the property groups are built from, triggers, resets
// and administrator login. Made once by createInstance and kept.
//
// Threads: connection operations, resets, logins and trigger waits run on the
// caller's thread and hold the set's lock for their whole duration, waits included.
class PropertiesPlv1280 : public ModelProperties<PropertiesPlv1280, connection::DeviceInterfacePlv1280> {
public:
    using DeviceInterface = connection::DeviceInterfacePlv1280;

    // Firmware in which an adapter is readable or writable; the PLV1280 has only
    // its main firmware.
    enum DeviceFlags : uint32_t {
        NEVER_DEVICE = 0,
        MAIN = 1,
    };
    // Login modes.
    enum ModeFlags : uint32_t {
        NEVER_MODE = 0,
        ADMIN = 1,
        USER = 2,
        ADMIN_AND_USER = 3,
    };

    using PresetAttribute = uint8_t;
    static constexpr PresetAttribute PRESETATTRIBUTE_TIMESTAMP = 1;
    static constexpr PresetAttribute PRESETATTRIBUTE_PRESET_ID = 2;
    static constexpr PresetAttribute PRESETATTRIBUTE_GAIN_MATRIX = 3;
    static constexpr PresetAttribute PRESETATTRIBUTE_GSK_TABLE = 5;
    static constexpr PresetAttribute PRESETATTRIBUTE_GSK = 6;
    static constexpr PresetAttribute PRESETATTRIBUTE_GFID = 7;
    static constexpr PresetAttribute PRESETATTRIBUTE_CINT = 8;
    static constexpr PresetAttribute PRESETATTRIBUTE_TINT = 9;
    static constexpr PresetAttribute PRESETATTRIBUTE_SNUC_TABLE = 14;
    static constexpr PresetAttribute PRESETATTRIBUTE_SNUC_MATRIX = 15;

    // Administrator password length in hexadecimal characters.
    static constexpr size_t ADMIN_PASSWORD_SIZE = 128;
    // How long identification is retried at a new baud rate, and how often.
    static constexpr std::chrono::seconds BAUDRATE_WINDOW{5};
    static constexpr std::chrono::milliseconds BAUDRATE_POLL{100};
    // Before the first reconnect after a reset trigger.
    static constexpr std::chrono::seconds UART_RESET_PAUSE{3};
    static constexpr std::chrono::seconds HLX_RESET_PAUSE{5};
    // The reconnect window after a reset, and the pause between attempts.
    static constexpr std::chrono::seconds RESET_RECONNECT_WINDOW{10};
    static constexpr std::chrono::milliseconds RESET_RECONNECT_PAUSE{250};
    // What a link is opened with for this model.
    static constexpr Size STREAM_SIZE{1280, 1024};
    static constexpr uint32_t STREAM_FRAME_RATE = 30;
    // USB string descriptor indexes of the plug-in's firmware version and serial number.
    static constexpr uint8_t USB_FIRMWARE_VERSION_DESCRIPTOR = 5;
    static constexpr uint8_t USB_SERIAL_NUMBER_DESCRIPTOR = 3;

    class ConnectionStateTransaction;
    class ConnectionExclusiveTransactionPlv1280;

    // Raw device work in exclusive mode: triggers and the baud rate.
    class ConnectionExclusiveTransactionPlv1280 : public ModelExclusiveTransaction {
    public:
        using ModelExclusiveTransaction::ModelExclusiveTransaction;

        // Core first, then the host; identification at the new rate within 5 s. A
        // rate the PLV1280 does not know is refused before anything is written.
        VoidResult setCoreBaudrate(Baudrate::Item baudrate) const;
        VoidResult activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item trigger) const;
        // A restarting core need not answer: the wait's result is not used.
        VoidResult activateResetTriggerAndWaitTillFinished(ResetTrigger::Item trigger) const;
        // One step of a firmware update: a mode change waits for the STATUS bit; APPLY_UPDATE
        // follows UPDATE_STATUS to its end and reports each stage to the task.
        VoidResult activateUpdateTriggerAndWaitTillFinished(UpdateTriggerPlv1280::Item trigger, ProgressTask task) const;
    };

    // Changes the connection: the UART and Hlx connects and the reconnect.
    class ConnectionStateTransaction : public ModelStateTransaction {
    public:
        using ModelStateTransaction::ModelStateTransaction;

        // Reuses the held lock.
        ConnectionExclusiveTransactionPlv1280 openConnectionExclusiveTransactionPlv1280() const {
            return ConnectionExclusiveTransactionPlv1280(m_data->createConnectionExclusiveTransaction());
        }

        // Installs the link (or none) and identifies the core behind it; a failed
        // identification drops the link again.
        VoidResult setDataLinkInterface(const std::shared_ptr<connection::IDataLinkInterface>& link,
                                        ProgressTask task) const;
        // The port stays remembered even when identification fails.
        VoidResult connectUart(const connection::SerialPortInfo& port, Baudrate::Item baudrate,
                               ProgressTask task) const;
        VoidResult connectHlx(const connection::HlxDevice& device) const;
        void disconnectCore() const;
        // Over the remembered port (every rate, highest first) or Hlx device.
        VoidResult reconnectCore() const;
        std::optional<Baudrate::Item> getCurrentBaudrate() const;
    };

    // Null plug-in accepted; only connectHlx needs one.
    static std::shared_ptr<PropertiesPlv1280> createInstance(Mode mode,
                                                             const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                             connection::IHlxPlugin* hlxPlugin);

    PropertiesPlv1280(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                      const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IHlxPlugin* hlxPlugin);

    void refreshProperties(const std::set<PropertyId>& ids, std::optional<PropertiesTransaction>& transaction) override;
    connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    void onCurrentDeviceTypeChanged() override;
    void onTransactionFinished(const TransactionSummary& summary) override;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override;

    ConnectionExclusiveTransactionPlv1280 createConnectionExclusiveTransactionPlv1280(bool cancelRunningTasks) {
        return ConnectionExclusiveTransactionPlv1280(createConnectionExclusiveTransaction(cancelRunningTasks));
    }

    static ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                  ProgressTask task);

    const std::vector<std::map<PresetAttribute, PropertyId>>& getPresetAttributeIds(const PropertiesTransaction&) const {
        return m_presetAttributeIds;
    }
    const std::set<PropertyId>& getAlwaysRefreshedPropertyIds() const { return m_alwaysRefreshedPropertyIds; }
    DeviceInterface& getDeviceInterfacePlv1280() { return getModelDeviceInterface(); }
    const DeviceInterface& getDeviceInterfacePlv1280() const { return getModelDeviceInterface(); }

    // Only a USB plug-in offers a choice: the raw or the coloured image.
    static bool isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item format);

    // ---- register adapter helpers ----

    static PropertyAdapterBase::StatusFunction createStatusFunction(uint32_t readDevices, uint32_t readModes,
                                                                    uint32_t writeDevices, uint32_t writeModes);
    // One 32-bit word at the range's first address, in the interface's byte order.
    static ValueResult<unsigned int> readRegister(connection::IDeviceInterface* device,
                                                  const connection::AddressRange& range);
    static VoidResult writeRegister(connection::IDeviceInterface* device, const connection::AddressRange& range,
                                    unsigned int word);
    // The masked bits, left in place.
    std::function<ValueResult<unsigned int>(connection::IDeviceInterface*)> createUnsignedReader(
        const connection::AddressRange& range, unsigned int mask);
    // Read-modify-write: bits outside the mask keep what was just read.
    std::function<VoidResult(connection::IDeviceInterface*, const unsigned int&)> createUnsignedWriter(
        const connection::AddressRange& range, unsigned int mask);
    // The bytes before the first zero, or the whole range.
    std::function<ValueResult<std::string>(connection::IDeviceInterface*)> createStringReader(
        const connection::AddressRange& range);
    // Zero-padded to the range; a longer text is refused, nothing written.
    std::function<VoidResult(connection::IDeviceInterface*, const std::string&)> createStringWriter(
        const connection::AddressRange& range);

    // A bool writer replaces the whole word: the mask or 0.
    void addBoolDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range, unsigned int mask,
                                         uint32_t readDevices, uint32_t readModes, uint32_t writeDevices,
                                         uint32_t writeModes);
    void addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId id, const connection::AddressRange& range,
                                                       unsigned int mask, uint32_t readDevices, uint32_t readModes,
                                                       uint32_t writeDevices, uint32_t writeModes, unsigned int minimum,
                                                       unsigned int maximum);
    // The conversions see the whole word.
    void addDoubleDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range, uint32_t readDevices,
                                           uint32_t readModes, uint32_t writeDevices, uint32_t writeModes,
                                           double minimum, double maximum,
                                           const std::function<ValueResult<double>(unsigned int)>& toValue,
                                           const std::function<ValueResult<unsigned int>(double)>& toRaw);
    // Capacity: the size of the range.
    void addStringDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range, uint32_t readDevices,
                                           uint32_t readModes, uint32_t writeDevices, uint32_t writeModes);
    // The targets' status is bounded by the constraint on the current values and
    // evaluated again whenever the source's value changes. Every id must be
    // registered: a missing one throws std::out_of_range.
    void addPropertyConstraints(PropertyId source, const PropertyAdapterBase::StatusConstraint& constraint,
                                const std::initializer_list<PropertyId>& targets);
    // An item of E in the low bits of one register (E's mask in PlvEnumRegister.h),
    // read-modify-written. Defined in PropertiesPlv1280EnumAdapter.h.
    template <typename E>
    void addEnumDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range, uint32_t readDevices,
                                         uint32_t readModes, uint32_t writeDevices, uint32_t writeModes,
                                         const std::function<VoidResult(typename E::Item)>& validator = {});

    // ---- triggers, login and resets ----

    static const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptors();
    static const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptors();
    static bool supportsCommonTrigger(CommonTrigger::Item item);
    static bool supportsResetTrigger(ResetTrigger::Item item);

    // The password goes to the core as 128 ASCII bytes, marked secret on its way;
    // it is not kept, compared, logged or shown anywhere here.
    VoidResult setAdminMode(const std::string& password, ProgressController controller);
    // Fires the reset trigger, drops the link and reconnects within 10 s.
    VoidResult resetCoreImpl(ResetTrigger::Item trigger, const std::string& message, ProgressController controller);
    VoidResult resetCore(ProgressController controller);
    VoidResult resetToFactoryDefault(ProgressController controller);

    // ---- firmware update (PropertiesPlv1280Update.h) ----

    // Any package whose getData() gives the whole ".utesk" file; the core checks it.
    template <typename Package>
    VoidResult updateFirmware(const Package& package, ProgressController controller);
    // Update mode, upload to "/update.utesk", apply, then a reset and reconnect. Holds the
    // set's lock throughout; only the upload can be cancelled.
    VoidResult updateFirmwareData(std::span<const uint8_t> package, ProgressController controller);

    // ---- lens-range presets ----

    // Selects the preset and makes the core use it; nothing when it is in use already.
    using ModelProperties::setLensRangeCurrent;
    template <typename T>
    VoidResult setLensRangeCurrent(PropertyId writeId, PropertyId activeId, const T& value,
                                   ProgressController controller);

    // Raised when the core is found lost; slots run on the raising thread, without
    // the set's locks.
    boost::signals2::signal<void()> connectionLostSignal;

private:
    // Registers the fixed adapters; once, by createInstance.
    void createAdapters();
    // In error, or another device type than the connected one.
    static bool isOtherCore(const StatusPlv1280& status, const std::optional<DeviceType>& current);
    void raiseConnectionLost();
    // The same after ending the caller's transaction, so that the slots run without its locks.
    void raiseConnectionLost(std::optional<PropertiesTransaction>& transaction);

    // The groups of adapters, in registration order. Groups without adapters yet
    // keep their place.
    void addControlAdapters();
    void addSecurityAdapters();
    void addGeneralAdapters();
    void addVideoAdapters();
    void addNUCAdapters();
    void addConnectionAdapters();
    void addBolometerAdapters();
    void addFiltersAdapters();
    void addIGCAdapters();
    void addDPRAdapters();
    void addPalettesAdapters();
    void addPresetsAdapters();
    void onPresetAdaptersChanged();
    void addPersistenceAdapters();
    void addPluginConstraints();
    // The USB plug-in properties exist only while a core is connected.
    void addDynamicUsbAdapters();
    void removeDynamicUsbAdapters();

    bool m_connectionLostReported = false;
    std::optional<connection::SerialPortInfo> m_uartPortInfo;
    std::optional<connection::HlxDevice> m_hlxDevice;
    std::vector<std::map<PresetAttribute, PropertyId>> m_presetAttributeIds;
    std::set<PropertyId> m_alwaysRefreshedPropertyIds;
};

} // namespace core
