// The transceiver's data, its saves to files and its firmware update.
#include "FCHelper/FCSfpOperations.h"

#include "CoreLog.h"
#include "FCHelper/FCOperation.h"
#include "core/CoreChip.h"
#include "diag/DiagServices.h"

namespace {

constexpr uint32_t kInnerNoTransceiverAccess = 121;  // the save routines' chip or mezzanine refusal

FCRefusals SfpRefusals() { return FCAnyLivePort(FCFindForm::Walk); }

// The two saves: the port's transceiver data to a binary or a text file.
uint32_t SaveSfpData(const char* operation, const char* routine, uint32_t (*save)(HXLDevice*, const char*),
                     ZELTAHXLDevice* view, const char* file)
{
    FCOperationScope scope(operation);
    FCRefusals refusals = SfpRefusals();
    refusals.NullView = kStatusParameterError;
    refusals.NoDeviceList = kStatusNoAdapter;
    if (file == nullptr)
        return kStatusParameterError;
    const FCPort port = FCFindPort(operation, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    ZLOG_DEBUG("%s(): about to call %s() with %s", operation, routine, file);
    const uint32_t inner = save(port.Device, file);
    if (inner != 0)
        FCLogInnerFailure(operation, routine, inner);
    // An adapter without transceiver access is told as such, not as an unspecified failure.
    if (inner == kInnerNoTransceiverAccess)
        return kStatusUnsupportedAdapter;
    return FCTranslateInnerResult(inner, {1, 7, 8, 66, 115, 286}, kStatusUnspecified);
}

}  // namespace

uint32_t FC_GetSFPData(ZELTAHXLDevice* view, ZELTA_SFP_DATA* data)
{
    constexpr const char* kName = "FC_GetSFPData";
    FCOperationScope scope(kName);
    if (data == nullptr)
        return kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, SfpRefusals());
    if (port.Device == nullptr)
        return port.Status;
    if (CoreIsAdapterPortInMaintenanceMode(port.Device) != 0) {
        ZLOG_DEBUG("FC_GetSFPData() disabled as driver in maintenance mode");
        return kStatusMaintenanceMode;
    }
    FCLogAboutToCall(kName, "HXGetSFPData");
    const uint32_t status = HXGetSFPData(port.Device->DeviceHandle, 0, data, sizeof(*data));
    if (status != HX_STATUS_SUCCESS)
        FCLogInnerFailure(kName, "HXGetSFPData", status);
    return status;
}

uint32_t FC_SaveSFPDataToFile(ZELTAHXLDevice* view, const char* file)
{
    return SaveSfpData("FC_SaveSFPDataToFile", "SaveSFPDataToFile", SaveSFPDataToFile, view, file);
}

uint32_t FC_SaveSFPDataToTextFile(ZELTAHXLDevice* view, const char* file)
{
    return SaveSfpData("FC_SaveSFPDataToTextFile", "SaveSFPDataToTextFile", SaveSFPDataToTextFile, view, file);
}

uint32_t FC_SfpModuleFirmwareUpdate(ZELTAHXLDevice* view, const char* firmwareFile, int32_t mode)
{
    constexpr const char* kName = "FC_SfpModuleFirmwareUpdate";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    refusals.VirtualPort = kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    if (firmwareFile == nullptr)
        return kStatusInvalidParameter;
    FCLogAboutToCall(kName, "SfpModuleFirmwareUpdate");
    const int32_t inner = SfpModuleFirmwareUpdate(port.Device, firmwareFile, static_cast<uint8_t>(mode & 0xFF), 0, 0);
    if (inner != 0)
        FCLogInnerFailure(kName, "SfpModuleFirmwareUpdate", static_cast<uint32_t>(inner));
    constexpr uint32_t kBadChecksum = static_cast<uint32_t>(-22), kVendorUnsupported = static_cast<uint32_t>(-23);
    return FCTranslateRows(static_cast<uint32_t>(inner),
                           {{0, kStatusSuccess},
                            {1, 101},
                            {7, kStatusOptionUnsupported},
                            {8, kStatusNoAdapter},
                            {kInnerMaintenanceMode, kStatusMaintenanceMode},
                            {120, kStatusDriverUnsupported},
                            {274, 144},
                            {276, 107},
                            {kBadChecksum, 107},
                            {277, 146},
                            {kVendorUnsupported, 146},
                            {278, 145}},
                           kStatusUnspecified);
}

uint32_t FC_IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance)
{
    constexpr const char* kName = "FC_IsPortInMaintenanceMode";
    FCOperationScope scope(kName);
    if (inMaintenance != nullptr)
        *inMaintenance = 0;
    FCRefusals refusals = SfpRefusals();
    refusals.NullView = kStatusParameterError;
    refusals.NoDeviceList = kStatusNoAdapter;
    refusals.NoMatch = FCNoMatch::NothingToDo;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    if (inMaintenance == nullptr)
        return kStatusInvalidParameter;
    *inMaintenance = CoreIsAdapterPortInMaintenanceMode(port.Device) != 0 ? 1 : 0;
    return kStatusSuccess;
}
