/*
 * Answers queries about what a transaction changed, matching a property directly or through its
 * equivalent ids, and renders the change sets as text for logs.
 */
#include "core/properties/TransactionChanges.h"

#include <vector>

#include "core/Format.h"

namespace core {

namespace {

// Tries a direct hit first, then each equivalent id in turn. A change recorded under any of them
// counts for id.
bool containsOrEquivalent(const std::set<PropertyId>& ids, const PropertyId& id) {
    if (ids.count(id) != 0) {
        return true;
    }
    for (const auto& equivalent : PropertyId::getEquivalentPropertyIds(id)) {
        if (ids.count(equivalent) != 0) {
            return true;
        }
    }
    return false;
}

// Adds no line for an empty set, so toString lists only sets that have entries. Names come in the
// set's sorted order.
void addIdsLine(std::vector<std::string>& lines, const std::string& label, const std::set<PropertyId>& ids) {
    if (ids.empty()) {
        return;
    }
    std::vector<std::string> names;
    for (const auto& id : ids) {
        names.push_back(id.getIdString());
    }
    lines.push_back(utils::format("{} [{}]", label, utils::joinStringVector(names, ", ")));
}

} // namespace

TransactionChanges::TransactionChanges(const std::set<PropertyId>& statusChanged,
                                       const std::set<PropertyId>& valueChanged,
                                       const std::set<PropertyId>& valueWritten,
                                       const std::map<PropertyId, VoidResult>& lastWriteErrors, bool connectionChanged)
    : m_statusChanged(statusChanged), m_valueChanged(valueChanged), m_valueWritten(valueWritten),
      m_lastWriteErrors(lastWriteErrors), m_connectionChanged(connectionChanged) {}

bool TransactionChanges::statusChanged(const PropertyId& id) const {
    return containsOrEquivalent(m_statusChanged, id);
}

bool TransactionChanges::valueChanged(const PropertyId& id) const {
    return containsOrEquivalent(m_valueChanged, id);
}

bool TransactionChanges::valueWritten(const PropertyId& id) const {
    return containsOrEquivalent(m_valueWritten, id);
}

// A changed connection alone, or write errors alone, make the changes non-empty.
bool TransactionChanges::isEmpty() const {
    return m_statusChanged.empty() && m_valueChanged.empty() && m_valueWritten.empty() && m_lastWriteErrors.empty() &&
           !m_connectionChanged;
}

std::string TransactionChanges::toString() const {
    std::vector<std::string> lines;
    addIdsLine(lines, "Status:", m_statusChanged);
    addIdsLine(lines, "Value:", m_valueChanged);
    addIdsLine(lines, "Written:", m_valueWritten);
    // Always added, so even empty changes give one line, such as "writeErrors: 0,
    // connectionChanged: N".
    lines.push_back(utils::format("writeErrors: {}, connectionChanged: {}", m_lastWriteErrors.size(),
                                  m_connectionChanged ? "Y" : "N"));
    return utils::joinStringVector(lines, "\n");
}

} // namespace core
