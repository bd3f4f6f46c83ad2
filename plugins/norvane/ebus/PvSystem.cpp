/*
 * Builds the discovery tree from the current script. Find makes one PvInterface per scripted
 * interface and one info per device entry, choosing PvDeviceInfoGEV for GigE Vision entries. Each
 * info only shares its scripted DeviceEntry, so the accessors read the entry directly, and Copy
 * makes a new info over the same entry. Interfaces and infos belong to the PvSystem and are
 * destroyed by the next Find or by the system's destructor.
 */
#include "PvSystem.h"

#include "ScriptedBackend.h"

PvDeviceInfo::PvDeviceInfo(std::shared_ptr<const ebusscript::DeviceEntry> entry) : m_entry(std::move(entry)) {}

PvDeviceInfo::~PvDeviceInfo() = default;

PvDeviceInfoType PvDeviceInfo::GetType() const {
    // The cast relies on type lying in 0 to 4, which parseScript enforces for type=.
    return static_cast<PvDeviceInfoType>(m_entry->type);
}

PvString PvDeviceInfo::GetUniqueID() const {
    return PvString(m_entry->uniqueId);
}

PvString PvDeviceInfo::GetUserDefinedName() const {
    return PvString(m_entry->userName);
}

PvString PvDeviceInfo::GetConnectionID() const {
    return PvString(m_entry->connectionId);
}

bool PvDeviceInfo::IsConfigurationValid() const {
    return m_entry->valid;
}

PvDeviceInfo* PvDeviceInfo::Copy() const {
    // The copy shares the entry rather than copying its fields; the caller owns and deletes the
    // returned object.
    return new PvDeviceInfo(m_entry);
}

PvDeviceInfoGEV::PvDeviceInfoGEV(std::shared_ptr<const ebusscript::DeviceEntry> entry)
    : PvDeviceInfo(std::move(entry)) {}

PvString PvDeviceInfoGEV::GetMACAddress() const {
    return PvString(GetEntry()->mac);
}

PvString PvDeviceInfoGEV::GetIPAddress() const {
    return PvString(GetEntry()->ip);
}

PvString PvDeviceInfoGEV::GetSubnetMask() const {
    return PvString(GetEntry()->subnet);
}

PvString PvDeviceInfoGEV::GetDefaultGateway() const {
    return PvString(GetEntry()->gateway);
}

PvDeviceInfo* PvDeviceInfoGEV::Copy() const {
    return new PvDeviceInfoGEV(GetEntry());
}

PvInterface::PvInterface(const PvString& name) : m_name(name) {}

PvInterface::~PvInterface() = default;

uint32_t PvInterface::GetDeviceCount() const {
    return static_cast<uint32_t>(m_devices.size());
}

const PvDeviceInfo* PvInterface::GetDeviceInfo(uint32_t index) const {
    return index < m_devices.size() ? m_devices[index].get() : nullptr;
}

PvSystem::PvSystem() = default;

PvSystem::~PvSystem() = default;

PvResult PvSystem::Find() {
    // Clearing first invalidates every pointer that GetInterface or GetDeviceInfo handed out
    // before.
    m_interfaces.clear();
    // script() rereads the file and reparses it when the text has changed, so each Find reflects
    // the file as it is now.
    const auto script = ebusscript::Backend::get().script();
    for (const auto& scripted : script->interfaces) {
        auto interface = std::unique_ptr<PvInterface>(new PvInterface(PvString(scripted.name)));
        for (const auto& entry : scripted.devices) {
            if (entry->type == PvDeviceInfoTypeGEV) {
                interface->m_devices.emplace_back(new PvDeviceInfoGEV(entry));
            } else {
                interface->m_devices.emplace_back(new PvDeviceInfo(entry));
            }
        }
        m_interfaces.push_back(std::move(interface));
    }
    return PvResult::Code::OK;
}

uint32_t PvSystem::GetInterfaceCount() const {
    return static_cast<uint32_t>(m_interfaces.size());
}

const PvInterface* PvSystem::GetInterface(uint32_t index) const {
    return index < m_interfaces.size() ? m_interfaces[index].get() : nullptr;
}
