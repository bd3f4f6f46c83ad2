/*
 * Defines ModelProperties::addEnumRegisterAdapter, which turns an enumerated register setting into
 * a value and adapter pair. The optional validator and transform are rewrapped into the signatures
 * that PropertyValue and the adapter expect. The value is a PropertyValueEnum listing the given
 * display texts, and the two are registered together through addValueAdapter.
 */
#pragma once

#include <memory>
#include <type_traits>

#include "core/devices/common/ModelProperties.h"
#include "core/devices/common/VideoFormatAdapterZnt.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {

template <typename Model, typename Device>
template <typename E>
void ModelProperties<Model, Device>::addEnumRegisterAdapter(
    PropertyId id, const connection::AddressRange& range, const PropertyAdapterBase::StatusFunction& status,
    const std::map<typename E::Item, std::string>& names,
    const typename PropertyAdapterValueDeviceSimple<typename E::Item>::ReadFunction& read,
    const typename PropertyAdapterValueDeviceSimple<typename E::Item>::WriteFunction& write,
    const std::function<VoidResult(typename E::Item)>& validator,
    const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform) {
    using Item = typename E::Item;
    using Adapter = PropertyAdapterValueDeviceSimple<Item>;
    typename Adapter::Transform adapterTransform;
    // An empty transform stays empty, so the adapter sees none rather than a wrapper that would
    // call an empty function.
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
    auto value = std::make_shared<PropertyValueEnum<Item>>(id, names, slotValidator);
    std::shared_ptr<Adapter> adapter;
    // Resolved at compile time, so only the VideoFormat instantiation needs VideoFormatAdapterZnt
    // to accept Model; the cast holds because Model derives from this class.
    if constexpr (std::is_same_v<E, VideoFormat>) {
        adapter = std::make_shared<VideoFormatAdapterZnt<Model>>(static_cast<Model*>(this), id, status, creator, range,
                                                                 read, write, adapterTransform);
    } else {
        adapter = std::make_shared<Adapter>(id, status, creator, connection::AddressRanges(range), read, write,
                                            adapterTransform);
    }
    addValueAdapter(value, adapter);
}

} // namespace core
