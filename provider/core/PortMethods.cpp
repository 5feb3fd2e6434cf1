// What the port method classes share beyond their handler frame.
#include "core/PortMethodClass.h"

uint32_t TSLY_BuildPhyPortHandles(VNTR_ZELTA_PHYPORT_HANDLE** list, uint32_t* count) {
    if (count != nullptr) *count = 0;
    const uint32_t status = TSLY_FC_PRVDR_GetPhyPorts(0, list);
    if (status == kPrvdrSuccess && count != nullptr)
        for (const VNTR_ZELTA_PHYPORT_HANDLE* node = *list; node; node = node->next) ++*count;
    return status;
}
