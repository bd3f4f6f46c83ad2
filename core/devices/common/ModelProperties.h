#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/Baudrate.h"
#include "core/DeviceType.h"
#include "core/ImageData.h"
#include "core/ValueResult.h"
#include "core/WaitClock.h"
#include "core/connection/IDataLinkInterface.h"
#include "core/connection/IHlxPlugin.h"
#include "core/connection/IStream.h"
#include "core/connection/LinkQueries.h"
#include "core/connection/SerialPortInfo.h"
#include "core/connection/Status.h"
#include "core/connection/UartLinkHold.h"
#include "core/connection/UsbDevices.h"
#include "core/devices/common/PresetId.h"
#include "core/progress/ProgressController.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValues.h"

namespace core {

// What the property set of every camera model holds alike: its TCSI device
// interface, the data link with what is asked of it, the waits, and the
// transaction classes that hand out the model itself rather than the plain set.
//
// Model is the deriving class; it defines ConnectionStateTransaction (on
// ModelStateTransaction) and its exclusive transaction (on ModelExclusiveTransaction)
// with the operations that differ. Device is the interface the model is made with.
template <typename Model, typename Device>
class ModelProperties : public Properties {
public:
    using ModelDeviceInterface = Device;

    // Read-only connection information; the statistics are copied once per handle.
    class ConnectionInfoTransaction {
    public:
        explicit ConnectionInfoTransaction(const PropertiesTransaction& transaction) : m_transaction(transaction) {}
        const connection::Stats& getConnectionStats() const {
            if (!m_stats) {
                m_stats = getProperties().getModelDeviceInterface().getStatus()->getStatsCopy();
            }
            return *m_stats;
        }
        Model& getProperties() const { return static_cast<Model&>(*m_transaction.getProperties()); }
        const PropertiesTransaction& getPropertiesTransaction() const { return m_transaction; }

    private:
        PropertiesTransaction m_transaction;
        mutable std::optional<connection::Stats> m_stats;
    };

    // Raw device work in exclusive mode; the model adds its triggers and baud rate.
    class ModelExclusiveTransaction {
    public:
        explicit ModelExclusiveTransaction(const ConnectionExclusiveTransaction& transaction)
            : m_transaction(transaction) {}

        const ConnectionExclusiveTransaction& getConnectionExclusiveTransaction() const { return m_transaction; }
        const PropertiesTransaction& getPropertiesTransaction() const { return m_transaction.getPropertiesTransaction(); }
        Model& getProperties() const { return static_cast<Model&>(*getPropertiesTransaction().getProperties()); }

        // Shares this transaction's lock and disconnects the core at once.
        auto openConnectionStateTransaction() const {
            typename Model::ConnectionStateTransaction state(
                getProperties().createConnectionStateTransactionDataFromConnectionExclusiveTransaction(m_transaction));
            state.disconnectCore();
            return state;
        }

    protected:
        ConnectionExclusiveTransaction m_transaction;
    };

    // Changes the connection; the model adds its connects. The device type it
    // records is installed in the set when the last copy goes.
    class ModelStateTransaction {
    public:
        explicit ModelStateTransaction(const std::shared_ptr<ConnectionStateTransactionData>& data) : m_data(data) {}

        const std::optional<DeviceType>& getCurrentDeviceType() const { return m_data->getCurrentDeviceType(); }
        Model& getProperties() const { return static_cast<Model&>(*m_data->getProperties()); }

    protected:
        std::shared_ptr<ConnectionStateTransactionData> m_data;
    };

    ModelProperties(const std::shared_ptr<connection::IDeviceInterface>& device, Mode mode,
                    const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IHlxPlugin* hlxPlugin)
        : Properties(device, mode, indicator), m_hlxPlugin(hlxPlugin) {}

    ConnectionInfoTransaction createConnectionInfoTransaction() {
        return ConnectionInfoTransaction(createPropertiesTransaction());
    }
    std::optional<ConnectionInfoTransaction> tryCreateConnectionInfoTransaction(const std::chrono::nanoseconds& timeout) {
        auto transaction = tryCreatePropertiesTransaction(timeout);
        if (!transaction) {
            return std::nullopt;
        }
        return ConnectionInfoTransaction(*transaction);
    }
    // Creating one drops the link at once, so every connection sequence starts disconnected.
    auto createConnectionStateTransaction() {
        typename Model::ConnectionStateTransaction state(createConnectionStateTransactionData());
        state.disconnectCore();
        return state;
    }

    Device& getModelDeviceInterface() { return static_cast<Device&>(*getDeviceInterface()); }
    const Device& getModelDeviceInterface() const { return static_cast<const Device&>(*getDeviceInterface()); }
    std::map<PropertyId, connection::AddressRanges> getPropertySourceAddressRanges(const PropertiesTransaction&) const {
        return getAdapterRangesWithSources();
    }

    connection::IHlxPlugin* getHlxPlugin() const { return m_hlxPlugin; }
    const Size& getSizeInPixels(const PropertiesTransaction&) const { return m_sizeInPixels; }
    const bool& getDependencyValidationIgnoreState() const { return m_dependencyValidationIgnoreState; }
    void setDepedencyValidationIgnoreState(const bool& state) { m_dependencyValidationIgnoreState = state; }

    // The waits of this set; the real clock unless a test installed another.
    void setWaitClock(const std::shared_ptr<WaitClock>& clock) { m_waitClock = clock; }
    WaitClock& getWaitClock() const { return *m_waitClock; }
    // Where the USB plug-in adapters made at the next connect list their devices;
    // libusb unless a test installed a stand-in.
    void setUsbSystemFactory(connection::UsbSystemFactory factory) { m_usbSystemFactory = std::move(factory); }

    // Whether a link is installed, of any kind.
    bool hasDataLink(const PropertiesTransaction&) const { return m_dataLink != nullptr; }
    // Of the installed link; none without one or when it is no UART.
    std::optional<connection::SerialPortInfo> getCurrentPortInfo(const PropertiesTransaction&) const {
        return connection::uartPortInfo(m_dataLink.get());
    }
    std::optional<Baudrate::Item> getCurrentBaudrate(const PropertiesTransaction&) const {
        return getCurrentBaudrateImpl();
    }
    std::optional<Baudrate::Item> getCurrentBaudrateImpl() const { return connection::uartBaudrate(m_dataLink.get()); }
    ValueResult<std::shared_ptr<IStream>> getStream(const ConnectionExclusiveTransaction&) { return getStreamImpl(); }
    ValueResult<std::shared_ptr<IStream>> getOrCreateStream(const ConnectionExclusiveTransaction&) {
        return getOrCreateStreamImpl();
    }
    ValueResult<std::shared_ptr<IStream>> getStreamImpl() { return connection::linkStream(m_dataLink.get()); }
    ValueResult<std::shared_ptr<IStream>> getOrCreateStreamImpl() {
        return connection::linkOrCreateStream(m_dataLink.get());
    }

    // The lens-range preset by its id or by its index, through the model's
    // setLensRangeCurrent<T>(write id, active id, value, controller).
    VoidResult setLensRangeCurrent(const PresetId& id, ProgressController controller) {
        return static_cast<Model&>(*this).template setLensRangeCurrent<PresetId>(
            PropertyIdList::SELECTED_LENS_RANGE_CURRENT, PropertyIdList::ACTIVE_LENS_RANGE, id, std::move(controller));
    }
    VoidResult setLensRangeCurrent(unsigned int presetIndex, ProgressController controller) {
        return static_cast<Model&>(*this).template setLensRangeCurrent<unsigned int>(
            PropertyIdList::SELECTED_PRESET_INDEX_CURRENT, PropertyIdList::CURRENT_PRESET_INDEX, presetIndex,
            std::move(controller));
    }

protected:
    // The engine (answers missing in a row, too many failed packets) or the link
    // itself (the device gone) has given the installed core up; false without a link.
    bool isLinkLost() const {
        return m_dataLink &&
               (getModelDeviceInterface().getProtocolInterface()->isConnectionLost() || m_dataLink->isConnectionLost());
    }

    // An item of E behind the model's register functions, with the display texts
    // `names`; a video format goes through the stream behind a USB plug-in.
    // Defined in ModelEnumAdapter.h.
    template <typename E>
    void addEnumRegisterAdapter(
        PropertyId id, const connection::AddressRange& range, const PropertyAdapterBase::StatusFunction& status,
        const std::map<typename E::Item, std::string>& names,
        const typename PropertyAdapterValueDeviceSimple<typename E::Item>::ReadFunction& read,
        const typename PropertyAdapterValueDeviceSimple<typename E::Item>::WriteFunction& write,
        const std::function<VoidResult(typename E::Item)>& validator,
        const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform);

    std::shared_ptr<connection::IDataLinkInterface> m_dataLink;
    // Every UART connect goes through it, so a reset's reconnect takes up the link it
    // keeps open while the core restarts.
    connection::UartLinkHold m_uartHold;
    connection::IHlxPlugin* m_hlxPlugin;
    Size m_sizeInPixels{0, 0};
    bool m_dependencyValidationIgnoreState = false;
    std::shared_ptr<WaitClock> m_waitClock = WaitClock::real();
    connection::UsbSystemFactory m_usbSystemFactory = connection::libusbSystemFactory();
};

} // namespace core
