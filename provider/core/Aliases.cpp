// Aliases of adapters and ports: the provider finds the record and guards the text; the
// library keeps the alias files.
#include <strings.h>

#include <cstring>

#include "ProviderLists.h"
#include "TreeWalk.h"
#include "ZeltaCalls.h"

namespace {
constexpr uint32_t kAliasSize = 256;
}

uint32_t TSLY_FC_PRVDR_GetHXLDevFromHandle(uint32_t, uint64_t handle, uint64_t virtualPortHandle, int isAdapter,
                                           ZELTAHXLDevice** device)
{
    if (device == nullptr)
        return kPrvdrBadInput;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    for (AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr; a = a->Next) {
        PhyPortEntry* firstPort = nullptr;
        ProtocolEntry* first = PrvdrFirstEntry(a, &firstPort);
        if (isAdapter != 0) {
            if (first != nullptr && TSLY_FC_PRVDR_AdapterHandleOf(firstPort, &first->Device) == handle) {
                *device = &first->Device;
                return kPrvdrSuccess;
            }
            continue;
        }
        for (PhyPortEntry* p = firstPort; p != nullptr; p = p->Next) {
            ProtocolEntry* physical = p->Protocols != nullptr ? p->Protocols->First : nullptr;
            if (physical == nullptr || TSLY_FC_PRVDR_PhyPortHandleOf(&physical->Device) != handle)
                continue;
            if (virtualPortHandle == 0) {
                *device = &physical->Device;
                return kPrvdrSuccess;
            }
            for (ProtocolEntry* e = physical; e != nullptr; e = e->Next)
                if (PrvdrIsVirtualPort(&e->Device) && TSLY_FC_PRVDR_PortHandleOf(&e->Device) == virtualPortHandle) {
                    *device = &e->Device;
                    return kPrvdrSuccess;
                }
        }
    }
    return kPrvdrBadInput;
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
    return zelta_call::GetFCAdapterAlias(device, aliasType, kAliasSize, alias);
}

uint32_t TSLY_FC_PRVDR_UpdateAlias(uint32_t host, uint64_t handle, uint64_t virtualPortHandle, uint8_t aliasType,
                                   const char* alias)
{
    if (alias == nullptr)
        return kPrvdrBadInput;
    if (strcasecmp(alias, "N/A") == 0)
        return kPrvdrSpecialString;
    // The alias files hold key=value lines: a control character or "=" would break them.
    for (const char* c = alias; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F || *c == '=')
            return kPrvdrBadInput;
    ZELTAHXLDevice* device = nullptr;
    const uint32_t status = TSLY_FC_PRVDR_GetHXLDevFromHandle(host, handle, virtualPortHandle, aliasType == 0, &device);
    if (status != kPrvdrSuccess)
        return status;
    return zelta_call::SetFCAdapterAlias(device, aliasType, alias);
}
