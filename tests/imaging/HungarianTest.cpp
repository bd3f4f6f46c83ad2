/*
 * Tests hungarianDeadPixels, which gives each dead pixel on a rows x columns grid a good pixel. A
 * good pixel may serve two dead pixels, and its second use, slot B, costs one extra. Answers are
 * checked for shape with expectValidAnswer and for fixed tie-breaking on small grids. Their total
 * cost is compared with an exhaustive search on small grids and with a dense Hungarian method on
 * medium ones. Three full-sensor sets pin the exact total and an order-sensitive hash of the
 * answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "core/imaging/HungarianDeadPixels.h"
#include "core/imaging/HungarianMatcher.h"

using core::SimplePixel;
using Pixels = std::vector<SimplePixel>;

namespace {

Pixels match(int rows, int columns, const Pixels& dead) {
    // Every test except the invalid-input one uses the library's own cost function.
    return core::hungarianDeadPixels(rows, columns, dead, core::deadPixelReplacementCost);
}

std::string text(const Pixels& pixels) {
    std::string out;
    for (const SimplePixel& p : pixels) {
        // Piece by piece: GCC 12 takes "text" + a temporary string for an overlapping memcpy (-Wrestrict).
        out += '(';
        out += std::to_string(p.row);
        out += ',';
        out += std::to_string(p.column);
        out += ')';
    }
    return out;
}

// Total cost of an answer given as positions: a position used twice pays the slot-B 1 once.
int64_t answerCost(const Pixels& dead, const Pixels& answer) {
    // Example: in the one-row case, (0, 0) to (0, 1) costs 30, (0, 2) to (0, 1) costs 10, and the
    // shared pixel adds 1, for a total of 41.
    int64_t total = 0;
    std::map<std::pair<int, int>, int> uses;
    for (std::size_t i = 0; i < dead.size(); ++i) {
        total += core::deadPixelReplacementCost(answer[i].row - dead[i].row, answer[i].column - dead[i].column);
        ++uses[{answer[i].row, answer[i].column}];
    }
    for (const auto& [position, count] : uses) {
        total += count - 1;
    }
    return total;
}

// Exhaustive optimum over every assignment of dead pixels to the A and B slots of good pixels.
int64_t bruteForceOptimum(int rows, int columns, const Pixels& dead) {
    std::set<std::pair<int, int>> deadSet;
    for (const SimplePixel& p : dead) {
        deadSet.insert({p.row, p.column});
    }
    struct Slot {
        int row;
        int column;
        int extra;
    };
    std::vector<Slot> slots;
    // Each good pixel appears twice: first as slot A with extra 0, then as slot B with extra 1.
    for (int extra = 0; extra <= 1; ++extra) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (!deadSet.contains({r, c})) {
                    slots.push_back({r, c, extra});
                }
            }
        }
    }
    std::vector<char> taken(slots.size(), 0);
    int64_t best = std::numeric_limits<int64_t>::max();
    // Depth-first search gives dead pixel i a free slot and recurses. A branch stops once its
    // partial sum reaches the best total found, which keeps the search small for up to five dead
    // pixels.
    auto search = [&](auto&& self, std::size_t i, int64_t sum) -> void {
        if (sum >= best) {
            return;
        }
        if (i == dead.size()) {
            best = sum;
            return;
        }
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (taken[s] == 0) {
                taken[s] = 1;
                const int64_t c =
                    core::deadPixelReplacementCost(slots[s].row - dead[i].row, slots[s].column - dead[i].column) +
                    slots[s].extra;
                self(self, i + 1, sum + c);
                taken[s] = 0;
            }
        }
    };
    // The generic lambda receives itself as an argument so that it can recurse.
    search(search, 0, 0);
    return best;
}

// Textbook O(n^2 m) Hungarian method over the full cost matrix of dead pixels
// against the A and B slots of every good pixel.
int64_t denseOptimum(int rows, int columns, const Pixels& dead) {
    std::set<std::pair<int, int>> deadSet;
    for (const SimplePixel& p : dead) {
        deadSet.insert({p.row, p.column});
    }
    // Slots are built as in bruteForceOptimum, packed as {row, column, extra}.
    std::vector<std::array<int, 3>> slots;
    for (int extra = 0; extra <= 1; ++extra) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (!deadSet.contains({r, c})) {
                    slots.push_back({r, c, extra});
                }
            }
        }
    }
    const std::size_t n = dead.size();
    const std::size_t m = slots.size();
    // Indices are 1-based because index 0 stands for the virtual column that starts each
    // augmentation.
    auto cost = [&](std::size_t i, std::size_t j) -> int64_t {
        return core::deadPixelReplacementCost(slots[j - 1][0] - dead[i - 1].row, slots[j - 1][1] - dead[i - 1].column) +
               slots[j - 1][2];
    };
    // A quarter of the maximum leaves room to add and subtract deltas without overflow.
    const int64_t inf = std::numeric_limits<int64_t>::max() / 4;
    // u holds the potentials of the dead pixels and v those of the slots. p[j] is the dead pixel
    // in slot j (0 when free), and way[j] is the previous column on the augmenting path.
    std::vector<int64_t> u(n + 1, 0);
    std::vector<int64_t> v(m + 1, 0);
    std::vector<std::size_t> p(m + 1, 0);
    std::vector<std::size_t> way(m + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        // The new dead pixel is parked on virtual column 0, and the search grows from there.
        p[0] = i;
        std::size_t j0 = 0;
        std::vector<int64_t> minv(m + 1, inf);
        std::vector<char> used(m + 1, 0);
        // Each pass adds the free column with the smallest reduced cost minv, then shifts the
        // potentials by delta so reduced costs stay nonnegative. The loop ends on reaching a free
        // slot.
        do {
            used[j0] = 1;
            const std::size_t i0 = p[j0];
            int64_t delta = inf;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= m; ++j) {
                if (used[j] == 0) {
                    const int64_t current = cost(i0, j) - u[i0] - v[j];
                    if (current < minv[j]) {
                        minv[j] = current;
                        way[j] = j0;
                    }
                    if (minv[j] < delta) {
                        delta = minv[j];
                        j1 = j;
                    }
                }
            }
            for (std::size_t j = 0; j <= m; ++j) {
                if (used[j] != 0) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // Walks way back to column 0, moving each assignment one step along the path, which gives
        // the new dead pixel a slot.
        do {
            const std::size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    // The sum uses the original costs of the matched slots, not the reduced ones.
    int64_t total = 0;
    for (std::size_t j = 1; j <= m; ++j) {
        if (p[j] != 0) {
            total += cost(p[j], j);
        }
    }
    return total;
}

// Full-sensor dead-pixel sets: scattered, clustered in blocks and columns, and along the borders.
Pixels scatteredSet() {
    // The seed is fixed, so the same 2047 distinct pixels are drawn on every run; repeats are
    // drawn again.
    std::mt19937 random(99);
    std::set<std::pair<int, int>> seen;
    Pixels dead;
    while (dead.size() < 2047) {
        const int r = static_cast<int>(random() % 480);
        const int c = static_cast<int>(random() % 640);
        if (seen.insert({r, c}).second) {
            dead.push_back({r, c});
        }
    }
    return dead;
}

Pixels clusteredSet() {
    std::set<std::pair<int, int>> cells;
    for (int block = 0; block < 20; ++block) {
        // Twenty 7 x 7 blocks are placed by modular steps; a top at most 469 and a left at most
        // 629 keep them on the sensor. Overlaps merge in the set.
        const int top = (block * 151) % 470;
        const int left = (block * 263) % 630;
        for (int r = top; r < top + 7; ++r) {
            for (int c = left; c < left + 7; ++c) {
                cells.insert({r, c});
            }
        }
    }
    // Eight 60-pixel vertical runs, in columns 5, 95 and so on up to 635.
    for (int column = 5; column < 640; column += 90) {
        for (int r = 100; r < 160; ++r) {
            cells.insert({r, column});
        }
    }
    Pixels dead;
    // Iterating the std::set gives the dead pixels in row-then-column order.
    for (const auto& [r, c] : cells) {
        dead.push_back({r, c});
    }
    return dead;
}

Pixels borderSet() {
    std::set<std::pair<int, int>> cells;
    // Every third pixel of the top row, mirrored from the right in the bottom row, plus every
    // second row of columns 0, 1 and 639.
    for (int c = 0; c < 640; c += 3) {
        cells.insert({0, c});
        cells.insert({479, 639 - c});
    }
    for (int r = 0; r < 480; r += 2) {
        cells.insert({r, 0});
        cells.insert({r, 639});
        cells.insert({r, 1});
    }
    Pixels dead;
    for (const auto& [r, c] : cells) {
        dead.push_back({r, c});
    }
    return dead;
}

// Order-sensitive digest of an answer.
uint64_t fingerprint(const Pixels& answer) {
    uint64_t hash = 1469598103934665603ull;
    for (const SimplePixel& p : answer) {
        for (const int32_t v : {p.row, p.column}) {
            // Each coordinate is mixed in as an unsigned 32-bit value and then multiplied, so the
            // same pixels in another order give another value.
            hash = (hash ^ static_cast<uint32_t>(v)) * 1099511628211ull;
        }
    }
    return hash;
}

// Every answer is a good pixel used at most twice, one per dead pixel.
void expectValidAnswer(int rows, int columns, const Pixels& dead, const Pixels& answer) {
    // Answer i belongs to dead pixel i, so the sizes must match.
    ASSERT_EQ(answer.size(), dead.size());
    std::map<std::pair<int, int>, int> uses;
    for (const SimplePixel& p : answer) {
        EXPECT_TRUE(p.row >= 0 && p.row < rows && p.column >= 0 && p.column < columns) << text(answer);
        EXPECT_EQ(std::count(dead.begin(), dead.end(), p), 0) << text(answer);
        EXPECT_LE(++uses[std::make_pair(p.row, p.column)], 2) << text(answer);
    }
}

} // namespace

TEST(HungarianDeadPixels, ChosenReplacements) {
    struct Case {
        const char* name;
        int rows;
        int columns;
        Pixels dead;
        Pixels expected;
    };
    const Case cases[] = {
        {"empty", 4, 4, {}, {}},
        {"centre takes the pixel above over the equal one to its left", 3, 3, {{1, 1}}, {{0, 1}}},
        {"corner tie goes to the lower index", 4, 4, {{0, 0}}, {{0, 1}}},
        {"far corner tie goes to the lower index", 4, 4, {{3, 3}}, {{2, 3}}},
        {"one column takes the pixel above", 3, 1, {{1, 0}}, {{0, 0}}},
        {"one row shares the middle pixel through slot B", 1, 3, {{0, 0}, {0, 2}}, {{0, 1}, {0, 1}}},
        {"equal totals keep the first pixel's own choice", 3, 3, {{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}},
        {"two below beat sharing", 2, 2, {{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}},
        {"answer follows input order", 2, 2, {{0, 1}, {0, 0}}, {{1, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels answer = match(c.rows, c.columns, c.dead);
        EXPECT_EQ(text(answer), text(c.expected));
        expectValidAnswer(c.rows, c.columns, c.dead, answer);
    }
}

TEST(HungarianDeadPixels, ReachesBruteForceOptimum) {
    std::mt19937 random(20260415);
    for (int round = 0; round < 60; ++round) {
        const int rows = 1 + static_cast<int>(random() % 4);
        // With at least two columns, n is at least 2, so maxDead is at least 1 and the modulo
        // below never divides by zero.
        const int columns = 2 + static_cast<int>(random() % 3);
        const int n = rows * columns;
        // Up to two thirds dead, but at most 5 to keep the exhaustive search small.
        const int maxDead = std::min(5, (2 * n) / 3);
        const int deadCount = 1 + static_cast<int>(random() % static_cast<unsigned>(maxDead));
        std::vector<int> positions(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            positions[static_cast<std::size_t>(i)] = i;
        }
        std::shuffle(positions.begin(), positions.end(), random);
        Pixels dead;
        for (int i = 0; i < deadCount; ++i) {
            // Each shuffled position is split into a row and a column by the column count.
            dead.push_back({positions[static_cast<std::size_t>(i)] / columns,
                            positions[static_cast<std::size_t>(i)] % columns});
        }
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + " dead " + text(dead));
        const Pixels answer = match(rows, columns, dead);
        expectValidAnswer(rows, columns, dead, answer);
        EXPECT_EQ(answerCost(dead, answer), bruteForceOptimum(rows, columns, dead)) << text(answer);
    }
}

TEST(HungarianDeadPixels, TwoThirdsDeadStillMatchesEveryGoodPixelTwice) {
    // Six of nine pixels dead leaves three good pixels with six slots, exactly enough.
    const Pixels dead{{0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 2}};
    const Pixels answer = match(3, 3, dead);
    expectValidAnswer(3, 3, dead, answer);
    EXPECT_EQ(answerCost(dead, answer), bruteForceOptimum(3, 3, dead));
}

TEST(HungarianDeadPixels, ImpossibleOrInvalidInputThrows) {
    // 7 dead, 2 good pixels with 4 slots.
    const Pixels tooMany{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
    EXPECT_THROW(match(3, 3, tooMany), core::MatchingError);
    const Pixels everything{{0, 0}, {0, 1}};
    // Every pixel is dead, so there are no slots at all.
    EXPECT_THROW(match(1, 2, everything), core::MatchingError);
    // Coordinates off the grid throw std::out_of_range.
    EXPECT_THROW(match(3, 3, Pixels{{3, 0}}), std::out_of_range);
    EXPECT_THROW(match(3, 3, Pixels{{0, -1}}), std::out_of_range);
    // An empty std::function throws std::bad_function_call when the cost is called.
    EXPECT_THROW(core::hungarianDeadPixels(3, 3, Pixels{{1, 1}}, {}), std::bad_function_call);
}

TEST(HungarianDeadPixels, CostFavoursAboveAndLeft) {
    // A step up or left costs 10 and a step right costs 30, so nearby pixels above and to the left
    // are preferred.
    EXPECT_EQ(core::deadPixelReplacementCost(0, 0), 0);
    EXPECT_EQ(core::deadPixelReplacementCost(-1, 0), 10);
    EXPECT_EQ(core::deadPixelReplacementCost(0, -1), 10);
    EXPECT_EQ(core::deadPixelReplacementCost(0, 1), 30);
    EXPECT_EQ(core::deadPixelReplacementCost(1, -3), 120);
    EXPECT_EQ(core::deadPixelReplacementCost(-1, 3), 100);
}

TEST(HungarianDeadPixels, ClustersMatchTheDenseOptimum) {
    // Solid blocks make the inner pixels reach past rings of dead ones, where a
    // flood that stops too early would miss the optimum.
    struct Case {
        const char* name;
        int rows;
        int columns;
        Pixels dead;
    };
    std::vector<Case> cases;
    Pixels block;
    for (int r = 10; r < 15; ++r) {
        for (int c = 20; c < 25; ++c) {
            block.push_back({r, c});
        }
    }
    // A 5 x 5 block in a 30 x 40 grid makes the middle pixel reach past two rings of dead
    // neighbours.
    cases.push_back({"5x5 block", 30, 40, block});
    Pixels edgeBlock;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) {
            edgeBlock.push_back({r, c});
        }
    }
    // A 4 x 6 block in a corner leaves only two sides to reach from.
    cases.push_back({"block in the corner", 12, 12, edgeBlock});
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        Pixels dead;
        std::set<std::pair<int, int>> seen;
        // 30 distinct dead pixels out of 72 leave 42 good pixels, 84 slots.
        while (dead.size() < 30) {
            const int r = static_cast<int>(random() % 8);
            const int c = static_cast<int>(random() % 9);
            if (seen.insert({r, c}).second) {
                dead.push_back({r, c});
            }
        }
        cases.push_back({"random 30 of 8x9", 8, 9, dead});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels answer = match(c.rows, c.columns, c.dead);
        expectValidAnswer(c.rows, c.columns, c.dead, answer);
        EXPECT_EQ(answerCost(c.dead, answer), denseOptimum(c.rows, c.columns, c.dead));
    }
}

// Sets the size of a real sensor's, with their recorded answers: the same total cost, and
// the same replacement for every dead pixel (the fingerprint), whatever the matcher's
// memory and bookkeeping look like inside.
TEST(HungarianDeadPixels, FullSensorSetsKeepTheirRecordedAnswers) {
    struct Case {
        const char* name;
        Pixels dead;
        int64_t total;
        uint64_t fingerprint;
    };
    // The totals and fingerprints are stored results; a change in any single chosen replacement
    // changes the fingerprint even when the total stays the same.
    const Case cases[] = {
        {"scattered", scatteredSet(), 20480, 0xd704b381f6e55c21ull},
        {"blocks and columns", clusteredSet(), 56174, 0x8c4af322b655108cull},
        {"borders", borderSet(), 11522, 0x210f3b4e806aee86ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The full sensor is 480 rows by 640 columns, the same sizes the DeadPixels tests use.
        const Pixels answer = match(480, 640, c.dead);
        expectValidAnswer(480, 640, c.dead, answer);
        EXPECT_EQ(answerCost(c.dead, answer), c.total);
        EXPECT_EQ(fingerprint(answer), c.fingerprint);
    }
}
