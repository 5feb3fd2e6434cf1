// Aliases of adapters and ports: the provider finds the record and guards the text; the
// library keeps the alias files.
#include <strings.h>

#include <cstring>

#include <cstdlib>

#include "core/DebugLog.h"
#include "core/OnExit.h"
#include "core/ProviderLists.h"
#include "core/Startup.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

constexpr uint32_t kAliasSize = 256;

// The record a key names in the current tree, or null. Port mode compares the handle of each
// port entry's first protocol entry, then for a virtual port every interface-type-3 entry of it.
ZELTAHXLDevice* FindDevice(uint64_t handle, uint64_t virtualPortHandle, int isAdapter)
{
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    for (AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr; a = a->Next) {
        PhyPortEntry* firstPort = nullptr;
        ProtocolEntry* first = PrvdrFirstEntry(a, &firstPort);
        if (isAdapter != 0) {
            if (first != nullptr && TSLY_FC_PRVDR_AdapterHandleOf(firstPort, &first->Device) == handle)
                return &first->Device;
            continue;
        }
        for (PhyPortEntry* p = firstPort; p != nullptr; p = p->Next) {
            ProtocolEntry* physical = p->Protocols != nullptr ? p->Protocols->First : nullptr;
            if (physical == nullptr || TSLY_FC_PRVDR_PhyPortHandleOf(&physical->Device) != handle)
                continue;
            if (virtualPortHandle == 0)
                return &physical->Device;
            for (ProtocolEntry* e = physical; e != nullptr; e = e->Next)
                if (PrvdrIsVirtualPort(&e->Device) && TSLY_FC_PRVDR_PortHandleOf(&e->Device) == virtualPortHandle)
                    return &e->Device;
        }
    }
    return nullptr;
}

}  // namespace

uint32_t TSLY_FC_PRVDR_GetHXLDevFromHandle(uint32_t host, uint64_t handle, uint64_t virtualPortHandle, int isAdapter,
                                           ZELTAHXLDevice** device)
{
    if (device == nullptr)
        return kPrvdrBadInput;
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    const TSLY_OnExit freeHosts([&] { std::free(hosts); });
    const int32_t listed = TSLY_FC_PRVDR_GetHosts(&count, &hosts);
    if (listed != 0)
        return static_cast<uint32_t>(listed);
    if (hosts == nullptr)
        return kPrvdrBadInput;
    ZELTAHXLDevice* found = nullptr;
    // Every listed host reads the one local tree; only the host asked for is searched.
    for (uint32_t i = 0; i < count && found == nullptr; ++i)
        if (hosts[i] == host)
            found = FindDevice(handle, virtualPortHandle, isAdapter);
    if (found == nullptr)
        return kPrvdrBadInput;
    *device = found;
    return kPrvdrSuccess;
}

uint32_t TSLY_FC_PRVDR_GetAlias(ZELTAHXLDevice* device, uint32_t host, uint64_t handle, uint64_t virtualPortHandle,
                                uint8_t aliasType, char* alias)
{
    if (alias == nullptr)
        return kPrvdrBadInput;
    if (device == nullptr) {
        const uint32_t status = TSLY_FC_PRVDR_GetHXLDevFromHandle(host, handle, virtualPortHandle, aliasType == 0, &device);
        if (status != kPrvdrSuccess)
            return status;
    }
    const uint32_t status = zelta_call::GetFCAdapterAlias(device, aliasType, kAliasSize, alias);
    if (status == kPrvdrAliasNotSet)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: alias type %u not set", __func__, __LINE__, aliasType);
    else if (status != kPrvdrSuccess)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: alias type %u not read, status %u", __func__, __LINE__,
                                 aliasType, status);
    return status;
}

uint32_t TSLY_FC_PRVDR_UpdateAlias(uint32_t host, uint64_t handle, uint64_t virtualPortHandle, uint8_t aliasType,
                                   const char* alias)
{
    if (alias == nullptr)
        return kPrvdrBadInput;
    if (strcasecmp(alias, "N/A") == 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR,
                                 "%s() <%d>: Given input alias name not allowed. Special purpose string. | pAliasName[%s].",
                                 __func__, __LINE__, alias);
        return kPrvdrSpecialString;
    }
    // The alias files hold key=value lines: a control character or "=" would break them.
    for (const char* c = alias; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F || *c == '=') {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: alias text refused: control character or '='",
                                     __func__, __LINE__);
            return kPrvdrBadInput;
        }
    ZELTAHXLDevice* device = nullptr;
    const uint32_t status = TSLY_FC_PRVDR_GetHXLDevFromHandle(host, handle, virtualPortHandle, aliasType == 0, &device);
    if (status != kPrvdrSuccess)
        return status;
    return zelta_call::SetFCAdapterAlias(device, aliasType, alias);
}
