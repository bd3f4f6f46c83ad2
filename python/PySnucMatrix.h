#pragma once

#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/devices/common/PresetMatrices.h"

namespace python {

// One SNUC scale table for Python, as "SnucTable". Any number of entries is held;
// the property set checks the count when the table is written to a core. Python
// floats enter rounded to 32 bits.
class SnucMatrix {
public:
    using Entries = std::vector<std::pair<float, float>>;

    SnucMatrix() = default;
    explicit SnucMatrix(const core::SnucTable& table) : m_table(table) {}
    explicit SnucMatrix(const Entries& entries) : m_table{entries} {}

    const Entries& getData() const { return m_table.data; }
    void setData(const Entries& entries) {
        if (&entries != &m_table.data) {
            m_table.data = entries;
        }
    }
    const core::SnucTable& getMatrix() const { return m_table; }

    // Without the registration guard: a second call fails.
    static void registerWrapper(const pybind11::module_& module);

private:
    core::SnucTable m_table;
};

} // namespace python
