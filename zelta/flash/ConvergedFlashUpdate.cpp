// The skeleton of the later converged families' updates: read the image, keep the current boot
// code, validate and combine, write the family's sequence region by region, then the VPDs.
#include "flash/ConvergedFlashUpdate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/OSServices.h"
#include "flash/ConvergedCombination.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/ImageLayout.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kRequestAll = 255;
constexpr uint32_t kWriteWaitSeconds = 5;
constexpr uint32_t kLayoutUnreadable = 38;
constexpr uint32_t kLayoutEmpty = 37;
constexpr uint32_t kBootUnreadable = 36;
constexpr uint32_t kVpdFailed = 39;
constexpr uint32_t kVpdBlank = 166;
constexpr uint32_t kNoVpdRegion = 454;
constexpr ValidationCodes kCodes{451, 452, 453, 0};

struct Preserved {
    const PreservedBoot* rule;
    FlashBuffer bytes;
    uint32_t size;
    ImageView view() const { return ImageView(bytes.get(), size); }
};

struct Run {
    Run(const ConvergedFamily& f, const char* file) : family(f), fileName(file) {}
    const ConvergedFamily& family;
    ConvergedRun state;
    const char* fileName;
    UpdateMessage message;
    unsigned long instance = 0;
    char model[32] = {};
    uint16_t ssdid = 0, ssvid = 0, chipRev = 0, cardType = kNoCardType;
    std::vector<uint32_t> sequence;
    ImageFile image;
    FlashBuffer combined;
    FlashLayout layout;
    SImageComponentVersions versions{};
    ImagePatchIdentity identity{};
    std::vector<Preserved> preserved;
    uint32_t written = 0;
    bool multiPort = false;
    bool memoWritten = true;
    bool writeFailed = false;  // a failed write that may have changed its region
    SkippedRegions skipped;

    UpdateTarget target() const { return {state.device, instance, model, ssdid, ssvid, fileName}; }
    MutableImageView combinedView() const { return MutableImageView(combined.get(), image.size); }
    // The layout size of a code; false when the layout lacks it.
    bool LayoutSize(uint32_t code, uint32_t* size) const
    {
        const SFlashLayoutTable* t = layout.get();
        for (uint32_t i = 0; t != nullptr && i < t->Count; ++i)
            if (t->Entries[i].Region == code && (!family.nonZeroLayoutSize || t->Entries[i].Size != 0)) {
                *size = t->Entries[i].Size;
                return true;
            }
        return false;
    }
    const Preserved* PreservedOf(uint32_t region) const
    {
        for (const Preserved& p : preserved)
            if (p.rule->region == region)
                return &p;
        return nullptr;
    }
};

const RegionRule* RuleOf(const ConvergedFamily& family, uint32_t code)
{
    for (const RegionRule& r : family.rules)
        if (r.code == code)
            return &r;
    return nullptr;
}

uint32_t Start(Run& run, HXLDevice* device)
{
    run.instance = device->DeviceNumber;
    run.chipRev = GetChipRevision(device);
    run.sequence.assign(run.family.sequenceSize, 0);
    run.family.sequence(run.sequence.data(), run.family.sequenceSize, run.chipRev);
    BuildFlashDisplayModel(device, run.model, sizeof run.model);
    if (IsVirtualPort(device) != 0) {
        const uint8_t* w = device->DevicePortProperty.WWPN;
        run.message.Set("Option not supported with NPIV port (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0],
                        w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return kUpdateVirtualPort;
    }
    if (const uint32_t status = ReadMultiBootImageFile(run.fileName, &run.image, run.message); status != 0)
        return status;
    run.ssdid = NvramSubsystemId(device, kVariableSsdid, device->DeviceChipProperty.SubSystemId);
    run.ssvid = NvramSubsystemId(device, kVariableSsvid, device->DeviceChipProperty.SubVendorId);
    ImagePatchIdentity& id = run.identity;
    id.SSVID = run.ssvid;
    id.SSDID = run.ssdid;
    id.Instance = static_cast<uint32_t>(run.instance);
    id.Region = RequestRegion();
    id.DeviceId = device->DeviceChipProperty.DeviceId;
    id.ChipRevision = run.chipRev;
    std::memcpy(id.ModelText, run.model, std::min(sizeof id.ModelText - 1, sizeof run.model));
    return 0;
}

uint32_t ReadLayout(Run& run)
{
    SFlashLayoutTable* layout = nullptr;
    uint32_t unused = 0;
    const int32_t status = GetOptionRomLayout(run.state.device, &layout, kRequestAll, &unused);
    run.layout.reset(layout);
    if (status == static_cast<int32_t>(kFlashNoMemory) || (status == 0 && layout == nullptr)) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kUpdateNoMemory;
    }
    if (status != 0) {
        run.message.Set("Unable to retrieve flash update layout table of HBA %lu (Error=%ld)!", run.instance,
                        static_cast<long>(kLayoutUnreadable));
        return kLayoutUnreadable;
    }
    if (layout->Count == 0) {
        run.message.Set("Specified flash update region is invalid!");
        return kLayoutEmpty;
    }
    run.combined = NewFlashBuffer(run.image.size);
    if (!run.combined) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kUpdateNoMemory;
    }
    return 0;
}

// A copy of each boot region the family keeps, read in a buffer of max(layout, its read size).
uint32_t PreserveBootRegions(Run& run)
{
    for (const PreservedBoot& rule : run.family.preserved) {
        uint32_t layoutSize = 0;
        if (!run.LayoutSize(rule.region, &layoutSize))
            continue;
        const uint32_t size = rule.readSize != 0 ? rule.readSize : layoutSize;
        FlashBuffer bytes = NewFlashBuffer(std::max(size, layoutSize));
        if (!bytes) {
            run.message.Set("Unable to allocate memory for read buffer!");
            return kUpdateNoMemory;
        }
        const uint32_t status = HXGetOptionRomEx(run.state.device->DeviceHandle, 0, bytes.get(), size, rule.region);
        if (status != HX_STATUS_SUCCESS) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region 0x%x unreadable 0x%x (%s)", run.family.name, rule.region,
                            status, HXGetErrorString(status));
            run.message.Set(rule.unreadable, run.instance, run.model);
            return kBootUnreadable;
        }
        run.preserved.push_back({&rule, std::move(bytes), size});
    }
    return 0;
}

// Step 7: the checks, the combination and, for a family that asks, each region's length.
uint32_t Validate(Run& run)
{
    const ConvergedFamily& f = run.family;
    run.message.Set("Validating Flash Image File... ");
    run.message.Send();
    const ImageView image = run.image.view();
    uint32_t result = f.regions(image, run.sequence.data(), f.regionsChecked, run.chipRev);
    if (result == 0)
        result = f.header(run.ssdid, run.ssvid, image, run.chipRev);
    int16_t count = 0;
    if (result == 0) {
        run.cardType = f.cardType(image, run.ssdid, run.ssvid);
        if (run.cardType == kNoCardType)
            result = kCodes.noCardType;
    }
    if (result == 0) {
        count = f.count(image, run.cardType, run.chipRev);
        if (f.components(image, run.cardType, &run.versions, run.chipRev) != count)
            result = kCodes.components;
    }
    if (result == 0 &&
        f.combine(run.combinedView(), image, run.cardType, &run.identity, run.chipRev) != static_cast<uint16_t>(count))
        result = kCodes.combine;
    ValidationCodes codes = kCodes;
    codes.otherHeader = f.otherHeaderStatus;
    uint32_t status = ValidationStatus(run.target(), run.message, result, codes);
    // Nothing is written unless every component (with the ILT behind a boot code) fits its region.
    if (status == 0) {
        std::vector<uint32_t> withIlt;
        for (const RegionRule& r : f.rules)
            if (r.withIlt)
                withIlt.push_back(r.code);
        const RegionFitRule fit{run.sequence, withIlt, f.matchesChipRev ? &run.chipRev : nullptr, f.fitLength,
                                kUpdateFailed};
        status = CheckComponentsFitRegions(run.target(), run.message, image, run.cardType, run.layout.get(), fit);
    }
    if (status == 0) {
        run.message.Set("Success");
        run.message.Send();
    }
    return status;
}

// The entry as the loop writes it; a T5R firmware longer than its region is cut to it.
ILT_Region_t Fitted(const ILT_Region_t& entry, const RegionRule& rule, uint32_t size)
{
    ILT_Region_t fitted = entry;
    if (rule.revision == RevisionRule::CheckedCut && entry.Length() > size) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Corrected region len 0x%x to 0x%x", "CNAUpdateRegions", entry.Length(), size);
        fitted.lengthLow = static_cast<uint16_t>(size);
        fitted.lengthHigh = static_cast<uint16_t>(size >> 16);
    }
    return fitted;
}

bool Skipped(const Run& run, const ILT_Region_t& entry, const RegionRule& rule)
{
    switch (rule.revision) {
    case RevisionRule::None: return false;
    case RevisionRule::CrbInit:
        if (entry.chipRev != 0 && entry.chipRev != run.chipRev)
            return true;
        [[fallthrough]];
    case RevisionRule::Checked:
    case RevisionRule::CheckedCut:
        if (ValidateImageChipRevision(&entry, run.chipRev) != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "CNAUpdateRegions: region type 0x%x: Chip version not matched", rule.code);
            return true;
        }
        return false;
    }
    return false;
}

// One taken entry: its region buffer, the write, the pause. 0 or the region's failure status.
uint32_t WriteEntry(Run& run, const ILT_Region_t& taken, const RegionRule& rule, uint32_t layoutSize)
{
    if (Skipped(run, taken, rule))
        return 0;
    const ILT_Region_t entry = Fitted(taken, rule, layoutSize);
    const Preserved* boot = run.PreservedOf(rule.code);
    uint32_t bufferSize = layoutSize;
    ImageView bootCopy;
    if (boot != nullptr) {
        bufferSize = std::max(layoutSize, boot->size);
        const uint32_t built = entry.Length() + (rule.withIlt ? ILT_Header_GetTableLength(run.combinedView()) : 0);
        if (!boot->rule->fullOnly || built >= boot->size)
            bootCopy = boot->view();
    }
    run.message.Set("%s", rule.text);
    run.message.Send();
    FlashBuffer buffer;
    if (const uint32_t status = BuildComponentBuffer(run.target(), run.message, run.combinedView(), entry, bufferSize,
                                                     rule.withIlt, bootCopy, &buffer);
        status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Flash update status = %d", static_cast<int32_t>(rule.failure));
        return rule.failure;
    }
    const uint32_t answer = run.family.write(run.state, buffer.get(), rule.code, layoutSize);
    OSSSleep(kWriteWaitSeconds);
    const bool done = answer == HX_STATUS_SUCCESS || answer == HX_STATUS_WRITTEN_NO_RESET;
    if (answer == HX_STATUS_WRITTEN_NO_RESET)
        run.state.needReboot = true;
    // A write the device answered is a written region only once it reads back as written.
    const bool stored = done && RegionReadsBack(run.state.device, buffer.get(), rule.code, layoutSize);
    buffer.reset();
    if (stored) {
        ++run.written;
        DebugLogMessage(LOG_LEVEL_DEBUG, "Region 0x%x successfully updated (%d of %d).", rule.code,
                        static_cast<int32_t>(run.written), static_cast<int32_t>(run.family.maxWritten));
        return 0;
    }
    run.writeFailed = WriteMayHaveChanged(answer);
    run.message.Set("Failed");
    run.message.Send();
    const uint32_t failure =
        answer == HX_STATUS_FIRMWARE_LOCKDOWN && run.family.lockdownStatus != 0 && rule.code != 164
            ? run.family.lockdownStatus
            : rule.failure;
    DebugLogMessage(LOG_LEVEL_DEBUG, "Flash update status = %d", static_cast<int32_t>(failure));
    return failure;
}

bool TakesPart(const Run& run, const ILT_Region_t& entry)
{
    return CardTypeComapre(entry.swapModeCardType, run.cardType) != 0 &&
           (!run.family.matchesChipRev || IsImageChipRevMatched(run.chipRev, entry.chipRev) != 0);
}

// The entries for this adapter that no write takes: a type the family neither writes nor knows,
// or a type of its sequence whose region the adapter's layout lacks.
void NoteSkippedEntries(Run& run)
{
    const ConvergedFamily& f = run.family;
    ForEachRegion(run.combinedView(), [&](const ILT_Region_t& entry) {
        if (!TakesPart(run, entry))
            return true;
        const uint16_t type = entry.regionType;
        const bool vpd = std::any_of(f.vpd.begin(), f.vpd.end(), [&](const VpdStep& v) { return v.region == type; });
        const bool carried = std::find(f.notWritten.begin(), f.notWritten.end(), type) != f.notWritten.end();
        const bool written = RuleOf(f, type) != nullptr;
        const bool inSequence = std::find(run.sequence.begin(), run.sequence.end(), type) != run.sequence.end();
        uint32_t size = 0;
        if (vpd || carried || (written && (!inSequence || run.LayoutSize(type, &size))))
            return true;
        run.skipped.Note(f.name, type);
        return true;
    });
}

// Steps 9 and 10: the sequence written; 0, or 34 with the message set.
uint32_t WriteRegions(Run& run)
{
    NoteSkippedEntries(run);
    const bool everyRegion = RequestRegion() == kRequestAll;
    uint32_t status = 0;
    for (uint32_t code : run.sequence) {
        const RegionRule* rule = code != 0 ? RuleOf(run.family, code) : nullptr;
        uint32_t size = 0;
        if (rule == nullptr)
            continue;
        // A code the layout lacks has no size of its own: it is never written.
        if (!run.LayoutSize(code, &size)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "CNAUpdateRegions: region 0x%x not in the flash layout, skipped", code);
            continue;
        }
        ForEachRegion(run.combinedView(), [&](const ILT_Region_t& entry) {
            if (entry.regionType != code || !TakesPart(run, entry) || !everyRegion)
                return true;
            status = WriteEntry(run, entry, *rule, size);
            return status == 0;
        });
        if (status != 0)
            break;
    }
    OSSSleep(run.family.pauseAfterLoop);
    // A run that wrote nothing updated nothing.
    if (status != 0 || run.written < run.family.minWritten || run.written > run.family.maxWritten) {
        run.message.Set("Unable to complete updating all flash regions (%d of %d) of HBA %lu (%s)!",
                        static_cast<int32_t>(run.written), static_cast<int32_t>(run.family.maxWritten), run.instance,
                        run.model);
        NamePartlyWrittenImage(run.message, run.written > 0 || run.writeFailed);
        return kUpdateFailed;
    }
    return 0;
}

// Step 11: the VPD regions; 0 when every one was updated.
uint32_t UpdateVpds(Run& run)
{
    if (run.family.updatesMemoBlock)
        run.memoWritten = RecordImageInMemoBlock(run.state.device, run.versions, &run.state.resetWord, run.family.name);
    uint32_t vpdStatus = 0;
    for (const VpdStep& step : run.family.vpd) {
        uint32_t size = 0;
        if (!run.LayoutSize(step.region, &size) || RequestRegion() != kRequestAll) {
            run.message.Set("Unable to validate flash layout tables of HBA %lu (%s)!", run.instance, run.model);
            run.message.Send();
            vpdStatus = kNoVpdRegion;
            continue;
        }
        run.message.Set("%s", step.text);
        run.message.Send();
        const uint32_t word = run.family.sharesResetWord ? run.state.resetWord : run.state.disableReset;
        const uint32_t status =
            step.fcVpd ? UpdateAndRestoreTorvaFcVPD(run.state.device, &run.versions, size, step.region, word)
                       : UpdateAndRestoreT5RVPD(run.state.device, &run.versions, size, word);
        if (status == kVpdBlank && step.blankIsNA) {
            run.message.Set("N/A");
            run.message.Send();
            vpdStatus = status;
        } else if (status != 0) {
            run.message.Set("Unsuccessful");
            run.message.Send();
            run.message.Set("Unable to update all versions in VPD data of HBA %lu (%s)!", run.instance, run.model);
            run.message.Send();
            vpdStatus = kVpdFailed;
        } else {
            run.message.Set("Success");
            run.message.Send();
        }
        OSSSleep(step.pause);
    }
    return vpdStatus;
}

void CompletionMessage(Run& run, uint32_t vpdStatus)
{
    const bool reboot = run.family.sharesResetWord ? run.state.needReboot : run.state.disableReset != 0;
    if (vpdStatus != 0) {
        if (run.multiPort)
            run.message.Set("Flash update complete with errors (Unable to update VPD version).");
        else
            run.message.Set("Flash update complete on HBA %lu (%s) (Unable to update VPD version).", run.instance,
                            run.model);
    } else if (reboot) {
        run.message.Set("Flash update complete. You must reboot in order for the changes to become effective.");
    } else if (run.multiPort) {
        run.message.Set("Flash update complete. Changes have been saved to adapter.");
    } else {
        run.message.Set("Flash update complete. Changes have been saved to adapter(s).");
    }
    NameMemoBlockFailure(run.message, run.memoWritten);
    run.skipped.AppendTo(run.message);
}

uint32_t Update(Run& run)
{
    uint32_t status = ReadLayout(run);
    if (status == 0)
        status = PreserveBootRegions(run);
    if (status == 0)
        status = Validate(run);
    if (status != 0)
        return status;
    run.multiPort = GetAdapterPortCount(run.state.device) >= 2;
    UpdatingMessage(run.target(), run.message);
    run.image.bytes.reset();
    if ((status = WriteRegions(run)) != 0)
        return status;
    const uint32_t vpdStatus = UpdateVpds(run);
    CompletionMessage(run, vpdStatus);
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: flash status %u, VPD status %u", run.family.name, status, vpdStatus);
    return 0;
}

}  // namespace

uint32_t RunConvergedUpdate(const ConvergedFamily& family, HXLDevice* device, const char* fileName,
                            uint16_t disableReset)
{
    Run run(family, fileName != nullptr ? fileName : "");
    if (device == nullptr) {
        run.message.Set("Adapter not found!");
        run.message.Send();
        return kUpdateNoDevice;
    }
    run.state.device = device;
    run.state.disableReset = disableReset;
    run.state.resetWord = disableReset;
    run.state.needReboot = disableReset != 0;
    uint32_t status = Start(run, device);
    if (status == 0)
        status = Update(run);
    run.message.Send();
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: exit status %u", family.name, status);
    return status;
}
