#pragma once

#include <memory>
#include <type_traits>

#include "core/devices/plv1280/PlvEnumRegister.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"
#include "core/devices/znt/VideoFormatAdapterZnt.h"
#include "core/devices/znt/ZntEnumRegister.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {

template <typename E>
void PropertiesPlv1280::addEnumDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range,
                                                        uint32_t readDevices, uint32_t readModes,
                                                        uint32_t writeDevices, uint32_t writeModes,
                                                        const std::function<VoidResult(typename E::Item)>& validator) {
    using Item = typename E::Item;
    using Adapter = PropertyAdapterValueDeviceSimple<Item>;
    const auto tables = EnumRegisterTables<E>::build();
    const typename Adapter::ReadFunction read = makeEnumRegisterReaderPlv1280<E>(range, tables.items);
    typename Adapter::WriteFunction write;
    if (writeDevices != 0 && writeModes != 0) {
        write = makeEnumRegisterWriterPlv1280<E>(range, tables.codes);
    }
    typename PropertyValue<Item>::Validator slotValidator;
    if (validator) {
        slotValidator = [validator](const Item& item) { return validator(item); };
    }
    const AdapterTaskCreator creator(getSelf());
    const auto status = createStatusFunction(readDevices, readModes, writeDevices, writeModes);
    auto value = std::make_shared<PropertyValueEnum<Item>>(id, tables.names, slotValidator);
    std::shared_ptr<Adapter> adapter;
    if constexpr (std::is_same_v<E, VideoFormat>) {
        // Behind a USB plug-in the format belongs to the host's stream.
        adapter = std::make_shared<VideoFormatAdapterZnt<PropertiesPlv1280>>(this, id, status, creator, range, read,
                                                                             write, nullptr);
    } else {
        adapter = std::make_shared<Adapter>(id, status, creator, connection::AddressRanges(range), read, write);
    }
    addValueAdapter(value, adapter);
}

} // namespace core
