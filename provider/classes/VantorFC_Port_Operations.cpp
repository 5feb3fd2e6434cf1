// The class VantorFC_Port_Operations: one instance per physical port, keys only, with the port's
// maintenance methods (SFP and VPD data, trace buffer, NVRAM files and defaults, beacon, FEC,
// BB credit recovery, link speed towards all targets, firmware statistics, SFP firmware, alias).
// The virtual-port methods sit in their own section at the end.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/ClassHandlers.h"
#include "core/Operations.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/SfpReport.h"
#include "core/StatusMessages.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_Operations)

namespace {

using Self = VantorFC_Port_Operations;

constexpr uint32_t kPortAliasFailed = 147;
constexpr const char* kRebootText = "Operation Successful!! Reboot the server !!";
constexpr const char* kDoneText = "Operation Successful!!";

const TSLY_ClassList<Self, VNTR_ZELTA_PHYPORT_HANDLE> kPorts = {
    &VantorFC_Port_Operations_rtti,
    TSLY_ClassFamily::PortMethod,
    [](VNTR_ZELTA_PHYPORT_HANDLE** list, uint32_t* count) {
        const uint32_t status = TSLY_FC_PRVDR_GetPhyPorts(0, list);
        *count = 0;
        for (const VNTR_ZELTA_PHYPORT_HANDLE* n = status == 0 ? *list : nullptr; n != nullptr; n = n->next) ++*count;
        return status;
    },
    TSLY_FC_PRVDR_FreePhyPortsList,
    [](Self* instance, uint32_t host, const VNTR_ZELTA_PHYPORT_HANDLE* node) {
        TSLY_Fill<Self> fill(instance);
        fill.value(VantorFC_Port_Operations_Set_HostHandle, host)
            .value(VantorFC_Port_Operations_Set_PhyPortHandle, node->PhyPortHandle);
        return fill.result();
    },
};

uint64_t PortKey(const Self* instanceName) { return instanceName != nullptr ? instanceName->PhyPortHandle.value : 0; }
uint32_t HostKey(const Self* instanceName) { return instanceName != nullptr ? instanceName->HostHandle.value : 0; }

template <class In, class Field>
auto NumberInput(const In* in, Field In::*member) -> decltype((in->*member).value) {
    return in != nullptr && (in->*member).exists ? (in->*member).value : 0;
}

std::vector<std::u16string> Texts(const std::vector<std::string>& items) {
    std::vector<std::u16string> out;
    for (const std::string& item : items) out.push_back(TSLY_FC_PRVDR_ToWide(item.c_str()));
    if (out.empty()) out.push_back(u"N/A");
    return out;
}

// The success text of a change that the firmware may only take after a reboot.
std::string RebootText(bool* queryFailed, uint32_t* queryStatus) {
    uint8_t required = 0;
    *queryStatus = ZELTA_IsRebootRequired(&required);
    *queryFailed = *queryStatus != 0;
    if (*queryFailed) return TSLY_StatusText(*queryStatus);
    return required != 0 ? kRebootText : kDoneText;
}

}  // namespace

// A method's handler and its out record.
#define TSLY_PORT_METHOD(M)                                                                                      \
    extern "C" void MI_CALL VantorFC_Port_Operations_Invoke_##M(                                                 \
        VantorFC_Port_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*,     \
        [[maybe_unused]] const Self* instanceName, [[maybe_unused]] const VantorFC_Port_Operations_##M* in)
// Posts ResultMessage and MIReturn, after what more(fill) sets.
#define TSLY_PORT_ANSWER(M, STATUS, MESSAGE, MORE)                                                                \
    TSLY_AnswerMethod<VantorFC_Port_Operations_##M>(                                                             \
        context, &VantorFC_Port_Operations_##M##_rtti, [&](TSLY_Fill<VantorFC_Port_Operations_##M>& fill) {      \
            MORE;                                                                                                \
            fill.text(VantorFC_Port_Operations_##M##_Set_ResultMessage, std::string(MESSAGE))                   \
                .value(VantorFC_Port_Operations_##M##_Set_MIReturn, STATUS);                                     \
        })
// A method that calls one operation on the port and shows its status's text.
#define TSLY_PORT_STATUS_METHOD(M, CALL)                                                                         \
    TSLY_PORT_METHOD(M) {                                                                                        \
        TSLY_MethodScope scope(__func__);                                                                        \
        if (TSLY_RefusedUnload(context, __func__, true)) return;                                                 \
        const uint32_t status = CALL;                                                                            \
        TSLY_PORT_ANSWER(M, status, TSLY_StatusText(status), (void)0);                                           \
    }

extern "C" void MI_CALL VantorFC_Port_Operations_EnumerateInstances(VantorFC_Port_Operations_Self*, MI_Context* context,
                                                                    const MI_Char*, const MI_Char*,
                                                                    const MI_PropertySet*, MI_Boolean,
                                                                    const MI_Filter*) {
    TSLY_EnumerateInstances(context, kPorts, "VantorFC_Port_Operations_EnumerateInstances");
}

extern "C" void MI_CALL VantorFC_Port_Operations_GetInstance(VantorFC_Port_Operations_Self*, MI_Context* context,
                                                             const MI_Char*, const MI_Char*, const Self* instanceName,
                                                             const MI_PropertySet*) {
    const bool keys = instanceName && instanceName->HostHandle.exists && instanceName->PhyPortHandle.exists;
    if (!keys) {
        TSLY_REQUEST_LOCK();
        MI_PostResult(context, MI_RESULT_OK);
        return;
    }
    const uint64_t wanted = instanceName->PhyPortHandle.value;
    TSLY_GetInstance(
        context, kPorts, true, instanceName->HostHandle.value,
        [wanted](const VNTR_ZELTA_PHYPORT_HANDLE& node) { return node.PhyPortHandle == wanted; },
        "VantorFC_Port_Operations_GetInstance");
}

TSLY_PORT_METHOD(GetSFPData) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    ZELTA_SFP_DATA data{};
    char message[128] = {};
    const uint32_t status = TSLY_FC_PRVDR_GetSFPData(0, PortKey(instanceName), &data, message);
    std::vector<std::string> lines;
    if (status == kPrvdrSuccess) lines = TSLY_FC_PRVDR_SfpReportLines(reinterpret_cast<const uint8_t*>(&data));
    const std::vector<std::u16string> report = Texts(lines);
    TSLY_PORT_ANSWER(GetSFPData, status, message, fill.texts(VantorFC_Port_Operations_GetSFPData_Set_SFPData, report));
}

TSLY_PORT_METHOD(GetVPDData) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    VNTR_ZELTA_VPD_DATA vpd{};
    const TSLY_OnExit freeVpd([&] { TSLY_FC_PRVDR_FreeVpdData(&vpd); });
    const uint32_t status = TSLY_FC_PRVDR_GetVpdData(0, PortKey(instanceName), &vpd);
    std::vector<std::string> items;
    for (uint32_t i = 0; i < vpd.VpdDataCount; ++i) items.emplace_back(vpd.VpdDataArray[i]);
    const std::vector<std::u16string> texts = Texts(items);
    TSLY_PORT_ANSWER(GetVPDData, status, TSLY_StatusText(status),
                     fill.texts(VantorFC_Port_Operations_GetVPDData_Set_VPDData, texts));
}

TSLY_PORT_METHOD(GetTraceBuffer) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const TSLY_NarrowInput<256> file(in, &VantorFC_Port_Operations_GetTraceBuffer::FilePath);
    char message[128] = {};
    uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(file.text, TSLY_FileUse::Create, message);
    if (status == kPrvdrSuccess) {
        status = TSLY_FC_PRVDR_PortGetTraceBuffer(0, PortKey(instanceName), file.text);
        // 2 from the operation: a file that appeared at the path after the check.
        std::snprintf(message, sizeof message, "%s",
                      status == kPrvdrBadInput ? "Error !! The file provided is already present."
                                               : TSLY_StatusText(status).c_str());
    }
    TSLY_PORT_ANSWER(GetTraceBuffer, status, message, (void)0);
}

TSLY_PORT_METHOD(RestoreDefaultNvram) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const uint32_t status = TSLY_FC_PRVDR_RestoreDefaultNvram(0, PortKey(instanceName));
    std::string message = TSLY_StatusText(status);
    if (status == kPrvdrSuccess) {
        bool failed = false;
        uint32_t query = 0;
        message = RebootText(&failed, &query);
    }
    TSLY_PORT_ANSWER(RestoreDefaultNvram, status, message, (void)0);
}

// The schema names 0 OFF and 1 ON; the library turns the beacon off with 2.
TSLY_PORT_METHOD(UpdateAdapterBeaconStatus) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const uint32_t wanted = NumberInput(in, &VantorFC_Port_Operations_UpdateAdapterBeaconStatus::BeaconStatus);
    const uint32_t status = wanted > 1 ? kPrvdrBadInput
                                       : TSLY_FC_PRVDR_UpdateAdapterBeaconStatus(0, PortKey(instanceName), wanted == 1 ? 1 : 2);
    TSLY_PORT_ANSWER(UpdateAdapterBeaconStatus, status, TSLY_StatusText(status), (void)0);
}

TSLY_PORT_METHOD(GetAdapterBeaconStatus) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    uint32_t state = 0;
    const uint32_t status = TSLY_FC_PRVDR_GetAdapterBeaconStatus(0, PortKey(instanceName), &state);
    const uint32_t shown = status == kPrvdrSuccess && state == 1 ? 1 : 0;
    TSLY_PORT_ANSWER(GetAdapterBeaconStatus, status, TSLY_StatusText(status),
                     fill.value(VantorFC_Port_Operations_GetAdapterBeaconStatus_Set_BeaconStatus, shown));
}

// The schema names 0 ENABLED and 1 DISABLED; the library's FEC value is 1 when it is on.
TSLY_PORT_METHOD(GetFEC) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    uint32_t value = 2;
    const uint32_t status = TSLY_FC_PRVDR_GetFECSupportInfo(0, PortKey(instanceName), &value);
    const uint8_t mode = status != kPrvdrSuccess ? 2 : value == 1 ? 0 : value == 0 ? 1 : 2;
    TSLY_PORT_ANSWER(GetFEC, status, TSLY_StatusText(status), fill.value(VantorFC_Port_Operations_GetFEC_Set_Mode, mode));
}

TSLY_PORT_METHOD(SetFEC) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const uint8_t mode = NumberInput(in, &VantorFC_Port_Operations_SetFEC::Mode);
    const uint32_t status =
        mode > 1 ? kPrvdrBadInput : TSLY_FC_PRVDR_SetFECSupportInfo(0, PortKey(instanceName), mode == 0 ? 1 : 0);
    std::string message = TSLY_StatusText(status);
    if (status == kPrvdrSuccess) message += "! Reboot the server!!";
    TSLY_PORT_ANSWER(SetFEC, status, message, (void)0);
}

TSLY_PORT_METHOD(GetFECStats) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    ZELTA_FW_PRIVATE_STATS* stats = nullptr;
    const TSLY_OnExit freeStats([&] {
        if (stats != nullptr) ZELTA_FreeMem(stats);
    });
    uint32_t count = 0;
    const uint32_t status = TSLY_FC_PRVDR_GetFWPrivateStats(0, PortKey(instanceName), &stats, &count);
    std::vector<std::string> names, values;
    for (uint32_t i = 0; stats != nullptr && i < count; ++i) {
        names.emplace_back(stats[i].Name, strnlen(stats[i].Name, sizeof stats[i].Name));
        values.push_back(std::to_string(stats[i].Value));
    }
    const std::vector<std::u16string> nameTexts = Texts(names), valueTexts = Texts(values);
    TSLY_PORT_ANSWER(GetFECStats, status, TSLY_StatusText(status),
                     fill.texts(VantorFC_Port_Operations_GetFECStats_Set_StatsNames, nameTexts)
                         .texts(VantorFC_Port_Operations_GetFECStats_Set_StatsValues, valueTexts));
}

TSLY_PORT_STATUS_METHOD(ResetFECCounters, TSLY_FC_PRVDR_ResetFECCounters(0, PortKey(instanceName)))

TSLY_PORT_METHOD(GetBBCrCreditRecoveryStatus) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    TSLY_Resolved port;
    uint32_t status = TSLY_FC_PRVDR_ResolveForOperation(__func__, 0, PortKey(instanceName), false, &port);
    uint8_t option = 0, configured = 0, state = 0, negotiated = 0;
    char reason[128] = {};
    if (status == kPrvdrSuccess) {
        const uint32_t type = TSLY_FC_PRVDR_GetRNXType(port.device());
        status = type == 25 || type == 27 ? ZELTA_FCGetBBCSupportInfoEx(port.device(), &option, &configured, &state,
                                                                         &negotiated, reason, sizeof reason)
                                          : kPrvdrUnsupportedHBA;
    }
    const bool ok = status == kPrvdrSuccess;
    const std::string none = status == kPrvdrUnsupportedHBA ? kTslyNotApplicable : "Failed to retrieve value";
    reason[sizeof reason - 1] = '\0';
    TSLY_PORT_ANSWER(GetBBCrCreditRecoveryStatus, status, TSLY_StatusText(status),
                     fill.text(VantorFC_Port_Operations_GetBBCrCreditRecoveryStatus_Set_BBCRRecoveryStatus,
                               ok ? std::string(option != 0 ? "Enabled" : "Disabled") : none)
                         .text(VantorFC_Port_Operations_GetBBCrCreditRecoveryStatus_Set_BBCRRecoveryConfigured,
                               ok ? std::to_string(configured) : none)
                         .text(VantorFC_Port_Operations_GetBBCrCreditRecoveryStatus_Set_BBCRRecoveryState,
                               ok ? std::string(state != 0 ? "Online" : "Offline") : none)
                         .text(VantorFC_Port_Operations_GetBBCrCreditRecoveryStatus_Set_BBCRRecoveryNegotiated,
                               ok ? std::to_string(negotiated) : none)
                         .text(VantorFC_Port_Operations_GetBBCrCreditRecoveryStatus_Set_BBCRRecoveryOfflineReason,
                               std::string(reason[0] != '\0' ? reason : kTslyNotApplicable)));
}

namespace {

// BB_SC_N is a 4-bit exponent: a larger count is refused, never cut to its low bits.
constexpr uint16_t kMaxBBCreditRecoveryCount = 15;

std::string BBCreditText(uint32_t status) {
    return status == kPrvdrSuccess ? "Opertion Successful ! Reboot the server !!" : TSLY_StatusText(status);
}

}  // namespace

TSLY_PORT_METHOD(EnableBBCrCreditRecovery) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const uint16_t count = NumberInput(in, &VantorFC_Port_Operations_EnableBBCrCreditRecovery::BBCreditRecoveryCount);
    const uint32_t status = count > kMaxBBCreditRecoveryCount
                                ? kPrvdrBadInput
                                : TSLY_FC_PRVDR_SetBBCSupportInfo(0, PortKey(instanceName), 1, static_cast<uint8_t>(count));
    TSLY_PORT_ANSWER(EnableBBCrCreditRecovery, status, BBCreditText(status), (void)0);
}

TSLY_PORT_METHOD(DisableBBCrCreditRecovery) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const uint32_t status = TSLY_FC_PRVDR_SetBBCSupportInfo(0, PortKey(instanceName), 0, 0);
    TSLY_PORT_ANSWER(DisableBBCrCreditRecovery, status, BBCreditText(status), (void)0);
}

TSLY_PORT_METHOD(UpdateLinkSpeedToAllTargets) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const uint16_t speed = NumberInput(in, &VantorFC_Port_Operations_UpdateLinkSpeedToAllTargets::LinkSpeed);
    char message[128] = {};
    const uint32_t status = TSLY_FC_PRVDR_UpdateLinkSpeedToAllTargets(0, PortKey(instanceName), speed, message);
    // A success shows "Operation Successful" unless the core explained it ("No target found");
    // a failure shows the core's own text, empty when it wrote none.
    if (status == kPrvdrSuccess && message[0] == '\0')
        std::snprintf(message, sizeof message, "%s", TSLY_StatusText(status).c_str());
    TSLY_PORT_ANSWER(UpdateLinkSpeedToAllTargets, status, message, (void)0);
}

TSLY_PORT_METHOD(SaveNVRAMtoFile) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const TSLY_NarrowInput<128> file(in, &VantorFC_Port_Operations_SaveNVRAMtoFile::FilePath);
    char message[128] = {};
    uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(file.text, TSLY_FileUse::Create, message);
    if (status != kPrvdrSuccess) {
        status = kPrvdrBadInput;
    } else {
        status = TSLY_FC_PRVDR_PortConfigNVRAMToFile(0, PortKey(instanceName), file.text);
        std::snprintf(message, sizeof message, "%s", TSLY_StatusText(status).c_str());
    }
    TSLY_PORT_ANSWER(SaveNVRAMtoFile, status, message, (void)0);
}

TSLY_PORT_METHOD(SetNVRAMFromFile) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const TSLY_NarrowInput<128> file(in, &VantorFC_Port_Operations_SetNVRAMFromFile::FilePath);
    char message[128] = {};
    uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(file.text, TSLY_FileUse::Read, message);
    if (status != kPrvdrSuccess) {
        status = kPrvdrBadInput;
    } else {
        status = TSLY_FC_PRVDR_PortUpdateNVRAMFromFile(0, PortKey(instanceName), file.text);
        std::string text = TSLY_StatusText(status);
        if (status == kPrvdrSuccess) {
            // The NVRAM was written: a reboot query that fails asks for the reboot to be safe.
            bool failed = false;
            uint32_t query = 0;
            text = RebootText(&failed, &query);
            if (failed) text = kRebootText;
        }
        std::snprintf(message, sizeof message, "%s", text.c_str());
    }
    TSLY_PORT_ANSWER(SetNVRAMFromFile, status, message, (void)0);
}

TSLY_PORT_METHOD(ResetFWStats) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    const uint32_t status = TSLY_FC_PRVDR_ResetPortFWStats(0, PortKey(instanceName));
    TSLY_PORT_ANSWER(ResetFWStats, status, TSLY_StatusText(status), (void)0);
}

TSLY_PORT_METHOD(UpdateSFPFirmware) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    const TSLY_NarrowInput<256> file(in, &VantorFC_Port_Operations_UpdateSFPFirmware::FilePath);
    char message[128] = {};
    uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(file.text, TSLY_FileUse::Read, message);
    if (status == kPrvdrSuccess) {
        status = TSLY_FC_PRVDR_UpdateSFPFirmware(0, PortKey(instanceName), file.text,
                                                 NumberInput(in, &VantorFC_Port_Operations_UpdateSFPFirmware::Vendor));
        std::snprintf(message, sizeof message, "%s", TSLY_StatusText(status).c_str());
    }
    TSLY_PORT_ANSWER(UpdateSFPFirmware, status, message, (void)0);
}

TSLY_PORT_METHOD(GetPortAlias) {
    TSLY_MethodScope scope(__func__);
    if (instanceName == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: instanceName is NULL.", __func__, __LINE__);
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return;
    }
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    char alias[256] = {};
    const uint32_t status = TSLY_FC_PRVDR_GetAlias(nullptr, HostKey(instanceName), PortKey(instanceName), 0, 1, alias);
    if (status != kPrvdrSuccess) std::memset(alias, 0, sizeof alias);
    TSLY_PORT_ANSWER(GetPortAlias, status, TSLY_StatusText(status),
                     fill.text(VantorFC_Port_Operations_GetPortAlias_Set_AliasName, alias));
}

TSLY_PORT_METHOD(UpdatePortAlias) {
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    const MI_Char* alias =
        instanceName != nullptr && in != nullptr && in->AliasName.exists ? in->AliasName.value : nullptr;
    std::string message;
    const uint32_t status = TSLY_UpdateAliasFromInput(alias, HostKey(instanceName), PortKey(instanceName), 1,
                                                      kPortAliasFailed, "Port", &message);
    TSLY_PORT_ANSWER(UpdatePortAlias, status, message, (void)0);
}

// --- virtual ports ---------------------------------------------------------------------------
namespace {

constexpr uint32_t kVPortFailed = 0xFFFFFFFF;
constexpr const char* kRefreshHostText = "Operation Successful ! Please refresh the host !!";

template <class In>
bool DoNotRefresh(const In* in) {
    return in != nullptr && in->DoNotRefreshHost.exists && in->DoNotRefreshHost.value;
}

// After a change of the virtual ports: the tree shows it only once rebuilt.
std::string AfterVPortChange(uint32_t status, bool doNotRefresh) {
    if (status == kPrvdrSuccess && doNotRefresh) return kRefreshHostText;
    if (status == kPrvdrSuccess) {
        const uint32_t refreshed = TSLY_FC_PRVDR_RefreshData();
        if (refreshed != kPrvdrSuccess)
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: TSLY_FC_PRVDR_RefreshData failed. | status[%u].",
                                     __func__, __LINE__, refreshed);
    }
    return TSLY_StatusText(status);
}

}  // namespace

TSLY_PORT_METHOD(GetNumberOfAvailableVPort) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    uint32_t available = 0;
    const uint32_t status = TSLY_FC_PRVDR_GetNoOfAvailableVPorts(0, PortKey(instanceName), &available);
    if (status != kPrvdrSuccess) available = 0;
    TSLY_PORT_ANSWER(GetNumberOfAvailableVPort, status, TSLY_StatusText(status),
                     fill.value(VantorFC_Port_Operations_GetNumberOfAvailableVPort_Set_NoOfAvailableVport, available));
}

TSLY_PORT_METHOD(CreateVirtualPort) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    const uint32_t wanted = in != nullptr && in->NoOfVPortsToBeCreated.exists ? in->NoOfVPortsToBeCreated.value : 1;
    const bool doNotRefresh = DoNotRefresh(in);
    const uint64_t port = PortKey(instanceName);
    char message[160] = {};
    uint32_t status = kPrvdrSuccess;
    uint32_t available = 0;
    if (wanted == 0) {
        status = kPrvdrBadInput;
        std::snprintf(message, sizeof message, "Provide 'NoOfVPortsToBeCreated' greater than 0.");
    } else if (TSLY_FC_PRVDR_GetNoOfAvailableVPorts(0, port, &available) != kPrvdrSuccess) {
        status = kVPortFailed;
        std::snprintf(message, sizeof message, "Failed to get available number of virtual port can be created !");
    } else if (available == 0) {
        status = kVPortFailed;
        std::snprintf(message, sizeof message,
                      "Failed !! Virtual port cannot be created ! Maximum virtual ports limit reached !");
    } else if (available < wanted) {
        status = kPrvdrBadInput;
        std::snprintf(message, sizeof message,
                      "Failed !! Virtual port(s) cannot be created ! Maximum vports available (%u) < Input vports to "
                      "be created (%u) !",
                      available, wanted);
    } else {
        status = TSLY_FC_PRVDR_CreateVPort(0, port, wanted);
        std::string text = AfterVPortChange(status, doNotRefresh);
        uint32_t left = available;
        if (status != kPrvdrSuccess && TSLY_FC_PRVDR_GetNoOfAvailableVPorts(0, port, &left) == kPrvdrSuccess &&
            left < available) {
            // Ports made before the failure stay: say so, and show them unless told not to.
            text += " (" + std::to_string(available - left) + " of " + std::to_string(wanted) +
                    " virtual port(s) created)";
            if (!doNotRefresh) TSLY_FC_PRVDR_RefreshData();
        }
        std::snprintf(message, sizeof message, "%s", text.c_str());
    }
    TSLY_PORT_ANSWER(CreateVirtualPort, status, message, (void)0);
}

TSLY_PORT_METHOD(DeleteVirtualPort) {
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    // A text longer than a WWPN is refused whole, never cut to fit.
    const MI_Char* given = in != nullptr && in->WWPN.exists ? in->WWPN.value : nullptr;
    const bool tooLong = given != nullptr && std::char_traits<char16_t>::length(given) > 23;
    const TSLY_NarrowInput<256> wwpn(tooLong ? nullptr : in, &VantorFC_Port_Operations_DeleteVirtualPort::WWPN);
    uint8_t bytes[8] = {};
    uint32_t status = tooLong ? kPrvdrBadInput : TSLY_FC_PRVDR_ValidateWWPN(wwpn.text, std::strlen(wwpn.text), bytes);
    std::string message;
    if (status != kPrvdrSuccess) {
        message = "Invalid WWPN provided !!";
    } else {
        status = TSLY_FC_PRVDR_DeleteVPort(0, PortKey(instanceName), wwpn.text);
        message = AfterVPortChange(status, DoNotRefresh(in));
    }
    TSLY_PORT_ANSWER(DeleteVirtualPort, status, message, (void)0);
}
