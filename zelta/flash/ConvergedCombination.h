// The data side of the converged families' updates, also used by the Tamso update: the component
// copiers that move one ILT entry from the image into the update buffer at the same offset, and
// the VPD routines that record a new multi-boot version in a VPD region.
#pragma once

#include <cstdint>
#include <span>

#include "core/HXLDevice.h"
#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

// Copiers: 1 copied, 0 failed (a missing buffer or entry, a component outside either buffer, a
// failed patch).
uint32_t UpdateCNAFirmware(MutableImageView update, ImageView image, const ILT_Region_t* entry);
uint32_t UpdateCNAFCoEBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity, uint16_t deviceId);
uint32_t UpdateCNANICBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                              const ImagePatchIdentity* identity, uint16_t deviceId);
uint32_t UpdateCNAiSCSIBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                                const ImagePatchIdentity* identity, uint16_t deviceId);
uint32_t UpdateCNACRBInitRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry);
uint32_t UpdateCNAPegTuneRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry);
uint32_t UpdateCNABootLoaderRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry);
uint32_t UpdateResetSequence(MutableImageView update, ImageView image, const ILT_Region_t* entry);
uint32_t UpdateMiniDumpTemplates(MutableImageView update, ImageView image, const ILT_Region_t* entry);
// The T5R boot codes also need a sound flash layout locator behind their chain.
uint32_t UpdateT5RFCoEBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity, uint16_t deviceId);
uint32_t UpdateT5RiSCSIBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                                const ImagePatchIdentity* identity, uint16_t deviceId);
uint32_t UpdateT5RNICBootCode(MutableImageView update, ImageView image, const ILT_Region_t* entry);
uint32_t UpdateT5RNICPartition(MutableImageView update, ImageView image, const ILT_Region_t* entry);
uint32_t UpdateT5RBoardConfigRegion(MutableImageView update, ImageView image, const ILT_Region_t* entry);

// A family's combiner as a table: the copier of each ILT type and its failure status; a type not
// listed is logged and counts as combined.
using ComponentCopier = uint32_t (*)(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                                     const ImagePatchIdentity* identity);
struct CombineRow {
    uint16_t type;
    ComponentCopier copy;
    uint8_t failure;
    uint16_t deviceId = 0;  // the PCI device ID patched into a boot code; 0: the identity's
};
uint8_t CombineByTable(const char* caller, std::span<const CombineRow> rows, MutableImageView update,
                       const ILT_Region_t* entry, ImageView image, const ImagePatchIdentity* identity);
// The copiers in that shape: the component as it is, and a boot code patched for the identity's
// PCI device ID.
uint32_t CopyComponent(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                       const ImagePatchIdentity* identity);
uint32_t CopyBootCodeForDevice(MutableImageView update, ImageView image, const ILT_Region_t* entry,
                               const ImagePatchIdentity* identity);
// Any copier in that shape: the identity's device ID handed to those that patch.
template <uint32_t (*Copy)(MutableImageView, ImageView, const ILT_Region_t*)>
uint32_t AsCopier(MutableImageView update, ImageView image, const ILT_Region_t* entry, const ImagePatchIdentity*)
{
    return Copy(update, image, entry);
}
template <uint32_t (*Copy)(MutableImageView, ImageView, const ILT_Region_t*, const ImagePatchIdentity*, uint16_t)>
uint32_t AsCopier(MutableImageView update, ImageView image, const ILT_Region_t* entry, const ImagePatchIdentity* identity)
{
    return Copy(update, image, entry, identity, identity != nullptr ? identity->DeviceId : 0);
}

// The combination walk: every ILT entry of the card type (and, when chipRev is given, of chip
// revision 0 or the adapter's) copied into the update buffer by the family's combiner, then the
// ILT with a fresh stamp at the buffer's start. The count combined, or the first failure, or
// kCombineTableRefused (never a count) when the table's length does not hold the whole table.
constexpr uint16_t kCombineTableRefused = 0xFFFF;
using CombineEntry = uint8_t (*)(MutableImageView update, const ILT_Region_t* entry, ImageView image,
                                 const ImagePatchIdentity* identity);
uint16_t CombineComponents(const char* caller, MutableImageView update, ImageView image, uint16_t cardType,
                           const uint16_t* chipRev, const ImagePatchIdentity* identity, CombineEntry combine);

// A VPD keyword's new text over its data, padded with zeros to the keyword's length: the status
// of UpdateVpdField (164 keyword missing, 166 blank VPD, ...).
int32_t SetVpdText(uint8_t* vpd, uint32_t size, const char* keyword, const char* text);

// A VPD region's bytes as read, judged before they are edited and written back: 0 when they hold
// a whole VPD (start and end tags, a holding "RV" checksum) and a second read (again; nullptr
// when it failed) gave the same bytes; else 166 blank, 160 no tags, 162 bad checksum, 161 the
// reads differ. A damaged read must never be sealed with a fresh checksum.
uint32_t CheckVpdAsRead(const uint8_t* vpd, const uint8_t* again, uint32_t size, uint32_t region, const char* caller);

// VPD regions: 0 valid (or size 0), 166 blank, 161 corrupted, 36 unreadable or not a VPD region,
// 115 no memory, or the layout size query's status.
uint32_t CheckNumberOfValidVpdRegion(HXLDevice* device, uint32_t region, uint32_t size);
// "RM" (else "V9") and "VV" from the image's multi-boot version, written and read back; the
// written bytes go to save when given.
uint32_t UpdateT5RVpdRegion(HXLDevice* device, const SImageComponentVersions* versions, uint32_t region, uint32_t size,
                            uint8_t* save, uint32_t disableReset);
// Region 129 (NIC/CNA VPD) of size bytes updated as above.
uint32_t UpdateAndRestoreT5RVPD(HXLDevice* device, const SImageComponentVersions* versions, uint32_t size,
                                uint32_t disableReset);
uint32_t UpdateAndRestoreTorvaFcVPD(HXLDevice* device, const SImageComponentVersions* versions, uint32_t size,
                                    uint32_t region, uint32_t disableReset);
