/*
 * Reports flash versions either from an image file or from an adapter, both through the vnfu
 * routines and into the same caller-owned record. Each path clears the record, registers the
 * devices, calls its vnfu routine and maps the result with fcVNFUMapStatus. The record is cleared
 * before the work that can fail, so a later failure does not leave the caller's old contents in
 * it.
 */
#include "FCHelper/FCImageVersions.h"

#include <cstdlib>
#include <cstring>

#include "CoreLog.h"
#include "FCHelper/FCOperation.h"
#include "core/CoreChip.h"
#include "fcVNFU/fcVNFU.h"
#include "flash/vnfu/Vnfu.h"

namespace {

// Owns the file bytes and releases them with std::free on every return path; a null Data is fine
// there. The reader must therefore fill Data with malloc-style memory.
struct FileBuffer {
    uint8_t* Data = nullptr;
    uint32_t Size = 0;
    ~FileBuffer() { std::free(Data); }
};

}  // namespace

uint32_t FC_GetFlashImageVersion(VNFUFlashVersions* versions, const char* imageFile, int32_t kind)
{
    FCOperationScope scope("FC_GetFlashImageVersion");
    (void)kind;
    if (imageFile == nullptr || versions == nullptr)
        return kStatusInvalidParameter;
    std::memset(versions, 0, sizeof *versions);
    fcVNFURegisterDevices();
    FileBuffer file;
    if (CoreReadFileToBuffer(&file.Data, imageFile, &file.Size) != 0 || file.Data == nullptr) {
        ZLOG_DEBUG("FC_GetFlashImageVersion: cannot read %s", imageFile);
        return kStatusFileMissing;
    }
    const uint32_t result = vnfu::vnfuGetFirmwareImageVersion(versions, file.Size, file.Data);
    if (result != 0)
        FCLogInnerFailure("FC_GetFlashImageVersion", "vnfuGetFirmwareImageVersion", result);
    return fcVNFUMapStatus(result);
}

uint32_t FC_GetAdapterVersions(ZELTAHXLDevice* view, VNFUFlashVersions* versions)
{
    FCOperationScope scope("FC_GetAdapterVersions");
    if (versions == nullptr)
        return kStatusInvalidParameter;
    std::memset(versions, 0, sizeof *versions);
    FCRefusals refusals = FCAnyLivePort();
    // A null view, a missing device list and an unmatched view all come back with status 0 and no
    // device, and the call goes on.
    refusals.NoMatch = FCNoMatch::PassNull;
    const FCPort port = FCFindPort("FC_GetAdapterVersions", view, refusals);
    if (port.Device == nullptr && port.Status != kStatusSuccess)
        return port.Status;
    fcVNFURegisterDevices();
    // A view that matches no live port reaches the routines without a device: their reads fail.
    const uint32_t deviceId = view != nullptr ? view->DeviceChipProperty.DeviceId : 0;
    // Both identity values come from the caller's view, not the live record, and are 0 without a
    // view.
    const uint32_t chipRevision = view != nullptr ? view->DeviceChipProperty.ChipRevision : 0;
    const uint32_t result = vnfu::vnfuGetFlashVersions(port.Device, deviceId, chipRevision, versions);
    if (result != 0)
        FCLogInnerFailure("FC_GetAdapterVersions", "vnfuGetFlashVersions", result);
    return fcVNFUMapStatus(result);
}
