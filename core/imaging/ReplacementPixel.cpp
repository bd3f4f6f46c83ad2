/*
 * Writes and reads the camera's replacement-pixel table, and rearranges slot references before
 * writing. Serializing first runs the list through deadPixelsSlotDecollision. That builds a map
 * from each dead-pixel index to the list positions naming it, then calls followChain from each
 * unvisited entry for slot A and then slot B. The entries are turned so that a dead pixel shared
 * by two entries sits in slot A of one and slot B of the other. Reading goes through
 * deadpixels::readRecords with 8-byte records, decodes the same bit layout, and refuses an index
 * seen twice in one slot kind.
 */
#include "core/imaging/ReplacementPixel.h"

#include <map>
#include <utility>

#include "core/Format.h"

namespace core {

namespace {

using Users = std::map<uint16_t, std::vector<std::size_t>>;

// The two slots seen from one pass: `mine` is the slot the pass follows.
struct SlotView {
    // True when the pass follows slot A, false for slot B.
    bool a;

    bool hasMine(const ReplacementPixel& p) const { return a ? p.hasPixelIndexA() : p.hasPixelIndexB(); }
    bool hasOther(const ReplacementPixel& p) const { return a ? p.hasPixelIndexB() : p.hasPixelIndexA(); }
    uint16_t mine(const ReplacementPixel& p) const { return a ? p.getPixelIndexA() : p.getPixelIndexB(); }
    uint16_t other(const ReplacementPixel& p) const { return a ? p.getPixelIndexB() : p.getPixelIndexA(); }

    // Only called when the other slot is empty, so nothing is overwritten there; the followed slot
    // ends up absent.
    void moveMineToOther(ReplacementPixel& p) const {
        if (a) {
            p.setPixelIndexB(p.getPixelIndexA());
            p.resetPixelIndexA();
        } else {
            p.setPixelIndexA(p.getPixelIndexB());
            p.resetPixelIndexB();
        }
    }
};

// Both slots must be present, since getPixelIndexA and getPixelIndexB throw for an absent one;
// followChain only calls this after hasMine and hasOther.
void swapSlots(ReplacementPixel& pixel) {
    const uint16_t a = pixel.getPixelIndexA();
    pixel.setPixelIndexA(pixel.getPixelIndexB());
    pixel.setPixelIndexB(a);
}

// Follows the chain of entries that share dead pixels with entry i through one slot
// kind, turning each entry so that the shared dead pixel sits in its other slot.
// The chain ends at an entry with one slot, or when it comes back to i.
void followChain(std::vector<ReplacementPixel>& list, const Users& users, std::vector<char>& visited,
                 std::size_t i, SlotView slot) {
    // A copy rather than a reference, so it keeps the entry's value as it was when the chain
    // reached it. The partner lookup below compares entries by value against it.
    ReplacementPixel current = list[i];
    // A chain visits each entry at most once in a list that names a dead pixel at
    // most twice; the bound keeps any other list from looping forever.
    for (std::size_t steps = 0; steps <= list.size(); ++steps) {
        // An index named by fewer than two entries has no partner, so the chain stops.
        const auto found = users.find(slot.mine(current));
        if (found == users.end() || found->second.size() < 2) {
            return;
        }
        const std::vector<std::size_t>& positions = found->second;
        // The partner is whichever of the two positions does not hold the current entry; this
        // relies on users having been built before any entry was changed.
        const std::size_t k = list[positions[0]] == current ? positions[1] : positions[0];
        // Marks the partner so the outer loop does not start a fresh chain from it after it has
        // been turned.
        visited[k] = 1;
        if (k == i) {
            return;
        }
        ReplacementPixel& p = list[k];
        // A partner without the followed slot names the shared pixel in its other slot already, so
        // nothing collides.
        if (!slot.hasMine(p)) {
            return;
        }
        // The partner names only the shared pixel; moving it to the other slot ends the collision
        // and the chain.
        if (!slot.hasOther(p)) {
            slot.moveMineToOther(p);
            return;
        }
        // For example, E0{A:5}, E1{A:5,B:9}, E2{A:9}, followed through slot A from E0. E1 is
        // swapped to {A:9,B:5}; the chain then follows 9 to E2, which becomes {B:9}. That leaves 5
        // in E0's A and E1's B, and 9 in E1's A and E2's B.
        if (slot.other(p) != slot.mine(current)) {
            swapSlots(p);
        }
        current = p;
    }
}

} // namespace

// For example, B=3, A=7 and pixel number 100 give the word 3 | 1<<16 | 7<<20 | 1<<36 | 100<<40. It
// is written low byte first, matching the byte offsets the reader decodes.
void ReplacementPixel::writeToMemoryData(std::vector<uint8_t>& bytes, const Size& sensor) const {
    uint64_t word = 0;
    if (m_pixelIndexB) {
        word |= static_cast<uint64_t>(*m_pixelIndexB) | (uint64_t{1} << 16);
    }
    if (m_pixelIndexA) {
        word |= (static_cast<uint64_t>(*m_pixelIndexA) << 20) | (uint64_t{1} << 36);
    }
    // Masked to the 24 bits of bytes 5-7; higher bits of the pixel number are dropped.
    word |= static_cast<uint64_t>(deadpixels::toPixelNumber(m_coordinates, sensor) & 0xFFFFFFu) << 40;
    deadpixels::appendLittleEndian(bytes, word, 8);
}

std::vector<uint8_t> ReplacementPixel::serializeReplacements(const std::vector<ReplacementPixel>& replacements,
                                                             const Size& sensor) {
    std::vector<uint8_t> bytes;
    // One 8-byte record per entry plus the 8-byte terminator.
    bytes.reserve(8 * replacements.size() + 8);
    for (const ReplacementPixel& replacement : deadPixelsSlotDecollision(replacements)) {
        replacement.writeToMemoryData(bytes, sensor);
    }
    // A record whose pixel number is 0 ends the table for readReplacementTable.
    deadpixels::appendLittleEndian(bytes, 0, 8);
    return bytes;
}

// Positions never change, only which slot of an entry holds an index, so the index of users built
// here stays valid through every chain.
std::vector<ReplacementPixel> ReplacementPixel::deadPixelsSlotDecollision(std::vector<ReplacementPixel> list) {
    Users users;
    for (std::size_t position = 0; position < list.size(); ++position) {
        if (list[position].hasPixelIndexA()) {
            users[list[position].getPixelIndexA()].push_back(position);
        }
        if (list[position].hasPixelIndexB()) {
            users[list[position].getPixelIndexB()].push_back(position);
        }
    }
    // Entries reached as partners are skipped as starting points. An entry that starts a chain is
    // never changed by it, since the chain stops on coming back to i.
    std::vector<char> visited(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (visited[i] != 0) {
            continue;
        }
        if (list[i].hasPixelIndexA()) {
            followChain(list, users, visited, i, SlotView{true});
        }
        if (list[i].hasPixelIndexB()) {
            followChain(list, users, visited, i, SlotView{false});
        }
    }
    return list;
}

ValueResult<std::vector<ReplacementPixel>>
ReplacementPixel::readReplacementTable(const DeadPixelReadFunction& read, const Size& sensor,
                                       const std::function<bool()>& advanceIsCancelled) {
    std::vector<ReplacementPixel> replacements;
    // One flag per possible 16-bit index, for slot A and slot B separately.
    std::vector<char> usedInA(65536, 0);
    std::vector<char> usedInB(65536, 0);
    auto invalid = [](const std::string& detail) {
        return ValueResult<bool>::createError(deadpixels::INVALID_DATA, detail);
    };
    const VoidResult result = deadpixels::readRecords(
        read, sensor, 8, advanceIsCancelled, [&](std::span<const uint8_t> record) -> ValueResult<bool> {
            // Little-endian 24-bit pixel number from bytes 5-7.
            const uint32_t number = static_cast<uint32_t>(record[5]) | (static_cast<uint32_t>(record[6]) << 8) |
                                    (static_cast<uint32_t>(record[7]) << 16);
            // Returning true tells readRecords the terminator was seen, so reading stops without
            // storing an entry.
            if (number == 0) {
                return true;
            }
            const PixelCoordinates coordinates = deadpixels::fromPixelNumber(number, sensor);
            // Only the row is checked against the sensor here.
            if (coordinates.row >= static_cast<uint32_t>(sensor.height)) {
                return invalid(utils::format("Invalid replacement pixelnum: {} {}", number, coordinates.toString()));
            }
            // Each presence flag is a 4-bit field; any value other than 0 or 1 is refused.
            const unsigned flagA = record[4] >> 4;
            const unsigned flagB = record[2] & 0x0Fu;
            if (flagA > 1) {
                return invalid(utils::format("Invalid replacement value - has index A: {}", flagA));
            }
            if (flagB > 1) {
                return invalid(utils::format("Invalid replacement value - has index B: {}", flagB));
            }
            ReplacementPixel replacement(coordinates);
            if (flagA == 1) {
                // Bits 20-35 of the record: the high nibble of byte 2, all of byte 3, and the low
                // nibble of byte 4.
                const auto index = static_cast<uint16_t>((record[2] >> 4) | (record[3] << 4) | ((record[4] & 0x0F) << 12));
                if (usedInA[index] != 0) {
                    return invalid("Invalid replacement - slot A of dead pixel used twice");
                }
                usedInA[index] = 1;
                replacement.setPixelIndexA(index);
            }
            if (flagB == 1) {
                // Bits 0-15 of the record: bytes 0 and 1.
                const auto index = static_cast<uint16_t>(record[0] | (record[1] << 8));
                if (usedInB[index] != 0) {
                    return invalid("Invalid replacement - slot B of dead pixel used twice");
                }
                usedInB[index] = 1;
                replacement.setPixelIndexB(index);
            }
            replacements.push_back(replacement);
            // False asks readRecords for the next record.
            return false;
        });
    // Any error from readRecords or from a record is passed on, and the entries read so far are
    // dropped.
    if (!result.isOk()) {
        return ValueResult<std::vector<ReplacementPixel>>::createFromError(result);
    }
    return replacements;
}

} // namespace core
