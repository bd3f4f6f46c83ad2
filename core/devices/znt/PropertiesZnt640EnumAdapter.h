/*
 * Registers an enum-valued ZNT640 register property. The enum's tables are built once per call,
 * the status function is derived from the read and write device and mode masks, and the display
 * names, a reader over the table items and an optional writer are passed to
 * addEnumRegisterAdapter.
 */
#pragma once

#include "core/devices/common/EnumRegister.h"
#include "core/devices/common/ModelEnumAdapter.h"
#include "core/devices/znt/PropertiesZnt640.h"

namespace core {

template <typename E>
void PropertiesZnt640::addEnumDeviceValueSimpleAdapter(
    PropertyId id, const connection::AddressRange& range, uint32_t readDevices, uint32_t readModes,
    uint32_t writeDevices, uint32_t writeModes, const std::function<VoidResult(typename E::Item)>& validator,
    const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform) {
    const auto tables = EnumRegisterTables<E>::build();
    typename PropertyAdapterValueDeviceSimple<typename E::Item>::WriteFunction write;
    // With zero write modes the writer stays empty, so the adapter gets no write function and the
    // property is read-only.
    if (writeModes != 0) {
        write = makeEnumRegisterWriter<E>(range, tables.codes);
    }
    addEnumRegisterAdapter<E>(id, range, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                              tables.names, makeEnumRegisterReader<E>(range, tables.items), write, validator,
                              transform);
}

} // namespace core
