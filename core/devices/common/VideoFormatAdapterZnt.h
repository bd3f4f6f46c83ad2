#pragma once

#include <memory>

#include "core/connection/IStream.h"
#include "core/devices/common/DeviceEnumsIdentity.h"
#include "core/devices/common/DeviceEnumsImage.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"

namespace core {

// The video-format register, except behind a USB plug-in: there the host's
// stream carries the format, so a write stops the stream and only stores the
// value; the register keeps its old code. The path is chosen at every write from
// the cached PLUGIN_TYPE (never read for it): unknown or failed means the register.
//
// P supplies getOrCreateStreamImpl(); it outlives the adapter.
template <typename P>
class VideoFormatAdapterZnt : public PropertyAdapterValueDeviceSimple<VideoFormat::Item> {
public:
    using Base = PropertyAdapterValueDeviceSimple<VideoFormat::Item>;

    VideoFormatAdapterZnt(P* properties, PropertyId propertyId, const typename Base::StatusFunction& statusFunction,
                          const Properties::AdapterTaskCreator& taskCreator, const connection::AddressRange& range,
                          const typename Base::ReadFunction& read, const typename Base::WriteFunction& write,
                          const typename Base::Transform& transform)
        : Base(propertyId, statusFunction, taskCreator, connection::AddressRanges(range), read, write, transform),
          m_properties(properties) {}

    void addWriteTask(const VideoFormat::Item& value, const PropertyValues::Transaction& transaction) override {
        if (m_properties == nullptr || !isUsbPlugin(transaction)) {
            Base::addWriteTask(value, transaction);
            return;
        }
        this->getTaskCreator().createTaskSimpleWrite(
            this->getAddressRanges(),
            this->template makeWriteTask<VideoFormatAdapterZnt>(
                [value](VideoFormatAdapterZnt& self, connection::IDeviceInterface*, const auto& getter) {
                    return self.writeToStream(value, getter);
                }));
    }

private:
    static bool isUsbPlugin(const PropertyValues::Transaction& transaction) {
        const OptionalResult<Plugin::Item> plugin = transaction.getValue<Plugin::Item>(PropertyIdList::PLUGIN_TYPE);
        return plugin.hasOkValue() && plugin->getValue() == Plugin::USB;
    }

    VoidResult writeToStream(VideoFormat::Item value,
                             const Properties::AdapterTaskCreator::TransactionFunction& getter) {
        // No stream, or one that will not stop, does not fail the write.
        const ValueResult<std::shared_ptr<IStream>> stream = m_properties->getOrCreateStreamImpl();
        if (stream.isOk() && stream.getValue()) {
            (void)stream.getValue()->stopStream();
        }
        const VoidResult written = VoidResult::createOk();
        this->storeThrough(getter, [&](const PropertyValues::Transaction& values) {
            this->updateValueAfterWrite(written, ValueResult<VideoFormat::Item>(value), values);
        });
        return written;
    }

    P* m_properties;
};

} // namespace core
