// The steps every multi-boot update procedure shares: owned buffers, the image file read (with a
// package wrapper dropped), the request region, the adapter's subsystem IDs, the flash-update
// session bracket, and a region write with its read-back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "CoreLog.h"
#include "core/HXLDevice.h"
#include "flash/FlashRegionIO.h"
#include "flash/ImageLayout.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"
#include "flash/UpdateMessage.h"

struct FlashBufferFree {
    void operator()(uint8_t* b) const { FreeFlashBuffer(b); }
};
using FlashBuffer = std::unique_ptr<uint8_t, FlashBufferFree>;
// A buffer of size bytes, each set to fill; NULL without memory.
FlashBuffer NewFlashBuffer(uint32_t size, uint8_t fill = 0);

struct FlashLayoutFree {
    void operator()(SFlashLayoutTable* t) const { FreeFlashBuffer(t); }
};
using FlashLayout = std::unique_ptr<SFlashLayoutTable, FlashLayoutFree>;

// The region the option-ROM request names; 0 (an option-ROM file) counts as every region.
uint32_t RequestRegion();
// A subsystem ID from NVRAM; an unreadable one gives the PCI configuration's.
constexpr uint32_t kVariableSsvid = 127, kVariableSsdid = 128;
uint16_t NvramSubsystemId(const HXLDevice* device, uint32_t variable, uint16_t pciValue);

// The whole image file. Status 0, 1 cannot be opened, 33 cannot be sized, 115 no memory, 6 short
// read, 34 a package header that leaves no image; the message is set for each failure.
struct ImageFile {
    FlashBuffer bytes;
    uint32_t size = 0;
    ImageView view() const { return ImageView(bytes.get(), size); }
};
uint32_t ReadMultiBootImageFile(const char* fileName, ImageFile* image, UpdateMessage& message);

// The refusal of a virtual port, its WWPN in the message: 286.
uint32_t RefuseVirtualPortUpdate(const HXLDevice* device, UpdateMessage& message);

// The API's flash-update session of one run. Start answers 525 when another session is open
// (any other failed start is only logged); End closes it once and answers the API's status.
class FlashUpdateSession {
public:
    explicit FlashUpdateSession(HXLDevice* device) : device_(device) {}
    uint32_t Start(UpdateMessage& message, const char* caller);
    uint32_t End(const char* caller);

private:
    HXLDevice* device_;
    uint32_t session_ = 0;
};
constexpr uint32_t kSessionInProgress = 525;

// One region write of a procedure: the buffer written with the caller's disable-reset word, the
// wait after every attempt, and the read-back when asked.
enum class RegionWrite { Written, WriteFailed, ReadBackFailed };
struct RegionWriteResult {
    RegionWrite outcome = RegionWrite::WriteFailed;
    uint32_t apiStatus = 0;
};
RegionWriteResult WriteAndVerifyRegion(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                                       uint32_t* disableReset, uint32_t waitSeconds, bool readBack);
// The read-back of a region write the API answered as done: whether the region's first size bytes
// read back as the buffer's. A device may answer a write it did not store.
bool RegionReadsBack(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size);

// A region read whose bytes a procedure carries into what it writes: read twice (each waiting out
// a reset in progress), and the two reads must agree, so that a damaged read is never written
// back. 0; the API's status of a failed read; kReadUnsteady when the reads differ or there is no
// memory.
constexpr uint32_t kReadUnsteady = 0xFFFFFFFFu;
uint32_t ReadRegionSteadily(HXLDevice* device, uint32_t region, uint8_t* buffer, uint32_t size);

// --- the multi-boot families' common messages and buffers ---------------------------------------

// The port a run updates, as its messages name it.
struct UpdateTarget {
    HXLDevice* device;
    unsigned long instance;
    const char* model;
    uint16_t ssdid, ssvid;
    const char* fileName;
};

// The set the two image-status records on the flash name as the only active one: 1, 2, or 0 when
// they name none or both or cannot be read.
uint32_t RecordedImageSet(HXLDevice* device);

// After the session ended (ended: its status): a session that did not close leaves the recorded set
// for the reboot (201, message set); else the session is cleared and need-reboot gives 201, or the
// activation answers 0, 201 (written without reset), 523 (needs a reboot) or 524 (failed, message
// set). A failed activation while the records name the written set as the only active one still
// has the new image run after the next reboot: 201, the activation's answer kept in failedAnswer
// and the message saying so.
struct Activation {
    uint32_t status = 0;
    uint32_t failedAnswer = 0;
};
Activation ActivateWrittenSet(const UpdateTarget& target, UpdateMessage& message, uint32_t ended, bool needReboot,
                              uint32_t writtenSet);

// A validation result turned into the procedure's status, its message set: 0, 450, 505, 506,
// 507, 520 (the card-type lookup), 521, 522, or 34 (451 of the header check among them).
uint32_t ValidationStatus(const UpdateTarget& target, UpdateMessage& message, uint32_t result);
// The same with a family's own statuses for a missing card type, failed components and failed
// combination, and for a header status without its own text (0: kept as it is).
struct ValidationCodes {
    uint32_t noCardType, components, combine, otherHeader;
};
uint32_t ValidationStatus(const UpdateTarget& target, UpdateMessage& message, uint32_t result,
                          const ValidationCodes& codes);
// "Updating Flash on HBA ..." by the adapter's port count, sent.
void UpdatingMessage(const UpdateTarget& target, UpdateMessage& message);
// The message of a failed region write; true when firmware lockdown refused it.
bool SetWriteFailureMessage(const UpdateTarget& target, UpdateMessage& message, uint32_t apiStatus,
                            bool checksumText);
// The firmware header's attributes for the device-support word, sent to the API: 0 accepted,
// else the API's answer (the message set).
uint32_t SendFirmwareAttributes(const UpdateTarget& target, UpdateMessage& message, const uint8_t* buffer,
                                uint32_t size, uint32_t support);
// The buffer of one ILT entry of the combined image: its bytes at 0, the rest erased; a boot code
// also carries the combined image's ILT behind it and, given the adapter's current boot code, its
// BIOS default area. 0, 34 (does not fit), 115, or 458 (default area not carried).
uint32_t BuildComponentBuffer(const UpdateTarget& target, UpdateMessage& message, ImageView combined,
                              const ILT_Region_t& entry, uint32_t size, bool withIlt, ImageView bootCopy,
                              FlashBuffer* out);

// The flash memo block rewritten with the image's versions after the image was written. Its
// failure leaves the run's answer as it is (the image is on the adapter) but is logged as a
// warning; true when the block was written.
bool RecordImageInMemoBlock(HXLDevice* device, const SImageComponentVersions& versions, uint32_t* resetWord,
                            const char* caller);
// The completion text of a run whose memo block was not written names it, so that the memo block
// still showing the previous update is explained.
void NameMemoBlockFailure(UpdateMessage& message, bool memoWritten);

// --- the text of a failed run ------------------------------------------------------------------

// Whether a write call may have changed its region, whatever it answered: only a refusal for
// firmware lockdown is known to write nothing.
bool WriteMayHaveChanged(uint32_t apiStatus);
// The text of a failed run that may have left the image the adapter runs partly written (a region
// of it written, or its image-status records no longer naming the set that ran as the only active
// one) ends with a note that the update must be run again before the adapter is restarted. A
// failure that left that image as it was keeps its text as it is, so the caller tells the two
// apart by the note. The note is never cut: a long text gives way to it.
void NamePartlyWrittenImage(UpdateMessage& message, bool partlyWritten);

// The image's entries for this adapter that no write of the run takes (a region type the adapter
// has no region for): each logged at warning level, and named after the completion text.
class SkippedRegions {
public:
    void Note(const char* caller, uint16_t type);
    bool empty() const { return types_.empty(); }
    // The message's text followed by the region types not applied.
    void AppendTo(UpdateMessage& message) const;

private:
    std::vector<uint16_t> types_;
};

// --- a component against its layout region, before any write ----------------------------------

// How a family's components must fit the flash layout: the sequence codes checked (a code the
// layout lacks is not written, so not checked), the codes whose region also carries the ILT
// behind the component, the adapter's chip revision when entries carry one (nullptr: every entry
// of the card type), the length that counts for an entry (nullptr: its ILT length), and the
// family's refusal status.
struct RegionFitRule {
    std::span<const uint32_t> sequence;
    std::span<const uint32_t> withIlt;
    const uint16_t* chipRev = nullptr;
    uint32_t (*fitLength)(ImageView image, const ILT_Region_t& entry) = nullptr;
    uint32_t refusal = 34;
};
constexpr uint32_t kComponentsInvalid = 452;
// Every entry of the card type for a sequence code must fit its region (with the ILT where the
// rule says): 0, else "Failed" is sent and the rule's refusal returned with its message set (452
// the invalid-image text, any other "Incompatible flash image (Region size mismatched)!").
uint32_t CheckComponentsFitRegions(const UpdateTarget& target, UpdateMessage& message, ImageView image,
                                   uint16_t cardType, const SFlashLayoutTable* layout, const RegionFitRule& rule);

// --- image checks and the region step of the two-set families -------------------------------------

// Whether the table's length word covers its header, every region entry and the time stamp, and
// lies inside the image.
bool TableCoversEntries(ImageView image);

// The family's checks of step A, in their order.
template <class Versions>
struct ImageChecks {
    uint32_t (*regions)(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t chipRev);
    uint32_t (*header)(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev);
    int16_t (*components)(ImageView image, uint16_t cardType, Versions* versions, const ImagePatchIdentity* identity);
    uint16_t (*combine)(MutableImageView combined, ImageView image, uint16_t count, uint16_t cardType,
                        const ImagePatchIdentity* identity, uint16_t chipRev);
};

struct ImageUnderCheck {
    ImageView image;
    MutableImageView combined;
    std::span<const uint32_t> sequence;
    uint16_t validatedEntries;
    uint16_t chipRev;
    const SFlashLayoutTable* layout;
    const ImagePatchIdentity* identity;
};

// Step A: the sequence check, the header, the card type, the components of the card type, their
// combination, and each sequence region's length against the layout. The status of the table.
template <class Versions>
uint32_t ValidateAndCombineImage(const ImageChecks<Versions>& checks, const ImageUnderCheck& run, Versions* versions,
                                 uint16_t* cardType, const UpdateTarget& target, UpdateMessage& message)
{
    constexpr uint32_t kNoCard = 520, kCombineFailed = 521, kComponentsFailed = 522;
    message.Set("Validating Flash Image File... ");
    message.Send();
    const uint16_t ssdid = target.ssdid, ssvid = target.ssvid;
    uint32_t result = checks.regions(run.image, run.sequence.data(), run.validatedEntries, run.chipRev);
    if (result == 0)
        result = checks.header(ssdid, ssvid, run.image, run.chipRev);
    int16_t count = 0;
    if (result == 0) {
        *cardType = ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(run.image, ssdid, ssvid);
        if (*cardType == kNoCardType)
            result = kNoCard;
    }
    if (result == 0) {
        count = HowManyImagesForCardTypeGeneric(run.image, *cardType, run.chipRev);
        if (checks.components(run.image, *cardType, versions, run.identity) != count)
            result = kComponentsFailed;
    }
    // The write walk reads the entries from the table copy the combination leaves, tableLength
    // bytes long: a length that leaves validated entries (or the time stamp) out of the copy
    // would write fewer regions than were validated.
    if (result == 0 && !TableCoversEntries(run.image))
        result = kIltUnreadableEntry;
    if (result == 0 && checks.combine(run.combined, run.image, static_cast<uint16_t>(count), *cardType, run.identity,
                                      run.chipRev) != static_cast<uint16_t>(count))
        result = kCombineFailed;
    for (size_t i = 0; result == 0 && i < run.sequence.size(); ++i) {
        uint32_t size = 0;
        if (run.sequence[i] != 0 && FindLayoutRegion(run.layout, run.sequence[i], &size))
            result = ValidateILTRegionLen(run.combined, run.sequence[i], size);
    }
    return ValidationStatus(target, message, result);
}

// The region step's walk: each code of the sequence that target() maps (0: nothing to write) and
// whose code and target the layout hold; every entry of the combined image of that type, card type
// and chip revision goes to write(code, entry, target, size). The first failure ends the walk.
// The entries of the card type and chip revision that no write takes go to skipped: a type outside
// the sequence, or one whose region or target the layout lacks. A sequence code that target() maps
// to 0 is carried on purpose (the family's own steps write that region).
template <class Target, class Write>
uint32_t WalkRegionStep(const char* caller, std::span<const uint32_t> sequence, const SFlashLayoutTable* layout,
                        ImageView combined, uint16_t cardType, uint16_t chipRev, Target target, Write write,
                        SkippedRegions& skipped)
{
    ForEachRegion(combined, [&](const ILT_Region_t& entry) {
        const uint16_t type = entry.regionType;
        if (CardTypeComapre(entry.swapModeCardType, cardType) == 0 || IsImageChipRevMatched(chipRev, entry.chipRev) == 0)
            return true;
        if (type != 0 && std::find(sequence.begin(), sequence.end(), uint32_t{type}) != sequence.end()) {
            const uint32_t region = target(type);
            uint32_t size = 0;
            if (region == 0 || (FindLayoutRegion(layout, type, &size) && FindLayoutRegion(layout, region, &size)))
                return true;
        }
        skipped.Note(caller, type);
        return true;
    });
    for (uint32_t code : sequence) {
        const uint32_t region = code != 0 ? target(code) : 0;
        if (region == 0)
            continue;
        uint32_t size = 0;
        if (!FindLayoutRegion(layout, code, &size) || !FindLayoutRegion(layout, region, &size)) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: region 0x%x not in the flash layout, skipped", caller, region);
            continue;
        }
        uint32_t status = 0;
        ForEachRegion(combined, [&](const ILT_Region_t& entry) {
            if (entry.regionType != code || CardTypeComapre(entry.swapModeCardType, cardType) == 0 ||
                IsImageChipRevMatched(chipRev, entry.chipRev) == 0)
                return true;
            status = write(code, entry, region, size);
            return status == 0;
        });
        if (status != 0)
            return status;
    }
    return 0;
}
