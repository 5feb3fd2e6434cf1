// Flash operations of the layer: the memo block and the component versions of a port's adapter.
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCPendingOperations.h"
#include "core/AdapterSettingsMemo.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdateSupport.h"

#include <algorithm>

namespace {

// Fields that no region fills keep the caller's bytes: only an answer to a zeroed record is kept.
bool IsZeroFilled(const ZELTA_FLASH_COMPONENT_VERSIONS& record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::all_of(bytes, bytes + sizeof record, [](uint8_t b) { return b == 0; });
}

}  // namespace

uint32_t FC_GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, SFlashMemoBlock* memo)
{
    constexpr const char* kName = "FC_GetAdapterFlashMemoBlock";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    refusals.Form = FCFindForm::Walk;
    refusals.NullView = kStatusInvalidParameter;
    refusals.NoDeviceList = kStatusSuccess;
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    // The live record carries the same handle and chip identity as the matching view, current.
    FCLogAboutToCall(kName, "GetAdapterFlashMemoBlock");
    const uint32_t result = GetAdapterFlashMemoBlock(port.Device, memo);
    if (result != 0)
        FCLogInnerFailure(kName, "GetAdapterFlashMemoBlock", result);
    return result;
}

uint32_t FC_GetFlashComponentVersion(ZELTAHXLDevice* view, ZELTA_FLASH_COMPONENT_VERSIONS* versions)
{
    constexpr const char* kName = "FC_GetFlashComponentVersion";
    FCOperationScope scope(kName);
    if (versions == nullptr)
        return kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view, FCAnyLivePort(FCFindForm::Walk));
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "GetAdapterFlashComponentsVersion");
    // The flash changes only through an operation that writes it: a complete read stands until
    // then (the port list asks for every port at every enumeration).
    static AdapterSettingsMemo<ZELTA_FLASH_COMPONENT_VERSIONS> memo;
    if (const auto kept = memo.find(port.Device)) {
        *versions = *kept;
        return kStatusSuccess;
    }
    const uint64_t generation = AdapterSettingsGeneration();
    const ZELTA_FLASH_COMPONENT_VERSIONS given = *versions;
    bool everyRegionRead = false;
    // A region that cannot be read leaves its fields zero; the record is still the answer.
    if (const uint32_t result = GetAdapterFlashComponentsVersion(port.Device, versions, &everyRegionRead); result != 0)
        FCLogInnerFailure(kName, "GetAdapterFlashComponentsVersion", result);
    else if (everyRegionRead && IsZeroFilled(given))
        memo.keep(port.Device, generation, *versions);
    return kStatusSuccess;
}
