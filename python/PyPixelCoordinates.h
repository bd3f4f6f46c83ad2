#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "core/imaging/PixelCoordinates.h"

namespace python {

// A pixel position as Python counts it: x is the 1-based column, y the 1-based row.
// The only place where that counting and the core's 0-based row/column meet.
class PixelCoordinates {
public:
    // std::invalid_argument "x == 0" / "y == 0" (x tested first).
    PixelCoordinates(unsigned x, unsigned y);
    // Refuses a column or row of 4294967295, whose 1-based value wraps to 0.
    explicit PixelCoordinates(const core::PixelCoordinates& coordinates);

    unsigned getX() const { return m_coordinates.column + 1; }
    unsigned getY() const { return m_coordinates.row + 1; }
    // Both leave the value unchanged when they throw.
    void setX(unsigned x);
    void setY(unsigned y);

    const core::PixelCoordinates& getPixelCoordinates() const { return m_coordinates; }

    static void validate(unsigned x, unsigned y);

    // "[x, y]"
    std::string toString() const;

    static void registerWrapper(const pybind11::module_& module);

private:
    core::PixelCoordinates m_coordinates;
};

} // namespace python
