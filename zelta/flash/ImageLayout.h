// The image layout table (ILT) of a multi-boot image: accessors, header and update-sequence
// validation per family, card-type and chip-revision matching, the build time stamp, the word
// sums, the flash layout table locator and the on-flash layout table version. Every accessor
// reads through the image's bounded view: an entry, list or field outside the buffer is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "flash/ImageRecords.h"
#include "flash/ImageView.h"

constexpr uint16_t kIltMaxTableVersion = 5;
constexpr uint16_t kNoCardType = 0xFFFF;
constexpr size_t kIltEntrySize = 32;

// Status values of the header and sequence validation.
constexpr uint32_t kIltStatusOk = 0;
constexpr uint32_t kIltBadSignature = 450;
constexpr uint32_t kIltNoCardType = 451;  // also: buffer too small
constexpr uint32_t kIltChipRevision = 505;
constexpr uint32_t kIltBadVersion = 506;
constexpr uint32_t kIltUnreadableEntry = 507;
constexpr uint32_t kIltRegionTooLong = 252;

// Accessors.
uint32_t ILT_Header_CompareSignature(ImageView table);
uint16_t ILT_Header_GetTableVersion(ImageView table);
uint16_t ILT_Header_GetTableLength(ImageView table);
uint16_t ILT_Header_GetTableChecksum(ImageView table);
uint16_t ILT_Header_GetNumOfRegionEntries(ImageView table);
uint32_t ILT_Header_IsTableVersionMatched(ImageView table, uint16_t maxVersion);
// "%02d.%02d.%02d" of the multi-boot version into text (size bytes); returns text.
char* ILT_Header_GetImageVersionString(ImageView table, char* text, size_t size);
// The six digits "%02d%02d%02d", without a terminator (two digits per number).
void ILT_Header_GetImageVersionDigits(ImageView table, char* text);
std::optional<ILT_Region_t> ILT_Region_GetRegionByIndex(ImageView table, int16_t index);
std::optional<ILT_Timestamp_t> ILT_Header_GetTimestamp(ImageView table);
uint16_t ILT_CardTypeHeader_GetNumOfLists(ImageView table);

// One card-type list: its header and its entries, all inside the buffer.
struct CardTypeListView {
    ILT_CardTypeList_t header;
    ImageView entries;  // noEntriesInList entries of 8 bytes

    ILT_CardTypeList_Entry_t Entry(uint32_t index) const;
};
std::optional<CardTypeListView> ILT_CardTypeHeader_GetList(ImageView table, uint16_t index);

// Copies the entry's component into dest (destSize bytes): 0, or -1 without an entry or when
// the component does not lie inside the image or does not fit the destination.
int32_t GetSpecificImageComponentInBuffer(void* dest, size_t destSize, ImageView image, const ILT_Region_t* entry);
// The component of an entry, or an empty view when it does not lie inside the image.
ImageView GetImageComponent(ImageView image, const ILT_Region_t& entry);

uint8_t GetVersionByte0(uint32_t word);
uint8_t GetVersionByte1(uint32_t word);
uint8_t GetVersionByte2(uint32_t word);
uint8_t GetVersionByte3(uint32_t word);

// Header validation per family: 0, 450, 451, 505, 506 or 507.
uint32_t ValidateILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev);
uint32_t ValidateTorvaILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev);
uint32_t ValidateOmbraILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev);
uint32_t ValidateTamsoILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev);
uint32_t ValidateTuroILTImageHeader(uint16_t ssdid, uint16_t ssvid, ImageView table, uint16_t chipRev);

// Update-sequence validation per family: 0, 450 or 506.
uint32_t ValidateILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size, uint16_t chipRev);
uint32_t ValidateTorvaILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size,
                                              uint16_t chipRev);
uint32_t ValidateOmbraILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size,
                                              uint16_t chipRev);
uint32_t ValidateTamsoILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size,
                                              uint16_t chipRev);
uint32_t ValidateTuroILTImageRegionsToUpdate(ImageView table, const uint32_t* sequence, uint16_t size,
                                             uint16_t chipRev);

// The region types whose chip-revision rule each family's header validation checks, into a
// caller's list of capacity codes (zero-filled first).
void ILT_InitT5RRegionsToUpdate(uint32_t* list, uint32_t capacity, uint16_t chipRev);
void ILT_InitTorvaRegionsToUpdate(uint32_t* list, uint32_t capacity);
void ILT_InitOmbraRegionsToUpdate(uint32_t* list, uint32_t capacity);
void ILT_InitTamsoSecuredOnlineRegionsToUpdate(uint32_t* list, uint32_t capacity);
void ILT_InitTuroOnlineRegionsToUpdate(uint32_t* list, uint32_t capacity);

// Card types.
uint32_t SearchSignatureInDefaultCardList(ImageView table, uint16_t ssdid, uint16_t ssvid);
uint16_t ILT_CardTypeList_GetMyCardTypeFromCardList(ImageView table, uint16_t ssdid, uint16_t ssvid);
uint16_t ILT_T5RCardTypeList_GetMyCardTypeFromCardList(ImageView table, uint16_t ssdid, uint16_t ssvid);
uint16_t ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(ImageView table, uint16_t ssdid, uint16_t ssvid);
uint32_t ILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t& entry, uint16_t ssdid, uint16_t ssvid);
uint32_t ILT_TorvaCardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t& entry, uint16_t ssdid,
                                                uint16_t ssvid);
uint32_t CardTypeComapre(uint16_t mask, uint16_t cardType);
uint32_t IsImageChipRevMatched(uint16_t adapterChipRev, uint16_t entryChipRev);
int16_t HowManyImagesForCardType(ImageView table, uint16_t cardType);
int16_t HowManyImagesForCardTypeGeneric(ImageView table, uint16_t cardType, uint16_t chipRev);

// Other operations.
int32_t ValidateImageChipRevision(const ILT_Region_t* entry, uint16_t chipRev);
uint32_t ValidateILTRegionLen(ImageView table, uint32_t regionCode, uint32_t flashRegionSize);
// Copies the source table into dest, stamps the local time and sets the table checksum: 1, or 0
// when either table is absent or the table does not lie inside both buffers.
uint32_t UdpateTimeStamp(MutableImageView dest, ImageView source);
// The bytes the table's parts occupy from its start (header, region entries, time stamp,
// card-type header and lists), or 0 when a part does not lie inside the buffer.
size_t ILT_TableExtent(ImageView table);

// Word sums over the first count words of the view (words outside it are not read).
uint16_t HLPR_Sum16(ImageView words, uint32_t count);
uint16_t CalculateChksum(ImageView words, uint32_t count);
uint32_t HLPR_Sum32(ImageView dwords, uint32_t count);

uint32_t ValidateFLTLocator(ImageView fltds);
uint16_t GetFlashLayoutVersion(ImageView flt);

// The region entries 0 to N-2, as long as they lie inside the buffer; the callback returns
// false to stop. Returns false when an entry could not be read.
template <class Callback>
bool ForEachRegion(ImageView table, Callback&& callback)
{
    const int32_t last = static_cast<int32_t>(ILT_Header_GetNumOfRegionEntries(table)) - 2;
    for (int32_t i = 0; i <= last; ++i) {
        const std::optional<ILT_Region_t> entry = ILT_Region_GetRegionByIndex(table, static_cast<int16_t>(i));
        if (!entry)
            return false;
        if (!callback(*entry))
            return true;
    }
    return true;
}
