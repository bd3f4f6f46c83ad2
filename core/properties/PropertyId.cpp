/*
 * Keeps the process-wide id registry in four function-local tables: ids in creation order, their
 * data at the same index, a string-to-id map, and equivalence sets. createPropertyId appends to
 * the first two and records the string only if it is new. getOrCreatePropertyId consults that map
 * before creating. Equivalence sets are merged on registration and copied to every member, so a
 * lookup by any member returns the same set.
 */
#include "core/properties/PropertyId.h"

namespace core {

// Built on first use, so ids may be created from any load-time initialiser.
std::vector<PropertyId>& PropertyId::allPropertyIdsStorage() {
    // A function-local static is initialised on first call, so the table exists before any static
    // initialiser in another file uses it.
    static std::vector<PropertyId> storage;
    return storage;
}

std::vector<PropertyId::PropertyData>& PropertyId::allPropertyDataStorage() {
    static std::vector<PropertyData> storage;
    return storage;
}

std::unordered_map<std::string, uint64_t>& PropertyId::idStringToInternalIdStorage() {
    static std::unordered_map<std::string, uint64_t> storage;
    return storage;
}

std::unordered_map<uint64_t, std::set<PropertyId>>& PropertyId::equivalentPropertyIdsStorage() {
    static std::unordered_map<uint64_t, std::set<PropertyId>> storage;
    return storage;
}

// Both wrappers forward to the four-argument form and differ only in the service flag.
PropertyId PropertyId::createPropertyId(const std::string& idString, const std::string& info, bool versioned) {
    return createPropertyId(idString, info, versioned, false);
}

PropertyId PropertyId::createServicePropertyId(const std::string& idString, const std::string& info,
                                               bool versioned) {
    return createPropertyId(idString, info, versioned, true);
}

PropertyId PropertyId::createPropertyId(const std::string& idString, const std::string& info, bool versioned,
                                        bool service) {
    auto& ids = allPropertyIdsStorage();
    // The new internal id is the current count. With five ids already created, the new one gets 5
    // and the count becomes 6.
    const PropertyId id(ids.size());
    ids.push_back(id);
    // Pushed in step with ids, so the data for internal id n sits at index n.
    allPropertyDataStorage().push_back(PropertyData{idString, info, versioned, service});
    // The first id of a string stays the one found by string.
    idStringToInternalIdStorage().try_emplace(idString, id.getInternalId());
    return id;
}

PropertyId PropertyId::getOrCreatePropertyId(const std::string& idString, const std::string& info, bool versioned) {
    return getOrCreatePropertyId(idString, info, versioned, false);
}

PropertyId PropertyId::getOrCreateServicePropertyId(const std::string& idString, const std::string& info,
                                                    bool versioned) {
    return getOrCreatePropertyId(idString, info, versioned, true);
}

PropertyId PropertyId::getOrCreatePropertyId(const std::string& idString, const std::string& info, bool versioned,
                                             bool service) {
    const auto& map = idStringToInternalIdStorage();
    const auto found = map.find(idString);
    if (found != map.end()) {
        // Checked access: throws std::out_of_range if the stores ever disagree.
        allPropertyDataStorage().at(found->second);
        // The stored id is returned unchanged; the info, versioned and service arguments given in
        // this call are ignored.
        return PropertyId(found->second);
    }
    return createPropertyId(idString, info, versioned, service);
}

std::optional<PropertyId> PropertyId::getPropertyIdByInternalId(uint64_t internalId) {
    const auto& ids = allPropertyIdsStorage();
    // A number equal to or above the count has no id, so nullopt is returned rather than indexing
    // past the end.
    if (internalId >= ids.size()) {
        return std::nullopt;
    }
    return ids[internalId];
}

uint64_t PropertyId::getPropertyIdCount() {
    return allPropertyIdsStorage().size();
}

void PropertyId::registerEquivalentPropertyIds(const std::set<PropertyId>& ids) {
    if (ids.empty()) {
        return;
    }
    auto& map = equivalentPropertyIdsStorage();
    // Existing sets of any member are merged in. For example, with {a,b} registered, registering
    // {b,c} merges to {a,b,c}.
    std::set<PropertyId> merged = ids;
    for (const auto& id : ids) {
        const auto found = map.find(id.getInternalId());
        if (found != map.end()) {
            merged.insert(found->second.begin(), found->second.end());
        }
    }
    for (const auto& id : merged) {
        // Each member gets its own copy of the merged set, so a, b and c all look up {a,b,c}.
        map[id.getInternalId()] = merged;
    }
}

std::set<PropertyId> PropertyId::getEquivalentPropertyIds(const PropertyId& id) {
    const auto& map = equivalentPropertyIdsStorage();
    const auto found = map.find(id.getInternalId());
    if (found != map.end()) {
        return found->second;
    }
    // An id never registered is equivalent only to itself.
    return {id};
}

} // namespace core
