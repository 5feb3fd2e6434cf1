// The target, LUN, NVMe, fabric and security calls of the API.
#include <algorithm>
#include <cstring>

#include "records.hpp"
#include "scsi.hpp"
#include "sim.hpp"

using namespace vnsim;

namespace {

void PutWwn(uint8_t* dst, const Wwn& w) { std::memcpy(dst, w.data(), 8); }

void PutPortId(uint8_t* dst, uint32_t id) {
    dst[0] = static_cast<uint8_t>(id >> 16);
    dst[1] = static_cast<uint8_t>(id >> 8);
    dst[2] = static_cast<uint8_t>(id);
}

void PutText(char* dst, size_t n, const std::string& s, char pad) {
    std::memset(dst, pad, n);
    std::memcpy(dst, s.data(), std::min(n, s.size()));
}

bool Online(Simulator& sim, const PortSpec& port) { return CurrentPort(sim, port).PortState == 1; }

uint32_t Resolve(Simulator& sim, const PortSpec& port, const HXLDeviceAddress* address, const RemoteSpec*& remote) {
    return ResolveRemote(sim, port, address, remote);
}

uint32_t Scsi(const char* function, uint32_t handle, const HXLDeviceAddress* address, const uint8_t* cdb,
              uint32_t cdbLength, const void* dataOut, uint32_t dataOutSize, void* dataIn, uint32_t dataInSize,
              void* sense, uint32_t senseSize) {
    CallInfo info = LunCall(dataInSize ? dataInSize : dataOutSize, address);
    info.option = cdb && cdbLength ? cdb[0] : 0;  // the operation code tells the journal's SCSI calls apart
    return OnPort(function, handle, info, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        const RemoteSpec* remote = nullptr;
        if (uint32_t s = Resolve(sim, port, address, remote)) return s;
        ScsiRequest r;
        r.port = &port;
        r.remote = remote;
        r.lun = address->Lun;
        r.cdb = cdb;
        r.cdbLength = cdbLength;
        r.dataOut = static_cast<const uint8_t*>(dataOut);
        r.dataOutSize = dataOutSize;
        r.dataIn = static_cast<uint8_t*>(dataIn);
        r.dataInSize = dataInSize;
        r.sense = static_cast<uint8_t*>(sense);
        r.senseSize = senseSize;
        return RunScsi(sim, r);
    });
}

// The remote ports a port-database mode lists, as the link stands now.
std::vector<const RemoteSpec*> DatabaseEntries(Simulator& sim, const PortSpec& port, uint32_t mode) {
    std::vector<const RemoteSpec*> out;
    HXLPortProperty now = CurrentPort(sim, port);
    if (now.PortState != 1) return out;
    uint8_t want = mode == HX_PORTDB_KNOWN    ? kDbKnown
                   : mode == HX_PORTDB_FABRIC ? (now.ConnectionMode == 2 ? kDbFabric : 0)
                                              : (now.ConnectionMode == 0 ? kDbLoop : 0);
    for (const auto& r : port.san.remotes)
        if (r.dbModes & want) out.push_back(&r);
    return out;
}

void FillDatabaseEntry(const RemoteSpec& r, HXLPortDatabaseEntry& e) {
    std::memset(&e, 0, sizeof e);
    PutWwn(e.NodeName, r.wwnn);
    PutWwn(e.PortName, r.wwpn);
    PutPortId(e.PortId, r.portId);
    e.TargetByte = r.foData;
    e.BusNumber = r.bus;
    e.TargetId = r.targetId;
    e.DeviceFlags = (r.isTarget() ? 2u : 1u) | (r.kind == RemoteKind::Nvme ? HX_PORTDB_DEVICE_NVME : 0u);
    e.LoopId = r.loopId;
    e.SummaryWord = r.summary;
}

struct Feature {
    uint32_t code;
    const char* name;
    uint32_t value;
};

std::vector<Feature> FeaturesOf(const AdapterSpec& ad, std::vector<std::string>& names) {
    std::vector<Feature> out;
    auto it = ad.spec.find("features");
    if (it == ad.spec.end()) {
        out = {{1, "NPIV", 1}, {2, "FC-NVMe", ad.model->nvme ? 1u : 0u}, {HX_FEATURE_TARGET_MATCH, "TargetMatch", 1}};
        return out;
    }
    names.reserve(it->size());
    for (const auto& f : *it) {
        names.push_back(f.value("name", ""));
        out.push_back({static_cast<uint32_t>(winplat::JsonUnsigned(f.value("code", json(0)))), names.back().c_str(),
                       static_cast<uint32_t>(winplat::JsonUnsigned(f.value("value", json(0))))});
    }
    return out;
}

}  // namespace

extern "C" {

uint32_t HXGetDiscTargetProperty(uint32_t handle, uint16_t portIndex, uint32_t index, uint32_t,
                                 HXLDiscTargetProperty* target) {
    return OnPort("HXGetDiscTargetProperty", handle, {.size = sizeof *target, .region = index},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!target || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      if (index >= port.san.discoveredCount || !Online(sim, port)) return HX_STATUS_NOT_FOUND;
                      const RemoteSpec& r = port.san.remotes[index];
                      std::memset(target, 0, sizeof *target);
                      PutWwn(target->NodeName, r.wwnn);
                      PutWwn(target->PortName, r.wwpn);
                      PutPortId(target->PortId, r.portId);
                      target->BusNumber = r.bus;
                      target->TargetId = r.targetId;
                      bool nvme = r.kind == RemoteKind::Nvme;
                      target->PortType = nvme ? 1 : 0;
                      target->TargetState = r.online ? 1 : 2;
                      target->ProtocolType = nvme ? 2 : 1;
                      target->LoopId = r.loopId;
                      target->LunCount = static_cast<uint16_t>(std::min<uint32_t>(r.lunCount(), 0xFFFF));
                      const RemoteScmSpec& scm = r.scm;
                      target->ScmEventFlags = scm.eventFlags;
                      target->ScmLinkIntegrityEventType = scm.linkIntegrityEventType;
                      target->ScmLinkIntegrityEventThreshold = scm.linkIntegrityEventThreshold;
                      target->ScmDeliveryReasonCode = scm.deliveryReasonCode;
                      target->ScmPeerCongestionEventType = scm.peerCongestionEventType;
                      target->ScmPeerCongestionEventPeriod = scm.peerCongestionEventPeriod;
                      target->ScmCurrentState = scm.currentState;
                      target->ScmLinkIntegrityEvents = scm.linkIntegrityEvents;
                      target->ScmVirtualLaneState = scm.virtualLaneState;
                      target->ScmIOThrottling = scm.ioThrottling;
                      target->ScmSecondsSinceLastEvent = scm.secondsSinceLastEvent;
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetPortDatabase(uint32_t handle, uint32_t mode, void* buffer, uint32_t size) {
    return OnPort("HXGetPortDatabase", handle, {.size = size, .region = mode},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!buffer || size < sizeof(HXLPortDatabaseHeader)) return HX_STATUS_INVALID_PARAMETER;
                      if (mode != HX_PORTDB_KNOWN && mode != HX_PORTDB_FABRIC && mode != HX_PORTDB_LOOP)
                          return HX_STATUS_INVALID_PARAMETER;
                      auto entries = DatabaseEntries(sim, port, mode);
                      size_t fits = (size - sizeof(HXLPortDatabaseHeader)) / sizeof(HXLPortDatabaseEntry);
                      size_t n = std::min(fits, entries.size());
                      auto* bytes = static_cast<uint8_t*>(buffer);
                      HXLPortDatabaseHeader head{static_cast<uint32_t>(entries.size()), static_cast<uint32_t>(n)};
                      std::memcpy(bytes, &head, sizeof head);
                      for (size_t i = 0; i < n; ++i) {
                          HXLPortDatabaseEntry e;
                          FillDatabaseEntry(*entries[i], e);
                          std::memcpy(bytes + sizeof head + i * sizeof e, &e, sizeof e);
                      }
                      return n < entries.size() ? HX_STATUS_BUFFER_TOO_SMALL : HX_STATUS_SUCCESS;
                  });
}

uint32_t IHXFoGetTargetData(uint32_t handle, uint32_t instance, const HXLFoHbaData* hba, HXLFoTargetData* data,
                            uint32_t persistent) {
    return OnPort("IHXFoGetTargetData", handle, {.size = sizeof *data, .region = persistent},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!hba || !data || instance != port.instance) return HX_STATUS_INVALID_PARAMETER;
                      std::memset(data, 0, sizeof *data);
                      bool online = Online(sim, port);
                      uint16_t n = 0;
                      for (const auto& r : port.san.remotes) {
                          if (n == HX_FO_MAX_ENTRIES) break;
                          if (!r.isTarget() || !(persistent ? r.persistent : r.discovered && online)) continue;
                          HXLFoTargetEntry& e = data->Entries[n++];
                          e.TargetIndex = static_cast<uint8_t>(r.targetId);
                          e.TargetByte = r.foData;
                          PutPortId(e.PortId, r.portId);
                          PutWwn(e.NodeName, r.wwnn);
                          PutWwn(e.PortName, r.wwpn);
                      }
                      data->Header.EntryCount = n;
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t IHXFoGetLunData(uint32_t handle, uint32_t instance, const HXLFoHbaData* hba, HXLFoLunData* data, uint32_t) {
    return OnPort("IHXFoGetLunData", handle, {.size = sizeof *data}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!hba || !data || instance != port.instance) return HX_STATUS_INVALID_PARAMETER;
        std::memset(data, 0, sizeof *data);
        uint16_t n = 0;
        if (Online(sim, port))
            for (uint32_t i = 0; i < port.san.discoveredCount && n < HX_FO_MAX_ENTRIES; ++i) {
                const RemoteSpec& r = port.san.remotes[i];
                HXLFoLunEntry& e = data->Entries[n++];
                PutWwn(e.NodeName, r.wwnn);
                PutWwn(e.PortName, r.wwpn);
                e.TargetId = static_cast<uint8_t>(r.targetId);
                r.forEachLun([&](const LunSpec& l) {
                    if (l.lun >= HX_FO_MAX_LUNS) return false;
                    e.LunData[l.lun] = l.foData;
                    return true;
                });
            }
        data->Header.EntryCount = n;
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetHbaSupportedFeatureList(uint32_t handle, HXLFeatureList* list) {
    return OnPort("HXGetHbaSupportedFeatureList", handle, {.size = list ? 4 + list->Count * 88u : 0},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!list) return HX_STATUS_INVALID_PARAMETER;
                      std::vector<std::string> names;
                      auto features = FeaturesOf(sim.adapterOf(port), names);
                      if (list->Count < features.size()) {
                          list->Count = static_cast<uint32_t>(features.size());
                          return HX_STATUS_BUFFER_TOO_SMALL;
                      }
                      auto* entries = reinterpret_cast<uint8_t*>(list) + offsetof(HXLFeatureList, Entries);
                      for (size_t i = 0; i < features.size(); ++i) {
                          HXLFeatureEntry e{};
                          e.Flags = 1;
                          e.Code = features[i].code;
                          PutText(e.Name, sizeof e.Name - 1, features[i].name, '\0');
                          e.Value = features[i].value;
                          std::memcpy(entries + i * sizeof e, &e, sizeof e);
                      }
                      list->Count = static_cast<uint32_t>(features.size());
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXSendScsiInquiryCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data, uint32_t size,
                                void* sense, uint32_t senseSize) {
    uint32_t allocation = std::min<uint32_t>(size, 0xFFFF);
    const uint8_t cdb[6] = {0x12, 0, 0, static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation), 0};
    return Scsi("HXSendScsiInquiryCmdFC", handle, address, cdb, sizeof cdb, nullptr, 0, data, size, sense, senseSize);
}

uint32_t HXSendScsiReportLunsCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data, uint32_t size,
                                   void* sense, uint32_t senseSize) {
    const uint8_t cdb[12] = {0xA0, 0, 0, 0, 0, 0, static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0, 0};
    return Scsi("HXSendScsiReportLunsCmdFC", handle, address, cdb, sizeof cdb, nullptr, 0, data, size, sense, senseSize);
}

uint32_t HXSendScsiReadCapacityCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data, uint32_t size,
                                     void* sense, uint32_t senseSize) {
    const uint8_t cdb[10] = {0x25};
    return Scsi("HXSendScsiReadCapacityCmdFC", handle, address, cdb, sizeof cdb, nullptr, 0, data, size, sense,
                senseSize);
}

uint32_t HXSendScsiPassThruFC(uint32_t handle, const HXLDeviceAddress* address, const void* cdb, uint32_t cdbLength,
                              const void* dataOut, uint32_t dataOutSize, void* dataIn, uint32_t dataInSize,
                              void* sense, uint32_t senseSize) {
    return Scsi("HXSendScsiPassThruFC", handle, address, static_cast<const uint8_t*>(cdb), cdbLength, dataOut,
                dataOutSize, dataIn, dataInSize, sense, senseSize);
}

uint32_t HXGetNVMeTargetInfo(uint32_t handle, const HXLDeviceAddress* address, HXLNVMeTargetInfo* info) {
    return OnPort("HXGetNVMeTargetInfo", handle, LunCall(sizeof *info, address),
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      const RemoteSpec* r = nullptr;
                      if (!info) return HX_STATUS_INVALID_PARAMETER;
                      if (uint32_t s = Resolve(sim, port, address, r)) return s;
                      if (r->kind != RemoteKind::Nvme) return HX_STATUS_NOT_SUPPORTED;
                      std::memset(info, 0, sizeof *info);
                      info->VendorId = r->nvme.vendorId;
                      info->SubsystemVendorId = r->nvme.subsystemVendorId;
                      PutText(info->SerialNumber, sizeof info->SerialNumber, r->nvme.serial, ' ');
                      PutText(info->Model, sizeof info->Model, r->nvme.model, ' ');
                      PutText(info->FirmwareRevision, sizeof info->FirmwareRevision, r->nvme.firmware, ' ');
                      std::memcpy(info->Ieee, r->nvme.ieee.data(), 3);
                      info->ControllerId = r->nvme.controllerId;
                      std::memcpy(info->Guid, r->nvme.guid.data(), 16);
                      PutText(info->Nqn, sizeof info->Nqn - 1, r->nvme.nqn, '\0');
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetNVMeNSInfo(uint32_t handle, const HXLDeviceAddress* address, HXLNVMeNamespaceInfo* info) {
    return OnPort("HXGetNVMeNSInfo", handle, LunCall(sizeof *info, address),
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      const RemoteSpec* r = nullptr;
                      if (!info) return HX_STATUS_INVALID_PARAMETER;
                      if (uint32_t s = Resolve(sim, port, address, r)) return s;
                      if (r->kind != RemoteKind::Nvme) return HX_STATUS_NOT_SUPPORTED;
                      auto ns = r->findLun(address->Lun);
                      if (!ns) return HX_STATUS_NOT_FOUND;
                      std::memset(info, 0, sizeof *info);
                      info->NamespaceId = ns->nsid;
                      info->BlockSize = ns->blockSize;
                      info->Size = ns->blocks;
                      info->Capacity = ns->blocks;
                      std::memcpy(info->Nguid, ns->wwuln.data(), std::min<size_t>(16, ns->wwuln.size()));
                      std::memcpy(info->Eui64, ns->wwuln.data(), std::min<size_t>(8, ns->wwuln.size()));
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXSendCTPassThru(uint32_t handle, const void* request, uint32_t requestSize, void* reply, uint32_t replySize) {
    return OnPort("HXSendCTPassThru", handle, {.size = requestSize}, [&](Simulator& sim, const PortSpec& port) {
        return FabricExchange(sim, port, request, requestSize, reply, replySize, nullptr);
    });
}

uint32_t HXGetSecurePortInfo(uint32_t handle, const HXLDeviceAddress* address, void* table, uint32_t size) {
    return OnPort("HXGetSecurePortInfo", handle, {.size = size}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!HasSecurePortTable(*sim.adapterOf(port).model)) return HX_STATUS_NOT_SUPPORTED;
        if (!address || !table || size < sizeof(HXLSecurePortHeader)) return HX_STATUS_INVALID_PARAMETER;
        uint8_t own[3];
        PutPortId(own, port.portId);
        if (address->AddressType != 3 || std::memcmp(address->Address, own, 3) != 0) return HX_STATUS_INVALID_PARAMETER;
        std::vector<const RemoteSpec*> secure;
        if (Online(sim, port))
            for (const auto& r : port.san.remotes)
                if (r.security && secure.size() < 255) secure.push_back(&r);
        auto* bytes = static_cast<uint8_t*>(table);
        size_t room = std::min<size_t>(bytes[0], (size - sizeof(HXLSecurePortHeader)) / sizeof(HXLSecurePortEntry));
        if (secure.size() > room) {
            bytes[0] = static_cast<uint8_t>(secure.size());
            return HX_STATUS_BUFFER_TOO_SMALL;
        }
        std::memset(bytes, 0, sizeof(HXLSecurePortHeader) + secure.size() * sizeof(HXLSecurePortEntry));
        bytes[0] = static_cast<uint8_t>(secure.size());
        for (size_t i = 0; i < secure.size(); ++i) {
            const RemoteSpec& r = *secure[i];
            HXLSecurePortEntry e{};
            PutPortId(e.PortId, r.portId);
            PutWwn(e.PortName, r.wwpn);
            e.RemoteType = r.security->type;
            e.RemoteState = r.security->state;
            e.AuthState = r.security->auth;
            e.Version = r.security->version;
            std::memcpy(e.VersionTriple, r.security->versionTriple.data(), 3);
            std::memcpy(bytes + sizeof(HXLSecurePortHeader) + i * sizeof e, &e, sizeof e);
        }
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetRemotePortInfo(uint32_t handle, const HXLDeviceAddress* address, void* table, uint32_t size) {
    return OnPort("HXGetRemotePortInfo", handle, {.size = size}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        HXLDriverProperty driver;
        FillDriver(sim.adapterOf(port), port, sim.portOverrides(port.instance), driver);
        if (!(driver.ExtAttributes & 1u)) return HX_STATUS_NOT_SUPPORTED;
        if (!address || !table || size < sizeof(HXLRemotePortHeader)) return HX_STATUS_INVALID_PARAMETER;
        bool online = Online(sim, port);
        size_t total = online ? std::min<size_t>(port.san.remotes.size(), 0xFFFF) : 0;
        size_t fits = (size - sizeof(HXLRemotePortHeader)) / sizeof(HXLRemotePortEntry);
        size_t n = std::min(total, fits);
        auto* bytes = static_cast<uint8_t*>(table);
        HXLRemotePortHeader head{};
        head.Count = static_cast<uint16_t>(n);
        head.Total = static_cast<uint16_t>(total);
        head.Version = 1;
        std::memcpy(bytes, &head, sizeof head);
        for (size_t i = 0; i < n; ++i) {
            const RemoteSpec& r = port.san.remotes[i];
            HXLRemotePortEntry e{};
            PutPortId(e.PortId, r.portId);
            e.Flags = (r.isTarget() ? 2u : 1u) | (r.kind == RemoteKind::Nvme ? 4u : 0u) |
                      (r.kind == RemoteKind::Fcp ? 8u : 0u) | (r.security ? 16u : 0u) | (r.online ? 32u : 0u);
            PutWwn(e.PortName, r.wwpn);
            PutWwn(e.NodeName, r.wwnn);
            if (r.security) {
                e.AuthState = r.security->remoteAuth;
                e.AuthFailures = r.security->failures;
                e.AuthSuccesses = r.security->successes;
            }
            std::memcpy(bytes + sizeof head + i * sizeof e, &e, sizeof e);
        }
        return n < total ? HX_STATUS_BUFFER_TOO_SMALL : HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetTargetIDMALinkSpeed(uint32_t handle, uint16_t portIndex, const HXLDeviceAddress* address,
                                  uint32_t* speed) {
    return OnPort("HXGetTargetIDMALinkSpeed", handle, {}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!speed || portIndex != 0 || !address || address->AddressType != 2) return HX_STATUS_INVALID_PARAMETER;
        const RemoteSpec* remote = nullptr;
        if (uint32_t s = Resolve(sim, port, address, remote)) return s;
        json set = sim.controlState()->value("iidma", json::object()).value(std::to_string(port.instance), json::object());
        auto it = set.find(WwnHex(remote->wwpn));
        *speed = it != set.end() ? it->get<uint32_t>() : CurrentPort(sim, port).PortSpeed;
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXSetTargetIDMALinkSpeed(uint32_t handle, uint16_t portIndex, uint32_t count, const HXLDeviceAddress* address,
                                  uint32_t speed) {
    return OnPort("HXSetTargetIDMALinkSpeed", handle, {}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (portIndex != 0 || count == 0 || !address) return HX_STATUS_INVALID_PARAMETER;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            if (address[i].AddressType != 2) return HX_STATUS_INVALID_PARAMETER;
            const RemoteSpec* remote = nullptr;
            if (uint32_t s = Resolve(sim, port, &address[i], remote)) return s;
            names.push_back(WwnHex(remote->wwpn));
        }
        sim.control().update([&](json& c) {
            json& set = c["iidma"][std::to_string(port.instance)];
            for (const auto& name : names) set[name] = speed;
            return true;
        });
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetPrivStats(uint32_t handle, uint16_t portIndex, void* block, uint32_t size) {
    return OnPort("HXGetPrivStats", handle, {.size = size}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!HasPrivateStats(*sim.adapterOf(port).model)) return HX_STATUS_NOT_SUPPORTED;
        if (!block || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
        if (size < HX_PRIV_STATS_SIZE) return HX_STATUS_BUFFER_TOO_SMALL;
        std::array<uint32_t, 128> words = port.san.privStats;
        if (CountersCleared(sim, port, "fec")) words[58] = words[59] = 0;
        std::memcpy(block, words.data(), HX_PRIV_STATS_SIZE);
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetPrivStatsEx(uint32_t handle, uint16_t portIndex, void* block, uint32_t size, uint16_t option) {
    return OnPort("HXGetPrivStatsEx", handle, {.size = size}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!HasPrivateStats(*sim.adapterOf(port).model)) return HX_STATUS_NOT_SUPPORTED;
        if (!block || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
        if (size < HX_PRIV_STATS_SIZE) return HX_STATUS_BUFFER_TOO_SMALL;
        const char* kind = option == 1 ? "link" : option == 4 ? "fec" : nullptr;
        if (kind == nullptr) return HX_STATUS_INVALID_PARAMETER;
        std::array<uint32_t, 128> words = port.san.privStats;
        if (CountersCleared(sim, port, "fec")) words[58] = words[59] = 0;
        std::memcpy(block, words.data(), HX_PRIV_STATS_SIZE);
        sim.control().update([&](json& c) {
            c["countersCleared"][std::to_string(port.instance)][kind] = true;
            return true;
        });
        return HX_STATUS_SUCCESS;
    });
}

}  // extern "C"
