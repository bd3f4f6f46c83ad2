#include "core/imaging/HungarianDeadPixels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/imaging/HungarianMatcher.h"

namespace core {

namespace {

// The good pixels of a grid in ascending flat order, and each position's index among
// them, held as a bitmap of the dead positions with a count per word: a few bits per
// position instead of arrays over the whole grid.
class GoodPixels {
public:
    // Throws std::out_of_range for a dead pixel outside the grid.
    GoodPixels(int rows, int columns, const std::vector<SimplePixel>& deadPixels)
        : m_positions(rows * columns), m_dead((static_cast<std::size_t>(m_positions) + 63) / 64, 0) {
        for (const SimplePixel& pixel : deadPixels) {
            const int64_t index = static_cast<int64_t>(pixel.row) * columns + pixel.column;
            if (index < 0 || index >= m_positions) {
                throw std::out_of_range(utils::format("dead pixel at row {}, column {} is outside the grid of {} x {}",
                                                      pixel.row, pixel.column, rows, columns));
            }
            m_dead[static_cast<std::size_t>(index / 64)] |= uint64_t{1} << (index % 64);
        }
        // The bits past the grid count as dead, so that no good pixel is found there.
        for (std::size_t bit = static_cast<std::size_t>(m_positions); bit < m_dead.size() * 64; ++bit) {
            m_dead[bit / 64] |= uint64_t{1} << (bit % 64);
        }
        m_goodBefore.resize(m_dead.size() + 1);
        for (std::size_t word = 0; word < m_dead.size(); ++word) {
            m_goodBefore[word + 1] = m_goodBefore[word] + std::popcount(~m_dead[word]);
        }
    }

    int count() const { return m_goodBefore.back(); }

    // -1 at a dead position.
    int indexOf(int position) const {
        const uint64_t word = m_dead[static_cast<std::size_t>(position) / 64];
        const unsigned bit = static_cast<unsigned>(position) % 64;
        if ((word >> bit & 1) != 0) {
            return -1;
        }
        const uint64_t below = ~word & ((uint64_t{1} << bit) - 1);
        return m_goodBefore[static_cast<std::size_t>(position) / 64] + std::popcount(below);
    }

    int positionOf(int index) const {
        // The last word whose good pixels start at or before index holds it.
        const auto after = std::upper_bound(m_goodBefore.begin(), m_goodBefore.end(), index);
        const auto word = static_cast<std::size_t>(after - m_goodBefore.begin() - 1);
        uint64_t good = ~m_dead[word];
        for (int skip = index - m_goodBefore[word]; skip > 0; --skip) {
            good &= good - 1;
        }
        return static_cast<int>(word * 64) + std::countr_zero(good);
    }

private:
    int m_positions;
    std::vector<uint64_t> m_dead;
    std::vector<int> m_goodBefore; // good positions in the words before each word; the total last
};

// Division by a divisor that stays the same for a whole call, with multiplications only:
// the matcher divides by the grid's width for every slot it looks at. Exact for every
// 32-bit dividend (Lemire, Kaser and Kurz, "Faster remainder by direct computation").
class Divisor {
public:
    explicit Divisor(uint32_t divisor)
        : m_divisor(divisor), m_inverse(divisor > 1 ? UINT64_MAX / divisor + 1 : 0) {}

    uint32_t quotient(uint32_t n) const {
        return m_divisor > 1 ? static_cast<uint32_t>((static_cast<unsigned __int128>(m_inverse) * n) >> 64) : n;
    }
    uint32_t remainder(uint32_t n) const {
        return m_divisor > 1 ? static_cast<uint32_t>((static_cast<unsigned __int128>(m_inverse * n) * m_divisor) >> 64)
                             : 0;
    }

private:
    uint32_t m_divisor;
    uint64_t m_inverse;
};

// Ties the matcher's nodes to the grid: right node r < G is slot A of good pixel
// r, r >= G its slot B; slot s >= N is slot B of position s - N.
class DeadPixelGrid {
public:
    DeadPixelGrid(int rows, int columns, const std::vector<SimplePixel>& deadPixels, const GoodPixels& goodPixels,
                  const std::function<long(int, int)>& cost)
        : m_rows(rows), m_columns(columns), m_positions(rows * columns), m_deadPixels(deadPixels),
          m_goodPixels(goodPixels), m_cost(cost), m_goodCount(goodPixels.count()),
          m_byColumns(static_cast<uint32_t>(columns)) {}

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    int ownSlot(int left) const {
        const SimplePixel& pixel = m_deadPixels.at(static_cast<std::size_t>(left));
        return pixel.row * m_columns + pixel.column;
    }

    int slotOfRight(int right) const {
        return m_goodPixels.positionOf(right % m_goodCount) + (right >= m_goodCount ? m_positions : 0);
    }

    int rightOfSlot(int slot) const {
        const int j = m_goodPixels.indexOf(positionOf(slot));
        if (j < 0) {
            return -1;
        }
        return slot < m_positions ? j : j + m_goodCount;
    }

    int64_t cost(int ownPosition, int slot) const {
        const auto position = static_cast<uint32_t>(positionOf(slot));
        const auto own = static_cast<uint32_t>(ownPosition);
        const int dr = static_cast<int>(m_byColumns.quotient(position)) - static_cast<int>(m_byColumns.quotient(own));
        const int dc = static_cast<int>(m_byColumns.remainder(position)) - static_cast<int>(m_byColumns.remainder(own));
        return static_cast<int64_t>(m_cost(dr, dc)) + (slot >= m_positions ? 1 : 0);
    }

private:
    // Slots lie in [0, 2N): the position without a division.
    int positionOf(int slot) const { return slot >= m_positions ? slot - m_positions : slot; }

    int m_rows;
    int m_columns;
    int m_positions;
    const std::vector<SimplePixel>& m_deadPixels;
    const GoodPixels& m_goodPixels;
    const std::function<long(int, int)>& m_cost;
    int m_goodCount;
    Divisor m_byColumns;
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

    const GoodPixels goodPixels(rows, columns, deadPixels);
    const int G = goodPixels.count();
    const int L = N - G;

    const DeadPixelGrid grid(rows, columns, deadPixels, goodPixels, cost);
    const std::vector<int> match = hungarianNeighborhoodMatcher(L, 2 * G, 2 * N, grid);

    std::vector<SimplePixel> result;
    result.reserve(match.size());
    for (const int right : match) {
        const int position = goodPixels.positionOf(right % G);
        result.push_back(SimplePixel{position / columns, position % columns});
    }
    return result;
}

} // namespace core
