#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <boost/heap/fibonacci_heap.hpp>

#include "core/Format.h"

namespace core {

// A candidate slot of a left node whose right node has not been looked up yet.
struct SemiEdge {
    int64_t key = 0;
    int32_t left = 0;
    int32_t slot = 0;
};

// Smallest key on top; equal keys keep the heap's own order.
struct SemiEdgeComparator {
    bool operator()(const SemiEdge& a, const SemiEdge& b) const { return a.key > b.key; }
};

// The best candidate found so far for one right node.
struct Edge {
    int64_t key = 0;
    int32_t step = 0;
    int32_t left = 0;
    int32_t right = 0;
};

// Smallest (key, right, step) on top.
struct EdgeComparator {
    bool operator()(const Edge& a, const Edge& b) const {
        return std::tie(a.key, a.right, a.step) > std::tie(b.key, b.right, b.step);
    }
};

// Thrown when a left node finds no free right node: more left nodes than the
// right side can take.
class MatchingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Minimum-cost assignment of L left nodes to M right nodes by the Hungarian
// method (shortest augmenting paths with potentials), without a cost matrix:
// the candidates of a left node are found by a best-first flood over a grid of
// slots, from the left node's own slot through the 8-connected neighbours of
// both slot kinds. The slot space has S = 2 × rows × columns entries; slot s
// and slot s + rows × columns share one grid position.
//
// Ops provides:
//   int rows() const; int columns() const;         the grid shape
//   int ownSlot(int left) const;                   where the flood of a left node starts
//   int slotOfRight(int right) const;
//   int rightOfSlot(int slot) const;               -1 when no right node sits there
//   int64_t cost(int ownSlot, int slot) const;     price of a slot for a left node
//
// Returns the right node of every left node; no right node is used twice.
// Throws MatchingError when L > M or a phase runs out of candidates.
template <typename Ops>
std::vector<int> hungarianNeighborhoodMatcher(int leftCount, int rightCount, int slotCount, const Ops& ops) {
    using SemiHeap = boost::heap::fibonacci_heap<SemiEdge, boost::heap::compare<SemiEdgeComparator>>;
    using EdgeHeap = boost::heap::fibonacci_heap<Edge, boost::heap::compare<EdgeComparator>>;

    if (leftCount <= 0) {
        return {};
    }
    if (leftCount > rightCount) {
        throw MatchingError(utils::format("{} left nodes cannot be matched to {} right nodes", leftCount, rightCount));
    }
    const int L = leftCount;
    const int M = rightCount;
    const int rows = ops.rows();
    const int columns = ops.columns();
    const int N = slotCount / 2;

    std::vector<int64_t> leftPotential(static_cast<std::size_t>(L), 0);
    std::vector<int64_t> rightPotential(static_cast<std::size_t>(M) + 1, 0);
    std::vector<int32_t> leftMatch(static_cast<std::size_t>(L), -1);
    std::vector<int32_t> rightMatch(static_cast<std::size_t>(M) + 1, -1);
    std::vector<int32_t> predecessor(static_cast<std::size_t>(M) + 1, -1);
    std::vector<char> used(static_cast<std::size_t>(M) + 1, 0);
    // A default handle points at no element.
    using Handle = typename EdgeHeap::handle_type;
    std::vector<Handle> handles(static_cast<std::size_t>(M));
    std::vector<int32_t> usedList;
    // Per-phase items are reset through these lists, not over the whole right side.
    std::vector<int32_t> touchedRights;
    std::vector<int32_t> expandedLefts;
    std::vector<std::unique_ptr<uint64_t[]>> visited(static_cast<std::size_t>(L));
    const std::size_t visitedWords = (static_cast<std::size_t>(slotCount) + 63) / 64;
    SemiHeap semiEdges;
    EdgeHeap edges;
    int32_t step = 0;

    const auto startColumn = M;
    auto ownCost = [&](int left, int slot) { return ops.cost(ops.ownSlot(left), slot); };

    auto pushSemiEdge = [&](int left, int slot) {
        uint64_t* flags = visited[static_cast<std::size_t>(left)].get();
        uint64_t& word = flags[static_cast<std::size_t>(slot) / 64];
        const uint64_t bit = uint64_t{1} << (static_cast<unsigned>(slot) % 64);
        if ((word & bit) != 0) {
            return;
        }
        semiEdges.push(SemiEdge{ownCost(left, slot) - leftPotential[static_cast<std::size_t>(left)] -
                                    rightPotential[static_cast<std::size_t>(startColumn)],
                                left, slot});
        word |= bit;
    };

    auto offerEdge = [&](int left, int slot) {
        const int right = ops.rightOfSlot(slot);
        if (right < 0 || used[static_cast<std::size_t>(right)] != 0) {
            return;
        }
        const std::size_t r = static_cast<std::size_t>(right);
        const int64_t key = ownCost(left, slot) - leftPotential[static_cast<std::size_t>(left)] - rightPotential[r] -
                            rightPotential[static_cast<std::size_t>(startColumn)];
        const Edge edge{key, step, left, right};
        if (handles[r] == Handle()) {
            handles[r] = edges.push(edge);
            touchedRights.push_back(right);
            predecessor[r] = leftMatch[static_cast<std::size_t>(left)];
        } else if (key < (*handles[r]).key) {
            edges.increase(handles[r], edge);
            predecessor[r] = leftMatch[static_cast<std::size_t>(left)];
        }
    };

    // The position itself in both kinds, then its neighbours row by row, first as
    // slot A and then as slot B.
    auto expand = [&](const SemiEdge& top) {
        const int position = top.slot % N;
        const int row = position / columns;
        const int column = position % columns;
        auto visit = [&](int slot) {
            pushSemiEdge(top.left, slot);
            offerEdge(top.left, slot);
        };
        visit(position);
        visit(position + N);
        for (const int kind : {0, N}) {
            for (int dr = -1; dr <= 1; ++dr) {
                if ((dr < 0 && row == 0) || (dr > 0 && row >= rows - 1)) {
                    continue;
                }
                for (int dc = -1; dc <= 1; ++dc) {
                    if ((dr == 0 && dc == 0) || (dc < 0 && column == 0) || (dc > 0 && column >= columns - 1)) {
                        continue;
                    }
                    visit(position + dr * columns + dc + kind);
                }
            }
        }
    };

    auto settleColumn = [&](int column) {
        const std::size_t j = static_cast<std::size_t>(column);
        used[j] = 1;
        usedList.push_back(column);
        const int left = rightMatch[j];
        visited[static_cast<std::size_t>(left)] = std::make_unique<uint64_t[]>(visitedWords);
        expandedLefts.push_back(left);
        pushSemiEdge(left, ops.ownSlot(left));
    };

    for (int i = 0; i < L; ++i) {
        for (const int32_t right : touchedRights) {
            predecessor[static_cast<std::size_t>(right)] = -1;
            handles[static_cast<std::size_t>(right)] = Handle();
        }
        touchedRights.clear();
        for (const int32_t column : usedList) {
            used[static_cast<std::size_t>(column)] = 0;
        }
        usedList.clear();
        for (const int32_t left : expandedLefts) {
            visited[static_cast<std::size_t>(left)].reset();
        }
        expandedLefts.clear();
        semiEdges.clear();
        edges.clear();
        step = 0;
        rightMatch[static_cast<std::size_t>(startColumn)] = i;
        leftMatch[static_cast<std::size_t>(i)] = startColumn;

        int column = startColumn;
        int settled = -1;
        while (settled < 0) {
            settleColumn(column);
            while (!semiEdges.empty()) {
                if (!edges.empty() && edges.top().key < semiEdges.top().key) {
                    break;
                }
                const SemiEdge top = semiEdges.top();
                expand(top);
                semiEdges.pop();
            }
            if (edges.empty()) {
                throw MatchingError(utils::format("no free right node left for left node {}", i));
            }
            const Edge best = edges.top();
            const std::size_t r = static_cast<std::size_t>(best.right);
            const std::size_t n = static_cast<std::size_t>(best.left);
            const int64_t delta =
                ownCost(best.left, ops.slotOfRight(best.right)) - leftPotential[n] - rightPotential[r];
            edges.pop();
            handles[r] = Handle();
            for (const int32_t usedColumn : usedList) {
                const std::size_t j = static_cast<std::size_t>(usedColumn);
                leftPotential[static_cast<std::size_t>(rightMatch[j])] += delta;
                rightPotential[j] -= delta;
            }
            ++step;
            if (rightMatch[r] == -1) {
                settled = best.right;
            } else {
                column = best.right;
            }
        }

        int j = settled;
        int j1 = 0;
        do {
            j1 = predecessor[static_cast<std::size_t>(j)];
            rightMatch[static_cast<std::size_t>(j)] = rightMatch[static_cast<std::size_t>(j1)];
            leftMatch[static_cast<std::size_t>(rightMatch[static_cast<std::size_t>(j)])] = j;
            j = j1;
        } while (j1 != startColumn);
        rightMatch[static_cast<std::size_t>(startColumn)] = -1;
    }
    return std::vector<int>(leftMatch.begin(), leftMatch.end());
}

} // namespace core
