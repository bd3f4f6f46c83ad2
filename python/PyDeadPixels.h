#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/imaging/DeadPixel.h"
#include "core/imaging/DeadPixels.h"
#include "python/PyPixelCoordinates.h"

namespace python {

// One dead pixel with at most two replacements, positions crossing as PixelCoordinates.
// The rules are the core's; this only converts.
class DeadPixel {
public:
    DeadPixel(unsigned x, unsigned y) : DeadPixel(PixelCoordinates(x, y)) {}
    explicit DeadPixel(const PixelCoordinates& coordinates) : m_deadPixel(coordinates.getPixelCoordinates()) {}
    explicit DeadPixel(const core::DeadPixel& deadPixel) : m_deadPixel(deadPixel) {}

    const core::DeadPixel& getDeadPixel() const { return m_deadPixel; }
    PixelCoordinates getPixelCoordinates() const { return PixelCoordinates(m_deadPixel.getCoordinates()); }
    std::vector<PixelCoordinates> getReplacements() const;

    bool addReplacement(const PixelCoordinates& coordinates) {
        return m_deadPixel.addReplacement(coordinates.getPixelCoordinates());
    }
    bool removeReplacement(const PixelCoordinates& coordinates) {
        return m_deadPixel.removeReplacement(coordinates.getPixelCoordinates());
    }
    void clearReplacements() { m_deadPixel.clearReplacements(); }

    // "[3, 7]x([2, 7], [4, 7])"
    std::string toString() const;

    static void registerWrapper(const pybind11::module_& module);

private:
    core::DeadPixel m_deadPixel;
};

// A sensor's dead-pixel set. Made in Python it bounds positions by 640 × 480.
class DeadPixels {
public:
    DeadPixels() = default;
    explicit DeadPixels(core::DeadPixels deadPixels) : m_deadPixels(std::move(deadPixels)) {}

    const core::DeadPixels& getDeadPixels() const { return m_deadPixels; }
    std::vector<DeadPixel> getDeadPixelsList() const;
    bool eraseDeadPixel(const PixelCoordinates& coordinates) {
        return m_deadPixels.erasePixel(coordinates.getPixelCoordinates());
    }
    // Throws std::runtime_error with the general message when the core refuses it.
    void insertDeadPixel(const DeadPixel& deadPixel);
    void recomputeReplacements() { m_deadPixels.recomputeReplacements(); }

    // Registers DeadPixel first.
    static void registerWrapper(const pybind11::module_& module);

private:
    core::DeadPixels m_deadPixels;
};

} // namespace python
