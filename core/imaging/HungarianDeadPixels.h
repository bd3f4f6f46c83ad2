#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace core {

// A pixel position on a grid, 0-based.
struct SimplePixel {
    int32_t row = 0;
    int32_t column = 0;

    bool operator==(const SimplePixel&) const = default;
};

// One good replacement position per dead pixel, in input order, at minimum total
// cost. Every good pixel offers two slots, A and B; a B slot costs 1 more, so a
// pixel serves twice only when that beats every other choice by more than 1.
// `cost` is called with the row and column offset from the dead pixel to the candidate.
// Throws std::out_of_range for a dead pixel outside the grid and core::MatchingError
// when more than two thirds of the grid are dead.
std::vector<SimplePixel> hungarianDeadPixels(int rows, int columns, std::vector<SimplePixel> deadPixels,
                                             const std::function<long(int, int)>& cost);

// The price of replacing a dead pixel by the one dr rows and dc columns away:
// 10 per squared unit of distance, plus 20 below the dead pixel or to its right
// on its row, so the pixel above or to the left wins at equal distance.
long deadPixelReplacementCost(int dr, int dc);

} // namespace core
