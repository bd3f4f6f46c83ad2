#include "core/imaging/HungarianDeadPixels.h"

#include <limits>
#include <stdexcept>

#include "core/imaging/HungarianMatcher.h"

namespace core {

namespace {

// Ties the matcher's nodes to the grid: right node r < G is slot A of good pixel
// r, r >= G its slot B; slot s >= N is slot B of position s - N.
class DeadPixelGrid {
public:
    DeadPixelGrid(int rows, int columns, const std::vector<SimplePixel>& deadPixels,
                  const std::vector<SimplePixel>& goodPixels, const std::vector<int32_t>& goodIndex,
                  const std::function<long(int, int)>& cost)
        : m_rows(rows), m_columns(columns), m_positions(rows * columns), m_deadPixels(deadPixels),
          m_goodPixels(goodPixels), m_goodIndex(goodIndex), m_cost(cost),
          m_goodCount(static_cast<int>(goodPixels.size())) {}

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    int ownSlot(int left) const {
        const SimplePixel& pixel = m_deadPixels.at(static_cast<std::size_t>(left));
        return pixel.row * m_columns + pixel.column;
    }

    int slotOfRight(int right) const {
        const SimplePixel& pixel = m_goodPixels[static_cast<std::size_t>(right % m_goodCount)];
        return pixel.row * m_columns + pixel.column + (right >= m_goodCount ? m_positions : 0);
    }

    int rightOfSlot(int slot) const {
        const int32_t j = m_goodIndex[static_cast<std::size_t>(slot % m_positions)];
        if (j < 0) {
            return -1;
        }
        return slot < m_positions ? j : j + m_goodCount;
    }

    int64_t cost(int ownPosition, int slot) const {
        const int position = slot % m_positions;
        const int dr = position / m_columns - ownPosition / m_columns;
        const int dc = position % m_columns - ownPosition % m_columns;
        return static_cast<int64_t>(m_cost(dr, dc)) + (slot >= m_positions ? 1 : 0);
    }

private:
    int m_rows;
    int m_columns;
    int m_positions;
    const std::vector<SimplePixel>& m_deadPixels;
    const std::vector<SimplePixel>& m_goodPixels;
    const std::vector<int32_t>& m_goodIndex;
    const std::function<long(int, int)>& m_cost;
    int m_goodCount;
};

} // namespace

long deadPixelReplacementCost(int dr, int dc) {
    // Widened before squaring: the same value wherever 32 bits suffice, no overflow elsewhere.
    const int64_t r = dr;
    const int64_t c = dc;
    const int64_t base = 10 * (r * r + c * c);
    return static_cast<long>(base + ((dr > 0 || (dr == 0 && dc > 0)) ? 20 : 0));
}

std::vector<SimplePixel> hungarianDeadPixels(int rows, int columns, std::vector<SimplePixel> deadPixels,
                                             const std::function<long(int, int)>& cost) {
    const int64_t positions64 = static_cast<int64_t>(rows) * columns;
    // Two slots per position must stay addressable as int.
    if (rows < 0 || columns < 0 || positions64 > std::numeric_limits<int>::max() / 2) {
        throw std::length_error(utils::format("grid of {} x {} pixels is too large", rows, columns));
    }
    const int N = static_cast<int>(positions64);

    std::vector<char> dead(static_cast<std::size_t>(N), 0);
    for (const SimplePixel& pixel : deadPixels) {
        const int64_t index = static_cast<int64_t>(pixel.row) * columns + pixel.column;
        if (index < 0 || index >= N) {
            throw std::out_of_range(utils::format("dead pixel at row {}, column {} is outside the grid of {} x {}",
                                                  pixel.row, pixel.column, rows, columns));
        }
        dead[static_cast<std::size_t>(index)] = 1;
    }

    std::vector<SimplePixel> goodPixels;
    std::vector<int32_t> goodIndex(static_cast<std::size_t>(N), -1);
    for (int position = 0; position < N; ++position) {
        if (dead[static_cast<std::size_t>(position)] == 0) {
            goodIndex[static_cast<std::size_t>(position)] = static_cast<int32_t>(goodPixels.size());
            goodPixels.push_back(SimplePixel{position / columns, position % columns});
        }
    }
    const int G = static_cast<int>(goodPixels.size());
    const int L = N - G;

    const DeadPixelGrid grid(rows, columns, deadPixels, goodPixels, goodIndex, cost);
    const std::vector<int> match = hungarianNeighborhoodMatcher(L, 2 * G, 2 * N, grid);

    std::vector<SimplePixel> result;
    result.reserve(match.size());
    for (const int right : match) {
        result.push_back(goodPixels[static_cast<std::size_t>(right % G)]);
    }
    return result;
}

} // namespace core
