#pragma once

#include <map>
#include <set>
#include <string>

#include "core/Result.h"
#include "core/properties/PropertyId.h"

namespace core {

// What one finished property-set transaction changed. Immutable; may be read
// from any thread.
class TransactionChanges {
public:
    TransactionChanges(const std::set<PropertyId>& statusChanged, const std::set<PropertyId>& valueChanged,
                       const std::set<PropertyId>& valueWritten,
                       const std::map<PropertyId, VoidResult>& lastWriteErrors, bool connectionChanged);

    // Also true when the change was recorded under an equivalent id.
    bool statusChanged(const PropertyId& id) const;
    bool valueChanged(const PropertyId& id) const;
    bool valueWritten(const PropertyId& id) const;

    const std::set<PropertyId>& getPropertiesStatusChanged() const { return m_statusChanged; }
    const std::set<PropertyId>& getPropertiesValueChanged() const { return m_valueChanged; }
    const std::set<PropertyId>& getPropertiesValueWritten() const { return m_valueWritten; }
    const std::map<PropertyId, VoidResult>& getPropertiesLastWriteErrors() const { return m_lastWriteErrors; }
    bool connectionChanged() const { return m_connectionChanged; }

    bool isEmpty() const;
    // One line per non-empty set ("Value: [A, B]"), then the write-error count and
    // the connection flag; lines joined by "\n".
    std::string toString() const;

private:
    std::set<PropertyId> m_statusChanged;
    std::set<PropertyId> m_valueChanged;
    std::set<PropertyId> m_valueWritten;
    std::map<PropertyId, VoidResult> m_lastWriteErrors;
    bool m_connectionChanged;
};

} // namespace core
