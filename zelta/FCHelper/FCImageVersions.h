// The converged adapters' version reports through the flash-image utility routines: of an image
// file and of an adapter's flash.
#pragma once

#include <cstdint>

#include "zelta.h"

uint32_t FC_GetFlashImageVersion(VNFUFlashVersions* versions, const char* imageFile, int32_t kind);
uint32_t FC_GetAdapterVersions(ZELTAHXLDevice* view, VNFUFlashVersions* versions);
