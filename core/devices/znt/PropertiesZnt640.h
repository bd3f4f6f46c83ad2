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

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/signal.hpp>

#include "core/Baudrate.h"
#include "core/DeviceType.h"
#include "core/ImageData.h"
#include "core/Result.h"
#include "core/ValueResult.h"
#include "core/WaitClock.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/IHlxPlugin.h"
#include "core/connection/INorvane.h"
#include "core/connection/IStream.h"
#include "core/connection/SerialPortInfo.h"
#include "core/connection/Status.h"
#include "core/connection/TcsiFlashDeviceInterfaceBase.h"
#include "core/connection/UsbDevices.h"
#include "core/devices/common/ArticleNumber.h"
#include "core/devices/common/DeviceEnums.h"
#include "core/devices/common/ModelProperties.h"
#include "core/devices/common/PresetId.h"
#include "core/devices/common/PresetMatrices.h"
#include "core/devices/common/TriggerDescriptor.h"
#include "core/devices/znt/DeviceCodesZnt640.h"
#include "core/devices/znt/MemorySpaceZnt640.h"
#include "core/devices/znt/PostProcessingMatrices.h"
#include "core/devices/znt/StatusZnt640.h"
#include "core/devices/znt/ZntModelDescription.h"
#include "core/progress/ProgressController.h"
#include "core/progress/ProgressTask.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyAdapterBase.h"
#include "core/properties/PropertyValue.h"
#include "rkilib/CoreImage.h"
#include "rkilib/Palette.h"

namespace core {

template <typename P>
class CoreImageParametersZnt;

// The property set of one ZNT640 camera core: connection and identification over
// a UART, GigE or Hlx link, the refresh that detects a lost or exchanged core,
// triggers, resets and administrator mode. Made once by createInstance and kept.
//
// Threads: connection operations, resets and trigger waits run on the caller's
// thread and hold the set's lock for their whole duration, waits included.
class PropertiesZnt640
    : public ModelProperties<PropertiesZnt640, connection::TcsiFlashDeviceInterfaceBase<
                                                   connection::MemorySpaceZnt640, connection::MemoryDescriptorZnt640,
                                                   connection::MemoryTypeZnt640, connection::MemoryTypeZnt640::FLASH>> {
public:
    using DeviceInterfaceZnt640 = ModelDeviceInterface;

    // Firmware kinds in which an adapter is readable or writable.
    enum DeviceFlags : uint32_t {
        MAIN = 1,
        LOADER = 2,
    };
    // Login modes; the loader counts as USER.
    enum ModeFlags : uint32_t {
        ADMIN = 1,
        USER = 2,
    };
    // Property groups the core marks as changed in its STATUS word.
    enum class UpdateGroup : int32_t {
        NUC = 0,       // bit 27
        BOLOMETER = 1, // bit 28
        FOCUS = 2,     // bit 30
        PRESETS = 3,   // bit 31
    };

    // Password length in hexadecimal digits.
    static constexpr size_t ACCESS_RIGHTS_PASSWORD_SIZE = 32;
    // Tries when coming back after a reset, and the pause between them.
    static constexpr unsigned RECONNECT_ATTEMPTS_COUNT = 3;
    static constexpr std::chrono::seconds RECONNECT_ATTEMPT_PAUSE{2};
    // Before the single reconnect of a GigE or Hlx link.
    static constexpr std::chrono::seconds PLUGIN_RECONNECT_PAUSE{5};
    // Between a reset trigger and the reconnect.
    static constexpr std::chrono::seconds GIGE_RESET_PAUSE{3};
    static constexpr std::chrono::seconds HLX_RESET_PAUSE{5};
    // How long identification is retried at a new baud rate, and how often.
    static constexpr std::chrono::seconds BAUDRATE_WINDOW{5};
    static constexpr std::chrono::milliseconds BAUDRATE_POLL{100};
    // What a link is opened with for this model.
    static constexpr Size STREAM_SIZE{640, 480};
    static constexpr unsigned STREAM_FRAME_RATE = 60;
    static constexpr uint32_t ADMIN_KEY_ADDRESS = 0x154;

    class ConnectionStateTransaction;
    class ConnectionExclusiveTransactionZnt640;

    // Where the last successful connect went: at most one of the three is set.
    struct Endpoint {
        std::optional<connection::SerialPortInfo> uartPort;
        std::optional<connection::EbusDevice> ebusDevice;
        std::optional<connection::HlxDevice> hlxDevice;
    };

    // Raw device work in exclusive mode: triggers and the baud rate.
    class ConnectionExclusiveTransactionZnt640 : public ModelExclusiveTransaction {
    public:
        using ModelExclusiveTransaction::ModelExclusiveTransaction;

        // Core first, then the host; identification at the new rate within 5 s.
        VoidResult setCoreBaudrate(Baudrate::Item baudrate) const;
        // A restarting core need not answer: the wait's result is not used.
        VoidResult activateResetTriggerAndWaitTillFinished(ResetTrigger::Item trigger) const;
        VoidResult activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item trigger) const;

        // Frames stored in the core's RAM, as images in capture order. A frozen image
        // is captured alone; a count outside 0..255 is refused before anything is
        // written. Defined in PropertiesZnt640Capture.cpp.
        using Images = std::vector<std::shared_ptr<rkilib::CoreImage>>;
        ValueResult<Images> captureImages(int count, ProgressController controller) const;
        // Writes the count, fires FRAME_CAPTURE_START; the RAM address of the first frame.
        ValueResult<uint32_t> captureImagesAndReadAddress(uint8_t count) const;
        // Frames lie back to back from `address` on; one failed read drops them all.
        ValueResult<Images> readCapturedFrames(uint8_t count, uint32_t address,
                                               const CoreImageParametersZnt<PropertiesZnt640>& parameters,
                                               ProgressController controller) const;
        ValueResult<PostProcessingMatrices> getPostProcessingMatrices(ProgressController controller) const;
    };

    // Changes the connection: the UART, GigE and Hlx connects and the reconnects.
    class ConnectionStateTransaction : public ModelStateTransaction {
    public:
        using ModelStateTransaction::ModelStateTransaction;

        // Reuses the held lock.
        ConnectionExclusiveTransactionZnt640 openConnectionExclusiveTransactionZnt640() const {
            return ConnectionExclusiveTransactionZnt640(m_data->createConnectionExclusiveTransaction());
        }

        // Installs the link (or none) and identifies the core behind it; a failed
        // identification drops the link again.
        VoidResult setDataLinkInterface(const std::shared_ptr<connection::IDataLinkInterface>& link,
                                        ProgressTask task) const;
        VoidResult connectUart(const connection::SerialPortInfo& port, Baudrate::Item baudrate,
                               ProgressTask task) const;
        VoidResult connectEbus(const connection::EbusDevice& device) const;
        VoidResult connectHlx(const connection::HlxDevice& device) const;
        // Every rate, highest first, on every port in the given order; a
        // cancellation returns OK.
        VoidResult connectUartAuto(const std::vector<connection::SerialPortInfo>& ports,
                                   ProgressController controller) const;
        void disconnectCore() const;
        // Over the endpoint of the last successful connect.
        VoidResult reconnectCore() const;
        // Up to three reconnects 2 s apart, then the optional baud-rate switch.
        VoidResult reconnectCoreAfterReset(const std::optional<Baudrate::Item>& baudrate) const;
        // A core that another set restarted and could not take back: one reconnect
        // over that set's endpoint, then the optional baud-rate switch. Success makes
        // the endpoint this set's own. A UART link that set kept open is taken up,
        // so the port stays held through the hand-over.
        VoidResult reconnectRestartedCore(const Endpoint& endpoint, const std::optional<Baudrate::Item>& baudrate,
                                          const std::shared_ptr<connection::IDataLinkInterface>& keptLink) const;
        std::optional<Baudrate::Item> getCurrentBaudrate() const;

    private:
        // Copied: a successful connect assigns the remembered endpoint again.
        VoidResult reconnectCoreAt(Endpoint endpoint) const;
        // Disconnects when the switch fails.
        VoidResult restoreBaudrate(const std::optional<Baudrate::Item>& baudrate) const;
        // A plug-in's link, or its error unchanged.
        VoidResult installPluginLink(
            const ValueResult<std::shared_ptr<IDataLinkWithBaudrateAndStreamSource>>& link) const;
    };

    // Null plug-ins are accepted; only the connects that need one test them.
    static std::shared_ptr<PropertiesZnt640> createInstance(Mode mode,
                                                            const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                            connection::INorvane* norvane,
                                                            connection::IHlxPlugin* hlxPlugin);

    PropertiesZnt640(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                     const std::shared_ptr<IMainThreadIndicator>& indicator, connection::INorvane* norvane,
                     connection::IHlxPlugin* hlxPlugin);
    // Another ZNT model over the same code.
    PropertiesZnt640(const ZntModelDescription& model, const std::shared_ptr<connection::IDeviceInterface>& device,
                     Mode mode, const std::shared_ptr<IMainThreadIndicator>& indicator,
                     connection::INorvane* norvane, connection::IHlxPlugin* hlxPlugin);
    // The TCSI device interface of a model, with its map before identification.
    static std::shared_ptr<DeviceInterfaceZnt640> createDeviceInterface(const ZntModelDescription& model);

    // Registers the fixed adapters and the refresh tables; once, by createInstance.
    void createAdapters();

    void refreshProperties(const std::set<PropertyId>& ids, std::optional<PropertiesTransaction>& transaction) override;
    connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    void onCurrentDeviceTypeChanged() override;
    void onTransactionFinished(const TransactionSummary& summary) override;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override;

    ConnectionExclusiveTransactionZnt640 createConnectionExclusiveTransactionZnt640(bool cancelRunningTasks) {
        return ConnectionExclusiveTransactionZnt640(createConnectionExclusiveTransaction(cancelRunningTasks));
    }

    connection::INorvane* getNorvane() const { return m_norvane; }
    DeviceInterfaceZnt640& getDeviceInterfaceZnt640() { return getModelDeviceInterface(); }
    const DeviceInterfaceZnt640& getDeviceInterfaceZnt640() const { return getModelDeviceInterface(); }
    void setOldLoaderUpdateInProgress(bool inProgress) { m_oldLoaderUpdateInProgress = inProgress; }
    bool isOldLoaderUpdateInProgress() const { return m_oldLoaderUpdateInProgress; }

    // Article-number codes this model accepts: the family's, with the sensor ZNT640 only.
    using ArticleSection = ArticleNumber::Section;
    static const std::map<Sensor::Item, std::string> ARTICLE_NUMBER_SENSORS;
    static const std::map<Core::Item, std::string> ARTICLE_NUMBER_CORE_TYPES;
    static const std::map<DetectorSensitivity::Item, std::string> ARTICLE_NUMBER_DETECTOR_SENSITIVITIES;
    static const std::map<Focus::Item, std::string> ARTICLE_NUMBER_FOCUSES;
    static const std::map<Framerate::Item, std::string> ARTICLE_NUMBER_FRAMERATES;
    static std::string getArticleNumberRegexPattern();
    // Not normalised; "" unless the text has exactly five fields.
    static std::string getArticleNumberSection(const std::string& text, ArticleSection section);
    // One section against this model's codes; the frame rate is compared as it stands.
    static ValueResult<Sensor::Item> getSensorFromArticleNumber(const std::string& text);
    static ValueResult<Core::Item> getCoreTypeFromArticleNumber(const std::string& text);
    static ValueResult<DetectorSensitivity::Item> getDetectorSensitivityFromArticleNumber(const std::string& text);
    static ValueResult<Focus::Item> getFocusFromArticleNumber(const std::string& text);
    static ValueResult<Framerate::Item> getMaxFramerateFromArticleNumber(const std::string& text);

    // Register texts: one byte per character, no terminator; on the way back every
    // control byte is dropped wherever it stands.
    static std::vector<uint8_t> stringToData(const std::string& text);
    static std::string dataToString(const std::vector<uint8_t>& data);
    // NNNNN-NNN-NNNN.
    static std::string getSerialNumberRegexPattern();
    // The first day of the month the last four characters (YYMM) name.
    static ValueResult<boost::posix_time::ptime> getDateFromSerialNumber(const std::string& serialNumber);

    static PropertyAdapterBase::StatusFunction createStatusFunction(uint32_t readDevices, uint32_t readModes,
                                                                    uint32_t writeDevices, uint32_t writeModes);
    static bool isUpdateGroupChanged(const StatusZnt640& status, UpdateGroup group);
    // Whether a plug-in board can output the format; reads nothing.
    static bool isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item format);
    // Ports behind the camera cores' USB bridges first, then by name, descending.
    static void sortUarts(std::vector<connection::SerialPortInfo>& ports);
    static ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                  ProgressTask task);
    // Identifies a core as one of `model`'s device types.
    static ValueResult<DeviceType> testDeviceType(const ZntModelDescription& model,
                                                  const ConnectionExclusiveTransaction& transaction);

    // One palette slot: its 16-byte name and its table of 256 {0, Y, Cb, Cr} entries.
    using PaletteReader = std::function<ValueResult<rkilib::Palette>(connection::IDeviceInterface*, ProgressController)>;
    using PaletteWriter =
        std::function<VoidResult(connection::IDeviceInterface*, const rkilib::Palette&, ProgressController)>;
    static PaletteReader createPaletteReader(const connection::AddressRange& nameRange,
                                             const connection::AddressRange& tableRange,
                                             const std::string& progressName);
    static PaletteWriter createPaletteWriter(const connection::AddressRange& nameRange,
                                             const connection::AddressRange& tableRange,
                                             const std::string& progressName);

    static const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptors();
    static const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptors();
    static bool supportsCommonTrigger(CommonTrigger::Item item);
    static bool supportsResetTrigger(ResetTrigger::Item item);

    // Stops the stream, fires the reset trigger, reconnects on the same endpoint
    // and, when given, restores the baud rate. The caller holds the transaction.
    VoidResult resetCoreImpl(ResetTrigger::Item trigger, const std::string& title,
                             const std::optional<Baudrate::Item>& baudrate, ProgressController controller,
                             ConnectionExclusiveTransactionZnt640& transaction);
    VoidResult resetCore(ProgressController controller);
    VoidResult resetToFactoryDefault(ProgressController controller);
    VoidResult resetFromLoader(ProgressController controller);

    // One flash part of a firmware package, borrowed for the update.
    struct FirmwareMember {
        uint32_t address = 0;
        std::span<const uint8_t> data;
    };
    // Asked when the core, written whole and restarted out of its loader, does not
    // come back as this model (the new firmware may be another ZNT model's), with
    // this set's lock released: given the endpoint, the rate the update started
    // with and the UART link still kept open on the port (or null), it may connect
    // the core as that model. Its OK is the update's; otherwise the update's own
    // error stands.
    using RestartedElsewhere =
        std::function<VoidResult(const Endpoint& endpoint, const std::optional<Baudrate::Item>& baudrate,
                                 const std::shared_ptr<connection::IDataLinkInterface>& keptLink)>;
    // Into the loader, every member written and read back, then the new firmware.
    // Any package with getUpdateData() (members with `address` and `data`) and
    // getFirmwareType(); defined in PropertiesZnt640Update.h.
    template <typename Package>
    VoidResult updateFirmware(const Package& package, ProgressController controller,
                              const RestartedElsewhere& restartedElsewhere = {});
    VoidResult updateFirmwareMembers(std::span<const FirmwareMember> members, FirmwareType::Item firmwareType,
                                     ProgressController controller,
                                     const RestartedElsewhere& restartedElsewhere = {});
    // Length and content; "Incorrect data uploaded!" when they differ.
    static VoidResult checkReadBack(std::span<const uint8_t> written, std::span<const uint8_t> read);
    // Writes the key made from the password and restarts into administrator mode.
    // Neither is kept, logged or shown.
    VoidResult setAdminMode(const std::string& password, ProgressController controller);
    // 32 hex digits to 16 key bytes, each group of four byte-reversed.
    static ValueResult<std::vector<uint8_t>> passwordToAdminKey(const std::string& password);

    // Unit conversions of the sensor's DAC and integration-time registers.
    static double dacToVoltage(uint32_t code);
    static uint32_t voltageToDac(double volts);
    static double voltageToAmplifiedVoltage(double volts);
    static double amplifiedVoltageToVoltage(double volts);
    static double getIntegrationTimeUsFromPsync(uint32_t psync);
    static uint32_t getIntegrationTimePsyncFromUs(double microseconds);

    // Lens-range presets in flash, queried from the core's preset table at connect.
    // Maps of every preset index met so far; the ids depend only on the index.
    const std::vector<std::map<PresetAttribute, PropertyId>>& getPresetAttributeIds(const PropertiesTransaction&) const {
        return m_presetAttributeIds;
    }
    // The range must lie in flash and overlap no other property, except one over
    // exactly the same range.
    VoidResult checkPresetAdapterAddressRange(const connection::AddressRange& range, PropertyId id) const;
    static std::shared_ptr<PropertyValue<PresetId>> createPresetIdValueAdapter(PropertyId id);
    // One matrix property over 614400 bytes at `address`; T is the device element.
    template <typename T>
    VoidResult addNucMatrixAdapter(PropertyId id, uint32_t address, const std::string& progressName,
                                   const std::function<ValueResult<float>(T)>& toValue,
                                   const std::function<ValueResult<T>(float)>& toElement, bool skipRangeCheck);
    template <typename T>
    VoidResult addSnucMatrixAdapter(PropertyId id, uint32_t address, const std::string& progressName,
                                    const std::function<ValueResult<float>(T)>& toValue,
                                    const std::function<ValueResult<T>(float)>& toElement, bool skipRangeCheck);
    VoidResult addSnucTableAdapter(PropertyId id, uint32_t address, const std::string& progressName);

    // Selects the preset and fires SET_SELECTED_PRESET, unless it is active already.
    // A failed index write is returned (and sent to the task) and fires nothing.
    using ModelProperties::setLensRangeCurrent;
    template <typename T>
    VoidResult setLensRangeCurrent(PropertyId writeId, PropertyId currentId, const T& value,
                                   ProgressController controller);

    const ZntModelDescription& getModelDescription() const { return m_model; }
    const std::set<PropertyId>& getVolatilePropertyIds() const { return m_volatilePropertyIds; }
    const std::map<UpdateGroup, std::vector<PropertyId>>& getUpdateGroupPropertyIds() const {
        return m_updateGroupPropertyIds;
    }

    // Register builders: one property per register, registered at once. The four
    // flag sets are read devices, read modes, write devices, write modes; write
    // modes 0 give no write function. Words are one register (first to first + 3).
    void addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId id, const connection::AddressRange& range,
                                                       uint32_t mask, uint32_t readDevices, uint32_t readModes,
                                                       uint32_t writeDevices, uint32_t writeModes, uint32_t minValue,
                                                       uint32_t maxValue);
    // The mask is accepted and not used: the whole word is the value.
    void addSignedDeviceValueSimpleAdapterArithmetic(PropertyId id, const connection::AddressRange& range,
                                                     uint32_t mask, uint32_t readDevices, uint32_t readModes,
                                                     uint32_t writeDevices, uint32_t writeModes, int32_t minValue,
                                                     int32_t maxValue);
    // A write replaces the whole word with the mask or 0.
    void addBoolDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range, uint32_t mask,
                                         uint32_t readDevices, uint32_t readModes, uint32_t writeDevices,
                                         uint32_t writeModes);
    // bitWidth bits from bit shift on hold value × 2^fractionBits; a write keeps the
    // other bits of the word it reads first.
    void addUnsignedFixedPointDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range,
                                                       uint32_t readDevices, uint32_t readModes,
                                                       uint32_t writeDevices, uint32_t writeModes,
                                                       uint32_t fractionBits, uint32_t bitWidth, uint32_t shift,
                                                       double minValue, double maxValue);
    // Degrees in 1/16 steps; bounds default to -128.0 (0.0 unsigned) and 255.9375.
    void addFixedPointMCP9804DeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range,
                                                      uint32_t readDevices, uint32_t readModes,
                                                      uint32_t writeDevices, uint32_t writeModes, bool isSigned,
                                                      std::optional<double> minValue,
                                                      std::optional<double> maxValue);
    // The bytes of the range; a write pads with zero bytes or cuts to the range.
    void addStringDeviceValueSimpleAdapter(
        PropertyId id, const connection::AddressRange& range, uint32_t readDevices, uint32_t readModes,
        uint32_t writeDevices, uint32_t writeModes, const std::function<VoidResult(const std::string&)>& validator,
        const std::function<std::string(const std::string&, const PropertyValues::Transaction&)>& transform);
    // Four bytes, readable everywhere, never writable.
    void addVersionAdapter(PropertyId id, const connection::AddressRange& range);
    // Writable ones only as administrator; a capacitance the ZNT640 lacks becomes item 0.
    void addCintAdapter(PropertyId id, const connection::AddressRange& range, bool writable);
    // Defined in PropertiesZnt640EnumAdapter.h.
    template <typename E>
    void addEnumDeviceValueSimpleAdapter(
        PropertyId id, const connection::AddressRange& range, uint32_t readDevices, uint32_t readModes,
        uint32_t writeDevices, uint32_t writeModes, const std::function<VoidResult(typename E::Item)>& validator = {},
        const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform = {});
    // The composite and its vertical (first) and horizontal components, read 1 / 3, write 1 / 3.
    void addImageFlipAdapters(PropertyId compositeId, PropertyId horizontalId, PropertyId verticalId,
                              const connection::AddressRange& range);
    // Limits the status of each target by a function of the source's cached value.
    // An id without an adapter throws std::out_of_range.
    void addPropertyConstraints(PropertyId source, PropertyAdapterBase::StatusConstraint constraint,
                                std::initializer_list<PropertyId> targets);

    std::function<ValueResult<uint32_t>(connection::IDeviceInterface*)> createUnsignedReader(
        const connection::AddressRange& range, uint32_t mask) const;
    std::function<VoidResult(connection::IDeviceInterface*, const uint32_t&)> createUnsignedWriter(
        const connection::AddressRange& range, uint32_t mask) const;
    std::function<ValueResult<int32_t>(connection::IDeviceInterface*)> createSignedReader(
        const connection::AddressRange& range, uint32_t mask) const;
    std::function<VoidResult(connection::IDeviceInterface*, const int32_t&)> createSignedWriter(
        const connection::AddressRange& range, uint32_t mask) const;
    std::function<ValueResult<std::string>(connection::IDeviceInterface*)> createStringReader(
        const connection::AddressRange& range) const;
    std::function<VoidResult(connection::IDeviceInterface*, const std::string&)> createStringWriter(
        const connection::AddressRange& range) const;

    static std::string createCompositeValueString(const std::vector<std::pair<std::string, VoidResult>>& members);

    // Raised when the connection is found lost; slots run on the raising thread.
    boost::signals2::signal<void()> connectionLost;

private:
    // How the locked part of an update ended; `lostAt` is set when the final restart
    // lost the core, with the rate the update started with and the UART link kept
    // open on the port.
    struct UpdateEnd {
        // From every early return's result.
        UpdateEnd(VoidResult outcome) : result(std::move(outcome)) {}

        VoidResult result;
        std::optional<Endpoint> lostAt;
        std::optional<Baudrate::Item> baudrate;
        std::shared_ptr<connection::IDataLinkInterface> keptLink;
    };
    UpdateEnd writeFirmwareAndRestart(std::span<const FirmwareMember> members, FirmwareType::Item firmwareType,
                                      ProgressController& controller);

    // Not ready, or another device type than the connected one.
    bool isOtherCore(const StatusZnt640& status, const std::optional<DeviceType>& current) const;
    void raiseConnectionLost();
    // The same after ending the caller's transaction, so that the slots run without its locks.
    void raiseConnectionLost(std::optional<PropertiesTransaction>& transaction);

    // The groups of adapters, in registration order. Steps without adapters yet
    // keep their place.
    void addControlAdapters();
    void addGeneralAdapters();
    void addNUCAdapters();
    void addConnectionAdapters();
    void addVideoAdapters();
    // The palette selection and the 16 palette slots, at the start of the video group.
    void addPalettesAdapters();
    void addBolometerAdapters();
    void addFiltersAdapters();
    void addDPRAdapters();
    void addFocusAdapters();
    void addPresetsAdapters();
    void addMotorFocusConstraints();
    void addImageFreezeConstraints();
    void addConnectionConstraints();
    void addStatusConstraints();
    void addPluginConstraints();
    // The composite and its contrast and brightness components.
    void addConbrightAdapters(PropertyId compositeId, const connection::AddressRange& range, PropertyId contrastId,
                              PropertyId brightnessId, uint32_t readDevices, uint32_t readModes,
                              uint32_t writeDevices, uint32_t writeModes);
    void addBolometerSerialNumberAdapter();
    // Identity groups of the general adapters.
    void addCoreSerialNumberAdapters();
    void addArticleNumberAdapters();
    // Adapters that exist only while a device is connected.
    void addDynamicUsbAdapters();
    void removeDynamicUsbAdapters();
    // Failures are logged; the connect goes on without presets.
    void addDynamicPresetAdapters();
    void removeDynamicPresetAdapters();
    void onPresetAdaptersChanged();
    // The four lens-range adapters, made again with every change of presets.
    void addLensRangeAdapters();
    void removeLensRangeAdapters();
    VoidResult addPresetAttributeAdapter(PresetAttribute attribute, uint8_t presetIndex, PropertyId id, uint32_t address);
    void constrainPresetByIdentity(uint8_t presetIndex, const std::vector<PresetAttribute>& attributes);

    const ZntModelDescription& m_model;
    bool m_connectionLostSignalled = false;
    Endpoint m_lastEndpoint;
    connection::INorvane* m_norvane;
    std::vector<std::map<PresetAttribute, PropertyId>> m_presetAttributeIds;
    uint8_t m_presetCount = 0;
    std::map<UpdateGroup, std::vector<PropertyId>> m_updateGroupPropertyIds;
    std::set<PropertyId> m_volatilePropertyIds;
    bool m_oldLoaderUpdateInProgress = false;
};

} // namespace core
