// The Turo family's online update (chip type 27): the inactive set written inside a flash-update
// session, the adapter's FC board-config settings carried into the new board config, the memo
// block and the image-status records of the written set, then activation.
#include "flash/TuroFlashUpdate.h"

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/OSServices.h"
#include "core/SubsystemHooks.h"
#include "flash/ConvergedCombination.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/ImageComponents.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"
#include "flash/OptionROMRequest.h"
#include "flash/TamsoFlashUpdate.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kSequenceSize = 20;
constexpr uint32_t kValidatedEntries = 19;
constexpr uint32_t kWriteWaitSeconds = 5;
constexpr uint32_t kFirmwareReadBackWaitSeconds = 5;
constexpr uint32_t kTuroFirmwareSupport = 128;
constexpr uint32_t kImageStatusNotUpdated = 203;
constexpr uint32_t kAuxImageStatusNotUpdated = 204;

// What a sequence code writes: the checks and preparations it needs, the version comparison and
// its effect, the messages and the failure status.
enum class Reboot { None, Set };
struct TypeRule {
    uint32_t type;
    bool revisionChecked;
    uint32_t component;
    Reboot reboot;
    const char* updating;  // formatted with three version bytes of the image
    size_t versionOffset;  // in ZELTA_FLASH_COMPONENT_VERSIONS
    const char* verify;    // nullptr: no read-back
    uint32_t failure;
};

constexpr size_t Off(size_t offset) { return offset; }
using V = ZELTA_FLASH_COMPONENT_VERSIONS;

constexpr TypeRule kTypeRules[] = {
    {158, false, 0, Reboot::None, "Updating Adapter Signature... ", 0, nullptr, kTamsoSignatureFailed},
    {7, false, kComponentBootCodes, Reboot::None, "Updating Adapter FC Boot Code... ", 0,
     "Verifying Adadpter FC Boot Code... ", kTamsoBootCodeFailed},
    {17, false, kComponentExpBootCodes, Reboot::None, "Updating Adapter FC Exp. Boot Code... ", 0,
     "Verifying Adapter Exp. FC Boot Code.... ", kTuroExpBootCodeFailed},
    {210, true, kComponentPepSoftRom, Reboot::None, "Updating Adapter PEP softROM version %02d.%02d.%02d... ",
     Off(offsetof(V, PepSoftRomVersion)), "Verifying Adapter PEP softROM... ", kTuroPepSoftRomFailed},
    {209, true, kComponentPepFirmware, Reboot::Set, "Updating Adapter PEP Fw version %02d.%02d.%02d... ",
     Off(offsetof(V, PepFwVersion)), "Verifying Adapter PEP FW... ", kTamsoPepFailed},
    {207, true, kComponentPepBoardConfig, Reboot::Set, "Updating Adapter PEP Board Configs version %x.%x.%x... ",
     Off(offsetof(V, PepBoardConfigVersion)), "Verifying Adapter PEP Board Config... ", kTuroPepBoardConfigFailed},
    {19, true, kComponentFwPreload, Reboot::Set, "Updating Adapter Fw Preload Area version %d.%d.%d... ",
     Off(offsetof(V, FwPreloadVersion)), "Verifying Adapter Fw Preload Area... ", kTuroFwPreloadFailed},
    {257, true, kComponentMpiSoftRom, Reboot::None, "Updating Adapter MPI softROM version %02d.%02d.%02d...",
     Off(offsetof(V, MpiSoftRomVersion)), "Verifying Adapter MPI softROM... ", kTuroMpiSoftRomFailed},
    {211, true, kComponentMpiFirmware, Reboot::Set, "Updating Adapter MPI Fw version %02d.%02d.%02d... ",
     Off(offsetof(V, MpiFwVersion)), "Verifying Adapter MPI Fw... ", kTamsoMpiFailed},
    {258, true, kComponentPcieSerdes, Reboot::Set, "Updating Adapter PCIe Serdes version %02d.%02d.%02d... ",
     Off(offsetof(V, PcieSerdesVersion)), "Verifying Adapter PCIe Serdes... ", kTuroSerdesFailed},
    {259, true, kComponentFcSoftRom, Reboot::None, "Updating Adapter FC softROM version %d.%d.%d... ",
     Off(offsetof(V, FcSoftRomVersion)), "Verifying Adapter FC softROM... ", kTuroFcSoftRomFailed},
    {186, true, kComponentFcBoardConfig, Reboot::None, "Updating Adapter FC Board Configs version %0x.%x.%x... ",
     Off(offsetof(V, FcBoardConfigVersion)), "Verifying Adapter FC Board Config... ", kTuroFcBoardConfigFailed},
    {1, true, kComponentRiscFirmware, Reboot::None, "Updating Adapter FC RISC Fw version %02d.%02d.%02d... ",
     Off(offsetof(V, RiscFwVersion)), "Verifying Adapter FC RISC Firmware... ", kTamsoFirmwareFailed},
};

const TypeRule* RuleOf(uint32_t type)
{
    for (const TypeRule& r : kTypeRules)
        if (r.type == type)
            return &r;
    return nullptr;
}

struct TuroRun {
    HXLDevice* device = nullptr;
    const char* fileName = "";
    UpdateMessage message;
    unsigned long instance = 0;
    char model[32] = {};
    uint16_t ssdid = 0, ssvid = 0, chipRev = 0;
    ImageFile image;
    FlashBuffer combined;
    ZELTA_FLASH_COMPONENT_VERSIONS fileVersions{};
    ZELTA_FLASH_COMPONENT_VERSIONS adapterVersions{};
    FlashLayout layout;
    FlashBuffer bootCopy, boardCopy;
    uint32_t bootCopySize = 0, boardCopySize = 0;
    ImagePatchIdentity identity{};
    uint16_t cardType = kNoCardType;
    HXLActiveRegions active{};
    uint32_t updateSet = 1;
    bool needReboot = false;
    bool signatureWritten = false;
    bool boardConfigHandled = false;
    // Whether the run may have changed what the adapter runs: a region it shares with the
    // written set, or the records (tried: the record step began).
    bool runningTouched = false;
    bool recordsTried = false;
    SkippedRegions skipped;

    UpdateTarget target() const { return {device, instance, model, ssdid, ssvid, fileName}; }
    MutableImageView combinedView() const { return MutableImageView(combined.get(), image.size); }
    bool LayoutSize(uint32_t region, uint32_t* size) const { return FindLayoutRegion(layout.get(), region, size); }
};

void Say(const char* text)
{
    UpdateMessage line;
    line.Set("%s", text);
    line.Send();
}

// Steps 1 to 5: the port, its IDs and capabilities, the request, the file.
uint32_t Prepare(TuroRun& run)
{
    HXLDevice* device = run.device;
    if (IsVirtualPort(device) != 0)
        return RefuseVirtualPortUpdate(device, run.message);
    const uint16_t pciSsvid = device->DeviceChipProperty.SubVendorId, pciSsdid = device->DeviceChipProperty.SubSystemId;
    run.ssdid = static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kVariableSsdid));
    run.ssvid = static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kVariableSsvid));
    if (pciSsvid != run.ssvid) {
        run.message.Set("Adapter subsystem vendor Id mismatched (pci ssvid=0x%x nvram ssvid=0x%x)", pciSsvid, run.ssvid);
        return kTamsoSubsystemMismatch;
    }
    if (pciSsdid != run.ssdid) {
        run.message.Set("Adapter subsystem device Id mismatched (pci ssdid=0x%x nvram ssdid=0x%x)", pciSsdid, run.ssdid);
        return kTamsoSubsystemMismatch;
    }
    run.chipRev = GetChipRevision(device);
    ImagePatchIdentity& id = run.identity;
    id.SSVID = pciSsvid;
    id.SSDID = pciSsdid;
    id.Instance = static_cast<uint32_t>(run.instance);
    id.Region = RequestRegion();
    id.DeviceId = device->DeviceChipProperty.DeviceId;
    id.ChipRevision = run.chipRev;
    std::memcpy(id.ModelText, device->DeviceNodeProperty.Model,
                std::min(sizeof id.ModelText - 1, sizeof device->DeviceNodeProperty.Model));
    HXLFlashUpdateCapabilities caps{};
    if (HXGetFlashUpdateCapabilities(device->DeviceHandle, 0, &caps) != 0) {
        run.message.Set("Option is unsupported with HBA %lu (%s)!", run.instance, run.model);
        return kTamsoNoCapabilities;
    }
    // Only a request for every region of the image has anything to write.
    if (id.Region != kRequestRegionAll) {
        run.message.Set("Specified flash update region is invalid!");
        return kUpdateWrongSize;
    }
    if (const uint32_t status = ReadMultiBootImageFile(run.fileName, &run.image, run.message); status != 0)
        return status;
    run.combined = NewFlashBuffer(run.image.size);
    if (!run.combined) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kUpdateNoMemory;
    }
    return 0;
}

// A whole region of the layout into a new buffer.
uint32_t CopyRegion(TuroRun& run, uint32_t region, FlashBuffer* out, uint32_t* size, const char* failure)
{
    if (!run.LayoutSize(region, size) || *size == 0) {
        run.message.Set(failure, run.instance, run.model);
        return kFlashRegionReadFailed;
    }
    *out = NewFlashBuffer(*size);
    if (!*out) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kUpdateNoMemory;
    }
    // Both copies are carried into what is written (BIOS default area, board settings).
    if (ReadRegionSteadily(run.device, region, out->get(), *size) != 0) {
        run.message.Set(failure, run.instance, run.model);
        return kFlashRegionReadFailed;
    }
    return 0;
}

// Step 6: which set runs, the layout, the active boot code and FC board config.
uint32_t ReadActiveSet(TuroRun& run)
{
    // Without the active set nothing can be told about what to write or keep.
    if (CoreGetActiveRegions(run.device, &run.active) != 0 || run.active.ActiveGlobalRegions == 0) {
        run.message.Set("Unable to read the active flash regions of HBA %lu (%s)!", run.instance, run.model);
        return kFlashRegionReadFailed;
    }
    const bool setOneActive = run.active.ActiveGlobalRegions == 1;
    run.updateSet = setOneActive ? 2 : 1;
    const uint32_t bootRegion = setOneActive ? 7 : 9;
    const uint32_t boardRegion = run.active.ActiveBoardConfig == 1 ? 186 : 267;
    SFlashLayoutTable* layout = nullptr;
    uint32_t unused = 0;
    const int32_t layoutStatus = GetOptionRomLayout(run.device, &layout, 255, &unused);
    run.layout.reset(layout);
    if (layoutStatus != 0) {
        run.message.Set("Unable to validate flash layout tables of HBA %lu (%s)!", run.instance, run.model);
        return static_cast<uint32_t>(layoutStatus);
    }
    if (const uint32_t status = CopyRegion(run, bootRegion, &run.bootCopy, &run.bootCopySize,
                                           "Unable to read FC boot code region of adapter %lu (%s)!");
        status != 0)
        return status;
    return CopyRegion(run, boardRegion, &run.boardCopy, &run.boardCopySize,
                      "Unable to read FC Brd config region of adapter %lu (%s)!");
}

// Step 7: validation and combination.
constexpr ImageChecks<ZELTA_FLASH_COMPONENT_VERSIONS> kTuroChecks{
    ValidateTuroILTImageRegionsToUpdate, ValidateTuroILTImageHeader, ValidateTuroImageComponents,
    CombineTuroImageComponentsInBuffer};

uint32_t ValidateAndCombine(TuroRun& run, uint32_t (&sequence)[kSequenceSize])
{
    InitOnlineFlashUpdateSequenceForTuroAdapter(sequence, kSequenceSize, run.chipRev, 1);
    uint32_t logged[kSequenceSize] = {};
    InitOnlineFlashUpdateSequenceForTuroAdapter(logged, kSequenceSize, run.chipRev, run.updateSet);
    const ImageUnderCheck under{run.image.view(), run.combinedView(), sequence, kValidatedEntries,
                                run.chipRev,      run.layout.get(),    &run.identity};
    return ValidateAndCombineImage(kTuroChecks, under, &run.fileVersions, &run.cardType, run.target(), run.message);
}

// The region of a sequence code (a set-1 code) that the adapter runs: the FC board config by its
// own record, every other code by the image set.
uint32_t RunningCopy(const TuroRun& run, uint32_t code)
{
    const bool setOne = code == 186 ? run.active.ActiveBoardConfig == 1 : run.active.ActiveGlobalRegions == 1;
    HXLActiveRegions one{};
    one.ActiveGlobalRegions = 1;
    one.ActiveBoardConfig = 1;
    return setOne ? code : CoreGetAlternateRegion(code, &one);
}

// One taken ILT entry written to its region of the update set.
uint32_t WriteEntry(TuroRun& run, const ILT_Region_t& entry, const TypeRule& rule, uint32_t region, uint32_t size)
{
    if (rule.revisionChecked) {
        const int32_t revision = ValidateImageChipRevision(&entry, run.chipRev);
        if (revision != 0 && rule.type == 1)
            return static_cast<uint32_t>(revision);
        if (revision != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "TuroOnlineFlashUpdate: region type 0x%x not for this chip revision",
                            rule.type);
            return 0;
        }
    }
    const auto* v = reinterpret_cast<const uint8_t*>(&run.fileVersions) + rule.versionOffset;
    if (rule.type == 259)
        Say("Updating Adapter FC SoftROM ... ");
    run.message.Set(rule.updating, v[0], v[1], v[2]);
    run.message.Send();
    FlashBuffer buffer;
    const bool bootCode = rule.type == 7 || rule.type == 17;
    const ImageView bootCopy = rule.type == 7 ? ImageView(run.bootCopy.get(), run.bootCopySize) : ImageView();
    if (const uint32_t status = BuildComponentBuffer(run.target(), run.message, run.combinedView(), entry, size,
                                                     bootCode, bootCopy, &buffer);
        status != 0)
        return status;
    if (rule.type == 186) {
        const auto preserve = g_ConfigHooks.CorePreserveFCBrdCfgData;
        if (preserve == nullptr ||
            preserve(run.device, run.boardCopy.get(), run.boardCopySize, buffer.get(), size) != 0) {
            run.message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", run.instance, 0xFFFFFFFFul,
                            "FC board config settings not carried over");
            return rule.failure;
        }
        run.boardConfigHandled = true;
    }
    if (rule.type == 1 &&
        SendFirmwareAttributes(run.target(), run.message, buffer.get(), size, kTuroFirmwareSupport) != 0)
        return kTamsoFirmwareFailed;

    // Every region is read back (the signature too); the firmware 5 seconds later than the others.
    uint32_t word = 1;
    const uint32_t wait = rule.type == 1 ? kWriteWaitSeconds + kFirmwareReadBackWaitSeconds : kWriteWaitSeconds;
    const RegionWriteResult w = WriteAndVerifyRegion(run.device, buffer.get(), region, size, &word, wait, true);
    if (region == RunningCopy(run, rule.type) && WriteMayHaveChanged(w.apiStatus))
        run.runningTouched = true;
    if (w.outcome == RegionWrite::WriteFailed) {
        const bool board = rule.type == 186 || rule.type == 207;
        return SetWriteFailureMessage(run.target(), run.message, w.apiStatus, board) ? kTamsoLockdown : rule.failure;
    }
    if (rule.verify != nullptr)
        Say(rule.verify);
    if (w.outcome == RegionWrite::ReadBackFailed) {
        run.message.Set("Failed");
        return rule.failure;
    }
    if (w.apiStatus == HX_STATUS_WRITTEN_NO_RESET)
        run.needReboot = true;
    if (rule.type == 158)
        run.signatureWritten = true;
    if (rule.component != 0 &&
        CompareFlashComponentsVersion(run.device, &run.adapterVersions, &run.fileVersions, rule.component) != 0 &&
        rule.reboot == Reboot::Set)
        run.needReboot = true;
    return 0;
}

// Step 10: the region step over the sequence.
uint32_t UpdateRegions(TuroRun& run, const uint32_t (&sequence)[kSequenceSize])
{
    auto target = [&](uint32_t code) -> uint32_t {
        return RuleOf(code) != nullptr ? CoreGetAlternateRegion(code, &run.active) : 0;
    };
    auto write = [&](uint32_t code, const ILT_Region_t& entry, uint32_t region, uint32_t size) {
        return WriteEntry(run, entry, *RuleOf(code), region, size);
    };
    return WalkRegionStep("TuroOnlineFlashUpdate", sequence, run.layout.get(), run.combinedView(), run.cardType,
                          run.chipRev, target, write, run.skipped);
}

// Step 11: the memo block and the records of the written set.
uint32_t RecordWrittenSet(TuroRun& run)
{
    OSSSleep(4);
    // The records may name the new set only when its signature was written in this run.
    if (!run.signatureWritten) {
        run.message.Set("Flash update failed with HBA %lu (%s). Adapter signature not updated!", run.instance, run.model);
        return kImageStatusNotUpdated;
    }
    if (const uint32_t memo = UpdateTuroFlashMemoBlockRegion(run.device, &run.fileVersions); memo != 0) {
        run.message.Set("Flash update failed with HBA %lu (%s). Unable to update flash memo block!", run.instance,
                        run.model);
        return memo;
    }
    const bool secondaryFirst = run.active.ActiveGlobalRegions == 1;
    Say(secondaryFirst ? "Updating Adapter Secondary Image Status... " : "Updating Adapter Primary Image Status... ");
    run.recordsTried = true;
    if (CoreUpdateImageStatus(run.device, &run.active, 0) != 0) {
        run.message.Set("Failed");
        return kImageStatusNotUpdated;
    }
    Say(secondaryFirst ? "Verifying Secondary Image Status data... " : "Verifying Primary Image Status data... ");
    OSSSleep(1);
    if (run.boardConfigHandled) {
        Say(secondaryFirst ? "Updating Adapter Secondary Aux Image Status... "
                           : "Updating Adapter Primary Aux Image Status... ");
        if (CoreUpdateAuxImageStatus(run.device, &run.active, 0, 1) != 0) {
            // The new set would run with the old set's board config: the records go back to the
            // old set, which the failure then names.
            HXLActiveRegions written = run.active;
            written.ActiveGlobalRegions = static_cast<uint8_t>(run.updateSet);
            if (CoreUpdateImageStatus(run.device, &written, 0) != 0)
                DebugLogMessage(LOG_LEVEL_WARNING, "TuroOnlineFlashUpdate: the image status could not be switched back");
            run.message.Set("Failed");
            return kAuxImageStatusNotUpdated;
        }
        Say(secondaryFirst ? "Verifying Secondary Aux Image Status data... " : "Verifying Primary Aux Image Status data... ");
        OSSSleep(1);
    }
    OSSSleep(2);
    return 0;
}

// After a failure: whether the adapter may no longer run what it ran, a shared region written, or
// the records (once the record step began) no longer naming its set and board config.
bool RunningImageTouched(TuroRun& run)
{
    if (run.runningTouched || !run.recordsTried)
        return run.runningTouched;
    const uint32_t ran = run.active.ActiveGlobalRegions;
    if (RecordedImageSet(run.device) != ran)
        return true;
    HXLActiveRegions now{};
    return run.boardConfigHandled &&
           (CoreGetActiveRegions(run.device, &now) != 0 || now.ActiveBoardConfig != run.active.ActiveBoardConfig);
}

}  // namespace

uint32_t TuroOnlineFlashUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset, int32_t primary)
{
    if (device == nullptr)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "TuroOnlineFlashUpdate: disableReset=%u primary=%d", disableReset, primary);
    TuroRun run;
    run.device = device;
    run.fileName = fileName != nullptr ? fileName : "";
    run.instance = device->DeviceNumber;
    BuildFlashDisplayModel(device, run.model, sizeof run.model);
    auto fail = [&](uint32_t code) {
        run.message.Send();
        return code;
    };
    uint32_t status = Prepare(run);
    if (status == 0)
        status = ReadActiveSet(run);
    uint32_t sequence[kSequenceSize] = {};
    if (status == 0)
        status = ValidateAndCombine(run, sequence);
    if (status != 0)
        return fail(status);
    run.message.Set("Success");
    run.message.Send();
    if (status = GetAdapterFlashComponentsVersion(device, &run.adapterVersions); status != 0) {
        run.message.Set("Unable to read flash component versions of HBA %lu (%s)!", run.instance, run.model);
        return fail(status);
    }
    UpdatingMessage(run.target(), run.message);

    FlashUpdateSession session(device);
    if (status = session.Start(run.message, "TuroOnlineFlashUpdate"); status != 0)
        return fail(status);
    status = UpdateRegions(run, sequence);
    if (status == 0)
        status = RecordWrittenSet(run);
    const uint32_t ended = session.End("TuroOnlineFlashUpdate");
    if (status != 0) {
        run.message.Send();
        UpdateMessage failed;
        failed.Set("Flash update failed with HBA %lu (%s). Error %ld!", run.instance, run.model, static_cast<long>(status));
        NamePartlyWrittenImage(failed, RunningImageTouched(run));
        failed.Send();
        return status;
    }
    const Activation activation = ActivateWrittenSet(run.target(), run.message, ended, run.needReboot, run.updateSet);
    status = activation.status;
    if (status == kTamsoActivationFailed) {
        run.recordsTried = true;
        run.message.Set("Flash update failed with HBA %lu (%s). Error %ld!", run.instance, run.model,
                        static_cast<long>(status));
        NamePartlyWrittenImage(run.message, RunningImageTouched(run));
        run.message.Send();
        return status;
    }
    // A failed activation whose set still runs after the reboot keeps the text that says so.
    if (status == 0)
        run.message.Set("Flash update complete. Changes have been saved to adapter.");
    else if (activation.failedAnswer == 0)
        run.message.Set("Flash update complete. You must reboot in order for the changes to become effective.");
    run.skipped.AppendTo(run.message);
    run.message.Send();
    return status;
}

// --- combination -------------------------------------------------------------------------------------

namespace {

// A board-data component copied and patched with the adapter's subsystem IDs.
using BlobPatch = uint8_t (*)(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity);
uint32_t CopyAndPatch(MutableImageView combined, ImageView image, const ILT_Region_t* entry,
                      const ImagePatchIdentity* identity, BlobPatch patch)
{
    if (UpdateCNAFirmware(combined, image, entry) != 1)
        return 0;
    const MutableImageView copy = combined.Sub(entry->Offset(), entry->Length());
    return (patch(copy.mutable_data(), static_cast<uint32_t>(copy.size()), identity) & 0xFF) == 0 ? 1 : 0;
}

}  // namespace

uint32_t UpdateFWAPreloadImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry,
                                     const ImagePatchIdentity* identity)
{
    return CopyAndPatch(combined, image, entry, identity, UpdateFWAPreloadBuffer);
}

uint32_t UpdateFCBoardCfgImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry,
                                     const ImagePatchIdentity* identity)
{
    return CopyAndPatch(combined, image, entry, identity, UpdateFBCBuffer);
}

uint32_t UpdatePEPBoardCfgImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry,
                                      const ImagePatchIdentity* identity)
{
    return CopyAndPatch(combined, image, entry, identity, UpdatePEPBrdCfgBuffer);
}

uint8_t CombineTuroImage(MutableImageView combined, const ILT_Region_t* entry, ImageView image,
                         const ImagePatchIdentity* identity)
{
    static constexpr CombineRow kRows[] = {
        {1, CopyComponent, 224},   {158, CopyComponent, 230}, {209, CopyComponent, 228},
        {210, CopyComponent, 228}, {211, CopyComponent, 227}, {225, CopyComponent, 0},
        {257, CopyComponent, 225}, {258, CopyComponent, 212}, {259, CopyComponent, 211},
        {7, CopyBootCodeForDevice, 229}, {17, CopyBootCodeForDevice, 229},
        {19, UpdateFWAPreloadImageRegion, 218}, {186, UpdateFCBoardCfgImageRegion, 210},
        {207, UpdatePEPBoardCfgImageRegion, 216},
    };
    return CombineByTable("CombineTuroImage", kRows, combined, entry, image, identity);
}

uint16_t CombineTuroImageComponentsInBuffer(MutableImageView combined, ImageView image, uint16_t count,
                                            uint16_t cardType, const ImagePatchIdentity* identity, uint16_t chipRev)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "CombineTuroImageComponentsInBuffer: %u images for card type 0x%x", count, cardType);
    return CombineComponents("CombineTuroImageComponentsInBuffer", combined, image, cardType, &chipRev, identity,
                             CombineTuroImage);
}
