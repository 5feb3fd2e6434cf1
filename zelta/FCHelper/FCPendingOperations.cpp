// Answers of the operations whose adapter work has not landed: each keeps its profiler bracket,
// says so in the debug log and answers "not applicable" (NULL or 0 where the operation returns a
// list or a byte), leaving the caller's buffers as they were. The boot-from-SAN mode and the
// reboot question need no adapter and are answered fully.
#include "FCHelper/FCPendingOperations.h"

#include "FCHelper/FCOperation.h"
#include "CoreLog.h"

namespace {

constexpr uint8_t kBfsModeLegacy = 1;
constexpr uint8_t kBfsModeUefi = 2;
constexpr uint8_t kBfsModeUefiNVMe = 4;

uint32_t FCNotLanded(const char* operation)
{
    FCOperationScope scope(operation);
    ZLOG_DEBUG("%s: not available in this build", operation);
    return kStatusNotApplicable;
}

}  // namespace

uint32_t FC_IsRebootRequired(uint8_t* required)
{
    FCOperationScope scope("FC_IsRebootRequired");
    if (required == nullptr)
        return kStatusInvalidParameter;
    *required = GetNVRAMActivatedFlag() == 0 ? 1 : 0;
    return kStatusSuccess;
}

uint8_t FC_GetBfsConfigMode()
{
    FCOperationScope scope("FC_GetBfsConfigMode");
    return GetBfsConfigMode();
}

uint32_t FC_SetBfsConfigMode(int32_t mode)
{
    FCOperationScope scope("FC_SetBfsConfigMode");
    const uint8_t low = static_cast<uint8_t>(mode & 0xFF);
    if (low != kBfsModeLegacy && low != kBfsModeUefi && low != kBfsModeUefiNVMe)
        return kStatusInvalidParameter;
    SetBfsConfigMode(low);
    return kStatusSuccess;
}

uint32_t FC_UpdateAdapterNVRAMFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterNVRAMFromFile");
}

uint32_t FC_UpdateAdapterFirmwareTableFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterFirmwareTableFromFile");
}

uint32_t FC_UpdateSpecificFlashRegionFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateSpecificFlashRegionFromFile");
}

uint32_t FC_UpdateAdapterMpiCfgFromDatFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterMpiCfgFromDatFile");
}

uint32_t FC_UpdateAdapterPEPCfgFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterPEPCfgFromFile");
}

uint32_t FC_SaveAdapterSerdesRegionToFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveAdapterSerdesRegionToFile");
}

uint32_t FC_SaveAdapterFirmwareTableToFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveAdapterFirmwareTableToFile");
}

uint32_t FC_SaveAdapterMpiCfgToDatFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveAdapterMpiCfgToDatFile");
}

uint32_t FC_SaveSingleAdapterNVRAMToFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveSingleAdapterNVRAMToFile");
}

uint32_t FC_RestoreDefaultNVRAM(ZELTAHXLDevice*)
{
    return FCNotLanded("FC_RestoreDefaultNVRAM");
}

uint32_t FC_GetHBAParamsInfo(ZELTAHXLDevice*, ZELTA_HBA_PARAMS*, uint64_t, int32_t)
{
    return FCNotLanded("FC_GetHBAParamsInfo");
}

uint32_t FC_UpdateHBAParameters(ZELTAHXLDevice*, const ZELTA_HBA_PARAMS*)
{
    return FCNotLanded("FC_UpdateHBAParameters");
}

uint32_t FC_GetBootDeviceInfo(ZELTAHXLDevice*, ZELTA_HBA_PARAMS*, int32_t)
{
    return FCNotLanded("FC_GetBootDeviceInfo");
}

uint32_t FC_SetBootDeviceInfo(ZELTAHXLDevice*, const ZELTA_HBA_PARAMS*)
{
    return FCNotLanded("FC_SetBootDeviceInfo");
}

uint32_t FC_LoadHBAParametersFromTemplateFile(ZELTAHXLDevice*, int32_t)
{
    return FCNotLanded("FC_LoadHBAParametersFromTemplateFile");
}

uint32_t FC_PostVerifyHBAParameter(ZELTAHXLDevice*)
{
    return FCNotLanded("FC_PostVerifyHBAParameter");
}

uint32_t FC_DoGlobalNVRAMUpdateAll(const char*)
{
    return FCNotLanded("FC_DoGlobalNVRAMUpdateAll");
}

uint32_t FC_IsBootFromSANConfigured(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_IsBootFromSANConfigured");
}

uint32_t FC_GetNVMeBootDeviceEntries(ZELTAHXLDevice*, FcNVMeBootParams*)
{
    return FCNotLanded("FC_GetNVMeBootDeviceEntries");
}

uint32_t FC_SetNVMeBootDeviceEntries(ZELTAHXLDevice*, const FcNVMeBootParams*)
{
    return FCNotLanded("FC_SetNVMeBootDeviceEntries");
}

uint32_t FC_GetFlashImageVersion(VNFUFlashVersions*, const char*, int32_t)
{
    return FCNotLanded("FC_GetFlashImageVersion");
}

uint32_t FC_GetAdapterVersions(ZELTAHXLDevice*, VNFUFlashVersions*)
{
    return FCNotLanded("FC_GetAdapterVersions");
}

uint32_t FC_GetFlashComponentVersion(ZELTAHXLDevice*, ZELTA_FLASH_COMPONENT_VERSIONS*)
{
    return FCNotLanded("FC_GetFlashComponentVersion");
}
