#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace core {

// Handle of one property in the process-wide registry. The internal id is the
// creation position (0, 1, 2, ...), so ordered containers of ids run in
// creation order. Ids are created only while the module loads; afterwards the
// registry is read-only and may be read from any thread without a lock.
class PropertyId {
public:
    struct PropertyData {
        std::string idString;
        std::string info;
        bool versioned = false;
        bool service = false;
    };

    // For the registry; other code converts numbers with getPropertyIdByInternalId.
    explicit constexpr PropertyId(uint64_t internalId) : m_internalId(internalId) {}

    static PropertyId createPropertyId(const std::string& idString, const std::string& info, bool versioned);
    static PropertyId createServicePropertyId(const std::string& idString, const std::string& info, bool versioned);
    // A string already registered still yields a new id; lookups by string find the first.
    static PropertyId createPropertyId(const std::string& idString, const std::string& info, bool versioned,
                                       bool service);

    // The id registered for the string, with its original flags and info; else a new one.
    static PropertyId getOrCreatePropertyId(const std::string& idString, const std::string& info, bool versioned);
    static PropertyId getOrCreateServicePropertyId(const std::string& idString, const std::string& info,
                                                   bool versioned);
    static PropertyId getOrCreatePropertyId(const std::string& idString, const std::string& info, bool versioned,
                                            bool service);

    // Engaged exactly for numbers below the count of ids created.
    static std::optional<PropertyId> getPropertyIdByInternalId(uint64_t internalId);
    static uint64_t getPropertyIdCount();

    // Sets that share a member merge; an empty set changes nothing.
    static void registerEquivalentPropertyIds(const std::set<PropertyId>& ids);
    // The id itself included; just the id when nothing was registered for it.
    static std::set<PropertyId> getEquivalentPropertyIds(const PropertyId& id);

    uint64_t getInternalId() const { return m_internalId; }
    // References stay valid once loading has finished creating ids.
    const std::string& getIdString() const { return getPropertyData().idString; }
    const std::string& getInfo() const { return getPropertyData().info; }
    bool isVersioned() const { return getPropertyData().versioned; }
    bool isService() const { return getPropertyData().service; }

    bool operator==(const PropertyId& other) const { return m_internalId == other.m_internalId; }
    bool operator<(const PropertyId& other) const { return m_internalId < other.m_internalId; }

private:
    // Unchecked: only ids handed out by the registry are in the contract.
    const PropertyData& getPropertyData() const { return allPropertyDataStorage()[m_internalId]; }

    static std::vector<PropertyId>& allPropertyIdsStorage();
    static std::vector<PropertyData>& allPropertyDataStorage();
    static std::unordered_map<std::string, uint64_t>& idStringToInternalIdStorage();
    static std::unordered_map<uint64_t, std::set<PropertyId>>& equivalentPropertyIdsStorage();

    uint64_t m_internalId;
};

} // namespace core
