#pragma once

#include <memory>
#include <type_traits>

#include "core/devices/znt/PropertiesZnt640.h"
#include "core/devices/znt/VideoFormatAdapterZnt.h"
#include "core/devices/znt/ZntEnumRegister.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {

template <typename E>
void PropertiesZnt640::addEnumDeviceValueSimpleAdapter(
    PropertyId id, const connection::AddressRange& range, uint32_t readDevices, uint32_t readModes,
    uint32_t writeDevices, uint32_t writeModes, const std::function<VoidResult(typename E::Item)>& validator,
    const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform) {
    using Item = typename E::Item;
    using Adapter = PropertyAdapterValueDeviceSimple<Item>;
    const auto tables = EnumRegisterTables<E>::build();
    const typename Adapter::ReadFunction read = makeEnumRegisterReader<E>(range, tables.items);
    typename Adapter::WriteFunction write;
    if (writeModes != 0) {
        write = makeEnumRegisterWriter<E>(range, tables.codes);
    }
    typename Adapter::Transform adapterTransform;
    if (transform) {
        adapterTransform = [transform](const Item& item, const PropertyValues::Transaction& transaction) {
            return transform(item, transaction);
        };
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
        adapter = std::make_shared<VideoFormatAdapterZnt<PropertiesZnt640>>(this, id, status, creator, range, read,
                                                                            write, adapterTransform);
    } else {
        adapter = std::make_shared<Adapter>(id, status, creator, connection::AddressRanges(range), read, write,
                                            adapterTransform);
    }
    addValueAdapter(value, adapter);
}

} // namespace core
