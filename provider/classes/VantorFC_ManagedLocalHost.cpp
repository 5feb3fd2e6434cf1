// The class VantorFC_ManagedLocalHost: the computer the provider runs on, its operating system,
// the provider's version and references to its adapters. Remote hosts are never contacted: the
// connect method answers for the local host only.
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/ClassHandlers.h"
#include "core/Operations.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_ManagedLocalHost)

namespace {

using Self = VantorFC_ManagedLocalHost;

constexpr uint32_t kHostExists = 302;

// The processor architecture as the schema's value map names it; codes it does not name stay.
uint16_t SchemaArchitecture(uint16_t code) {
    switch (code) {
    case 9: return 1;  // x64
    case 6: return 2;  // Itanium
    default: return code;
    }
}

struct WindowsName {
    uint32_t major, minor;
    bool (*matches)(const ZELTA_SYSTEM_INFO&, uint16_t architecture);
    const char* name;
};

constexpr WindowsName kWindowsNames[] = {
    {5, 0, [](const ZELTA_SYSTEM_INFO&, uint16_t) { return true; }, "Windows 2000"},
    {5, 1, [](const ZELTA_SYSTEM_INFO&, uint16_t) { return true; }, "Windows XP"},
    {5, 2, [](const ZELTA_SYSTEM_INFO& s, uint16_t a) { return s.ProductType == 1 && a == 1; }, "Windows XP"},
    {5, 2, [](const ZELTA_SYSTEM_INFO&, uint16_t) { return true; }, "Windows Server 2003"},
    {6, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.ProductType == 1; }, "Windows Vista"},
    {6, 0, [](const ZELTA_SYSTEM_INFO&, uint16_t) { return true; }, "Windows Server 2008"},
    {6, 1, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.ProductType == 1; }, "Windows 7"},
    {6, 1, [](const ZELTA_SYSTEM_INFO&, uint16_t) { return true; }, "Windows Server 2008 R2"},
    {6, 2, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.ProductType == 3 || s.ProductType == 2; },
     "Windows Server 2012"},
    {6, 2, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.ProductType == 1; }, "Windows 8"},
    {6, 3, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.ProductType == 1; }, "Windows 8.1"},
    {6, 3, [](const ZELTA_SYSTEM_INFO&, uint16_t) { return true; }, "Windows Server 2012 R2"},
    {10, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.ProductType == 1; }, "Windows 10"},
    {10, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.SuiteMask == 0x110; }, "Windows Server 2016 Nano"},
    // A domain controller is named by its build as a member server is; below the builds it is a 2016.
    {10, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.BuildNumber >= 14393 && s.BuildNumber <= 17762; },
     "Windows Server 2016"},
    {10, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.BuildNumber >= 17763 && s.BuildNumber <= 17783; },
     "Windows Server 2019"},
    {10, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.BuildNumber >= 17784 && s.BuildNumber <= 20284; },
     "Azure Stack HCI"},
    {10, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.BuildNumber >= 20285; }, "Windows Server 2022"},
    {10, 0, [](const ZELTA_SYSTEM_INFO& s, uint16_t) { return s.ProductType == 0 || s.ProductType == 2; },
     "Windows Server 2016"},
};

constexpr const char* kLinuxNames[] = {"", "Linux SuSE", "Linux RedHat", "Vmware ESXi", "Ubuntu", "PowerKVM"};

std::string OsName(const ZELTA_SYSTEM_INFO& s) {
    char name[64] = {};
    if (s.OperatingSystem == 0) {
        const uint16_t architecture = SchemaArchitecture(s.Architecture);
        for (const WindowsName& row : kWindowsNames)
            if (row.major == s.MajorVersion && row.minor == s.MinorVersion && row.matches(s, architecture)) {
                TSLY_FC_PRVDR_FormatString(name, sizeof name, 63, "%s", row.name);
                break;
            }
        if (s.ServicePackMajor != 0) {
            const std::string base = name;
            TSLY_FC_PRVDR_FormatString(name, sizeof name, 63, "%s SP%d", base.c_str(), int{s.ServicePackMajor});
        }
    } else if (s.OperatingSystem == 1 || s.OperatingSystem == 3) {
        const char* distribution = s.MajorVersion < std::size(kLinuxNames) ? kLinuxNames[s.MajorVersion] : "";
        TSLY_FC_PRVDR_FormatString(name, sizeof name, 63, "%s%d.%d", distribution, static_cast<int>(s.MinorVersion),
                                   static_cast<int>(s.BuildNumber));
    }
    return name;
}

std::string Decimal(uint32_t value) { return std::to_string(value); }

bool AdapterReferences(uint32_t host, std::vector<std::u16string>* info, std::vector<std::u16string>* handles) {
    return TSLY_ListReferences(
        [](VNTR_ZELTA_ADAPTER** list, uint32_t* count) { return TSLY_FC_PRVDR_GetAdapterListOnHost(0, list, count); },
        TSLY_FC_PRVDR_FreeAdapterList,
        [host](const VNTR_ZELTA_ADAPTER& node, std::u16string* reference, std::u16string* handle) {
            *reference = TSLY_AdapterReference(host, node.AdapterHandle);
            *handle = TSLY_FC_PRVDR_ToWide(std::to_string(node.AdapterHandle).c_str());
        },
        kTslyNoAdapter, kTslyNoHandle, info, handles);
}

// Builds and posts the one instance; MI_RESULT_OK without an instance when the host cannot be read.
MI_Result PostLocalHost(MI_Context* context);

}  // namespace

// Sets the properties in their fixed order; 1 when a setting failed (what was set stays), else 0.
int Fill_LocalHost_Properties(Self* instance, const ZELTA_SYSTEM_INFO* system, const ZELTA_HOST_INFO* host) {
    const uint32_t handle = TSLY_FC_PRVDR_LocalHostHandle();
    const bool windows = system->OperatingSystem == 0;
    const bool known = windows || system->OperatingSystem == 1 || system->OperatingSystem == 3;
    TSLY_Fill<Self> fill(instance);
    fill.text(VantorFC_ManagedLocalHost_Set_HostName, host->HostName)
        .text(VantorFC_ManagedLocalHost_Set_HostVersion, host->HostVersion)
        .text(VantorFC_ManagedLocalHost_Set_AgentVersion, std::string(kTslyNotApplicable))
        .value(VantorFC_ManagedLocalHost_Set_Architecture, SchemaArchitecture(system->Architecture))
        .text(VantorFC_ManagedLocalHost_Set_ProviderVersion, std::string("v2.2.7.0"))
        .value(VantorFC_ManagedLocalHost_Set_OperatingSystem,
               system->OperatingSystem == 1 && system->MajorVersion == 3 ? uint16_t{3} : system->OperatingSystem)
        .value(VantorFC_ManagedLocalHost_Set_HostHandle, handle)
        .value(VantorFC_ManagedLocalHost_Set_IsAdmin, MI_TRUE);
    if (known) {
        // The Linux kinds carry the distribution in MajorVersion and its version after it.
        fill.value(VantorFC_ManagedLocalHost_Set_MajorVersion, windows ? system->MajorVersion : system->MinorVersion)
            .value(VantorFC_ManagedLocalHost_Set_MinorVersion, windows ? system->MinorVersion : system->BuildNumber)
            .value(VantorFC_ManagedLocalHost_Set_ProductType, windows ? system->ProductType : system->MajorVersion);
    }
    fill.text(VantorFC_ManagedLocalHost_Set_BuildNumber, windows ? Decimal(system->BuildNumber) : std::string())
        .text(VantorFC_ManagedLocalHost_Set_PlatformId, windows ? Decimal(system->PlatformId) : std::string())
        .text(VantorFC_ManagedLocalHost_Set_ServicePackMajor, windows ? Decimal(system->ServicePackMajor) : std::string())
        .text(VantorFC_ManagedLocalHost_Set_ServicePackMinor, windows ? Decimal(system->ServicePackMinor) : std::string())
        .text(VantorFC_ManagedLocalHost_Set_SuiteMask, windows ? Decimal(system->SuiteMask) : std::string())
        .text(VantorFC_ManagedLocalHost_Set_osVersion, OsName(*system));
    std::vector<std::u16string> info, handles;
    if (fill.ok() && AdapterReferences(handle, &info, &handles))
        fill.texts(VantorFC_ManagedLocalHost_Set_AdapterInfo, info).texts(VantorFC_ManagedLocalHost_Set_AdapterList, handles);
    return fill.ok() ? 0 : 1;
}

namespace {

MI_Result PostLocalHost(MI_Context* context) {
    Self instance{};
    MI_Result r = MI_ConstructInstance(context, &VantorFC_ManagedLocalHost_rtti, &instance.__instance);
    if (r != MI_RESULT_OK) return r;
    const TSLY_OnExit destruct([&] { MI_Instance_Destruct(&instance.__instance); });
    ZELTA_SYSTEM_INFO system{};
    ZELTA_HOST_INFO host{};
    const uint32_t local = TSLY_FC_PRVDR_LocalHostHandle();
    TSLY_FC_PRVDR_GetSystemInfo(local, &system);
    if (TSLY_FC_PRVDR_GetHostInfo(local, &host) == 0) {
        Fill_LocalHost_Properties(&instance, &system, &host);
        r = MI_PostInstance(context, &instance.__instance);
    }
    return r;
}

// The user message and the out record of the connect methods; a failed construction is
// reported through PostError.
template <class Out>
void AnswerHostMethod(MI_Context* context, const MI_MethodDecl* decl, MI_Result (*setMessage)(Out*, const MI_Char*),
                      MI_Result (*setReturn)(Out*, MI_Uint32), uint32_t status, const char* message,
                      const char* userMessage) {
    if (userMessage != nullptr) MI_WriteMessage(context, 0, TSLY_FC_PRVDR_ToWide(userMessage).c_str());
    Out out{};
    MI_Result r = MI_ConstructParameters(context, decl, &out.__instance);
    if (r != MI_RESULT_OK) {
        MI_PostError(context, r, u"MI", u"");
        return;
    }
    {
        const TSLY_OnExit destruct([&] { MI_Instance_Destruct(&out.__instance); });
        TSLY_Fill<Out> fill(&out);
        fill.text(setMessage, std::string(message)).value(setReturn, status);
        r = fill.ok() ? MI_PostInstance(context, &out.__instance) : fill.result();
    }
    MI_PostResult(context, r);
}

bool IsLocalName(const char* text) {
    if (strcasecmp(text, "localhost") == 0) return true;
    ZELTA_HOST_INFO host{};
    return TSLY_FC_PRVDR_GetHostInfo(TSLY_FC_PRVDR_LocalHostHandle(), &host) == 0 &&
           strncasecmp(text, host.HostName, sizeof host.HostName) == 0;
}

}  // namespace

extern "C" void MI_CALL VantorFC_ManagedLocalHost_EnumerateInstances(VantorFC_ManagedLocalHost_Self*,
                                                                     MI_Context* context, const MI_Char*,
                                                                     const MI_Char*, const MI_PropertySet*, MI_Boolean,
                                                                     const MI_Filter*) {
    TSLY_MethodScope scope(__func__);
    const MI_Result refused = MI_RefuseUnload(context);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: RefuseUnload result %d", __func__, __LINE__, int{refused});
    if (refused == MI_RESULT_OK) {
        const MI_Result r = PostLocalHost(context);
        if (r != MI_RESULT_OK)
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: instance not posted, result %d", __func__, __LINE__,
                                     int{r});
    }
    MI_PostResult(context, MI_RESULT_OK);
}

// Only the local host's handle names an instance.
extern "C" void MI_CALL VantorFC_ManagedLocalHost_GetInstance(VantorFC_ManagedLocalHost_Self*, MI_Context* context,
                                                              const MI_Char*, const MI_Char*, const Self* instanceName,
                                                              const MI_PropertySet*) {
    TSLY_MethodScope scope(__func__);
    if (instanceName == nullptr || !instanceName->HostHandle.exists) {
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return;
    }
    if (instanceName->HostHandle.value != TSLY_FC_PRVDR_LocalHostHandle()) {
        MI_PostResult(context, MI_RESULT_NOT_FOUND);
        return;
    }
    MI_PostResult(context, PostLocalHost(context));
}

extern "C" void MI_CALL VantorFC_ManagedLocalHost_Invoke_ConnectHost(VantorFC_ManagedLocalHost_Self*,
                                                                     MI_Context* context, const MI_Char*,
                                                                     const MI_Char*, const MI_Char*, const Self*,
                                                                     const VantorFC_ManagedLocalHost_ConnectHost* in) {
    using Out = VantorFC_ManagedLocalHost_ConnectHost;
    TSLY_MethodScope scope(__func__);
    // The user name and password are not read: no remote host is ever logged into.
    const TSLY_NarrowInput<64> remote(in, &Out::RemoteHost);
    uint32_t status = kPrvdrSuccess;
    std::string message;
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    const TSLY_OnExit freeHosts([&] { std::free(hosts); });
    bool listed = false;
    if (TSLY_FC_PRVDR_GetHosts(&count, &hosts) == 0)
        for (uint32_t i = 0; i < count && !listed; ++i) {
            char text[64] = {};
            listed = TSLY_FC_PRVDR_GetHostIP(hosts[i], text) == 0 && std::strcmp(text, remote.text) == 0;
        }
    if (listed) {
        status = kHostExists;
        message = "Host already exists";
    } else if (remote.text[0] == '\0' || IsLocalName(remote.text)) {
        // No host named: the connect request is the local host's.
        message = "The Host that you are trying to connect, has already exists !!!";
    } else {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: remote hosts are not connected: %s", __func__, __LINE__,
                                 remote.text);
        status = kPrvdrNotSupported;
        message = TSLY_StatusText(status);
    }
    AnswerHostMethod<Out>(context, &VantorFC_ManagedLocalHost_ConnectHost_rtti,
                          VantorFC_ManagedLocalHost_ConnectHost_Set_ResultMessage,
                          VantorFC_ManagedLocalHost_ConnectHost_Set_MIReturn, status, message.c_str(), message.c_str());
}

extern "C" void MI_CALL VantorFC_ManagedLocalHost_Invoke_DisconnectHost(
    VantorFC_ManagedLocalHost_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self*,
    const VantorFC_ManagedLocalHost_DisconnectHost* in) {
    using Out = VantorFC_ManagedLocalHost_DisconnectHost;
    TSLY_MethodScope scope(__func__);
    const TSLY_NarrowInput<1024> remote(in, &Out::RemoteHost);
    const uint32_t handle = remote.text[0] != '\0' ? TSLY_FC_PRVDR_GetHostHandle(remote.text) : 0;
    if (handle != 0) {
        TSLY_FC_PRVDR_DisconnectHost(handle);
        RemoveFromRemoteHostsList(handle);
        RemovePersistedHost(remote.text);
        AnswerHostMethod<Out>(context, &VantorFC_ManagedLocalHost_DisconnectHost_rtti,
                              VantorFC_ManagedLocalHost_DisconnectHost_Set_ResultMessage,
                              VantorFC_ManagedLocalHost_DisconnectHost_Set_MIReturn, kPrvdrSuccess,
                              "Operation is successful. The host is disconnected successfully.", nullptr);
        return;
    }
    // Nothing was disconnected: a failure, not a success.
    AnswerHostMethod<Out>(context, &VantorFC_ManagedLocalHost_DisconnectHost_rtti,
                          VantorFC_ManagedLocalHost_DisconnectHost_Set_ResultMessage,
                          VantorFC_ManagedLocalHost_DisconnectHost_Set_MIReturn, kPrvdrBadInput,
                          "Invalid IP Address !!! Please try again by providing valid handle.", "Invalid IP Address");
}

extern "C" void MI_CALL VantorFC_ManagedLocalHost_Invoke_RefreshHost(VantorFC_ManagedLocalHost_Self*,
                                                                     MI_Context* context, const MI_Char*,
                                                                     const MI_Char*, const MI_Char*, const Self*,
                                                                     const VantorFC_ManagedLocalHost_RefreshHost*) {
    using Out = VantorFC_ManagedLocalHost_RefreshHost;
    TSLY_MethodScope scope(__func__);
    const MI_Result refused = MI_RefuseUnload(context);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: RefuseUnload result %d", __func__, __LINE__, int{refused});
    const uint32_t status = TSLY_FC_PRVDR_RefreshData();
    TSLY_AnswerMethod<Out>(context, &VantorFC_ManagedLocalHost_RefreshHost_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_ManagedLocalHost_RefreshHost_Set_ResultMessage, TSLY_StatusText(status))
            .value(VantorFC_ManagedLocalHost_RefreshHost_Set_MIReturn, status);
    });
}
