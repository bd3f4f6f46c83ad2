/*
 * Holds the camera's dead pixels as a map from each dead pixel to its sorted replacement list,
 * with m_users as the reverse multimap from each replacement to the dead pixels that use it.
 * takeMap rebuilds m_users whenever a whole map is adopted, while insertPixel, erasePixel and
 * unlinkReplacements patch both structures together. m_checked says whether the stored map passed
 * createAndCheckReplacementsList; if it did, insertPixel checks only the changed entry, otherwise
 * it checks a whole edited copy. Replacement records name dead pixels by their 16-bit position in
 * map order, the same order createDeadPixelsList writes, and createDeadPixels turns records read
 * from the camera back into a map.
 */
#include "core/imaging/DeadPixels.h"

#include <algorithm>
#include <exception>
#include <set>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/imaging/HungarianDeadPixels.h"

namespace core {

namespace {

const std::string INVALID_COORDINATES = "Invalid coordinates!";
const std::string INVALID_REPLACEMENT = "Invalid replacement!";
const std::string INVALID_REPLACEMENTS = "Invalid replacements!";

// Matching errors are thrown by the matcher; here they become results.
ValueResult<std::vector<SimplePixel>> hungarianDeadPixelsInstance(int rows, int columns,
                                                                  const std::vector<SimplePixel>& deadPixels) {
    try {
        return hungarianDeadPixels(rows, columns, deadPixels, deadPixelReplacementCost);
    } catch (const std::exception& error) {
        return ValueResult<std::vector<SimplePixel>>::createError("Unable to compute replacements!", error.what());
    }
}

} // namespace

// An empty resolution places every pixel outside.
bool DeadPixels::isInside(const PixelCoordinates& coordinates) const {
    return m_resolution.width > 0 && m_resolution.height > 0 &&
           coordinates.column < static_cast<uint32_t>(m_resolution.width) &&
           coordinates.row < static_cast<uint32_t>(m_resolution.height);
}

// The checks run in a fixed order and the first failure is returned: the dead pixel is inside, the
// list is sorted, there are at most two replacements, then each replacement is inside and not dead
// by isDead. is_sorted accepts equal neighbours, so a repeated replacement passes here.
template <typename IsDead>
VoidResult DeadPixels::checkEntry(const PixelCoordinates& deadPixel, const std::vector<PixelCoordinates>& replacements,
                                  const IsDead& isDead) const {
    if (!isInside(deadPixel)) {
        return VoidResult::createError(INVALID_COORDINATES, deadPixel.toString());
    }
    if (!std::is_sorted(replacements.begin(), replacements.end())) {
        return VoidResult::createError(INVALID_REPLACEMENT, "replacements of dead pixels not sorted");
    }
    if (replacements.size() > DeadPixel::MAX_REPLACEMENTS) {
        return VoidResult::createError(INVALID_REPLACEMENTS,
                                       utils::format("too many replacements: {} max allowed: {}", replacements.size(),
                                                     DeadPixel::MAX_REPLACEMENTS));
    }
    for (const PixelCoordinates& replacement : replacements) {
        if (!isInside(replacement)) {
            return VoidResult::createError(INVALID_COORDINATES, replacement.toString());
        }
        if (isDead(replacement)) {
            return VoidResult::createError(
                INVALID_REPLACEMENT, utils::format("replacement cannot use dead pixel: {}", replacement.toString()));
        }
    }
    return VoidResult::createOk();
}

bool DeadPixels::containsDeadPixel(const PixelCoordinates& coordinates) const {
    return m_deadPixelToReplacementsMap.contains(coordinates);
}

std::optional<DeadPixel> DeadPixels::getDeadPixel(const PixelCoordinates& coordinates) const {
    const auto found = m_deadPixelToReplacementsMap.find(coordinates);
    if (found == m_deadPixelToReplacementsMap.end()) {
        return std::nullopt;
    }
    DeadPixel deadPixel(coordinates);
    // Rebuilt through addReplacement, which keeps the copy ascending and drops a repeat or a third
    // entry.
    for (const PixelCoordinates& replacement : found->second) {
        deadPixel.addReplacement(replacement);
    }
    return deadPixel;
}

bool DeadPixels::erasePixel(const PixelCoordinates& coordinates) {
    const auto found = m_deadPixelToReplacementsMap.find(coordinates);
    if (found == m_deadPixelToReplacementsMap.end()) {
        return false;
    }
    // The reverse links are removed while the entry's list still exists. Pixels that this one
    // displaced as a replacement do not get it back.
    unlinkReplacements(coordinates, found->second);
    m_deadPixelToReplacementsMap.erase(found);
    return true;
}

bool DeadPixels::operator==(const DeadPixels& other) const {
    // m_users and m_checked are not compared; m_users is derived from the map.
    return m_resolution == other.m_resolution && m_deadPixelToReplacementsMap == other.m_deadPixelToReplacementsMap;
}

void DeadPixels::unlinkReplacements(const PixelCoordinates& deadPixel,
                                    const std::vector<PixelCoordinates>& replacements) {
    for (const PixelCoordinates& replacement : replacements) {
        // One link is removed per listed occurrence, so a replacement listed twice loses both of
        // its links to this dead pixel, and its links to other dead pixels stay.
        auto [user, end] = m_users.equal_range(replacement);
        while (user != end && user->second != deadPixel) {
            ++user;
        }
        if (user != end) {
            m_users.erase(user);
        }
    }
}

void DeadPixels::takeMap(Map map, bool checked) {
    m_deadPixelToReplacementsMap = std::move(map);
    m_checked = checked;
    // Rebuilt from scratch, with one link per listed replacement, repeats included.
    m_users.clear();
    for (const auto& [deadPixel, replacements] : m_deadPixelToReplacementsMap) {
        for (const PixelCoordinates& replacement : replacements) {
            m_users.emplace(replacement, deadPixel);
        }
    }
}

VoidResult DeadPixels::checkInsertion(const PixelCoordinates& deadPixel,
                                      const std::vector<PixelCoordinates>& replacements) const {
    // In the whole check's order: the size, the new entry, then its replacements'
    // users in coordinate order. Every other entry passed before and still does.
    const auto old = m_deadPixelToReplacementsMap.find(deadPixel);
    const bool isNew = old == m_deadPixelToReplacementsMap.end();
    // Reassigning existing coordinates does not grow the map, so at the limit an update passes and
    // a new pixel is refused.
    const std::size_t size = m_deadPixelToReplacementsMap.size() + (isNew ? 1 : 0);
    if (size > MAX_DEAD_PIXELS) {
        return VoidResult::createError(INVALID_REPLACEMENTS, utils::format("too many dead pixels: {} max allowed: {}",
                                                                           size, MAX_DEAD_PIXELS));
    }
    // The caller refused replacements dead before; the new pixel is the only other.
    const VoidResult entry = checkEntry(deadPixel, replacements,
                                        [&deadPixel](const PixelCoordinates& pixel) { return pixel == deadPixel; });
    if (!entry.isOk()) {
        return entry;
    }
    for (auto replacement = replacements.begin(); replacement != replacements.end();) {
        // The list is sorted, so upper_bound finds the end of the run of equal replacements, and
        // the run length is how often this entry uses that replacement.
        const auto next = std::upper_bound(replacement, replacements.end(), *replacement);
        std::size_t users = static_cast<std::size_t>(next - replacement);
        const auto [first, last] = m_users.equal_range(*replacement);
        // The entry being replaced gives up its uses.
        users += static_cast<std::size_t>(
            std::count_if(first, last, [&deadPixel](const auto& user) { return user.second != deadPixel; }));
        // Example: a replacement R listed once here and already used by two other dead pixels
        // gives 3 and is refused; if one of those two uses is this pixel's old entry, the count is
        // 2 and it passes.
        if (users > DeadPixel::MAX_REPLACEMENTS) {
            return VoidResult::createError(INVALID_REPLACEMENTS,
                                           utils::format("replacement for too many ded pixels: {} max allowed: {}",
                                                         users, DeadPixel::MAX_REPLACEMENTS));
        }
        replacement = next;
    }
    return VoidResult::createOk();
}

VoidResult DeadPixels::insertByWholeCheck(const PixelCoordinates& deadPixel,
                                          std::vector<PixelCoordinates> replacements) {
    // Works on a copy, so on failure the stored map and m_checked stay as they were.
    Map map = m_deadPixelToReplacementsMap;
    map.erase(deadPixel);
    // A pixel that becomes dead can no longer stand in for another.
    for (auto& [coordinates, list] : map) {
        std::erase(list, deadPixel);
    }
    // The old entry was erased above, so emplace always inserts.
    map.emplace(deadPixel, std::move(replacements));
    const auto checked = createAndCheckReplacementsList(map);
    if (!checked.isOk()) {
        return checked.toVoidResult();
    }
    // A passed whole check sets m_checked, so later inserts can use the incremental check.
    takeMap(std::move(map), true);
    return VoidResult::createOk();
}

VoidResult DeadPixels::insertPixel(const DeadPixel& deadPixel) {
    for (const PixelCoordinates& replacement : deadPixel.getReplacements()) {
        // A replacement that is already dead is refused before any other check, on both paths.
        if (containsDeadPixel(replacement)) {
            return VoidResult::createError("Dead pixel not found!", "");
        }
    }
    const PixelCoordinates& coordinates = deadPixel.getCoordinates();
    std::vector<PixelCoordinates> replacements = deadPixel.getReplacements();
    // Sorted because checkEntry refuses an unsorted list and the run counting in checkInsertion
    // depends on the order.
    std::sort(replacements.begin(), replacements.end());
    // Without a passed whole check, the stored map may hold faults that the per-entry check would
    // not see, so the whole edited map is checked instead.
    if (!m_checked) {
        return insertByWholeCheck(coordinates, std::move(replacements));
    }
    const VoidResult checked = checkInsertion(coordinates, replacements);
    if (!checked.isOk()) {
        return checked;
    }
    if (const auto old = m_deadPixelToReplacementsMap.find(coordinates); old != m_deadPixelToReplacementsMap.end()) {
        // The old entry's links are removed before the new ones are added; otherwise the links for
        // replacements it keeps would be doubled.
        unlinkReplacements(coordinates, old->second);
    }
    // A pixel that becomes dead can no longer stand in for another.
    const auto [first, last] = m_users.equal_range(coordinates);
    for (auto user = first; user != last; ++user) {
        // Relies on every reverse link naming a key in the map, which takeMap, erasePixel and this
        // method maintain; the affected dead pixels are left with fewer replacements.
        std::erase(m_deadPixelToReplacementsMap.at(user->second), coordinates);
    }
    m_users.erase(first, last);
    for (const PixelCoordinates& replacement : replacements) {
        m_users.emplace(replacement, coordinates);
    }
    // Overwrites an existing entry or adds a new one; m_checked is left unchanged.
    m_deadPixelToReplacementsMap.insert_or_assign(coordinates, std::move(replacements));
    return VoidResult::createOk();
}

std::vector<DeadPixel> DeadPixels::createDeadPixelsList() const {
    std::vector<DeadPixel> list;
    list.reserve(m_deadPixelToReplacementsMap.size());
    // Map order, ascending by coordinates, is the record order, so record positions match the
    // indices that createAndCheckReplacementsList assigns.
    for (const auto& [coordinates, replacements] : m_deadPixelToReplacementsMap) {
        DeadPixel& deadPixel = list.emplace_back(coordinates);
        for (const PixelCoordinates& replacement : replacements) {
            deadPixel.addReplacement(replacement);
        }
    }
    return list;
}

ValueResult<std::vector<ReplacementPixel>> DeadPixels::createAndCheckReplacementsList(const Map& map) const {
    using Result = ValueResult<std::vector<ReplacementPixel>>;
    if (map.empty()) {
        // An empty map returns an empty list without any other check.
        return std::vector<ReplacementPixel>{};
    }
    // Beyond this the 16-bit slot indices would name the wrong dead pixels.
    if (map.size() > MAX_DEAD_PIXELS) {
        return Result::createError(INVALID_REPLACEMENTS, utils::format("too many dead pixels: {} max allowed: {}",
                                                                       map.size(), MAX_DEAD_PIXELS));
    }
    // Keyed by coordinates, so the resulting list is ascending by replacement coordinates; each
    // value lists the map positions of the dead pixels that use that replacement.
    std::map<PixelCoordinates, std::vector<uint16_t>> users;
    uint16_t index = 0;
    for (const auto& [deadPixel, replacements] : map) {
        const VoidResult entry = checkEntry(deadPixel, replacements,
                                            [&map](const PixelCoordinates& pixel) { return map.contains(pixel); });
        if (!entry.isOk()) {
            return Result::createFromError(entry);
        }
        for (const PixelCoordinates& replacement : replacements) {
            // Example: dead pixels at map positions 0 and 3 that both use R give R the indices 0
            // and 3, stored below as A and B.
            users[replacement].push_back(index);
        }
        ++index;
    }
    std::vector<ReplacementPixel> list;
    list.reserve(users.size());
    for (const auto& [coordinates, indices] : users) {
        if (indices.size() > DeadPixel::MAX_REPLACEMENTS) {
            return Result::createError(INVALID_REPLACEMENTS,
                                       utils::format("replacement for too many ded pixels: {} max allowed: {}",
                                                     indices.size(), DeadPixel::MAX_REPLACEMENTS));
        }
        ReplacementPixel& pixel = list.emplace_back(coordinates);
        pixel.setPixelIndexA(indices[0]);
        if (indices.size() > 1) {
            pixel.setPixelIndexB(indices[1]);
        }
    }
    return list;
}

ValueResult<DeadPixels> DeadPixels::createDeadPixels(const std::vector<DeadPixel>& deadPixels,
                                                     const std::vector<ReplacementPixel>& replacements) {
    auto invalid = [](const std::string& detail) {
        return ValueResult<DeadPixels>::createError(deadpixels::INVALID_DATA, detail);
    };
    // Indices A and B refer to positions in the list that was read; the set per dead pixel merges
    // repeats and sorts the coordinates.
    std::vector<std::set<PixelCoordinates>> sets(deadPixels.size());
    for (const ReplacementPixel& replacement : replacements) {
        if (replacement.hasPixelIndexA()) {
            if (replacement.getPixelIndexA() >= deadPixels.size()) {
                return invalid(utils::format("Invalid replacement index A: {}", replacement.getPixelIndexA()));
            }
            sets[replacement.getPixelIndexA()].insert(replacement.getCoordinates());
        }
        if (replacement.hasPixelIndexB()) {
            if (replacement.getPixelIndexB() >= deadPixels.size()) {
                return invalid(utils::format("Invalid replacement index B: {}", replacement.getPixelIndexB()));
            }
            sets[replacement.getPixelIndexB()].insert(replacement.getCoordinates());
        }
    }
    Map map;
    for (std::size_t i = 0; i < deadPixels.size(); ++i) {
        // Three distinct records naming the same dead pixel are refused.
        if (sets[i].size() > DeadPixel::MAX_REPLACEMENTS) {
            return invalid(utils::format("More than {} replacements for one pixel", DeadPixel::MAX_REPLACEMENTS));
        }
        if (map.contains(deadPixels[i].getCoordinates())) {
            return invalid(utils::format("Coordinates duplicity: {}", deadPixels[i].getCoordinates().toString()));
        }
        // The map reorders entries by coordinates, so if the list read was not in that order, the
        // indices are renumbered when the table is serialised again.
        map.emplace(deadPixels[i].getCoordinates(), std::vector<PixelCoordinates>(sets[i].begin(), sets[i].end()));
    }
    DeadPixels result;
    const auto checked = result.createAndCheckReplacementsList(map);
    if (!checked.isOk()) {
        // Any failure of the full check is reported as invalid data, keeping only its detail
        // message.
        return invalid(checked.getDetailErrorMessage());
    }
    // Adopted as checked, so later inserts use the incremental check.
    result.takeMap(std::move(map), true);
    return result;
}

VoidResult DeadPixels::matchReplacements(Map& map) const {
    std::vector<SimplePixel> pixels;
    pixels.reserve(map.size());
    for (const auto& [coordinates, replacements] : map) {
        // The matcher receives each dead pixel as a row and column, in map order.
        pixels.push_back(SimplePixel{static_cast<int32_t>(coordinates.row), static_cast<int32_t>(coordinates.column)});
    }
    const auto matched = hungarianDeadPixelsInstance(m_resolution.height, m_resolution.width, pixels);
    if (!matched.isOk()) {
        return matched.toVoidResult();
    }
    // Results are assigned back by position, so exactly one result per dead pixel, in the same
    // order, is required.
    if (matched.getValue().size() != map.size()) {
        return VoidResult::createError("Unable to compute replacements!",
                                       utils::format("{} replacements for {} dead pixels", matched.getValue().size(),
                                                     map.size()));
    }
    auto position = matched.getValue().begin();
    for (auto& [coordinates, replacements] : map) {
        // Every entry ends up with exactly one replacement, and its previous list is discarded.
        replacements = {PixelCoordinates{static_cast<uint32_t>(position->row), static_cast<uint32_t>(position->column)}};
        ++position;
    }
    return VoidResult::createOk();
}

void DeadPixels::recomputeReplacements() {
    Map map = m_deadPixelToReplacementsMap;
    const VoidResult matched = matchReplacements(map);
    // When matching fails, nothing changes and the error is only logged.
    if (!matched.isOk()) {
        LOG_PROPERTIES(DEBUG) << matched.getGeneralErrorMessage() << matched.getDetailErrorMessage();
        return;
    }
    const auto checked = createAndCheckReplacementsList(map);
    if (!checked.isOk()) {
        LOG_PROPERTIES(DEBUG) << checked.getGeneralErrorMessage() << checked.getDetailErrorMessage();
    }
    // A map that fails the check is still adopted, but with m_checked false, so the next
    // insertPixel checks the whole map.
    takeMap(std::move(map), checked.isOk());
}

std::vector<uint8_t> DeadPixels::serializeDeadPixels() const {
    // The resolution serves as the sensor size for computing pixel numbers.
    return DeadPixel::serializeDeadPixels(createDeadPixelsList(), m_resolution);
}

ValueResult<std::vector<uint8_t>> DeadPixels::serializeReplacements() const {
    // The list is built and checked again on each call, because the stored map may be one that
    // failed the check.
    const auto replacements = createAndCheckReplacementsList(m_deadPixelToReplacementsMap);
    if (!replacements.isOk()) {
        return ValueResult<std::vector<uint8_t>>::createError(deadpixels::INVALID_DATA,
                                                              replacements.getDetailErrorMessage());
    }
    return ReplacementPixel::serializeReplacements(replacements.getValue(), m_resolution);
}

} // namespace core
