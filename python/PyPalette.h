#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "rkilib/Palette.h"

namespace python {

// A named table of 256 colours for Python; only the name can change.
class Palette {
public:
    explicit Palette(const rkilib::Palette& palette) : m_palette(palette) {}
    // The YCbCr table is derived from the RGB table.
    Palette(const std::string& name, const rkilib::Palette::Table& rgb) : m_palette(name, rgb) {}

    const std::string& getName() const { return m_palette.getName(); }
    void setName(const std::string& name) { m_palette.setName(name); }
    const rkilib::Palette::Table& getRgb() const { return m_palette.getRgb(); }
    const rkilib::Palette::Table& getYCbCr() const { return m_palette.getYCbCr(); }
    const rkilib::Palette& paletteData() const { return m_palette; }

    // Named after the file's stem; std::runtime_error "Read failed." when unreadable.
    static Palette load(const std::string& path);
    // Writes the RGB table only; std::runtime_error "Save failed." when it cannot.
    void save(const std::string& path) const;

    static void registerWrapper(const pybind11::module_& module);

private:
    rkilib::Palette m_palette;
};

} // namespace python
