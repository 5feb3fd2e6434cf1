#include "core/NVMeBootConfig.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "core/DebugLog.h"
#include "core/HBAParams.h"
#include "core/Predicates.h"
#include "core/StatusMessages.h"
#include "core/ProviderLists.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"

namespace {

constexpr std::size_t kMessageSize = 128;
constexpr uint32_t kNamespaceMax = 0xFFFFFFFEu;

constexpr TSLY_XmlFileTexts kNVMeTexts = {
    "FCPortNVMeBootConfiguration", "Failed to create the FC Port Boot configuration XML file.",
    "Failed to open NVMe Boot configuration XML file !!!", "Failed to read the NVMe Boot configuration XML File !!!",
    " Failed to read the NVMe Boot configuration XML File !!!"};

void Put(char* message, const char* text) { TSLY_FC_PRVDR_FormatString(message, kMessageSize, 127, "%s", text); }

// The port's live view, copied (the library's record is never handed on), after the shared
// preconditions; 0 or their status.
uint32_t ResolveNVMePort(uint32_t host, uint64_t handle, PrvdrViewCopy* copy, char* message) {
    ProtocolEntry* entry = nullptr;
    const uint32_t status = TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(host, handle, nullptr, nullptr, &entry, 0);
    if (status != kPrvdrSuccess) return status;
    if (entry == nullptr || PrvdrIsVirtualPort(&entry->Device)) return kPrvdrNoHBA;
    if (copy->view == nullptr) return kPrvdrNoMemory;
    std::memcpy(copy->view, &entry->Device, sizeof *copy->view);
    const ZELTAHXLDevice* d = copy->view;
    if (!TSLY_FC_PRVDR_CoreIsWendric(d) && !TSLY_FC_PRVDR_CoreIsTamso(d) && !TSLY_FC_PRVDR_CoreIsTuro(d)) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Unsupported HBA", __func__, __LINE__);
        return kNVMeUnsupportedHBA;
    }
    if ((d->DeviceNodeProperty.ValidImages & 0x02) == 0) {
        Put(message, "ROM UEFI not present");
        return kNVMeUnsupportedHBA;
    }
    return 0;
}

// The NVMe boot mode and the boot switches under it.
uint32_t ReadSwitches(ZELTAHXLDevice* view, TSLY_HbaParamsBuffer* buffer, char* message, const char* readFailed) {
    uint32_t modeStatus = 0;
    const uint32_t status = TSLY_SetBootModeAndRead(view, kBfsModeUefiNVMe, buffer, &modeStatus);
    if (status != 0) Put(message, modeStatus != 0 ? "Setting NVMe Boot Mode failed" : readFailed);
    return status;
}

uint32_t ReadBlock(ZELTAHXLDevice* view, FcNVMeBootParams* block, char* message) {
    std::memset(block, 0, sizeof *block);
    const uint32_t status = ZELTA_GetNVMeBootDeviceEntries(view, block);
    if (status != 0) Put(message, "Failed ! NVMe Boot Config not present !!");
    return status;
}

bool IsZero(const uint8_t* name) {
    static const uint8_t kZero[8] = {};
    return std::memcmp(name, kZero, 8) == 0;
}

std::string Text(uint32_t value) { return std::to_string(value); }

std::vector<TSLY_XmlSetting> NVMeRows(VNTR_ZELTA_NVME_BOOT_PARAM* r) {
    auto flag = [](const char* element, uint32_t* field, std::string refusal) {
        return TSLY_XmlNumber(
            element, [](int64_t v) { return v == 0 || v == 1; }, [field](int64_t v) { *field = static_cast<uint32_t>(v); },
            std::move(refusal));
    };
    auto byteFlag = [](const char* element, uint8_t* field, std::string refusal) {
        return TSLY_XmlNumber(
            element, [](int64_t v) { return v == 0 || v == 1; },
            [field](int64_t v) { *field = static_cast<uint8_t>(v); }, std::move(refusal));
    };
    std::vector<TSLY_XmlSetting> rows = {
        flag("SelectiveLogin", &r->EnableSelectiveLogin,
             "Invalid Input! 'SelectiveLogin'  must be 0(disabled) or 1(enabled)."),
        flag("SelectiveLUNLogin", &r->EnableSelectiveLUN,
             "Invalid Input! 'SelectiveLUNLogin'  must be 0(disabled) or 1(enabled)."),
        flag("WorldLogin", &r->ForceWorldLogin, "Invalid Input! 'WorldLogin'  must be 0(disabled) or 1(enabled)."),
        flag("FabricAssignBootLun", &r->EnableFabricAssignBootLun,
             "Invalid Input! EnableFabricAssignBootLun  must be 0(disabled) or 1(enabled)."),
        TSLY_XmlNumber(
            "AdapterDriver", [](int64_t v) { return v == 0 || v == 1; },
            [r](int64_t v) { r->DisableBIOS = v == 0 ? 1 : 0; },
            "Invalid Input! 'AdapterDriver'  must be 0(Disabled) or 1(Enabled)."),
        byteFlag("FCNVMe", &r->NVMeEnable, "Invalid Input! FCNVMe  must be 0(disabled) or 1(enabled)."),
    };
    static const char* const kStorage[8] = {"Storage0", "Storage1", "Storage2", "Storage3",
                                            "Storage4", "Storage5", "Storage6", "Storage7"};
    static const char* const kWwpn[8] = {"Storage0WWPN", "Storage1WWPN", "Storage2WWPN", "Storage3WWPN",
                                         "Storage4WWPN", "Storage5WWPN", "Storage6WWPN", "Storage7WWPN"};
    static const char* const kNamespace[8] = {"Storage0NamespaceID", "Storage1NamespaceID", "Storage2NamespaceID",
                                              "Storage3NamespaceID", "Storage4NamespaceID", "Storage5NamespaceID",
                                              "Storage6NamespaceID", "Storage7NamespaceID"};
    for (int i = 0; i < 8; ++i) {
        DriveEntry* entry = &r->bootParams.DriveEntry[i];
        rows.push_back(TSLY_XmlNumber(
            kStorage[i], [](int64_t v) { return v == 0 || v == 1; },
            [entry](int64_t v) { entry->Flags = static_cast<uint8_t>(v); },
            std::string("Invalid Input! ") + kStorage[i] + "  must be 0(disabled) or 1(enabled)."));
        rows.push_back(TSLY_XmlWwpn(kWwpn[i], entry->WWPN));
        rows.push_back(TSLY_XmlNumber(
            kNamespace[i], [](int64_t v) { return v >= 0 && v <= kNamespaceMax; },
            [entry](int64_t v) { entry->NamespaceId = static_cast<uint32_t>(v); },
            std::string("Invalid Input! '") + kNamespace[i] + "' must be from 0 to 4294967294."));
    }
    return rows;
}

const ZELTATargetRecord* TargetByName(const ZELTAHXLDevice* view, const uint8_t* name) {
    for (const ZELTATargetRecord* t = view->TargetList.First; t != nullptr; t = t->Next)
        if (std::memcmp(t->DiscTargetProperty.PortName, name, 8) == 0) return t;
    return nullptr;
}

bool IsNVMeTarget(const ZELTATargetRecord* t) { return (t->TargetFlags & 0x800) != 0; }

}  // namespace

namespace {

// The port's boot switches under the NVMe boot mode and its boot block, after the preconditions.
uint32_t ReadConfiguration(uint32_t host, uint64_t handle, const char* switchesFailed, TSLY_HbaParamsBuffer* params,
                           FcNVMeBootParams* block, char* message) {
    PrvdrViewCopy copy;
    uint32_t status = ResolveNVMePort(host, handle, &copy, message);
    if (status == 0) status = ReadSwitches(copy.view, params, message, switchesFailed);
    if (status == 0) status = ReadBlock(copy.view, block, message);
    return status;
}

}  // namespace

uint32_t TSLY_FC_PRVDR_GetPortNVMeBFS(uint32_t host, uint64_t handle, VNTR_ZELTA_NVME_BOOT_PARAM* record,
                                      char* message) {
    TSLY_HbaParamsBuffer params;
    alignas(8) FcNVMeBootParams block;
    const uint32_t status = ReadConfiguration(host, handle, "Failed to get Boot Parameters Info", &params, &block, message);
    if (status != 0 || record == nullptr) return status;
    record->HostHandle = host;
    record->PhyPortHandle = handle;
    record->DisableBIOS = params.params.DisableBIOS;
    record->EnableSelectiveLogin = params.params.EnableSelectiveLogin;
    record->EnableSelectiveLUN = params.params.EnableSelectiveLUN;
    record->ForceWorldLogin = params.params.ForceWorldLogin;
    record->EnableFabricAssignBootLun = params.params.EnableFabricAssignBootLun;
    record->NVMeEnable = params.params.NVMeEnable;
    record->bootParams = block;
    return 0;
}

// A block that cannot be read is not saved as eight empty entries: the read's status is returned.
uint32_t TSLY_FC_PRVDR_SaveFCPortNVMeBootParams(uint32_t host, uint64_t handle, const char* path, char* message) {
    TSLY_HbaParamsBuffer params;
    alignas(8) FcNVMeBootParams block;
    const uint32_t status =
        ReadConfiguration(host, handle, "Getting NVMe Boot Device Info failed", &params, &block, message);
    if (status != 0) return status;
    return TSLY_FC_PRVDR_SaveFCNVMeBootParamsToFile(handle, &params.params, &block, path, message) == 0 ? 0
                                                                                                       : 0xFFFFFFFFu;
}

uint32_t TSLY_FC_PRVDR_SaveFCNVMeBootParamsToFile(uint64_t handle, const ZELTA_HBA_PARAMS* p,
                                                  const FcNVMeBootParams* block, const char* path, char* message) {
    TSLY_XmlDocumentWriter w;
    w.Start(kNVMeTexts.root)
        .Element("PhyPortHandle", std::to_string(handle))
        .Element("FCNVMe", Text(p->NVMeEnable))
        .OnOffValues()
        .Element("AdapterDriver", p->DisableBIOS == 0 ? "1" : "0")
        .OnOffValues()
        .Element("SelectiveLogin", Text(p->EnableSelectiveLogin))
        .OnOffValues()
        .Element("SelectiveLUNLogin", Text(p->EnableSelectiveLUN))
        .OnOffValues()
        .Element("WorldLogin", Text(p->ForceWorldLogin))
        .OnOffValues()
        .Element("FabricAssignBootLun", Text(p->EnableFabricAssignBootLun))
        .OnOffValues();
    for (int i = 0; i < 8; ++i) {
        const DriveEntry& entry = block->DriveEntry[i];
        const std::string storage = "Storage" + std::to_string(i);
        char wwpn[24];
        TSLY_HexPairs(entry.WWPN, 8, ':', wwpn);
        w.Element(storage.c_str(), Text(entry.Flags))
            .OnOffValues()
            .Element((storage + "WWPN").c_str(), wwpn)
            .Element((storage + "NamespaceID").c_str(), Text(entry.NamespaceId));
    }
    w.End();
    return TSLY_XmlSaveDocument(w, path, kNVMeTexts, message, kMessageSize);
}

uint32_t TSLY_ReadNVMeBootDocument(const TSLY_XmlInput& input, VNTR_ZELTA_NVME_BOOT_PARAM* record, char* message,
                                   std::size_t size) {
    VNTR_ZELTA_NVME_BOOT_PARAM working = *record;
    const std::vector<TSLY_XmlSetting> rows = NVMeRows(&working);
    const uint32_t status = TSLY_XmlReadSettings(input, kNVMeTexts.root, rows.data(), rows.size(), message, size);
    if (status == 0) *record = working;
    return status;
}

uint32_t TSLY_FC_PRVDR_SetFCPortNVMEBootParamsFromFile(uint32_t, const void*, const char* path,
                                                       VNTR_ZELTA_NVME_BOOT_PARAM* record, char* message) {
    if (path == nullptr || record == nullptr || message == nullptr) return kXmlContentRefused;
    VNTR_ZELTA_NVME_BOOT_PARAM working = *record;
    uint32_t status = kXmlNoMemory;
    try {
        const std::vector<TSLY_XmlSetting> rows = NVMeRows(&working);
        status = TSLY_XmlLoadSettings(path, kNVMeTexts, rows.data(), rows.size(), message, kMessageSize);
    } catch (const std::bad_alloc&) {
        Put(message, kNVMeTexts.allocFailed);
    }
    if (status == 0) *record = working;
    return status;
}

uint32_t TSLY_FC_PRVDR_SetPortNVMeParamters(uint32_t host, uint64_t handle, VNTR_ZELTA_NVME_BOOT_PARAM* record,
                                            char* message) {
    PrvdrViewCopy copy;
    uint32_t status = ResolveNVMePort(host, handle, &copy, message);
    if (status != 0) return status;
    const ZELTAHXLDevice* view = copy.view;
    alignas(8) FcNVMeBootParams block;
    status = ReadBlock(copy.view, &block, message);
    if (status != 0) return status;
    DriveEntry* entries = record->bootParams.DriveEntry;
    for (const ZELTATargetRecord* t = view->TargetList.First; t != nullptr; t = t->Next) {
        if (IsNVMeTarget(t)) continue;
        for (unsigned i = 0; i < 8; ++i)
            if (std::memcmp(t->DiscTargetProperty.PortName, entries[i].WWPN, 8) == 0) {
                TSLY_FC_PRVDR_FormatString(message, kMessageSize, 127,
                                           "Failed !! Setting 'Storage%uWWPN' is not supported on FCP targets !!", i);
                return kPrvdrBadInput;
            }
    }
    for (unsigned i = 0; i < 8; ++i) {
        DriveEntry& entry = entries[i];
        if (IsZero(entry.WWPN)) {
            if (entry.NamespaceId != 0) {
                TSLY_FC_PRVDR_FormatString(message, kMessageSize, 127,
                                           "Failed !! Invalid 'Storage%uNamepspaceID' provided !!", i);
                return kPrvdrBadInput;
            }
            continue;
        }
        const ZELTATargetRecord* target = TargetByName(view, entry.WWPN);
        if (target == nullptr) {
            TSLY_FC_PRVDR_FormatString(message, kMessageSize, 127, "Failed !! Invalid 'Storage%uWWPN' provided !!", i);
            return kPrvdrBadInput;
        }
        const uint8_t* id = target->DiscTargetProperty.PortId;
        const uint32_t targetHandle = static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
        if (TSLY_FC_PRVDR_ValidateLunOnTarget(host, handle, targetHandle, entry.NamespaceId) == 0) {
            TSLY_FC_PRVDR_FormatString(message, kMessageSize, 127,
                                       "Failed !! Invalid 'Storage%uNamespaceID' provided !!", i);
            return kPrvdrBadInput;
        }
        HXLNVMeTargetInfo info;
        static_assert(sizeof info == sizeof target->NvmeTargetInfo);
        std::memcpy(&info, target->NvmeTargetInfo, sizeof info);
        std::memcpy(entry.WWNN, target->DiscTargetProperty.NodeName, 8);
        std::memcpy(entry.NQN, info.Nqn, sizeof entry.NQN);
        entry.NQN[sizeof entry.NQN - 1] = '\0';
        entry.ControllerId = info.ControllerId;
    }
    for (int i = 0; i < 8; ++i) {
        DriveEntry& to = block.DriveEntry[i];
        const DriveEntry& from = entries[i];
        std::memcpy(to.WWPN, from.WWPN, 8);
        std::memcpy(to.WWNN, from.WWNN, 8);
        to.Flags = from.Flags;
        to.NamespaceId = from.NamespaceId;
        to.ControllerId = from.ControllerId;
        std::memcpy(to.NQN, from.NQN, sizeof to.NQN);
    }
    status = ZELTA_SetNVMeBootDeviceEntries(copy.view, &block);
    if (status != 0) {
        char text[128] = {};
        TSLY_FC_PRVDR_GetErrorString(status, text, sizeof text);
        Put(message, text);
    }
    return status;
}
