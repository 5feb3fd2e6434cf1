// The Arvenor family's multi-boot update: the image checked and combined for the adapter's card
// type, six regions written in a fixed order from the combined buffer (the adapter's BIOS default
// area kept in the FCoE boot code), then the FC and NIC VPD version fields, a blank VPD 0 repaired
// from VPD 1.
#include "flash/ArvenorFlashUpdate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/OSServices.h"
#include "core/Vpd.h"
#include "flash/ConvergedCombination.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"
#include "flash/OptionROMRequest.h"
#include "flash/PciExpansionRom.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kRefused = 8;
constexpr uint32_t kBootUnreadable = 36;
constexpr uint32_t kNoRegions = 37;
constexpr uint32_t kLayoutUnreadable = 38;
constexpr uint32_t kNicVpdFailed = 39;
constexpr uint32_t kNoCard = 451;
constexpr uint32_t kCombineFailed = 453;
constexpr uint32_t kBootCodeFailed = 458;
// The same number as kBootUnreadable, but it arises in the FC VPD routines, whose failures
// UpdateVpds logs and reports without returning them.
constexpr uint32_t kVpdNotFcRegion = 36;
constexpr uint32_t kVpdNotNicRegion = 26;
constexpr uint16_t kFCoEDeviceId = 0xB756;

constexpr uint32_t kRegionBootCode = 7, kRegionFirmware = 1, kRegionNicBoot = 46, kRegionMpiConfig = 65,
                   kRegionEdc = 69, kRegionMpi = 64;
// Index 0 is VPD 0 and index 1 is VPD 1 of the pair; UpdateAndRestorePair relies on this order.
constexpr uint32_t kFcVpd[2] = {20, 22};
constexpr uint32_t kNicVpd[2] = {44, 45};
constexpr uint32_t kBootCodes[] = {kRegionNicBoot, kRegionBootCode};

// Both answers mean that the region was written; the second is the normal one for a write with the
// reset disabled. Comparing with HX_STATUS_SUCCESS alone would stop such a run after its first
// region.
bool Written(uint32_t status) { return status == HX_STATUS_SUCCESS || status == HX_STATUS_WRITTEN_NO_RESET; }

// --- the update sequence ------------------------------------------------------------------------

enum class Writer { Ethernet, FC };
// One region of the sequence: which writer accepts it, the status returned when it fails, the
// seconds to wait after the write attempt and the progress text.
struct Step {
    uint32_t region;
    Writer writer;
    uint32_t failure;
    uint32_t pauseSeconds;
    const char* announce;
};
// The row order is the write order, because InitArvenorFlashUpdateSequence copies the regions from
// here. The NIC regions come first and the adapter firmware last. The MPI firmware is followed by
// the longest wait, 11 seconds.
constexpr Step kSteps[kArvenorSequenceSize] = {
    {kRegionNicBoot, Writer::Ethernet, 455, 1, "Updating Adapter NIC Boot Code... "},
    {kRegionMpiConfig, Writer::Ethernet, 460, 1, "Updating Adapter NIC MPI Config Parameters... "},
    {kRegionEdc, Writer::Ethernet, 457, 1, "Updating Adapter NIC EDC FW... "},
    {kRegionMpi, Writer::Ethernet, 456, 1 + 10, "Updating Adapter NIC MPI FW... "},
    {kRegionBootCode, Writer::FC, kBootCodeFailed, 2, "Updating Adapter FCoE Boot Code... "},
    {kRegionFirmware, Writer::FC, 459, 1, "Updating Adapter FW... "},
};

// Null for a region outside the sequence, which is how NoteSkippedEntries recognises an entry that
// no write takes.
const Step* StepOf(uint32_t region)
{
    for (const Step& s : kSteps)
        if (s.region == region)
            return &s;
    return nullptr;
}

// --- working state of one run -------------------------------------------------------------------

struct ArvenorRun {
    HXLDevice* device = nullptr;
    // Points at the caller's path, or at an empty text for a null path; it is not a copy.
    const char* fileName = "";
    uint16_t disableReset = 0;
    // Holds the text to be sent next. The steps leave their final or failure text here unsent, and
    // CNAOptionROMRegionUpdate sends it on exit.
    UpdateMessage message;
    unsigned long instance = 0;
    char model[32] = {};
    uint16_t ssdid = 0, ssvid = 0;
    SImageComponentVersions versions{};
    ImageFile image;
    // The combined image. Its components lie at the same offsets as in the file, and all region
    // writes take their data from here.
    FlashBuffer update;
    uint32_t updateSize = 0;
    FlashLayout layout;
    FlashBuffer bootCopy;
    uint32_t bootCopySize = 0;
    ImagePatchIdentity identity{};
    uint16_t cardType = kNoCardType;
    // Counts regions that were written and also read back correctly; skipped regions do not count.
    uint32_t written = 0;
    bool writeFailed = false;  // a failed write that may have changed its region
    SkippedRegions skipped;

    UpdateTarget target() const { return {device, instance, model, ssdid, ssvid, fileName}; }
    MutableImageView updateView() const { return MutableImageView(update.get(), updateSize); }
    uint32_t LayoutSize(uint32_t region) const
    {
        // Stays 0 for a region the layout does not list, and RewriteVpd refuses a size of 0.
        uint32_t size = 0;
        FindLayoutRegion(layout.get(), region, &size);
        return size;
    }
};

// Step 4: the file; the update buffer is as large as it, zero-filled.
uint32_t ReadImage(ArvenorRun& run)
{
    if (const uint32_t status = ReadMultiBootImageFile(run.fileName, &run.image, run.message); status != 0)
        return status;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CNAOptionROMRegionUpdate: %u bytes read from the image file", run.image.size);
    // The table entries of the file are applied to this buffer as well, so it needs the full size
    // of the file even if only some components are combined.
    run.updateSize = run.image.size;
    run.update = NewFlashBuffer(run.updateSize);
    if (!run.update) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kFlashNoMemory;
    }
    return 0;
}

// Step 5.
void FillIdentity(ArvenorRun& run)
{
    ImagePatchIdentity& id = run.identity;
    id.SSVID = run.ssvid;
    id.SSDID = run.ssdid;
    id.Instance = static_cast<uint32_t>(run.instance);
    id.Region = RequestRegion();
    // This is the family's fixed device ID, not one read from the adapter.
    id.DeviceId = kFCoEDeviceId;
    std::snprintf(id.ModelText, sizeof id.ModelText, "%s", run.model);
}

// Step 6.
uint32_t ReadLayout(ArvenorRun& run)
{
    // Two failures are kept apart: a null result means no memory, while a buffer with a failed
    // status means that the adapter did not deliver its layout. The null check has to come first.
    uint32_t status = HX_STATUS_FAILED;
    run.layout.reset(FetchFlashLayout(run.device->DeviceHandle, &status));
    if (!run.layout) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kFlashNoMemory;
    }
    if (status != HX_STATUS_SUCCESS) {
        run.message.Set("Unable to retrieve flash update layout table of HBA %lu (Error=%ld)!", run.instance,
                        static_cast<long>(kLayoutUnreadable));
        return kLayoutUnreadable;
    }
    if (run.layout->Count == 0) {
        run.message.Set("Specified flash update region is invalid!");
        return kNoRegions;
    }
    return 0;
}

// Step 7: the adapter's boot region, read once, before anything is validated or written.
uint32_t PreserveBootRegion(ArvenorRun& run)
{
    // A layout without the boot region is no failure: there is nothing to preserve, and
    // WriteRegions skips the region by the same lookup.
    if (!FindLayoutRegion(run.layout.get(), kRegionBootCode, &run.bootCopySize))
        return 0;
    run.bootCopy = NewFlashBuffer(run.bootCopySize);
    if (!run.bootCopy) {
        run.message.Set("Unable to allocate memory for read buffer!");
        return kFlashNoMemory;
    }
    // Once region 7 is written, the adapter's BIOS default area can no longer be read from it. A
    // failed read therefore ends the run while the flash is still untouched.
    const uint32_t status =
        HXGetOptionRomEx(run.device->DeviceHandle, 0, run.bootCopy.get(), run.bootCopySize, kRegionBootCode);
    if (status != HX_STATUS_SUCCESS) {
        ZLOG_ERROR("CNAOptionROMRegionUpdate: SDGetOptionRomEx return 0x%x (%s)!", status, HXGetErrorString(status));
        DebugLogMessage(LOG_LEVEL_DEBUG, "CNAOptionROMRegionUpdate: SDGetOptionRomEx return 0x%x (%s)!", status,
                        HXGetErrorString(status));
        run.message.Set("Unable to read boot code region of adapter %lu (%s)!", run.instance, run.model);
        return kBootUnreadable;
    }
    return 0;
}

// A header check's status with its text.
uint32_t HeaderFailure(ArvenorRun& run, uint32_t status)
{
    const UpdateTarget t = run.target();
    // Chooses the text only and returns the status unchanged. A status without its own case, such
    // as kNoCard, gets the general text about an incorrect image.
    switch (status) {
    case kIltBadSignature:
        run.message.Set("File signature or layout does not match with HBA %lu ssdid=0x%x ssvid=0x%x)!", t.instance,
                        t.ssdid, t.ssvid);
        break;
    case kIltBadVersion: run.message.Set("Incompatible flash image (Unknown flash layout table version)!"); break;
    case kComponentsInvalid:
        run.message.Set("Incorrect multiboot flash image file for HBA %lu (%s)(ssdid=0x%x ssvid=0x%x)!", t.instance,
                        t.model, t.ssdid, t.ssvid);
        break;
    case kCombineFailed: run.message.Set("Failed to modify flash image file '%s'!", t.fileName); break;
    default:
        run.message.Set("Incorrect flash image for HBA %lu (%s)(ssdid=0x%x ssvid=0x%x)!", t.instance, t.model, t.ssdid,
                        t.ssvid);
        break;
    }
    return status;
}

// Step 8: header, card type, components, combination; then every component against its layout
// region, so that nothing is written from an image that cannot be written whole.
uint32_t ValidateImage(ArvenorRun& run)
{
    run.message.Set("Validating Flash Image File... ");
    run.message.Send();
    const ImageView image = run.image.view();
    // Sends "Failed" to close the progress line, then leaves the reason in the message for the
    // caller's exit to send.
    auto failed = [&](uint32_t status) {
        run.message.Set("Failed");
        run.message.Send();
        return HeaderFailure(run, status);
    };
    // The header has to be accepted first, because the card type lookup and the component checks
    // below read the tables of the image.
    if (const uint32_t status = ValidateILTImageHeader(run.ssdid, run.ssvid, image, 0); status != 0)
        return failed(status);
    run.cardType = ILT_CardTypeList_GetMyCardTypeFromCardList(image, run.ssdid, run.ssvid);
    if (run.cardType == kNoCardType)
        return failed(kNoCard);
    const int16_t count = HowManyImagesForCardType(image, run.cardType);
    // Every component of the card type must pass: if the image has six for this card and five are
    // valid, it is refused. The versions collected here later go into the FC VPD.
    if (ValidateImageComponents(image, run.cardType, &run.versions) != count)
        return failed(kComponentsInvalid);
    // The number combined must also equal the count, so an update buffer with a component left out
    // is not used.
    if (CombineImageComponentsInBuffer(run.updateView(), image, run.cardType, &run.identity) !=
        static_cast<uint16_t>(count))
        return failed(kCombineFailed);
    uint32_t sequence[kArvenorSequenceSize] = {};
    InitArvenorFlashUpdateSequence(sequence, kArvenorSequenceSize);
    const RegionFitRule fit{sequence, kBootCodes, nullptr, nullptr, kComponentsInvalid};
    // Checks the combined buffer, which is what will be written. Its status is returned without
    // the failed helper, which would replace the message handed to this check.
    if (const uint32_t status =
            CheckComponentsFitRegions(run.target(), run.message, run.updateView(), run.cardType, run.layout.get(), fit);
        status != 0)
        return status;
    run.message.Set("Success");
    run.message.Send();
    return 0;
}

// The text of a run that did not write every region it took.
void SetIncompleteMessage(ArvenorRun& run)
{
    run.message.Set("Unable to complete updating all flash regions (%d of %d) of HBA %lu (%s)!",
                    static_cast<int32_t>(run.written), static_cast<int32_t>(kArvenorSequenceSize), run.instance,
                    run.model);
}

// Step 10 for one entry and its layout region.
uint32_t WriteRegion(ArvenorRun& run, const Step& step, const ILT_Region_t& entry, uint32_t size)
{
    // An unsupported EDC update returns 0 without raising the written count. The sequence goes on,
    // but a run with nothing else to write still ends as one that updated nothing.
    if (step.region == kRegionEdc && isEDCUpdateSupported(run.device) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CNAOptionROMRegionUpdate: EDC update not supported, region 0x%x skipped",
                        step.region);
        return 0;
    }
    // Both boot codes are built as boot components, but only the FCoE one gets the adapter's saved
    // region; the NIC one gets an empty view.
    const bool boot = step.region == kRegionBootCode || step.region == kRegionNicBoot;
    const ImageView bootCopy =
        step.region == kRegionBootCode ? ImageView(run.bootCopy.get(), run.bootCopySize) : ImageView();
    FlashBuffer buffer;
    // Builds a buffer for the whole layout region from this entry. A failure here comes before the
    // write, so the region keeps its contents.
    if (const uint32_t status =
            BuildComponentBuffer(run.target(), run.message, run.updateView(), entry, size, boot, bootCopy, &buffer);
        status != 0) {
        if (status == kBootCodeFailed)
            DebugLogMessage(LOG_LEVEL_DEBUG,
                            "CNAOptionROMRegionUpdate: Unable to preserve BIOS default area of HBA (Instance %lu)!",
                            run.instance);
        run.message.Set("Failed");
        run.message.Send();
        return status == kBootCodeFailed ? kBootCodeFailed : step.failure;
    }
    run.message.Set("%s", step.announce);
    run.message.Send();
    // Each writer checks the region against its own list and the current request, and its refusal
    // is handled below like a failed write.
    const uint32_t written = step.writer == Writer::Ethernet
                                 ? EthernetUpdateOptionRom(run.device, buffer.get(), step.region, size, run.disableReset)
                                 : FCUpdateOptionRom(run.device, buffer.get(), step.region, size, run.disableReset);
    uint32_t status = written;
    // A write the device answered is a written region only once it reads back as written.
    if (Written(written) && RegionReadsBack(run.device, buffer.get(), step.region, size)) {
        ++run.written;
        run.message.Set("Success");
        run.message.Send();
    } else if (Written(written)) {
        // Written, but not as the image holds it: the region is no longer what the adapter ran.
        run.writeFailed = true;
        run.message.Set("Failed");
        run.message.Send();
        SetIncompleteMessage(run);
        // The device's own answer counts as written, so it has to be replaced by the failure
        // status to stop the sequence.
        status = step.failure;
    } else {
        // A failed write may or may not have touched the region; the flag keeps that for the
        // closing text in WriteRegions.
        run.writeFailed = WriteMayHaveChanged(written);
        run.message.Set("Failed");
        run.message.Send();
        run.message.Set("Flash update failed with HBA %lu. Error 0x%lx (%s)!", run.instance,
                        static_cast<unsigned long>(written), HXGetErrorString(written));
        status = step.failure;
    }
    // The wait applies after a failed write too, before the status goes back to the sequence.
    OSSSleep(step.pauseSeconds);
    return status;
}

// The entries of the card type that no write takes: a type outside the sequence, or one whose
// region the adapter's layout lacks.
void NoteSkippedEntries(ArvenorRun& run)
{
    // Returning true continues the walk over the table, so every entry is looked at. Entries of
    // other card types are passed over without a note.
    ForEachRegion(run.updateView(), [&](const ILT_Region_t& entry) {
        uint32_t size = 0;
        if (CardTypeComapre(entry.swapModeCardType, run.cardType) == 0 ||
            (StepOf(entry.regionType) != nullptr && FindLayoutRegion(run.layout.get(), entry.regionType, &size)))
            return true;
        run.skipped.Note("CNAOptionROMRegionUpdate", entry.regionType);
        return true;
    });
}

// Step 10: the sequence in order, each code from the entries of the card type in table order.
// A run that wrote no region updated nothing: 34.
uint32_t WriteRegions(ArvenorRun& run)
{
    uint32_t sequence[kArvenorSequenceSize] = {};
    InitArvenorFlashUpdateSequence(sequence, kArvenorSequenceSize);
    NoteSkippedEntries(run);
    const ImageView combined = run.updateView();
    uint32_t status = 0;
    for (uint32_t code : sequence) {
        const Step* step = StepOf(code);
        uint32_t size = 0;
        // A region the layout lacks leaves the status as it was and the sequence continues, so
        // this is not an error by itself.
        if (step == nullptr || !FindLayoutRegion(run.layout.get(), code, &size)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "CNAOptionROMRegionUpdate: region 0x%x not in the flash layout, skipped",
                            code);
            continue;
        }
        // The whole table is walked once per sequence code. That keeps the writes in sequence
        // order even when the file lists its regions differently, and several matching entries are
        // each written in turn.
        ForEachRegion(combined, [&](const ILT_Region_t& entry) {
            if (CardTypeComapre(entry.swapModeCardType, run.cardType) == 0)
                return true;
            if (entry.regionType != code) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "CNAOptionROMRegionUpdate: region type 0x%x skipped for 0x%x",
                                entry.regionType, code);
                return true;
            }
            status = WriteRegion(run, *step, entry, size);
            // False ends the walk at the first failed write, and the check after it then leaves
            // the sequence.
            return Written(status);
        });
        if (!Written(status))
            break;
    }
    // Reached with a good status when every region was skipped, for example when the layout lists
    // none of the six. Without this check such a run would pass as a success and go on to the
    // VPDs.
    if (Written(status) && run.written == 0) {
        SetIncompleteMessage(run);
        return kUpdateFailed;
    }
    // The text is extended if the flash may now hold a mixture: two regions written and the third
    // refused counts, and so does a first write that failed halfway.
    if (!Written(status))
        NamePartlyWrittenImage(run.message, run.written > 0 || run.writeFailed);
    return status;
}

// Step 11: the VPDs, and the final text chosen by the NIC VPD's outcome.
uint32_t UpdateVpds(ArvenorRun& run)
{
    const char* kSaved = "Flash update complete. Changes have been saved to adapter.";
    const char* kReboot = "Flash update complete. You must reboot in order for the changes to become effective.";
    run.message.Set("%s", run.disableReset == 0 ? kSaved : kReboot);

    // Uses a message of its own, so the progress lines do not disturb the final text kept in the
    // run.
    auto report = [&](const char* announce, uint32_t result) {
        UpdateMessage line;
        line.Set("%s", announce);
        line.Send();
        line.Set(result == 0 ? "Success" : "Unsuccessful");
        line.Send();
        if (result != 0) {
            line.Set("Unable to update all versions in VPD data of HBA %lu (%s)!", run.instance, run.model);
            line.Send();
        }
    };
    // An FC VPD failure is logged and reported to the user but affects neither the NIC VPD update
    // nor the returned status.
    const uint32_t fc =
        UpdateAndRestoreFCVpds(run.device, &run.versions, run.LayoutSize(kFcVpd[0]), run.disableReset);
    if (fc != 0)
        ZLOG_ERROR("CNAOptionROMRegionUpdate: FC VPD of HBA %lu not updated (%u)", run.instance, fc);
    report("Updating Adapter FCoE VPD... ", fc);
    const uint32_t nic = UpdateAndRestoreNicVpds(run.device, run.updateView(), run.LayoutSize(kNicVpd[0]),
                                                 run.disableReset);
    report("Updating Adapter NIC VPD... ", nic);
    // Whatever the NIC routines return, the caller sees 0 or 39.
    const uint32_t vpdStatus = nic == 0 ? 0 : kNicVpdFailed;

    const bool single = GetAdapterPortCount(run.device) < 2;
    // A failed NIC VPD takes precedence over the reboot notice, and the reboot notice over the
    // plain success texts. The port count only changes the wording.
    if (vpdStatus != 0 && single)
        run.message.Set("Flash update complete on HBA %lu (%s) (Unable to update VPD version).", run.instance, run.model);
    else if (vpdStatus != 0)
        run.message.Set("Flash update complete with errors (Unable to update VPD version).");
    else if (run.disableReset != 0)
        run.message.Set("%s", kReboot);
    else
        run.message.Set("%s", single ? "Flash update complete. Changes have been saved to adapter(s)." : kSaved);
    // Has to follow the choice above, since setting the message replaces its text.
    run.skipped.AppendTo(run.message);
    return vpdStatus;
}

// --- the VPD routines ---------------------------------------------------------------------------

// The start of a VPD region, never more than the buffer holds: the VPD sits at the region's start,
// and a region larger than its buffer keeps the rest as it is.
uint32_t ReadVpd(HXLDevice* device, uint8_t* buffer, uint32_t size, uint32_t region, const char* caller)
{
    // Any read failure becomes one status here; the status of the read itself is not passed on.
    return ReadRegionWithRetries(device->DeviceHandle, buffer, size, region, caller) == HX_STATUS_SUCCESS
               ? 0
               : kFlashRegionNotListed;
}

// Region 0 and 1 of a VPD pair: VPD 0 updated and kept; a blank VPD 1 left blank on a single-port
// adapter; a blank VPD 0 rebuilt from VPD 1 as just updated.
// written: the bytes of a VPD the region update writes.
template <class UpdateRegion>
uint32_t UpdateAndRestorePair(HXLDevice* device, const uint32_t (&regions)[2], uint32_t size, uint32_t written,
                              uint16_t disableReset, const char* blankText, UpdateRegion update)
{
    // Filled by the update only after a successful write, so in the first case it holds VPD 0 as
    // written.
    FlashBuffer save = NewFlashBuffer(size);
    if (!save)
        return kFlashNoMemory;
    const uint32_t r0 = update(regions[0], save.get());
    if (r0 == 0) {
        const uint32_t r1 = update(regions[1], nullptr);
        // On a single-port adapter a blank VPD 1 is normal, so the pair counts as updated.
        if (r1 == static_cast<uint32_t>(kVpdStatusBlank)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s", blankText);
            return 0;
        }
        return r1;
    }
    // Only a blank VPD 0 is rebuilt. Another failure, such as an unreadable region, returns before
    // VPD 1 is touched.
    if (r0 != static_cast<uint32_t>(kVpdStatusBlank))
        return r0;
    // Cleared because the buffer now receives VPD 1 instead; bytes its update does not fill are
    // then zero.
    std::memset(save.get(), 0, size);
    // Without an updated VPD 1 there is no source for the repair, so the status of VPD 0 stands.
    if (update(regions[1], save.get()) != 0)
        return r0;
    // Writes VPD 1's contents to VPD 0's region. The count may be smaller than the buffer, as for
    // the NIC pair, but must not exceed it.
    return Written(AppUpdateOptionRomEx2(device, save.get(), regions[0], written, disableReset)) ? 0 : r0;
}

// A VPD read, its keywords set by edit, written back; the written bytes go to save.
template <class Edit>
uint32_t RewriteVpd(HXLDevice* device, uint32_t region, uint32_t size, uint8_t* save, uint16_t disableReset,
                    const char* caller, Edit edit)
{
    FlashBuffer buffer = NewFlashBuffer(size);
    FlashBuffer again = NewFlashBuffer(size);
    if (!buffer || !again || size == 0)
        return kFlashNoMemory;
    if (const uint32_t status = ReadVpd(device, buffer.get(), size, region, caller); status != 0)
        return status;
    // A VPD that is not blank is read a second time, so that the check can compare two reads. A
    // blank one, or a failed second read, is checked with a null pointer in place of the second
    // copy.
    const bool reread = IsBlankVpd(buffer.get(), size) != 1 && ReadVpd(device, again.get(), size, region, caller) == 0;
    // A nonzero answer ends the update before any edit, so a VPD that fails this check is never
    // written back.
    if (const uint32_t status = CheckVpdAsRead(buffer.get(), reread ? again.get() : nullptr, size, region, caller);
        status != 0)
        return status;
    // The edits exist only in the buffer until the write below, so a failed edit leaves the region
    // as it was.
    if (const uint32_t status = edit(buffer.get(), size); status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: VPD of region 0x%x not updated (%u)", caller, region, status);
        return status;
    }
    const uint32_t written = AppUpdateOptionRomEx2(device, buffer.get(), region, size, disableReset);
    if (!Written(written))
        return written;
    // Copied only after a successful write, which is what lets UpdateAndRestorePair use the buffer
    // as the written VPD.
    if (save != nullptr)
        std::memcpy(save, buffer.get(), size);
    return 0;
}

// "RM", else "V9": the flash image version.
uint32_t SetImageVersion(uint8_t* vpd, uint32_t size, const char* digits)
{
    // Any failure with "RM", not only an absent keyword, leads to the attempt with "V9", whose
    // status then decides.
    if (SetVpdText(vpd, size, "RM", digits) == 0)
        return 0;
    return static_cast<uint32_t>(SetVpdText(vpd, size, "V9", digits));
}

}  // namespace

void InitArvenorFlashUpdateSequence(uint32_t* sequence, uint32_t capacity)
{
    if (sequence == nullptr)
        return;
    // Entries beyond the sequence stay 0 and a short array gets only its beginning: a capacity of
    // 3 gives 46, 65, 69.
    std::fill(sequence, sequence + capacity, 0u);
    for (uint32_t i = 0; i < capacity && i < kArvenorSequenceSize; ++i)
        sequence[i] = kSteps[i].region;
}

// --- combination --------------------------------------------------------------------------------

uint32_t UpdateFirmware(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                        const ImagePatchIdentity* identity)
{
    // Copies without a locator check, unlike the boot codes. The MPI and EDC firmware use this
    // function too.
    return CopyComponent(update, image, entry, identity);
}

uint32_t UpdateMPIConfigParams(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity)
{
    return CopyComponent(update, image, entry, identity);
}

namespace {

// A flash layout table locator behind the boot-code chain, when one is there, must be sound.
bool LocatorSound(ImageView component)
{
    // Without a recognised end of the image chain there is no place to look for a locator, so the
    // component is accepted.
    const std::optional<size_t> end = FindPciImageChainEnd(component);
    if (!end)
        return true;
    const ImageView fltds = component.Sub(*end, sizeof(FLTDS_t));
    // Nothing behind the chain, or only blank bytes, means that there is no locator to validate.
    if (fltds.empty() || IsBlankVpd(fltds.data(), fltds.size()) == 1)
        return true;
    return ValidateFLTLocator(fltds) == 1;
}

}  // namespace

uint32_t UpdateFCoEBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                            const ImagePatchIdentity* identity)
{
    if (UpdateCNAFCoEBootCode(update, image, entry, identity, kFCoEDeviceId) != 1)
        return 0;
    // Checks the component in the update buffer, after it was copied and patched, because those
    // are the bytes that go to the adapter.
    return LocatorSound(GetImageComponent(update, *entry)) ? 1 : 0;
}

uint32_t UpdateNICBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                           const ImagePatchIdentity* identity)
{
    if (CopyComponent(update, image, entry, identity) != 1)
        return 0;
    // The NIC boot code is copied without the FCoE device ID handling, but its locator is checked
    // in the same way.
    return LocatorSound(GetImageComponent(update, *entry)) ? 1 : 0;
}

uint8_t CombineImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                     const ImagePatchIdentity* identity)
{
    // Covers the same six region types as kSteps, so the two tables have to change together. The
    // boot codes have functions of their own because they also check the locator.
    static constexpr CombineRow kRows[] = {{kRegionFirmware, UpdateFirmware, 235},
                                           {kRegionBootCode, UpdateFCoEBootCode, 236},
                                           {kRegionNicBoot, UpdateNICBootCode, 239},
                                           {kRegionMpi, UpdateFirmware, 238},
                                           {kRegionMpiConfig, UpdateMPIConfigParams, 234},
                                           {kRegionEdc, UpdateFirmware, 237}};
    return CombineByTable("CombineImage", kRows, update, entry, image, identity);
}

uint16_t CombineImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                        const ImagePatchIdentity* identity)
{
    // CombineImage is passed as the routine for a single entry. ValidateImage compares the
    // returned number with the components the card type should have.
    const uint16_t combined =
        CombineComponents("CombineImageComponentsInBuffer", update, image, cardType, nullptr, identity, CombineImage);
    return combined;
}

// --- the writers --------------------------------------------------------------------------------

namespace {

uint32_t LoggedWrite(const char* caller, HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                     uint16_t disableReset)
{
    char model[32] = {};
    // Uses the device without a null check; both writers refuse a null device before they call
    // this.
    BuildFlashDisplayModel(device, model, sizeof model);
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region 0x%x size 0x%x HBA %lu (%s)", caller, region, size,
                    static_cast<unsigned long>(device->DeviceNumber), model);
    return AppUpdateOptionRomEx2(device, buffer, region, size, disableReset);
}

}  // namespace

uint32_t EthernetUpdateOptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                                 uint16_t disableReset)
{
    const bool ethernet =
        region == kRegionNicBoot || region == kRegionMpi || region == kRegionEdc || region == kRegionMpiConfig;
    // NIC regions can be written only when all regions were requested. A request for a single
    // region refuses them here, even if it names one of the four.
    if (device == nullptr || buffer == nullptr || RequestRegion() != kRequestRegionAll || !ethernet) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "EthernetUpdateOptionRom: region 0x%x refused", region);
        return kRefused;
    }
    return LoggedWrite("EthernetUpdateOptionRom", device, buffer, region, size, disableReset);
}

uint32_t FCUpdateOptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                           uint16_t disableReset)
{
    const uint32_t request = RequestRegion();
    // A request for all regions admits the boot code and the firmware. Otherwise exactly the
    // requested region passes, whichever it is: request 20 admits 20 and refuses 1.
    const bool allowed = request == kRequestRegionAll ? region == kRegionBootCode || region == kRegionFirmware
                                                      : region == request;
    if (device == nullptr || buffer == nullptr || !allowed) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "FCUpdateOptionRom: region 0x%x refused (request 0x%x)", region, request);
        return kRefused;
    }
    return LoggedWrite("FCUpdateOptionRom", device, buffer, region, size, disableReset);
}

// --- the VPDs -----------------------------------------------------------------------------------

uint32_t UpdateFCVpdRegion(HXLDevice* device, const SImageComponentVersions* versions, uint32_t region,
                           uint32_t vpdSize, uint8_t* saveBuffer, uint16_t disableReset)
{
    if (device == nullptr || versions == nullptr)
        return kFlashNoDevice;
    // Accepts only 20 and 22, so a wrong region number cannot lead to a VPD edit of some other
    // region.
    if (region != kFcVpd[0] && region != kFcVpd[1])
        return kVpdNotFcRegion;
    const SImageComponentVersions& v = *versions;
    auto edit = [&](uint8_t* vpd, uint32_t size) -> uint32_t {
        char text[4][32] = {};
        std::snprintf(text[0], sizeof text[0], "%02d.%02d", v.FcEfiVersion[0], v.FcEfiVersion[1]);
        // Numbers are padded to two digits: 8, 8, 207 gives "08.08.207". From 100 in the first
        // number on, all three are padded to three digits, so 100, 1, 2 gives "100.001.002".
        std::snprintf(text[1], sizeof text[1], v.RiscFwVersion[0] >= 100 ? "%03d.%03d.%03d" : "%02d.%02d.%02d",
                      v.RiscFwVersion[0], v.RiscFwVersion[1], v.RiscFwVersion[2]);
        std::snprintf(text[2], sizeof text[2], "%02d.%02d", v.FcBiosVersion[0], v.FcBiosVersion[1]);
        std::snprintf(text[3], sizeof text[3], "%02d.%02d", v.FcFCodeVersion[0], v.FcFCodeVersion[1]);
        const char* keywords[4] = {"V1", "V3", "V4", "V5"};
        // Pairs by index with the texts above: EFI, firmware, BIOS and FCode versions, in that
        // order.
        for (int i = 0; i < 4; ++i) {
            const int32_t status = SetVpdText(vpd, size, keywords[i], text[i]);
            // A VPD need not have all four keywords, so an absent one is passed over. Any other
            // status ends the edit, and nothing is written.
            if (status != 0 && status != kVpdStatusNotFound)
                return static_cast<uint32_t>(status);
        }
        char digits[16];
        // The version without separators: 4, 2, 10 gives "040210".
        std::snprintf(digits, sizeof digits, "%02d%02d%02d", v.MbiVersion[0], v.MbiVersion[1], v.MbiVersion[2]);
        return SetImageVersion(vpd, size, digits);
    };
    return RewriteVpd(device, region, vpdSize, saveBuffer, disableReset, "UpdateFCVpdRegion", edit);
}

uint32_t UpdateAndRestoreFCVpds(HXLDevice* device, const SImageComponentVersions* versions, uint32_t vpdSize,
                                uint16_t disableReset)
{
    auto update = [&](uint32_t region, uint8_t* save) {
        return UpdateFCVpdRegion(device, versions, region, vpdSize, save, disableReset);
    };
    // The buffer size and the written size are the same here, whereas the NIC pair limits the
    // second.
    return UpdateAndRestorePair(
        device, kFcVpd, vpdSize, vpdSize, disableReset,
        "UpdateAndRestoreFCVpds: FC VPD 1 is blank and will not be updated.  This is a single port CNA!", update);
}

namespace {

// The NIC VPD's buffer: the older chips keep at most 512 bytes of it, the later ones 1024.
uint32_t NicVpdSize(const HXLDevice* device, uint32_t vpdSize)
{
    // For a region of 2048 bytes this gives 512 or 1024 depending on the chip; a region of 256
    // bytes stays at 256.
    const uint32_t cap = CoreGetRNXType(device) < 16 ? 512 : 1024;
    return std::min(vpdSize, cap);
}

}  // namespace

uint32_t UpdateNicVpdRegion(HXLDevice* device, ImageView updateBuffer, uint32_t region, uint32_t vpdSize,
                            uint8_t* saveBuffer, uint16_t disableReset)
{
    if (device == nullptr)
        return kFlashNoDevice;
    if (region != kNicVpd[0] && region != kNicVpd[1])
        return kVpdNotNicRegion;
    auto edit = [&](uint8_t* vpd, uint32_t size) -> uint32_t {
        // The digits come from the header of the combined image, not from the component versions
        // that the FC VPD uses.
        char digits[8] = {};
        ILT_Header_GetImageVersionDigits(updateBuffer, digits);
        return SetImageVersion(vpd, size, digits);
    };
    // The limited size applies to reading and writing alike, so the rest of a larger region is
    // left alone.
    return RewriteVpd(device, region, NicVpdSize(device, vpdSize), saveBuffer, disableReset, "UpdateNicVpdRegion",
                      edit);
}

uint32_t UpdateAndRestoreNicVpds(HXLDevice* device, ImageView updateBuffer, uint32_t vpdSize, uint16_t disableReset)
{
    // Needed before the call below, whose arguments already use the device to work out the NIC VPD
    // size.
    if (device == nullptr)
        return kFlashNoDevice;
    auto update = [&](uint32_t region, uint8_t* save) {
        return UpdateNicVpdRegion(device, updateBuffer, region, vpdSize, save, disableReset);
    };
    // The save buffer has the full region size, but a repair of VPD 0 writes only as many bytes as
    // the update of VPD 1 has filled.
    return UpdateAndRestorePair(
        device, kNicVpd, vpdSize, NicVpdSize(device, vpdSize), disableReset,
        "UpdateAndRestoreNicVpds: NIC VPD 1 is blank and will not be updated.  This is a single port CNA!", update);
}

// --- the procedure ------------------------------------------------------------------------------

uint32_t CNAOptionROMRegionUpdate(HXLDevice* device, const char* path, uint16_t disableReset)
{
    ArvenorRun run;
    // The one way out: sends the text still pending in the run and logs both statuses. Only the
    // first is returned, so a VPD failure reaches the caller through the message.
    auto finish = [&](uint32_t status, uint32_t vpdStatus) {
        run.message.Send();
        DebugLogMessage(LOG_LEVEL_DEBUG, "CNAOptionROMRegionUpdate: exit (FlashUpdStat=%d, VpdUpdStat=%d)",
                        static_cast<int32_t>(status), static_cast<int32_t>(vpdStatus));
        return status;
    };
    if (device == nullptr) {
        run.message.Set("Adapter not found!");
        return finish(kRefused, 0);
    }
    run.device = device;
    run.fileName = path != nullptr ? path : "";
    run.disableReset = disableReset;
    run.instance = device->DeviceNumber;
    BuildFlashDisplayModel(device, run.model, sizeof run.model);
    // Decided before the file is opened, so a virtual port is refused whatever the path names.
    if (IsVirtualPort(device) != 0)
        return finish(RefuseVirtualPortUpdate(device, run.message), 0);
    run.ssvid = device->DeviceChipProperty.SubVendorId;
    run.ssdid = device->DeviceChipProperty.SubSystemId;

    // Each step runs only if the one before returned 0, and none of the four writes to the
    // adapter. The layout must precede the boot copy and the validation, which both look up
    // regions in it.
    uint32_t status = ReadImage(run);
    if (status == 0) {
        FillIdentity(run);
        status = ReadLayout(run);
    }
    if (status == 0)
        status = PreserveBootRegion(run);
    if (status == 0)
        status = ValidateImage(run);
    if (status != 0)
        return finish(status, 0);

    UpdatingMessage(run.target(), run.message);
    // The file's bytes are no longer needed, since the writes and the NIC VPD version use the
    // combined buffer.
    run.image.bytes.reset();
    status = WriteRegions(run);
    OSSSleep(1);
    // After a failed region write the VPDs are left alone, so their version fields do not announce
    // an image that is not completely in the flash.
    if (!Written(status))
        return finish(status, 0);
    const uint32_t vpdStatus = UpdateVpds(run);
    // The regions are written at this point, so the result is 0 even if the NIC VPD update failed
    // with 39.
    return finish(0, vpdStatus);
}
