// The identity and version texts of an adapter entry.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "FCHelper/AdapterTree.h"
#include "FCHelper/FCVpd.h"
#include "core/CoreAdapterType.h"
#include "core/CoreChip.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/ImageRecords.h"
#include "CoreLog.h"

namespace {

constexpr uint32_t kVpdReadSize = 512;
constexpr uint32_t kVpdVersionMaxChars = 2048;
constexpr uint32_t kFirstVersionedChipType = 6;   // version texts for chip types above 5
constexpr uint32_t kLastTwoPartFCodeChipType = 7; // FCode with a sub version up to this type
constexpr uint32_t kFirstVpdChipType = 8;

constexpr uint32_t kImageFlashFirmware = 0x1;
constexpr uint32_t kImageEfi = 0x2;
constexpr uint32_t kImageFcode = 0x4;

constexpr uint8_t kTagIdentifier = 0x82;
constexpr uint8_t kTagReadOnly = 0x90;
constexpr uint8_t kTagReadWrite = 0x91;
constexpr uint8_t kTagEnd = 0x78;
constexpr uint32_t kTagHeaderSize = 3;
constexpr uint32_t kKeywordHeaderSize = 3;

// Copies at most size - 1 characters of a fixed field, dropping the non-printable ones.
void CopyPrintable(char* to, uint32_t size, const char* from, uint32_t fromSize)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < fromSize && from[i] != '\0' && n + 1 < size; ++i)
        if (std::isprint(static_cast<unsigned char>(from[i])))
            to[n++] = from[i];
    to[n] = '\0';
}

template <size_t N, size_t M>
void CopyPrintable(char (&to)[N], const char (&from)[M])
{
    CopyPrintable(to, N, from, M);
}

template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M])
{
    const size_t n = strnlen(from, M < N ? M : N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

uint32_t Major(uint32_t word) { return (word >> 16) & 0xFF; }
uint32_t Minor(uint32_t word) { return (word >> 8) & 0xFF; }
uint32_t Sub(uint32_t word) { return word & 0xFF; }

template <size_t N>
void FormatThreePart(char (&to)[N], uint32_t word)
{
    std::snprintf(to, N, "%u.%02u.%02u", Major(word), Minor(word), Sub(word));
}

template <size_t N>
void FormatTwoPart(char (&to)[N], uint32_t word)
{
    std::snprintf(to, N, "%u.%02u", Major(word), Minor(word));
}

void FillMultiBootVersion(AdapterEntry* entry, HXLDevice* device)
{
    entry->FlashMultiBootVersion[0] = '\0';
    char* text = entry->FlashMultiBootVersion;
    const auto size = static_cast<int32_t>(sizeof(entry->FlashMultiBootVersion));
    if (CoreIsFirmwareReportedMultiBootAdapter(device)) {
        RetrieveFirmwareMBImageVersionFromAdapter(device, text, size);
        return;
    }
    // The version the adapter's flash holds; the VPD's text when the flash has none to give (a
    // version of all zeros, as a firmware without a version block reads, is none).
    SImageComponentVersions versions{};
    if (GetExistingCNAFlashImageVersions(device, &versions) == 0 &&
        (versions.ExistingMultibootVersionMajor != 0 || versions.ExistingMultibootVersionMinor != 0 ||
         versions.ExistingMultibootVersionSubMinor != 0)) {
        std::snprintf(text, static_cast<size_t>(size), "%d.%02d.%02d", versions.ExistingMultibootVersionMajor,
                      versions.ExistingMultibootVersionMinor, versions.ExistingMultibootVersionSubMinor);
        return;
    }
    GetHBAVPDData2(device, text, sizeof(entry->FlashMultiBootVersion));
}

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Walks the keywords of one read-only or read-write resource; the last version keyword wins.
bool ScanKeywords(const uint8_t* data, uint32_t size, char* text, uint32_t textSize)
{
    bool found = false;
    uint32_t at = 0;
    while (at + kKeywordHeaderSize <= size) {
        const char k0 = static_cast<char>(data[at]), k1 = static_cast<char>(data[at + 1]);
        const uint32_t length = data[at + 2];
        const uint32_t start = at + kKeywordHeaderSize;
        const uint32_t avail = start + length <= size ? length : size - start;
        const auto* value = reinterpret_cast<const char*>(data + start);
        if ((k0 == 'R' && k1 == 'M') || (k0 == 'V' && k1 == '9')) {
            CopyPrintable(text, textSize, value, avail);
            found = true;
        } else if (k0 == 'V' && k1 == 'V') {
            uint32_t n = avail < kVpdVersionMaxChars ? avail : kVpdVersionMaxChars;
            if (n > textSize - 1)
                n = textSize - 1;
            std::memcpy(text, value, n);
            text[n] = '\0';
            found = true;
        }
        at = start + length;
    }
    return found;
}

}  // namespace

bool FindVpdMultiBootVersion(const uint8_t* vpd, uint32_t size, char* text, uint32_t textSize)
{
    if (vpd == nullptr || text == nullptr || textSize == 0)
        return false;
    bool found = false;
    uint32_t at = 0;
    while (at + kTagHeaderSize <= size && vpd[at] != kTagEnd) {
        const uint8_t tag = vpd[at];
        const bool large = tag == kTagIdentifier || tag == kTagReadOnly || tag == kTagReadWrite;
        const uint32_t length = large ? Read16(vpd + at + 1) : vpd[at + 2];
        const uint32_t start = at + kTagHeaderSize;
        if (tag == kTagReadOnly || tag == kTagReadWrite) {
            const uint32_t avail = start + length <= size ? length : size - start;
            found = ScanKeywords(vpd + start, avail, text, textSize) || found;
        }
        at = start + length;
    }
    return found;
}

uint32_t GetHBAVPDData2(HXLDevice* device, char* text, uint32_t size)
{
    if (device == nullptr || CoreGetRNXType(device) < kFirstVpdChipType)
        return 1;
    uint8_t vpd[kVpdReadSize] = {};
    uint32_t length = sizeof(vpd);
    const uint32_t status = FC_GetVpd(device->DeviceHandle, 0, vpd, &length);
    if (status == 0 && text != nullptr && size > 0) {
        char version[kVpdVersionMaxChars + 1] = {};
        if (FindVpdMultiBootVersion(vpd, length < sizeof(vpd) ? length : sizeof(vpd), version, sizeof(version))) {
            const size_t n = strnlen(version, size - 1);
            std::memcpy(text, version, n);
            text[n] = '\0';
        }
    }
    return status;
}

void GetHBAOptionROMVersions(AdapterEntry* entry, HXLDevice* device)
{
    const HXLNodeProperty& node = device->DeviceNodeProperty;
    entry->FlashBIOSVersion[0] = entry->FCodeVersion[0] = entry->EFIVersion[0] = entry->FlashFirmwareVersion[0] = '\0';
    const uint32_t chipType = CoreGetRNXType(device);
    if (chipType >= kFirstVersionedChipType) {
        CopyPrintable(entry->FlashBIOSVersion, node.OptionRomVersion);
        if (node.ValidImages & kImageFlashFirmware)
            FormatThreePart(entry->FlashFirmwareVersion, node.FlashFirmwareVersion);
        if (node.ValidImages & kImageEfi)
            FormatTwoPart(entry->EFIVersion, node.EfiVersion);
        if (node.ValidImages & kImageFcode) {
            if (chipType <= kLastTwoPartFCodeChipType)
                FormatThreePart(entry->FCodeVersion, node.FcodeVersion);
            else
                FormatTwoPart(entry->FCodeVersion, node.FcodeVersion);
        }
    }
    FillMultiBootVersion(entry, device);
}

void PopulateAdapterEntryInfo(AdapterEntry* entry, HXLDevice* device)
{
    const HXLChipProperty& chip = device->DeviceChipProperty;
    entry->AdapterType = GetAdapterFunctionType(chip.DeviceId);
    CopyText(entry->Manufacturer, device->DeviceNodeProperty.Manufacturer);
    entry->ChipRevision = chip.ChipRevision;
    entry->VendorID = chip.VendorId;
    entry->SubVendorID = chip.SubVendorId;
    entry->SubSystemID = chip.SubSystemId;
    entry->PciBusNumber = chip.PciBus;
    CopyPrintable(entry->FirmwareVersion, device->DeviceNodeProperty.FirmwareVersion);
    CopyText(entry->AdapterModel, device->DeviceNodeProperty.Model);
    GetHBAOptionROMVersions(entry, device);
}
