#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <boost/heap/fibonacci_heap.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "core/Format.h"
#include "core/imaging/MatcherMemory.h"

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
    using SemiHeap = boost::heap::fibonacci_heap<SemiEdge, boost::heap::compare<SemiEdgeComparator>,
                                                 boost::heap::allocator<PoolAllocator<SemiEdge>>>;
    using EdgeHeap = boost::heap::fibonacci_heap<Edge, boost::heap::compare<EdgeComparator>,
                                                 boost::heap::allocator<PoolAllocator<Edge>>>;
    using Handle = typename EdgeHeap::handle_type;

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

    // What the method keeps of a right node, held only for the right nodes that a flood of
    // this call has reached: every other one has potential 0 and no match, and takes part
    // in no phase. The start column comes first.
    struct RightNode {
        int64_t potential = 0;
        Handle handle;             // this phase's Edge, or none
        int32_t right = 0;         // the right node itself
        int32_t match = -1;        // matched left node, -1 while free
        int32_t predecessor = -1;  // place of the column through whose left node it was last reached
    };
    constexpr int32_t START = 0;
    std::vector<RightNode> reached(1);
    reached[START].right = M;
    boost::unordered_flat_map<int32_t, int32_t> placeOf; // right node -> its place in `reached`
    auto placeFor = [&](int right) {
        const auto [entry, added] = placeOf.try_emplace(right, static_cast<int32_t>(reached.size()));
        if (added) {
            reached.emplace_back().right = right;
        }
        return entry->second;
    };
    auto at = [&](int32_t place) -> RightNode& { return reached[static_cast<std::size_t>(place)]; };

    std::vector<int64_t> leftPotential(static_cast<std::size_t>(L), 0);
    std::vector<int32_t> leftMatch(static_cast<std::size_t>(L), -1);
    std::vector<int32_t> leftPlace(static_cast<std::size_t>(L), -1); // place of the matched right node
    // Per phase: the places of the settled columns in order (the used list) and of the right
    // nodes given an Edge, and the left nodes expanded; the next phase resets through them.
    std::vector<int32_t> usedList;
    std::vector<int32_t> offered;
    std::vector<int32_t> expandedLefts;
    // The flag sets and the heap nodes are served from memory owned by this call: the
    // visited sets over the slots, and the set of the right nodes settled in this phase,
    // which lets a flood pass over them without looking up their place.
    FlagSetPool flagSets(static_cast<std::size_t>(slotCount));
    std::vector<FlagSetPool::FlagSet*> visited(static_cast<std::size_t>(L), nullptr);
    FlagSetPool settledSets(static_cast<std::size_t>(M) + 1);
    FlagSetPool::FlagSet* used = settledSets.acquire();
    HeapNodePool nodes;
    auto semiEdges = nodes.make<SemiHeap>();
    auto edges = nodes.make<EdgeHeap>();
    int32_t step = 0;

    auto ownCost = [&](int left, int slot) { return ops.cost(ops.ownSlot(left), slot); };
    // A slot's flag in a visited set: both kinds of a position side by side, so that a
    // neighbourhood's flags share a few cache lines.
    auto flagOf = [&](int slot) {
        return slot < N ? std::size_t{2} * static_cast<std::size_t>(slot)
                        : std::size_t{2} * static_cast<std::size_t>(slot - N) + 1;
    };

    // Each slot of the neighbourhood: its SemiEdge if the left node has not pushed it yet,
    // and the Edge to its right node if that is not settled. One cost serves both; the
    // potentials do not change during an expansion.
    auto expand = [&](const SemiEdge& top) {
        const int left = top.left;
        const std::size_t n = static_cast<std::size_t>(left);
        FlagSetPool::FlagSet& seen = *visited[n];
        const int own = ops.ownSlot(left);
        const int64_t shift = leftPotential[n] + at(START).potential;
        const int32_t predecessor = leftPlace[n];
        auto visit = [&](int slot) {
            const bool fresh = seen.insert(flagOf(slot));
            const int right = ops.rightOfSlot(slot);
            const bool open = right >= 0 && !used->contains(static_cast<std::size_t>(right));
            if (!fresh && !open) {
                return;
            }
            const int64_t cost = ops.cost(own, slot);
            if (fresh) {
                semiEdges.push(SemiEdge{cost - shift, left, slot});
            }
            if (!open) {
                return;
            }
            const int32_t place = placeFor(right);
            RightNode& candidate = at(place);
            const int64_t key = cost - shift - candidate.potential;
            const Edge edge{key, step, left, right};
            if (candidate.handle == Handle()) {
                candidate.handle = edges.push(edge);
                offered.push_back(place);
                candidate.predecessor = predecessor;
            } else if (key < (*candidate.handle).key) {
                edges.increase(candidate.handle, edge);
                candidate.predecessor = predecessor;
            }
        };
        // The position itself in both kinds, then its neighbours row by row, first as
        // slot A and then as slot B.
        const int position = top.slot % N;
        const int row = position / columns;
        const int column = position % columns;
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

    // A settled column's left node floods afresh from its own slot.
    auto settleColumn = [&](int32_t place) {
        used->insert(static_cast<std::size_t>(at(place).right));
        usedList.push_back(place);
        const int left = at(place).match;
        const std::size_t n = static_cast<std::size_t>(left);
        visited[n] = flagSets.acquire();
        expandedLefts.push_back(left);
        const int own = ops.ownSlot(left);
        if (visited[n]->insert(flagOf(own))) {
            semiEdges.push(SemiEdge{ownCost(left, own) - leftPotential[n] - at(START).potential, left, own});
        }
    };

    for (int i = 0; i < L; ++i) {
        for (const int32_t place : offered) {
            at(place).handle = Handle();
        }
        offered.clear();
        settledSets.release(used);
        used = settledSets.acquire();
        usedList.clear();
        for (const int32_t left : expandedLefts) {
            flagSets.release(visited[static_cast<std::size_t>(left)]);
            visited[static_cast<std::size_t>(left)] = nullptr;
        }
        expandedLefts.clear();
        semiEdges.clear();
        edges.clear();
        step = 0;
        at(START).match = i;
        leftMatch[static_cast<std::size_t>(i)] = M;
        leftPlace[static_cast<std::size_t>(i)] = START;

        int32_t column = START;
        int32_t settled = -1;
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
            const int32_t place = placeOf.find(best.right)->second;
            const int64_t delta = ownCost(best.left, ops.slotOfRight(best.right)) -
                                  leftPotential[static_cast<std::size_t>(best.left)] - at(place).potential;
            edges.pop();
            at(place).handle = Handle();
            for (const int32_t usedColumn : usedList) {
                leftPotential[static_cast<std::size_t>(at(usedColumn).match)] += delta;
                at(usedColumn).potential -= delta;
            }
            ++step;
            if (at(place).match == -1) {
                settled = place;
            } else {
                column = place;
            }
        }

        int32_t j = settled;
        int32_t j1 = 0;
        do {
            j1 = at(j).predecessor;
            at(j).match = at(j1).match;
            leftMatch[static_cast<std::size_t>(at(j).match)] = at(j).right;
            leftPlace[static_cast<std::size_t>(at(j).match)] = j;
            j = j1;
        } while (j1 != START);
        at(START).match = -1;
    }
    return std::vector<int>(leftMatch.begin(), leftMatch.end());
}

} // namespace core
