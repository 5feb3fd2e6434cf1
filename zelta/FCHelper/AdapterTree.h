// The exported adapter tree.
#pragma once

#include "zelta.h"

AdapterEntryList* core_CreateAdapterEntryList();
void core_FreeAdapterList(AdapterEntryList* list);
void BuildAdapterInfoForFC(AdapterEntryList* list);
