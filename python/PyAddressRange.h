#pragma once

#include <cstdint>

#include <pybind11/pybind11.h>

#include "core/connection/AddressRange.h"

namespace python {

// One device address range for Python, both ends included. Not part of the module's
// own registration.
class AddressRange {
public:
    explicit AddressRange(core::connection::AddressRange range) : m_range(range) {}

    uint32_t getFirstAddress() const { return m_range.firstAddress; }
    uint32_t getLastAddress() const { return m_range.lastAddress; }
    // Modulo 2^32: the whole address space reads 0.
    uint32_t getSize() const { return m_range.lastAddress - m_range.firstAddress + 1; }

    static void registerWrapper(const pybind11::module_& module);

private:
    core::connection::AddressRange m_range;
};

} // namespace python
