// The HBA-parameter list: one record per physical port, read from the library and reduced to
// what the port's adapter family offers.
#include "core/HBAParams.h"

#include <cstdlib>
#include <cstring>

#include "core/DebugLog.h"
#include "core/ListText.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/TreeWalk.h"

namespace {

struct DriveFields {
    uint8_t (VNTR_ZELTA_PORT_HBA_PARAM::*name)[8];
    uint16_t VNTR_ZELTA_PORT_HBA_PARAM::*lun;
    uint8_t (ZELTA_HBA_PARAMS::*libraryName)[8];
    uint16_t ZELTA_HBA_PARAMS::*libraryLun;
};

using R = VNTR_ZELTA_PORT_HBA_PARAM;
using L = ZELTA_HBA_PARAMS;
const DriveFields kDrives[kBootDrives] = {
    {&R::BootPortName, &R::BootLunNumber, &L::BootPortName, &L::BootLunNumber},
    {&R::Alt1BootPortName, &R::BootLunNumber1, &L::Alt1BootPortName, &L::Alt1BootLunNumber},
    {&R::Alt2BootPortName, &R::BootLunNumber2, &L::Alt2BootPortName, &L::Alt2BootLunNumber},
    {&R::Alt3BootPortName, &R::BootLunNumber3, &L::Alt3BootPortName, &L::Alt3BootLunNumber},
    {&R::Alt4BootPortName, &R::BootLunNumber4, &L::Alt4BootPortName, &L::Alt4BootLunNumber},
    {&R::Alt5BootPortName, &R::BootLunNumber5, &L::Alt5BootPortName, &L::Alt5BootLunNumber},
    {&R::Alt6BootPortName, &R::BootLunNumber6, &L::Alt6BootPortName, &L::Alt6BootLunNumber},
    {&R::Alt7BootPortName, &R::BootLunNumber7, &L::Alt7BootPortName, &L::Alt7BootLunNumber},
};

int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

// The node property's BIOS version as the port list shows it (at most 31 characters, printable).
bool BiosVersionIsFcode(const ZELTAHXLDevice* device) {
    char text[32] = {};
    std::memcpy(text, device->DeviceNodeProperty.OptionRomVersion, 31);
    PrvdrPrintableCut(text, sizeof text);
    return TSLY_FC_PRVDR_IsFcodeVersion(text) != 0;
}

}  // namespace

uint8_t* TSLY_BootDriveName(VNTR_ZELTA_PORT_HBA_PARAM* record, int drive) { return record->*kDrives[drive].name; }
const uint8_t* TSLY_BootDriveName(const VNTR_ZELTA_PORT_HBA_PARAM* record, int drive) {
    return record->*kDrives[drive].name;
}
uint16_t* TSLY_BootDriveLun(VNTR_ZELTA_PORT_HBA_PARAM* record, int drive) { return &(record->*kDrives[drive].lun); }
uint16_t TSLY_BootDriveLun(const VNTR_ZELTA_PORT_HBA_PARAM* record, int drive) { return record->*kDrives[drive].lun; }
uint8_t* TSLY_BootDriveName(ZELTA_HBA_PARAMS* params, int drive) { return params->*kDrives[drive].libraryName; }
uint16_t* TSLY_BootDriveLun(ZELTA_HBA_PARAMS* params, int drive) { return &(params->*kDrives[drive].libraryLun); }

uint8_t TSLY_EffectiveBootMode(uint8_t bfsMode) {
    return bfsMode == kBfsModeUefi || bfsMode == kBfsModeUefiNVMe ? bfsMode : kBfsModeBios;
}

uint32_t TSLY_ReadHBAParams(ZELTAHXLDevice* view, TSLY_HbaParamsBuffer* buffer) {
    std::memset(buffer, 0, sizeof *buffer);
    // The library's side buffer: zeroed, never read back.
    uint8_t side[96] = {};
    return ZELTA_GetHBAParamsInfo(view, &buffer->params, reinterpret_cast<uintptr_t>(side), 0);
}

uint32_t TSLY_SetBootModeAndRead(ZELTAHXLDevice* view, uint8_t bfsMode, TSLY_HbaParamsBuffer* buffer,
                                 uint32_t* modeStatus) {
    std::memset(buffer, 0, sizeof *buffer);
    const uint32_t mode = ZELTA_SetBfsConfigMode(TSLY_EffectiveBootMode(bfsMode));
    if (modeStatus != nullptr) *modeStatus = mode;
    if (mode != 0) return mode;
    return ZELTA_GetBootDeviceInfo(view, &buffer->params, 0);
}

void TSLY_FC_PRVDR_ValidateHBAParameters(const ZELTAHXLDevice* device, VNTR_ZELTA_PORT_HBA_PARAM* r,
                                         const ZELTA_HBA_PARAMS* p) {
    const uint32_t chip = TSLY_FC_PRVDR_GetRNXType(device);
    const int glasswing = TSLY_FC_PRVDR_IsGlasswingAdapter(device);
    const bool cna = TSLY_FC_PRVDR_IsFCoECNA(device) != 0;
    const bool lrOption = TSLY_FC_PRVDR_IsCNAWithLROptionEnable(device) != 0;
    constexpr int32_t NA = kParamNotApplicable;

    if (glasswing == 1 || glasswing == 2) {
        r->DataRate = glasswing == 1 ? 1 : 2;
        r->ConnectionOptions = 2;
    } else {
        if (TSLY_FC_PRVDR_IsTalvaneHBA(device)) r->DataRate = 3;
        else if (TSLY_FC_PRVDR_IsDornikHBA(device)) r->DataRate = 5;
        else if (chip < 2) r->DataRate = NA;
        else r->DataRate = Signed(p->DataRate);
        if (TSLY_FC_PRVDR_IsKetrovaAdapter(device)) r->ConnectionOptions = 0;
        else if (TSLY_FC_PRVDR_IsTalvaneHBA(device) || cna) r->ConnectionOptions = 1;
        else r->ConnectionOptions = Signed(p->ConnectionOptions);
    }
    r->EnableFibreChannelTapeSupport = Signed(p->EnableFibreChannelTapeSupport);
    r->MaxLunsPerTarget = Signed(p->MaxLunsPerTarget);
    const bool noHardLoopId = glasswing != 0 || cna;
    r->EnableHardLoopId = noHardLoopId ? NA : Signed(p->EnableHardLoopId);
    r->HardLoopId = noHardLoopId ? NA : Signed(p->HardLoopId);
    r->FrameSize = glasswing != 0 ? 2048 : Signed(p->FrameSize);
    r->EnableLipReset = chip >= 8 ? NA : Signed(p->EnableLipReset);
    r->EnableLipFullLogin = cna ? NA : Signed(p->EnableLipFullLogin);
    r->EnableTargetReset = Signed(p->EnableTargetReset);
    r->EnableExtendedLogging = chip >= 8 ? NA : Signed(p->EnableExtendedLogging);
    r->LoopResetDelay = Signed(p->LoopResetDelay);
    r->LoginRetryCount = Signed(p->LoginRetryCount);
    r->PortDownRetryCount = Signed(p->PortDownRetryCount);
    r->ExecutionThrottle = chip == 21 ? NA : Signed(p->ExecutionThrottle);
    r->LinkDownError = Signed(p->LinkDownError);
    r->FastErrorReporting = Signed(p->FastErrorReporting);
    r->OperationMode = glasswing != 0 || chip < 3 ? NA : Signed(p->OperationMode);
    // A Glasswing adapter keeps whatever the record held (0 in a fresh node).
    if (glasswing == 0) r->InterruptDelayTimer = chip < 3 ? NA : Signed(p->InterruptDelayTimer);
    r->LinkDownTimeout = Signed(p->LinkDownTimeout);
    r->EnableFibreChannelConfirm = Signed(p->EnableFibreChannelConfirm);
    r->HbaBind = Signed(p->HbaBind);
    r->Enable64BitsAddressing = Signed(p->Enable64BitsAddressing);
    r->EnableFastCommandPosting = Signed(p->EnableFastCommandPosting);
    r->RIOMode = Signed(p->RIOMode);
    r->DisableBIOS = BiosVersionIsFcode(device) ? NA : Signed(p->DisableBIOS);
    r->EnableSelectableBoot = Signed(p->EnableSelectableBoot);
    r->EnableSelectiveLogin = Signed(p->EnableSelectiveLogin);
    r->EnableAltBootDevice = Signed(p->EnableAltBootDevice);
    r->EnableBootOrderList = Signed(p->EnableBootOrderList);
    r->EnableSelectiveLUN = Signed(p->EnableSelectiveLUN);
    r->ForceWorldLogin = Signed(p->ForceWorldLogin);
    r->RecvOutOfOrderDataBit = chip < 8 ? NA : Signed(p->RecvOutOfOrderDataBit);
    r->SubSystemVendorID0 = Signed(p->SubSystemVendorID0);
    r->SubSystemDeviceID0 = Signed(p->SubSystemDeviceID0);
    r->SubSystemVendorID1 = Signed(p->SubSystemVendorID1);
    r->SubSystemDeviceID1 = Signed(p->SubSystemDeviceID1);
    for (int drive = 0; drive < kBootDrives; ++drive) {
        std::memcpy(r->*kDrives[drive].name, p->*kDrives[drive].libraryName, 8);
        r->*kDrives[drive].lun = p->*kDrives[drive].libraryLun;
    }
    r->DescendingLoopIDSearch = Signed(p->DescendingLoopIDSearch);
    r->EnableLRBit = lrOption ? Signed(p->EnableLRBit) : NA;
    r->EnableFabricAssignWWN = chip < 24 ? NA : Signed(p->EnableFabricAssignWWN);
    r->EnableFabricAssignBootLun = chip == 24 || chip == 25 || chip == 27 ? Signed(p->EnableFabricAssignBootLun) : NA;
    const bool dportFamily = TSLY_FC_PRVDR_CoreIsTorva(device) || TSLY_FC_PRVDR_CoreIsTamso(device) ||
                             TSLY_FC_PRVDR_CoreIsWendric(device) || TSLY_FC_PRVDR_CoreIsTuro(device);
    r->EnableDport = TSLY_FC_PRVDR_IsMezzHBA(device) || !dportFamily ? NA : Signed(p->EnableDport);
    r->EnableDistanceSupport = lrOption ? Signed(p->EnableDistanceSupport) : NA;
    r->MinSpeed = Signed(p->MinSpeed);
    r->PreferFCP = Signed(p->PreferFCP);
    r->DisableSCM = TSLY_FC_PRVDR_CheckFeatureSupport(device) != 0 ? NA : Signed(p->DisableSCM);
    r->EnableVirtualLane = TSLY_FC_PRVDR_IsTuroHBA(device) ? p->EnableVirtualLane : NA;
}

uint32_t TSLY_FC_PRVDR_GetPortHBAParameter(uint32_t, VNTR_ZELTA_PORT_HBA_PARAM** list, uint32_t* count,
                                           int32_t isHBAParams, uint8_t bfsMode) {
    if (list == nullptr || count == nullptr) return kPrvdrBadInput;
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    PrvdrViewCopy copy;
    if (tree == nullptr || copy.view == nullptr) return kPrvdrSuccess;
    PrvdrChain<VNTR_ZELTA_PORT_HBA_PARAM> chain;
    uint32_t made = 0;
    uint32_t result = kPrvdrSuccess;
    const bool failed = PrvdrWalkTree(tree, [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* entry) {
        std::memcpy(copy.view, &entry->Device, sizeof *copy.view);
        if (PrvdrIsVirtualPort(copy.view)) return false;
        VNTR_ZELTA_PORT_HBA_PARAM* node = chain.Append();
        if (node == nullptr) return true;
        TSLY_HbaParamsBuffer buffer;
        if (isHBAParams != 0) {
            node->ReadStatus = TSLY_ReadHBAParams(copy.view, &buffer);
        } else {
            node->ReadStatus = TSLY_SetBootModeAndRead(copy.view, bfsMode, &buffer);
            result = node->ReadStatus;
        }
        if (node->ReadStatus != 0)
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: port %u: parameters not read, status %u", __func__,
                                     __LINE__, copy.view->DeviceNumber, node->ReadStatus);
        node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(copy.view);
        const ZELTA_HBA_PARAMS params = buffer.params;
        TSLY_FC_PRVDR_ValidateHBAParameters(copy.view, node, &params);
        const uint32_t images = copy.view->DeviceNodeProperty.ValidImages;
        node->IsBIOS = (images & 0x08) != 0;
        node->IsUEFI = (images & 0x02) != 0;
        ++made;
        return false;
    });
    if (failed) return kPrvdrNoMemory;
    *list = chain.Release();
    *count = made;
    return result;
}

void TSLY_FC_PRVDR_FreePortHBAParameter(VNTR_ZELTA_PORT_HBA_PARAM* list) {
    PrvdrChain<VNTR_ZELTA_PORT_HBA_PARAM>::Free(list);
}

VNTR_ZELTA_PORT_HBA_PARAM* TSLY_FindPortHBAParameter(VNTR_ZELTA_PORT_HBA_PARAM* list, uint64_t phyPortHandle) {
    for (VNTR_ZELTA_PORT_HBA_PARAM* node = list; node != nullptr; node = node->next)
        if (node->PhyPortHandle == phyPortHandle) return node;
    return nullptr;
}
