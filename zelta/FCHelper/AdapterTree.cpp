// The exported tree is an empty list until the adapter tree lands.
#include "FCHelper/AdapterTree.h"

#include "core/CoreLog.h"

AdapterEntryList* core_CreateAdapterEntryList()
{
    return static_cast<AdapterEntryList*>(CoreMallocZero(sizeof(AdapterEntryList)));
}

uint32_t core_FreeAdapterList(AdapterEntryList* list)
{
    if (list != nullptr)
        CoreFree(list);
    return 0;
}

uint32_t BuildAdapterInfoForFC(AdapterEntryList*) { return 0; }
