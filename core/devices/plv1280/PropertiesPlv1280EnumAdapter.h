/*
 * Registers an enum property whose value sits in one PLV1280 register. Tables built from E supply
 * the display names, the register codes used for writing and the items used to decode reads. A
 * write function is created only when both writeDevices and writeModes are nonzero; otherwise it
 * stays empty and the property cannot be written.
 */
#pragma once

#include "core/devices/common/EnumRegister.h"
#include "core/devices/common/ModelEnumAdapter.h"
#include "core/devices/plv1280/PlvEnumRegister.h"
#include "core/devices/plv1280/PropertiesPlv1280.h"

namespace core {

template <typename E>
void PropertiesPlv1280::addEnumDeviceValueSimpleAdapter(PropertyId id, const connection::AddressRange& range,
                                                        uint32_t readDevices, uint32_t readModes,
                                                        uint32_t writeDevices, uint32_t writeModes,
                                                        const std::function<VoidResult(typename E::Item)>& validator) {
    const auto tables = EnumRegisterTables<E>::build();
    typename PropertyAdapterValueDeviceSimple<typename E::Item>::WriteFunction write;
    if (writeDevices != 0 && writeModes != 0) {
        write = makeEnumRegisterWriterPlv1280<E>(range, tables.codes);
    }
    addEnumRegisterAdapter<E>(id, range, createStatusFunction(readDevices, readModes, writeDevices, writeModes),
                              tables.names, makeEnumRegisterReaderPlv1280<E>(range, tables.items), write, validator,
                              {});
}

} // namespace core
