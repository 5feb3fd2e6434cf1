// The Fibre Channel operation of a flash update: finds the port, files the request, runs the
// dispatcher, and after a success refreshes the tree's version texts and applies the payload
// files.
#include <cstring>

#include "CoreLog.h"
#include "FCHelper/AdapterTree.h"
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "FCHelper/FCPendingOperations.h"
#include "KCLIUtils.h"
#include "config/ConfigServices.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "flash/FlashUpdate.h"
#include "flash/OptionROMRequest.h"

namespace {

constexpr const char* kOperation = "FC_doOptionROMUpdate";
// Answers both the early refusals and any dispatcher status that has no row in the table.
constexpr uint32_t kUpdateFailedStatus = 6;
constexpr uint32_t kChipTypeT5RFCoE = 17;

struct StatusMapRow {
    uint32_t dispatcher;
    uint32_t returned;
};

// Several dispatcher codes share one answer: 27, 30, 31, 32 and 520 all become 103, while 24 and
// 467 both become 133. Codes 0, 201 and 522 keep their value but still need their rows, since
// without one they would turn into 6.
constexpr StatusMapRow kStatusMap[] = {
    {0, 0},     {8, 114},   {9, 104},   {12, 107},  {25, 107},  {29, 107},  {19, 113},  {20, 121},
    {24, 133},  {27, 103},  {30, 103},  {31, 103},  {32, 103},  {33, 105},  {66, 150},  {80, 110},
    {115, 40},  {201, 201}, {286, 121}, {467, 133}, {520, 103}, {522, 522},
};

uint32_t MapDispatcherStatus(uint32_t status)
{
    for (const StatusMapRow& row : kStatusMap)
        if (row.dispatcher == status)
            return row.returned;
    return kUpdateFailedStatus;
}

// The port of the view that takes the update: serial number, WWNN and WWPN, never a virtual
// port, an FCoE function or the odd function of the two converged chips that pair them.
HXLDevice* FindUpdatePort(const ZELTAHXLDevice* view)
{
    // The search below starts from the live record, so a view that matches no port ends here.
    HXLDevice* live = GetHXLDevice(view);
    if (live == nullptr)
        return nullptr;
    return FindAdapterPort(live, SerialCase::AnyCase, [&](const HXLDevice* d) {
        if (!IsSamePort(d, view) || IsVirtualPort(d) != 0 || IsFCoEPort(d) != 0)
            return false;
        const uint32_t chip = GetRNXType(d);
        // On these two chip types port index 2 is accepted and 3 is refused; on other types the
        // parity does not matter.
        return !((chip == kChipTypeT5RFCoE || chip == kChipTypeOmbra) && GetDevicePortIndex(d) % 2 == 1);
    });
}

void LogPayload(const char* routine, uint32_t result)
{
    // 201 is the reboot-required answer, not a failure, so it is not logged as one.
    if (result != 0 && result != 201)
        ZLOG_DEBUG("FC_doOptionROMUpdate(): %s call failed, return code = %d", routine, static_cast<int32_t>(result));
}

// The three files are applied one after the other whatever the earlier ones returned. Their
// results go to the log only and never alter the status of the flash update.
void ApplyPayloadFiles(HXLDevice* device)
{
    LogPayload("FC_UpdateFWPreloadTableToHBA", UpdateFWPreloadTableToAllHBAs(device));
    LogPayload("FC_UpdatePEPBoardConfigFromFileToAllHBAs",
               UpdatePEPBoardConfigFromFileToAllHBAs(device, "PEPC4BC.dat", 7));
    LogPayload("FC_UpdateFCBoardConfigFromFileToAllHBAs", UpdateFCBoardConfigFromFileToAllHBAs(device, "VC4FBC.dat", 8));
}

// An adapter whose serial number has no entry in the tree is passed over silently.
void RefreshTreeVersions(HXLDevice* device)
{
    char serial[32];
    GetDeviceSerialNo(device, serial);
    if (AdapterEntry* entry = FindAdapterEntryUsingSerialNo(GetExportedTree(), serial))
        GetHBAOptionROMVersions(entry, device);
}

}  // namespace

// The returned status is the dispatcher's after mapping; refreshing the tree and applying payload
// files have no say in it.
uint32_t FC_doOptionROMUpdate(ZELTAHXLDevice* view, const char* imageFile, int32_t flag)
{
    FCOperationScope scope(kOperation);
    // A null view, no list and an empty list all answer 6, not the invalid-parameter status that
    // many other operations give.
    if (view == nullptr || GetMyDeviceList() == nullptr || GetMyDeviceList()->First == nullptr)
        return kUpdateFailedStatus;
    HXLDevice* device = FindUpdatePort(view);
    if (device == nullptr) {
        ZLOG_DEBUG("FC_doOptionROMUpdate(): no port to update for the view");
        return kUpdateFailedStatus;
    }
    FCLogViewNames(kOperation, view);
    // A null file name is replaced by an empty text because a null pointer for %s is undefined.
    ZLOG_DEBUG("FC_doOptionROMUpdate(): file = %s", imageFile != nullptr ? imageFile : "");
    addUserOptionROMRequest("all", imageFile);
    // Filled by the dispatcher; still 0 afterwards means that no port was updated.
    uint16_t counter = 0;
    // The last argument is the flag inverted: 0 is passed on as 1, any other value as 0.
    const uint32_t status = updateOptionROMSingleHBA(device, imageFile, &counter, 0, flag == 0 ? 1 : 0);
    // Reboot required counts as success, so the refresh and the payload step run for it too.
    if (status == 0 || status == kUpdateRebootRequired) {
        // Done even when the counter is 0, unlike the payload step.
        RefreshTreeVersions(device);
        // A run that updated no port (an image analysis) applies no payload either.
        if (counter != 0)
            ApplyPayloadFiles(device);
        else
            ZLOG_DEBUG("FC_doOptionROMUpdate(): no port updated, payload files left alone");
    } else {
        ZLOG_DEBUG("FC_doOptionROMUpdate(): doOptionROMUpdate call failed, return code = %d", static_cast<int32_t>(status));
    }
    // The lockdown message below tests the mapped value because two dispatcher codes, 24 and 467,
    // lead to 133. The other messages test the raw status.
    const uint32_t returned = MapDispatcherStatus(status);
    if (status == 0)
        ZLOG_DEBUG("FC_doOptionROMUpdate(): Success doing flash update");
    else if (status == 201)
        ZLOG_DEBUG("FC_doOptionROMUpdate(): doOptionROMUpdate call completed, return code as reboot required = %d",
                   static_cast<int32_t>(status));
    else if (returned == 133)
        ZLOG_DEBUG("FC_doOptionROMUpdate(): doOptionROMUpdate call failed, return code as FW lockdown state = %d",
                   static_cast<int32_t>(status));
    else if (status == 522)
        ZLOG_DEBUG("FC_doOptionROMUpdate(): doOptionROMUpdate call failed, return code as "
                   "ZELTA_UPDATE_ERROR_VALIDATE_FLASH_IMAGE_COMPONENTS = %d",
                   static_cast<int32_t>(status));
    return returned;
}
