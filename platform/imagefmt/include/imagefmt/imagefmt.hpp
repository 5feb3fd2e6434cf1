// Builders of the flash image formats the adapters carry: multi-boot images with their layout
// table, the components inside them, expansion-ROM boot-code chains, legacy whole-ROM images,
// bare firmware files, package wrappers and the small on-flash records. The simulator's initial
// flash, the image tool and the tests make their bytes here, so there is one writer per format.
// Every builder returns a finished byte vector; multi-byte fields are little-endian unless a
// field says otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imagefmt {

using Bytes = std::vector<uint8_t>;

struct Version3 {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t sub = 0;
};

constexpr uint16_t kMakerVendorId = 0xF72A;

// Field writers; the vector grows when the field lies past its end.
void PutU8(Bytes& bytes, size_t offset, uint8_t value);
void PutLE16(Bytes& bytes, size_t offset, uint16_t value);
void PutLE32(Bytes& bytes, size_t offset, uint32_t value);
void PutBE32(Bytes& bytes, size_t offset, uint32_t value);
void PutText(Bytes& bytes, size_t offset, const std::string& text);
uint32_t GetLE32(const Bytes& bytes, size_t offset);

// Writes at `position` the dword that makes the little-endian dwords of [start, start+length)
// add up to 0 (length a multiple of 4).
void FixDwordSum(Bytes& bytes, size_t start, size_t length, size_t position);
// The one's-complement 16-bit word sum of [start, start+length), the words of the block then
// adding up to 0xFFFF once the result is stored in a word that was 0.
uint16_t WordSumComplement(const Bytes& bytes, size_t start, size_t length);

// ---- Multi-boot image: layout table (ILT) and components ----

struct IltRegion {
    uint16_t type = 0;
    uint8_t verLen = 3;
    Version3 version;
    uint16_t cardTypeMask = 0;  // 0: every card type
    uint16_t chipRev = 0;       // 0: every revision
    Bytes data;
    // Overrides of the entry's offset and length (to describe broken tables).
    std::optional<uint32_t> offset;
    std::optional<uint32_t> length;
};

struct IltCardEntry {
    uint16_t vendorId = kMakerVendorId;
    uint16_t deviceId = 0;
    uint16_t ssvid = 0;
    uint16_t ssdid = 0;
};

struct IltCardList {
    uint16_t cardType = 0;  // 0: the default list
    std::vector<IltCardEntry> entries;
};

struct IltImage {
    std::string signature = "VFIM";
    uint16_t tableVersion = 5;
    Version3 mbi;
    uint8_t buildMonth = 1;
    uint8_t buildDay = 1;
    uint16_t buildYear = 2024;
    std::array<uint8_t, 4> ffv{};
    uint8_t activationLevel = 0;
    std::vector<IltRegion> regions;
    std::vector<IltCardList> cardLists;
};

// The table (header, region entries, time stamp, card-type header and lists) with its checksum,
// followed by the components, each 16-byte aligned, in region order.
Bytes BuildIltImage(const IltImage& image);
// Byte length of the table part of an image as BuildIltImage lays it out.
size_t IltTableLength(const IltImage& image);

// A whole image of a converged family: its default card list names the family's NIC function
// for any subsystem; the components are those the family's image carries (T5R: boot codes 7,
// 46, 79 with locators, trailers 112/114/115, board config 113, NIC firmware 116; Torva: FC and
// FCoE firmware 1/164, boot codes 7, 46, 79, 162, trailers, NIC firmware 151; Ombra: boot codes
// 46, 79, 162, trailers, 113, 151; Arvenor: MPI firmware 64). Boot chains hold BIOS (PXE for
// the NIC function) 3.1, FCode 4.2 and EFI 5.3 images of the function's device ID.
enum class ConvergedFamily { T5R, Torva, Ombra, Arvenor };
IltImage ConvergedImage(ConvergedFamily family, Version3 mbi = {4, 2, 10});
// The whole multi-boot image an Arvenor adapter is updated from, in the family's write order: NIC
// boot code 46 (PXE 3.1, FCode 4.2, EFI 5.3 of 0xB753), MPI configuration 65 (1.4.2), EDC PHY
// firmware 69 (2.1.0), MPI firmware 64 (2.3.4), FCoE boot code 7 (BIOS 3.1, FCode 4.2, EFI 5.3 of
// 0xB756) and FCoE firmware 1 (8.2.10); both boot chains end in a layout table locator.
IltImage ArvenorMultiBootImage(Version3 mbi = {4, 2, 10});

// RISC firmware (FC and FCoE): big-endian header words, "Firmware" at bytes 85..92. Two
// segments, each of `segmentWords` words whose big-endian words add up to 0; segment 1 holds the
// header. `chipText` is the chip text stored before "Firmware" (for example "RNXC3xx ").
struct RiscFirmware {
    Version3 version;
    uint32_t attribute = 0;      // the word at 28
    uint32_t deviceSupport = 0;  // the word at 32 (the value the checks call the attribute)
    uint32_t extendedAttribute = 0;
    std::string chipText = "RNXC3xx ";
    uint32_t segmentWords = 64;
    uint32_t secondSegmentWords = 32;
};
Bytes BuildRiscFirmware(const RiscFirmware& firmware);
// The same with a text at byte 100 naming the version, such as "Version 8.08.207".
Bytes BuildRiscFirmware(const RiscFirmware& firmware, const std::string& versionText);

// EDC PHY firmware (with cookie 0x5555BBBB) and the converged MPI firmware (without): version
// at bytes 17..19, big-endian attribute word at 32.
Bytes BuildEdcFirmware(Version3 version, uint32_t attribute = 0x20000008, size_t size = 256);
Bytes BuildConvergedMpiFirmware(Version3 version, uint32_t attribute = 0x10000008, size_t size = 256);

// MPI configuration parameters: 32-byte header and data, checksum over the first 1280 bytes.
Bytes BuildMpiConfig(Version3 version, uint16_t ssvid = 0, uint16_t ssdid = 0, size_t size = 2048);

// Components with a 32-byte trailer at their end (magic, version at +4..+6) whose dwords add up
// to 0. Magic: boot loader 0x40400002, CRBinit 0x40400000, Pegtune 0x40400001.
constexpr uint32_t kBootloaderMagic = 0x40400002;
constexpr uint32_t kCRBinitMagic = 0x40400000;
constexpr uint32_t kPegtuneMagic = 0x40400001;
Bytes BuildTrailerComponent(uint32_t magic, Version3 version, size_t size);

// NIC firmware: header magic 0x40400003, version at 4..6, byte length at 12, dword sum 0.
Bytes BuildNicFirmware(Version3 version, size_t size = 512);

// Tamso and Turo MPI firmware and MPI SoftROM: 120-byte header, big-endian version words at
// 32/36/40 (and 16/20/24, where the adapter-side reader looks).
Bytes BuildMpiFirmware(Version3 version, size_t size = 256);
// PEP firmware and PEP SoftROM: version bytes at 79 (most significant), 78, 77, 76.
Bytes BuildPepComponent(const std::array<uint8_t, 4>& version, size_t size = 256);
// A component whose version bytes are 7 (most significant), 6, 5, 4 and that has no other rule.
Bytes BuildVersionedBlob(const std::array<uint8_t, 4>& version, size_t size = 64);

// Board-data blobs: signature at 0, version bytes 7..4, checksum at 8 making the dwords over the
// length word (at 12, in dwords) add up to 0, SSVID at 16, SSDID at 18.
constexpr uint32_t kFwPreloadSignature = 0x444F564A;
constexpr uint32_t kFcBoardConfigSignature = 0xC1464243;
constexpr uint32_t kSerdesTableSignature = 0xC1534C55;
constexpr uint32_t kPepBoardConfigSignature = 0x444F5649;
struct BoardBlob {
    std::array<uint8_t, 4> version{};
    uint16_t ssvid = 0;
    uint16_t ssdid = 0;
    size_t size = 0;  // 0: the blob's usual size
};
Bytes BuildFwPreload(const BoardBlob& blob);
Bytes BuildFcBoardConfig(const BoardBlob& blob);  // with its serdes table at 0x1200
Bytes BuildPepBoardConfig(const BoardBlob& blob);  // IDs again at 264 (SSDID) and 266 (SSVID)
// The whole PEP board configuration region of an adapter: the board config's header and IDs, zeros
// up to 0x20000 bytes, the length word naming all of them and the checksum making their 32768
// words sum to 0. Turo carries kPepBoardConfigSignature, Tamso kTamsoPepBoardConfigSignature.
constexpr uint32_t kTamsoPepBoardConfigSignature = 0x5F4C545F;
constexpr size_t kPepBoardConfigRegionSize = 0x20000;
Bytes BuildPepBoardConfigRegion(uint32_t signature, const BoardBlob& blob);

// Turo signature region: 392 bytes, 0x534B3830 at 0 and 388, version bytes 7, 6, 5.
constexpr uint32_t kTuroSignature = 0x534B3830;
Bytes BuildTuroSignatureRegion(Version3 version, bool withSignatures = true);

// ---- PCI expansion-ROM boot-code chains ----

enum class CodeType : uint8_t { Bios = 0, FCode = 1, Pxe = 2, Efi = 3 };

struct PciImage {
    CodeType codeType = CodeType::Bios;
    uint16_t vendorId = kMakerVendorId;
    uint16_t deviceId = 0;
    uint8_t revisionMajor = 0;
    uint8_t revisionMinor = 0;
    size_t size = 2048;  // a multiple of 512
    std::optional<bool> last;  // default: set on the chain's last image only
    // x86 BIOS images only.
    std::optional<uint16_t> svid;  // "SVID" at 0x1C and the ID at 0x20
    bool common = false;           // "MODL" at 64 with the model fields
    std::string hardwareType;      // four characters at 9, such as "C398"
    uint8_t adapterTypeCode = 0;   // at 20
    std::string model;             // at 68, up to 18 characters
    // The default NVRAM image (256 or 512 bytes) behind "ME" at kMernxOffset; its first four bytes
    // become the signature "RNX ", so "ME" and the image's start read "MERNX ".
    std::optional<Bytes> defaultArea;
};

constexpr size_t kPciDataOffset = 0x60;  // where the builders put the PCI data structure
constexpr size_t kMernxOffset = 0x100;   // the default-area marker "ME" + "RNX " in BIOS images

// One image; the chain's last-image bit from `last`. BIOS images carry a valid byte checksum.
Bytes BuildPciImage(const PciImage& image, bool last);
// The images one after another, then the flash layout table locator when asked.
Bytes BuildPciChain(const std::vector<PciImage>& images, bool withFltds = true);
// Flash layout table locator: "VFLT" and 12 bytes whose 8 words sum (plainly) to 0.
Bytes BuildFltds();
// Sets the byte checksum of an x86 BIOS image at `offset` (its last byte).
void FixBiosChecksum(Bytes& bytes, size_t offset);

// SBus FCode file: 0xF1 at byte 0 and the two type characters at 0x18038/0x18039.
Bytes BuildSbusFCode(char first, char second, size_t size = 0x18040);

// ---- Whole images and files ----

// 1 MB legacy image: boot code at 0, firmware at 512 KB, and optionally a multi-boot version
// block ("VMBV", version at bytes 4..6) or an EDC block ("VEDC") at 0xC0000.
struct LegacyImage {
    Bytes bootCode;
    Bytes firmware;
    std::optional<Version3> multiBootVersion;
    Bytes edc;
    size_t size = 0x100000;
};
Bytes BuildLegacyImage(const LegacyImage& image);
constexpr uint32_t kMultiBootBlockSignature = 0x56424D56;  // "VMBV"
Bytes BuildMultiBootBlock(Version3 version);

// PLDM firmware-update package wrapper around a payload; format 1 or 2.
Bytes BuildPldmPackage(int format, const Bytes& payload, const std::string& version = "1.0.0");
size_t PldmHeaderSize(const std::string& version);

// ---- On-flash records ----

// Image status (16 bytes): flags, generation, structure version, bitmap, tool, checksum,
// signature (0xFACEFADE, 0xFACEFADF, or 0xFACEFAED for the auxiliary records).
struct ImageStatus {
    bool active = false;
    uint16_t generation = 0;
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 0;
    uint8_t bitmap = 0;
    uint8_t toolId = 0;
    uint32_t signature = 0xFACEFADE;
};
Bytes BuildImageStatus(const ImageStatus& status, size_t regionSize = 16);

// Flash memo block (48 bytes, "FMBS", version 3 or 4).
struct MemoBlock {
    uint32_t version = 3;
    std::array<uint8_t, 4> ffv{};
    Version3 mbi;
    std::string buildDate = "20240101";
    std::string toolId = "XPLG";
    uint16_t year = 2024;
    uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    uint8_t activationLevel = 0xFF;
    std::array<uint8_t, 4> toolVersion{};
};
Bytes BuildMemoBlock(const MemoBlock& memo, size_t regionSize = 48);

// Flash layout table region (28): 8-byte header with its version.
Bytes BuildFlashLayoutTable(uint16_t version, size_t entries = 0);

// iSCSI boot configuration region (101): the flags word of port p (1..4) at 1024*(p-1)+0x3B0.
Bytes BuildIscsiBootConfig(const std::array<uint16_t, 4>& flags, size_t size = 4096);

}  // namespace imagefmt
