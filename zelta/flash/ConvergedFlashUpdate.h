// The update procedures of the later converged families (T5R, Torva, Ombra): one skeleton run by
// a family table (sequence, checks, preserved boot regions, region rules, writer, region-count
// rule, VPD regions), the families' sequences and image combiners, and the T5R writers.
#pragma once

#include <cstdint>
#include <span>

#include "core/HXLDevice.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

// The procedures: 0 after a complete update (also when only the VPD step failed), else a status.
uint32_t CNAT5ORevA0ptionROMRegionUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset);
uint32_t CNATorvaOptionROMRegionUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset);
uint32_t CNAOmbraOptionROMRegionUpdate(HXLDevice* device, const char* fileName, uint16_t disableReset);

// The T5R writers: 0 written (also when the reset was left undone), 8 or 19 refused, else the
// API's answer.
uint32_t EthernetUpdateT5ROptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                                    uint32_t disableReset);
uint32_t FCUpdateT5ROptionRom(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                              uint32_t disableReset);

// Update sequences, zero-filled to count first.
void InitT5RFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t chipRev);
void InitTorvaPFlashUpdateSequence(uint32_t* list, uint32_t count);
void InitOmbraFlashUpdateSequence(uint32_t* list, uint32_t count);

// Combiners: one entry copied by its type (0, or the type's failure status); the walks: the
// count combined, or the first failure.
uint8_t CombineT5RImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                        const ImagePatchIdentity* identity);
uint8_t CombineTorvaImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                          const ImagePatchIdentity* identity);
uint8_t CombineOmbraImage(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                          const ImagePatchIdentity* identity);
uint16_t CombineT5RImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                           const ImagePatchIdentity* identity);
uint16_t CombineTorvaImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                             const ImagePatchIdentity* identity, uint16_t chipRev);
uint16_t CombineOmbraImageComponentsInBuffer(MutableImageView update, ImageView image, uint16_t cardType,
                                             const ImagePatchIdentity* identity, uint16_t chipRev);

// --- the family table --------------------------------------------------------------------------

struct ConvergedRun;

// How the write loop treats an entry's chip revision.
enum class RevisionRule : uint8_t {
    None,
    CrbInit,     // another revision skipped, then the image's own revision check
    Checked,     // the image's revision check, else skipped
    CheckedCut,  // as Checked; a component longer than its region cut to it
};

struct RegionRule {
    uint32_t code;
    bool withIlt;  // the combined image's ILT behind the component
    RevisionRule revision;
    const char* text;
    uint32_t failure;
};

// A boot region kept before the update: read with readSize bytes (0: its layout size). A family
// with fullOnly carries its BIOS default area only into a boot code (with its ILT) of readSize.
struct PreservedBoot {
    uint32_t region;
    uint32_t readSize;
    bool fullOnly;
    const char* unreadable;  // "... HBA %lu (%s)!"
};

// A VPD region of the step after the writes.
struct VpdStep {
    uint32_t region;
    const char* text;
    bool blankIsNA;  // a blank VPD answers "N/A"
    bool fcVpd;      // written as an FC VPD
    uint32_t pause;  // seconds after it
};

// One region write: the API's answer.
using ConvergedWriter = uint32_t (*)(ConvergedRun& run, const uint8_t* buffer, uint32_t region, uint32_t size);

struct ConvergedFamily {
    const char* name;
    uint32_t sequenceSize;
    void (*sequence)(uint32_t* list, uint32_t count, uint16_t chipRev);
    uint16_t regionsChecked;
    uint32_t (*regions)(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t chipRev);
    uint32_t (*header)(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev);
    uint16_t (*cardType)(ImageView table, uint16_t ssdid, uint16_t ssvid);
    int16_t (*count)(ImageView table, uint16_t cardType, uint16_t chipRev);
    int16_t (*components)(ImageView image, uint16_t cardType, SImageComponentVersions* versions, uint16_t chipRev);
    uint16_t (*combine)(MutableImageView update, ImageView image, uint16_t cardType, const ImagePatchIdentity* identity,
                        uint16_t chipRev);
    bool matchesChipRev;            // entries of chip revision 0 or the adapter's only
    bool nonZeroLayoutSize;         // a code's size: its first layout entry of non-zero size
    uint32_t otherHeaderStatus;     // a header check status without its own text; 0: kept
    // The length of an entry that must fit its region; nullptr: the entry's own.
    uint32_t (*fitLength)(ImageView image, const ILT_Region_t& entry);
    std::span<const PreservedBoot> preserved;
    std::span<const RegionRule> rules;
    // Region types the family's images carry that no write of the update takes.
    std::span<const uint16_t> notWritten;
    ConvergedWriter write;
    bool sharesResetWord;           // a write that left the reset undone disables it for the rest
    uint32_t lockdownStatus;        // a write refused for firmware lockdown; 0: the region's failure
    uint32_t minWritten, maxWritten;
    uint32_t pauseAfterLoop;
    bool updatesMemoBlock;
    std::span<const VpdStep> vpd;
};

uint32_t RunConvergedUpdate(const ConvergedFamily& family, HXLDevice* device, const char* fileName,
                            uint16_t disableReset);

// The working state a writer sees.
struct ConvergedRun {
    HXLDevice* device = nullptr;
    uint16_t disableReset = 0;
    uint32_t resetWord = 0;  // shared by the writes that follow an undone reset
    bool needReboot = false;
};
