// The Tamso family's update: image validation and combination, the region step, the offline
// form (primary set) and the online form (inactive set, session, image status, activation).
#include "flash/TamsoFlashUpdate.h"

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/OSServices.h"
#include "flash/ConvergedCombination.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"
#include "flash/ImageComponents.h"
#include "flash/IscsiBootConfig.h"
#include "flash/OptionROMRequest.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kSequenceSize = 14;
constexpr uint32_t kValidatedEntries = 13;
constexpr uint32_t kMaxRegionsForRecords = 10;
constexpr uint32_t kRegionFlashLayoutTable = 28;
constexpr uint32_t kWriteWaitSeconds = 5;
constexpr uint32_t kRecordWaitSeconds = 2;
constexpr uint16_t kSixteenBitMax = 0xFFFF;
constexpr uint8_t kActiveBit = 0x01;
constexpr uint32_t kImageStatusRecordInvalid = 35;

// --- working state of one run ----------------------------------------------------------------------

// The two image-status records as read: mask 1 active, 0 inactive, 2 not valid; a record whose
// region could not be read is not in memory.
struct StatusRecords {
    SImageStatus record[2] = {};
    SImageStatus original[2] = {};
    bool present[2] = {};
    bool valid[2] = {};
    uint8_t mask[2] = {2, 2};
    uint16_t generation[2] = {};
    uint32_t regionSize[2] = {};
};

struct TamsoRun {
    HXLDevice* device = nullptr;
    const char* fileName = "";
    bool online = false;
    UpdateMessage message;
    unsigned long instance = 0;
    char model[32] = {};
    uint16_t ssdid = 0, ssvid = 0, chipRev = 0;
    ImageFile image;
    FlashBuffer combined;
    SImageComponentVersions fileVersions{};
    ZELTA_FLASH_COMPONENT_VERSIONS adapterVersions{};
    FlashLayout layout;
    FlashBuffer bootCopy;
    uint32_t bootCopySize = 0;
    ImagePatchIdentity identity{};
    uint16_t cardType = kNoCardType;
    StatusRecords records;
    uint32_t set = 1;
    // The set the adapter runs, and whether the run may have changed it (a region of it written,
    // or its records).
    uint32_t runningSet = 1;
    bool runningTouched = false;
    uint32_t disableResetWord = 0;
    bool needReboot = false;
    uint32_t updatedRegions = 0;
    SkippedRegions skipped;

    UpdateTarget target() const { return {device, instance, model, ssdid, ssvid, fileName}; }
    MutableImageView combinedView() const { return MutableImageView(combined.get(), image.size); }
    bool LayoutSize(uint32_t region, uint32_t* size) const { return FindLayoutRegion(layout.get(), region, size); }
};

uint16_t NvramId(HXLDevice* device, uint32_t variable)
{
    return static_cast<uint16_t>(HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, variable));
}

void FillIdentity(TamsoRun& run)
{
    run.chipRev = GetChipRevision(run.device);
    ImagePatchIdentity& id = run.identity;
    id.SSVID = run.ssvid;
    id.SSDID = run.ssdid;
    id.Instance = static_cast<uint32_t>(run.instance);
    id.Region = RequestRegion();
    id.DeviceId = run.device->DeviceChipProperty.DeviceId;
    id.ChipRevision = run.chipRev;
    std::memcpy(id.ModelText, run.device->DeviceNodeProperty.Model,
                std::min(sizeof id.ModelText - 1, sizeof run.device->DeviceNodeProperty.Model));
}

// C.4 and C.5: the layout, then a copy of the current boot-code region.
uint32_t ReadLayoutAndBootCode(TamsoRun& run, uint32_t bootRegion)
{
    SFlashLayoutTable* layout = nullptr;
    uint32_t unused = 0;
    const int32_t layoutStatus = GetOptionRomLayout(run.device, &layout, 255, &unused);
    run.layout.reset(layout);
    if (layoutStatus != 0) {
        run.message.Set("Unable to validate flash layout tables of HBA %lu (%s)!", run.instance, run.model);
        return static_cast<uint32_t>(layoutStatus);
    }
    if (!run.LayoutSize(7, &run.bootCopySize) || run.bootCopySize == 0) {
        run.message.Set("Unable to read FC boot code region of HBA %lu (%s)!", run.instance, run.model);
        return kTamsoBootCodeUnreadable;
    }
    run.bootCopy = NewFlashBuffer(run.bootCopySize);
    if (!run.bootCopy) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kUpdateNoMemory;
    }
    // The BIOS default area is carried from this copy into the new boot code.
    if (ReadRegionSteadily(run.device, bootRegion, run.bootCopy.get(), run.bootCopySize) != 0) {
        run.message.Set("Unable to read FC boot code region of HBA %lu (%s)!", run.instance, run.model);
        return kTamsoBootCodeUnreadable;
    }
    return 0;
}

// C.8: both records sized and read.
void ReadStatusRecords(TamsoRun& run)
{
    const uint32_t regions[2] = {kRegionImageStatus1, kRegionImageStatus2};
    for (int i = 0; i < 2; ++i) {
        StatusRecords& r = run.records;
        uint32_t size = 0;
        if (GetOptionROMRegionSize(run.device, regions[i], &size) != 0 || size < sizeof(SImageStatus))
            continue;
        FlashBuffer buffer = NewFlashBuffer(size);
        if (!buffer || getHBAOptionROMInfos(run.device, buffer.get(), size, regions[i]) != 0)
            continue;
        std::memcpy(&r.record[i], buffer.get(), sizeof(SImageStatus));
        r.original[i] = r.record[i];
        r.present[i] = true;
        r.regionSize[i] = size;
        if (CoreIsImageStatusRegionValid(&r.record[i], kImageStatusSignatureTamso)) {
            r.valid[i] = true;
            r.mask[i] = (r.record[i].Flags & kActiveBit) != 0 ? 1 : 0;
            r.generation[i] = r.record[i].GenerationNumber;
        } else if (i == 1) {
            resetImageStatusHeader(MutableImageView(&r.record[i], sizeof(SImageStatus)), 2);
            r.generation[i] = r.record[i].GenerationNumber;
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "ReadStatusRecords: region 0x%x mask %u generation %u", regions[i], r.mask[i],
                        r.generation[i]);
    }
}

// Both records in memory made: set `active` active with generation g, the other inactive with o.
bool SealRecords(TamsoRun& run, uint32_t active, uint16_t g, const uint16_t* other)
{
    StatusRecords& r = run.records;
    if (!r.present[0] || !r.present[1]) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return false;
    }
    const int a = active == 1 ? 0 : 1;
    const int b = 1 - a;
    // A record the adapter does not accept (an interrupted write) is written with a fresh header;
    // sealed with its old signature it would name no set at all.
    for (int i = 0; i < 2; ++i)
        if (!CoreIsImageStatusRegionValid(&r.record[i], kImageStatusSignatureTamso))
            resetImageStatusHeader(MutableImageView(&r.record[i], sizeof(SImageStatus)), 2);
    r.record[a].Flags |= kActiveBit;
    r.record[a].GenerationNumber = g;
    r.record[b].Flags &= static_cast<uint8_t>(~kActiveBit);
    if (other != nullptr)
        r.record[b].GenerationNumber = *other;
    for (SImageStatus& rec : r.record)
        CoreCalculateChecksum32(&rec, sizeof(SImageStatus), 8);
    return true;
}

// --- A: validation and combination -----------------------------------------------------------------

constexpr ImageChecks<SImageComponentVersions> kTamsoChecks{
    ValidateTamsoILTImageRegionsToUpdate, ValidateTamsoILTImageHeader, ValidateTamsoImageComponents,
    CombineTamsoImageComponentsInBuffer};

uint32_t ValidateAndCombine(TamsoRun& run, uint32_t (&sequence)[kSequenceSize])
{
    InitTamsoFlashUpdateSequence(sequence, kSequenceSize, run.chipRev);
    const ImageUnderCheck under{run.image.view(), run.combinedView(), sequence, kValidatedEntries,
                                run.chipRev,      run.layout.get(),    &run.identity};
    return ValidateAndCombineImage(kTamsoChecks, under, &run.fileVersions, &run.cardType, run.target(), run.message);
}

// --- B: the region step ----------------------------------------------------------------------------

// What a sequence code writes: its message, its failure status per form, whether the chip
// revision rule and the read-back apply, and the version change it reports.
struct TypeRule {
    uint32_t type;
    bool revisionChecked;
    uint32_t offlineFailure;
    uint32_t onlineFailure;
    uint32_t component;  // 0: no version rule
    const char* verify;
};

constexpr TypeRule kTypeRules[] = {
    {158, false, kTamsoSignatureFailed, kTamsoSignatureFailed, 0, nullptr},
    {225, true, kTamsoMpiFailed, kTamsoMpiFailed, 0, "Verifying Adapter Extended MPI Fw... "},
    {211, true, kTamsoMpiFailed, kTamsoMpiFailed, kComponentMpiFirmware, "Verifying Adapter MPI Fw... "},
    {209, true, kTamsoMpiFailed, kTamsoPepFailed, kComponentPepFirmware, "Verifying Adapter PEP Fw... "},
    {102, true, kTamsoTrunkingPepFailed, kTamsoTrunkingPepFailed, 0, "Verifying Adapter trunking PEP Fw... "},
    {210, true, kTamsoPepFailed, kTamsoPepFailed, kComponentPepSoftRom, "Verifying Adapter PEP Fw... "},
    {7, false, kTamsoBootCodeFailed, kTamsoBootCodeFailed, 0, "Verifying Adapter FC Boot Code... "},
    {1, true, kTamsoFirmwareFailed, kTamsoFirmwareFailed, kComponentRiscFirmware, "Verifying Adapter FC RISC Fw... "},
};

const TypeRule* RuleOf(uint32_t type)
{
    for (const TypeRule& r : kTypeRules)
        if (r.type == type)
            return &r;
    return nullptr;
}

void SetWriteMessage(TamsoRun& run, uint32_t type)
{
    const SImageComponentVersions& v = run.fileVersions;
    switch (type) {
    case 158: run.message.Set("Updating Adapter Signature... "); break;
    case 225:
        run.message.Set("Updating Adapter Extended MPI FW version %d.%02d.%02d... ", v.MpiFwVersion[0], v.MpiFwVersion[1],
                        v.MpiFwVersion[2]);
        break;
    case 211:
        run.message.Set("Updating Adapter MPI FW version %d.%02d.%02d ... ", v.MpiFwVersion[0], v.MpiFwVersion[1],
                        v.MpiFwVersion[2]);
        break;
    case 209:
        run.message.Set("Updating Adapter PEP FW version %d.%02d.%02d... ", v.EdcFwVersion[0], v.EdcFwVersion[1],
                        v.EdcFwVersion[2]);
        break;
    case 102: run.message.Set("Updating Adapter Trunking PEP FW... "); break;
    case 210:
        run.message.Set("Updating Adapter PEP SoftROM version %d.%02d.%02d...... ", v.BootloaderVersion[0],
                        v.BootloaderVersion[1], v.BootloaderVersion[2]);
        break;
    case 7: run.message.Set("Updating Adapter FC Boot Code... "); break;
    case 1:
        run.message.Set("Updating Adapter FC RISC FW version %d.%02d.%02d... ", v.RiscFwVersion[0], v.RiscFwVersion[1],
                        v.RiscFwVersion[2]);
        break;
    default: break;
    }
    run.message.Send();
}

void ReportBootVersions(TamsoRun& run)
{
    const SImageComponentVersions& v = run.fileVersions;
    const struct {
        const char* format;
        const uint8_t* version;
    } kinds[] = {{"BIOS version: %02d.%02d", v.FcBiosVersion},
                 {"FCode version: %02d.%02d", v.FcFCodeVersion},
                 {"EFI version: %02d.%02d", v.FcEfiVersion}};
    for (const auto& k : kinds)
        if (k.version[0] != 0 || k.version[1] != 0) {
            UpdateMessage line;
            line.Set(k.format, k.version[0], k.version[1]);
            line.Send();
        }
}

// One taken ILT entry written to its region.
uint32_t WriteEntry(TamsoRun& run, const ILT_Region_t& entry, const TypeRule& rule, uint32_t region, uint32_t size)
{
    if (rule.revisionChecked && ValidateImageChipRevision(&entry, run.chipRev) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoUpdateRegions: region type 0x%x not for this chip revision", rule.type);
        return 0;
    }
    SetWriteMessage(run, rule.type);
    FlashBuffer buffer;
    const ImageView bootCopy = rule.type == 7 ? ImageView(run.bootCopy.get(), run.bootCopySize) : ImageView();
    if (const uint32_t status = BuildComponentBuffer(run.target(), run.message, run.combinedView(), entry, size,
                                                     rule.type == 7, bootCopy, &buffer);
        status != 0)
        return status;
    if (run.online && rule.type == 1)
        if (SendFirmwareAttributes(run.target(), run.message, buffer.get(), size, kFirmwareAttributeTamso) != 0)
            return kTamsoFirmwareFailed;

    const uint32_t failure = run.online ? rule.onlineFailure : rule.offlineFailure;
    // Every region is read back, in both forms: a write the API answered is not yet a region
    // that holds the image.
    uint32_t word = run.disableResetWord;
    const RegionWriteResult w =
        WriteAndVerifyRegion(run.device, buffer.get(), region, size, &word, kWriteWaitSeconds, true);
    // A code with one region for both sets (the MPI and PEP firmware) is written where the
    // running set has it too.
    if (region == GetActualRegionToUpdate(rule.type, nullptr, run.runningSet) && WriteMayHaveChanged(w.apiStatus))
        run.runningTouched = true;
    if (w.outcome == RegionWrite::WriteFailed) {
        const bool lockdown = SetWriteFailureMessage(run.target(), run.message, w.apiStatus, false);
        const bool mpi = rule.type == 211 || rule.type == 225;
        return lockdown && (run.online || !mpi) ? kTamsoLockdown : failure;
    }
    if (run.online && rule.verify != nullptr) {
        UpdateMessage verify;
        verify.Set("%s", rule.verify);
        verify.Send();
    }
    if (w.outcome == RegionWrite::ReadBackFailed) {
        run.message.Set("Failed");
        return failure;
    }
    ++run.updatedRegions;
    if (w.apiStatus == HX_STATUS_WRITTEN_NO_RESET)
        run.needReboot = true;
    if (rule.type == 7)
        ReportBootVersions(run);
    if (run.online && rule.component != 0) {
        const int32_t changed =
            CompareTamsoFlashComponentsVersion(run.device, &run.adapterVersions, &run.fileVersions, rule.component);
        // A new PEP SoftROM comes with an activation that also starts the MPI and PEP firmware.
        if (changed != 0 && rule.component == kComponentPepSoftRom)
            run.needReboot = false;
        else if (changed != 0 && rule.component != kComponentRiscFirmware)
            run.needReboot = true;
    }
    return 0;
}

uint32_t UpdateRegions(TamsoRun& run, const uint32_t (&sequence)[kSequenceSize])
{
    auto target = [&](uint32_t code) -> uint32_t {
        if (RuleOf(code) == nullptr)
            return 0;
        return run.online ? GetActualRegionToUpdate(code, nullptr, run.set) : code;
    };
    auto write = [&](uint32_t code, const ILT_Region_t& entry, uint32_t region, uint32_t size) {
        return WriteEntry(run, entry, *RuleOf(code), region, size);
    };
    return WalkRegionStep("TamsoUpdateRegions", sequence, run.layout.get(), run.combinedView(), run.cardType,
                          run.chipRev, target, write, run.skipped);
}

// A run that wrote nothing, or more than the records may follow, switches nothing.
uint32_t CheckRegionCount(TamsoRun& run)
{
    if (run.updatedRegions >= 1 && run.updatedRegions <= kMaxRegionsForRecords)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoUpdate: %u regions updated, image status left as it was", run.updatedRegions);
    run.message.Set("Flash update failed with HBA %lu (%s)!", run.instance, run.model);
    return kUpdateFailed;
}

// --- records, memo block and VPD -------------------------------------------------------------------

// One image-status record at the start of an erased buffer of its region's size, read back.
RegionWriteResult WriteRecord(TamsoRun& run, int i, const SImageStatus& record)
{
    const uint32_t region = i == 0 ? kRegionImageStatus1 : kRegionImageStatus2;
    uint32_t size = 0;
    if (!run.LayoutSize(region, &size) || size < sizeof(SImageStatus)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoUpdate: image status region 0x%x not in the flash layout", region);
        return {};
    }
    FlashBuffer buffer = NewFlashBuffer(size, 0xFF);
    if (!buffer)
        return {};
    std::memcpy(buffer.get(), &record, sizeof(SImageStatus));
    uint32_t word = run.disableResetWord;
    return WriteAndVerifyRegion(run.device, buffer.get(), region, size, &word, kRecordWaitSeconds, true);
}

// The records of the written set: the old set's record cleared first, the new set's written
// active only then, so that no step leaves both active. After a failure the flash decides: the
// new set recorded as the only active one is the update done (a damaged read-back); otherwise
// the old set's record is put back when neither is active, and the failure stands.
uint32_t WriteStatusRecords(TamsoRun& run)
{
    const uint32_t set = run.online ? run.set : 1;
    const int fresh = set == 1 ? 0 : 1, old = 1 - fresh;
    uint32_t failure = 0;
    for (int i : {old, fresh}) {
        if (run.online) {
            run.message.Set(i == 0 ? "Updating Adapter Primary Image Status... " : "Updating Adapter Secondary Image Status... ");
            run.message.Send();
        }
        const RegionWriteResult w = WriteRecord(run, i, run.records.record[i]);
        if (run.online) {
            UpdateMessage verify;
            verify.Set(i == 0 ? "Verifying Adapter Primary Image Status..." : "Verifying Adapter Secondary Image Status...");
            verify.Send();
        }
        if (w.outcome != RegionWrite::Written) {
            failure = !run.online || i == 0 ? kTamsoPrimaryStatusFailed : kTamsoSecondaryStatusFailed;
            break;
        }
        if (w.apiStatus == HX_STATUS_WRITTEN_NO_RESET)
            run.needReboot = true;
    }
    if (failure == 0)
        return 0;
    const uint32_t recorded = RecordedImageSet(run.device);
    if (recorded == set) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoUpdate: set %u recorded active after a failed check", set);
        return 0;
    }
    bool putBack = false;
    if (recorded == 0 && run.records.mask[old] == 1) {
        putBack = WriteRecord(run, old, run.records.original[old]).outcome == RegionWrite::Written;
        if (!putBack)
            DebugLogMessage(LOG_LEVEL_WARNING, "TamsoUpdate: the record of set %d could not be put back", old + 1);
    }
    if (recorded != run.runningSet && !putBack)
        run.runningTouched = true;
    run.message.Set("Failed");
    return failure;
}

// The FC VPD regions of the layout that hold a valid VPD get the image's version. Returns
// whether every one tried was updated and at least one was.
bool UpdateVpdRegions(TamsoRun& run)
{
    uint32_t list[4] = {};
    InitTamsoVpdUpdateSequence(list, 4, run.chipRev, 1);
    bool updated = false, lastFailed = false;
    for (uint32_t n = 0; n < 4; ++n) {
        uint32_t size = 0;
        if (!run.LayoutSize(list[n], &size) || CheckNumberOfValidVpdRegion(run.device, list[n], size) != 0)
            continue;
        run.message.Set("Updating Adapter FC VPD %u... ", n);
        run.message.Send();
        const uint32_t status =
            UpdateAndRestoreTorvaFcVPD(run.device, &run.fileVersions, size, list[n], run.online ? 1 : run.disableResetWord);
        if (run.online) {
            UpdateMessage verify;
            verify.Set("Verifying Adapter FC VPD %u...", n);
            verify.Send();
        }
        run.message.Set(status == 0 ? "Success" : "Unsuccessful");
        run.message.Send();
        lastFailed = status != 0;
        if (status == 0) {
            updated = true;
            OSSSleep(run.online ? 1 : 5);
        } else {
            run.message.Set("Unable to update all versions in VPD data of HBA %lu (%s)!", run.instance, run.model);
            run.message.Send();
            if (!run.online)
                OSSSleep(5);
        }
    }
    return updated && !lastFailed;
}

// The completion text of a run that wrote the image. activated: the activation's own text is in
// the message already (a session left open, a failed activation), and a VPD failure is named behind it.
void CompletionMessage(TamsoRun& run, bool vpdUpdated, bool reboot, bool memoWritten, bool activated = false)
{
    if (activated && !vpdUpdated)
        run.message.Append(" (Unable to update VPD version)");
    else if (!activated && !vpdUpdated)
        run.message.Set("Flash update complete with errors (Unable to update VPD version).");
    else if (!activated && reboot)
        run.message.Set("Flash update complete. You must reboot in order for the changes to become effective.");
    else if (!activated)
        run.message.Set("Flash update complete. Changes have been saved to adapter.");
    NameMemoBlockFailure(run.message, memoWritten);
    run.skipped.AppendTo(run.message);
    run.message.Send();
}

// The run's common start: display model, NVRAM IDs, the request, the file.
uint32_t StartRun(TamsoRun& run, HXLDevice* device, const char* fileName, bool online)
{
    run.device = device;
    run.fileName = fileName != nullptr ? fileName : "";
    run.online = online;
    run.instance = device->DeviceNumber;
    BuildFlashDisplayModel(device, run.model, sizeof run.model);
    if (IsVirtualPort(device) != 0)
        return RefuseVirtualPortUpdate(device, run.message);
    run.ssdid = NvramId(device, kVariableSsdid);
    run.ssvid = NvramId(device, kVariableSsvid);
    return 0;
}

// Only a request for every region of the image has anything to write.
uint32_t CheckRequestRegion(TamsoRun& run)
{
    if (RequestRegion() == kRequestRegionAll)
        return 0;
    run.message.Set("Specified flash update region is invalid!");
    return kUpdateWrongSize;
}

uint32_t ReadImage(TamsoRun& run)
{
    if (const uint32_t status = ReadMultiBootImageFile(run.fileName, &run.image, run.message); status != 0)
        return status;
    run.combined = NewFlashBuffer(run.image.size);
    if (!run.combined) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kUpdateNoMemory;
    }
    return 0;
}

// The online form's set and generation (D.8).
void ChooseOnlineSet(TamsoRun& run, uint16_t* g)
{
    const StatusRecords& r = run.records;
    const uint8_t p = r.mask[0], s = r.mask[1];
    uint16_t P = r.generation[0];
    uint16_t S = r.generation[1];
    if (p == 1 && s == 0) {
        run.set = 2;
    } else if (p == 0 && s == 1) {
        run.set = 1;
    } else if (p == s && p != 2) {
        run.set = S >= P ? 1 : 2;
        if (S == P)
            S = static_cast<uint16_t>(S - 1);
    } else {
        // A record the adapter does not accept counts as inactive with generation 0, as its
        // readers take it; the set they name is the one running, so the other one is written.
        const uint16_t one = r.valid[0] ? P : 0, two = r.valid[1] ? S : 0;
        const uint32_t named = (p == 1) != (s == 1) ? (p == 1 ? 1 : 2) : (two > one ? 2 : 1);
        run.set = named == 1 ? 2 : 1;
        P = std::max(one, two);
        S = 0;
    }
    uint16_t next = S > P ? static_cast<uint16_t>(S + 1) : static_cast<uint16_t>(P + 1);
    if (next == kSixteenBitMax)
        next = 1;
    *g = next;
    DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoOnlineFlashUpdate: masks %u/%u generations %u/%u: set %u generation %u", p, s,
                    r.generation[0], r.generation[1], run.set, next);
}

// The offline form's consistency rule (C.9): whether the records are rewritten, with P and S.
bool ChooseOfflineRecords(TamsoRun& run, uint16_t* primary, uint16_t* secondary)
{
    const StatusRecords& r = run.records;
    // A record the adapter does not accept counts as an inactive one: unless the primary is the
    // one active record, the records are rewritten so that it is.
    const bool one = r.mask[0] == 1, two = r.mask[1] == 1;
    uint16_t P = r.generation[0], S = r.generation[1];
    bool rewrite = true;
    if (one && !two) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoFlashUpdate: Primary region is active");
        rewrite = false;
    } else if (!one && two) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoFlashUpdate: Secondary region is active");
        P = S;
        S = static_cast<uint16_t>(S - 1);
    } else {
        DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoFlashUpdate: Adapter is in unknown state!");
        if (S > P) {
            P = S;
            S = static_cast<uint16_t>(S - 1);
        } else if (S == P) {
            P = static_cast<uint16_t>(P + 1);
        }
    }
    if (P == kSixteenBitMax) {
        P = 1;
        S = 0;
    }
    *primary = P;
    *secondary = S;
    return rewrite;
}

}  // namespace

// --- the forms ---------------------------------------------------------------------------------------

uint32_t TamsoFlashUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset)
{
    if (device == nullptr)
        return 0;
    TamsoRun run;
    uint32_t status = StartRun(run, device, fileName, false);
    if (status == 0)
        status = CheckRequestRegion(run);
    if (status == 0)
        status = ReadLayoutAndBootCode(run, 7);
    if (status == 0)
        status = ReadImage(run);
    if (status != 0) {
        run.message.Send();
        return status;
    }
    FillIdentity(run);
    ReadStatusRecords(run);
    uint16_t primary = 0, secondary = 0;
    const bool rewrite = ChooseOfflineRecords(run, &primary, &secondary);
    // Set 1 is written in place unless the records name set 2 as the one that runs.
    run.runningSet = run.records.mask[1] == 1 && run.records.mask[0] != 1 ? 2 : 1;

    uint32_t sequence[kSequenceSize] = {};
    if (status = ValidateAndCombine(run, sequence); status != 0) {
        run.message.Send();
        return status;
    }
    run.needReboot = disableReset != 0;
    run.disableResetWord = disableReset;
    // The records are prepared now, and written only after every region was.
    if (rewrite && !SealRecords(run, 1, primary, &secondary)) {
        run.message.Send();
        return kUpdateNoMemory;
    }
    UpdatingMessage(run.target(), run.message);
    status = UpdateRegions(run, sequence);
    if (status == 0)
        status = CheckRegionCount(run);
    if (status == 0 && rewrite)
        status = WriteStatusRecords(run);
    if (status != 0) {
        NamePartlyWrittenImage(run.message, run.runningTouched);
        run.message.Send();
        return status;
    }
    OSSSleep(10);
    const bool memoWritten = RecordImageInMemoBlock(device, run.fileVersions, nullptr, "TamsoFlashUpdate");
    const bool vpdUpdated = UpdateVpdRegions(run);
    CompletionMessage(run, vpdUpdated, run.needReboot, memoWritten);
    return 0;
}

uint32_t TamsoOnlineFlashUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset)
{
    if (device == nullptr)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "TamsoOnlineFlashUpdate: disableReset=%u", disableReset);
    TamsoRun run;
    uint32_t status = StartRun(run, device, fileName, true);
    auto fail = [&](uint32_t code) {
        NamePartlyWrittenImage(run.message, run.runningTouched);
        run.message.Send();
        return code;
    };
    if (status != 0)
        return fail(status);
    if (device->DeviceChipProperty.SubVendorId != run.ssvid) {
        run.message.Set("Adapter subsystem vendor Id mismatched (pci ssvid=0x%x nvram ssvid=0x%x)",
                        device->DeviceChipProperty.SubVendorId, run.ssvid);
        return fail(kTamsoSubsystemMismatch);
    }
    if (device->DeviceChipProperty.SubSystemId != run.ssdid) {
        run.message.Set("Adapter subsystem device Id mismatched (pci ssdid=0x%x nvram ssdid=0x%x)",
                        device->DeviceChipProperty.SubSystemId, run.ssdid);
        return fail(kTamsoSubsystemMismatch);
    }
    HXLFlashUpdateCapabilities caps{};
    if (HXGetFlashUpdateCapabilities(device->DeviceHandle, 0, &caps) != 0) {
        run.message.Set("Option is unsupported with HBA %lu (%s)!", run.instance, run.model);
        return fail(kTamsoNoCapabilities);
    }
    if (status = CheckRequestRegion(run); status != 0)
        return fail(status);
    if (status = ReadImage(run); status != 0)
        return fail(status);
    FillIdentity(run);
    ReadStatusRecords(run);
    if (status = ReadLayoutAndBootCode(run, run.records.mask[0] == 1 ? 7 : 9); status != 0)
        return fail(status);
    uint16_t generation = 0;
    ChooseOnlineSet(run, &generation);
    run.runningSet = 3 - run.set;
    if (!SealRecords(run, run.set, generation, nullptr))
        return fail(kUpdateNoMemory);

    uint32_t sequence[kSequenceSize] = {};
    if (status = ValidateAndCombine(run, sequence); status != 0)
        return fail(status);
    run.message.Set("Success");
    run.message.Send();
    if (status = GetAdapterFlashComponentsVersion(device, &run.adapterVersions); status != 0) {
        run.message.Set("Unable to read flash component versions of HBA %lu (%s)!", run.instance, run.model);
        return fail(status);
    }
    uint32_t logged[kSequenceSize] = {};
    InitTamsoSecuredOnlineFlashUpdateSequence(logged, kSequenceSize, run.chipRev, run.set);
    run.disableResetWord = 1;
    UpdatingMessage(run.target(), run.message);

    FlashUpdateSession session(device);
    if (status = session.Start(run.message, "TamsoOnlineFlashUpdate"); status != 0)
        return fail(status);
    status = UpdateRegions(run, sequence);
    if (status == 0)
        status = CheckRegionCount(run);
    OSSSleep(kWriteWaitSeconds);
    if (status == 0)
        status = WriteStatusRecords(run);
    OSSSleep(kRecordWaitSeconds);
    bool vpdUpdated = false, memoWritten = true;
    if (status == 0) {
        memoWritten = RecordImageInMemoBlock(device, run.fileVersions, nullptr, "TamsoOnlineFlashUpdate");
        vpdUpdated = UpdateVpdRegions(run);
    }
    const uint32_t ended = session.End("TamsoOnlineFlashUpdate");
    if (status != 0)
        return fail(status);
    const Activation activation = ActivateWrittenSet(run.target(), run.message, ended, run.needReboot, run.set);
    if (activation.status == kTamsoActivationFailed) {
        if (RecordedImageSet(device) != run.runningSet)
            run.runningTouched = true;
        return fail(activation.status);
    }
    const bool ownText = ended != 0 || activation.failedAnswer != 0;
    CompletionMessage(run, vpdUpdated, activation.status != 0, memoWritten, ownText);
    return activation.status;
}

// --- combination -------------------------------------------------------------------------------------

uint32_t UpdateGenericImageRegion(MutableImageView combined, ImageView image, const ILT_Region_t* entry)
{
    return UpdateCNAFirmware(combined, image, entry);
}

uint8_t CombineTamsoImage(MutableImageView combined, const ILT_Region_t* entry, ImageView image,
                          const ImagePatchIdentity* identity)
{
    // The MPI firmware pair is combined as it is and never fails the combination.
    static constexpr CombineRow kRows[] = {{1, CopyComponent, 224},   {7, CopyBootCodeForDevice, 229},
                                           {102, CopyComponent, 226}, {158, CopyComponent, 230},
                                           {209, CopyComponent, 228}, {210, CopyComponent, 225},
                                           {211, CopyComponent, 0},   {225, CopyComponent, 0}};
    return CombineByTable("CombineTamsoImage", kRows, combined, entry, image, identity);
}

uint16_t CombineTamsoImageComponentsInBuffer(MutableImageView combined, ImageView image, uint16_t count,
                                             uint16_t cardType, const ImagePatchIdentity* identity, uint16_t chipRev)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "CombineTamsoImageComponentsInBuffer: %u images for card type 0x%x", count, cardType);
    return CombineComponents("CombineTamsoImageComponentsInBuffer", combined, image, cardType, &chipRev, identity,
                             CombineTamsoImage);
}

// --- adapter queries ---------------------------------------------------------------------------------

uint32_t CheckFlashUpdateCapabilities(HXLDevice* device, uint64_t* capability)
{
    uint32_t answered = 0;
    return CheckFlashUpdateCapabilities(device, capability, &answered);
}

uint32_t CheckFlashUpdateCapabilities(HXLDevice* device, uint64_t* capability, uint32_t* answered)
{
    if (device == nullptr)
        return kFlashNoDevice;
    HXLFlashUpdateCapabilities caps{};
    const uint32_t status = HXGetFlashUpdateCapabilities(device->DeviceHandle, 0, &caps);
    *answered = status;
    if (capability != nullptr)
        *capability = caps.Words[0];
    if (status == 0 && (caps.Words[0] == 2 || caps.Words[0] == 4 || caps.Words[0] == 8))
        return 0;
    return kTamsoNoCapabilities;
}

uint16_t GetAdapterFlashLayoutVersion(HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    const uint32_t read = ReadRegionIntoNewBuffer(device, kRegionFlashLayoutTable, &buffer, &size, kFlashRegionReadFailed);
    FlashBuffer owned(buffer);
    return read == 0 ? GetFlashLayoutVersion(ImageView(owned.get(), size)) : 0;
}
