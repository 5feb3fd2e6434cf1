// New firmware for the transceiver of a 64 Gb port: the installed module, the file's check
// against it, and the download inside a flash-update session.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "Messages.h"
#include "Paths.h"
#include "ServiceSeam.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/SubsystemHooks.h"
#include "diag/DiagServices.h"
#include "diag/PortMessage.h"

namespace {

// CoreValidateSFPFirmwareFile and CoreGetSFPModuleInfo.
constexpr int32_t kCoreFailed = -1;
constexpr int32_t kCoreNoMemory = -17;
constexpr int32_t kCoreUnreadable = -18;
constexpr int32_t kCoreBadChecksum = -22;
constexpr int32_t kCoreUnsupported = -23;
constexpr int32_t kCoreMaintenance = -24;

// SfpModuleFirmwareUpdate.
constexpr int32_t kAdapterUnsupported = 7;
constexpr int32_t kNoDevice = 8;
constexpr int32_t kDriverUnsupported = 120;
constexpr int32_t kBootFromSan = 136;
constexpr int32_t kDownloadFailed = 274;
constexpr int32_t kBadChecksum = 276;
constexpr int32_t kFileUnsupported = 277;
constexpr int32_t kFileIncompatible = 278;
constexpr int32_t kSessionOpen = 525;
constexpr unsigned long kSessionWaitMinutes = 12;

// The module's identity page (SFF-8472 A0h).
constexpr uint32_t kPageSize = 256;
constexpr uint32_t kVendorNameAt = 20, kPartNumberAt = 40, kRevisionAt = 56, kSerialAt = 68, kDateCodeAt = 84;
constexpr uint32_t kSfpFirmwareAt = 149, kMcuFirmwareAt = 249, kDspFirmwareAt = 251;
constexpr size_t kPartNumberLength = 16;

// The firmware file: a 256-byte header, then the payload.
constexpr uint32_t kHeaderSize = 256;
constexpr char kProductId[] = "SFP-64GFC-SW-CREDO";
constexpr uint32_t kFilePartNumberAt = 20;
constexpr uint32_t kDataLengthAt = 36, kBootVersionAt = 40, kCrcAt = 41, kStartAddressAt = 56,
                   kInstanceLengthAt = 60, kImageTypeAt = 64;
constexpr size_t kComparedPartNumber = 12;
// A transceiver image is a few hundred kilobytes: larger files are refused before they are read.
constexpr uint64_t kMaxFirmwareFile = 16u << 20;

// The vendors of the caller's byte; only the one whose modules name "WTD" is accepted.
constexpr uint8_t kVendorOther = 1;
constexpr uint8_t kVendorWtd = 2;
constexpr const char* kSupportedParts[] = {"PVNL368-938-C-VT", "PVNL368-938-E-VT"};

struct MailboxText {
    uint16_t Mbx1;
    int32_t Mbx2;  // -1: any
    const char* Text;
};
constexpr MailboxText kMailboxTexts[] = {
    {1, -1, "SFP firmware update failed for HBA %lu (%s). SFP module not present!"},
    {2, -1, "SFP firmware update failed for HBA %lu (%s). Cannot allocate IOCB buffer!"},
    {116, 0, "SFP firmware update for HBA %lu (%s) failed to enter download mode!"},
    {116, 1, "SFP firmware update for HBA %lu (%s) failed to start process!"},
    {116, 2, "SFP firmware update for HBA %lu (%s) failed with frame checksum!"},
    {116, 4, "SFP firmware update for HBA %lu (%s) failed to exit download!"},
    {116, 5, "SFP firmware does not match the installed SFP of HBA %lu (%s)!"},
    {116, 6, "SFP firmware update not supported for HBA %lu (%s)!"},
};
constexpr const char* kMailboxOther = "SFP firmware update failed for HBA %lu (%s)!";

const char* MailboxFailureText(const HXLSfpMailbox& mailbox)
{
    for (const MailboxText& row : kMailboxTexts)
        if (row.Mbx1 == mailbox.uMbx1 && (row.Mbx2 < 0 || row.Mbx2 == mailbox.uMbx2))
            return row.Text;
    return kMailboxOther;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A text field of a record, terminated, with its non-printing bytes left out.
template <size_t N>
struct FieldText {
    FieldText(const uint8_t* bytes, size_t length)
    {
        size_t used = 0;
        for (size_t i = 0; i < length && i < N; ++i)
            if (bytes[i] >= 0x20 && bytes[i] < 0x7F)
                Text[used++] = static_cast<char>(bytes[i]);
    }
    char Text[N + 1] = {};
};

// The file's bytes, read once: what passed the check is what is loaded.
class FirmwareFile {
public:
    FirmwareFile() = default;
    ~FirmwareFile()
    {
        if (bytes_ != nullptr)
            CoreFree(bytes_);
    }
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // 0, or -18 when the file cannot be read whole or passes the size limit.
    int32_t Read(const char* path)
    {
        struct stat info{};
        if (::stat(MapCallerPath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxFirmwareFile) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "CoreValidateSFPFirmwareFile: %s is not a readable firmware file", path);
            return kCoreUnreadable;
        }
        uint32_t size = UINT32_MAX;  // left so when the file changed under the read
        if (CoreReadFileToBuffer(&bytes_, path, &size) != 0 || size == UINT32_MAX || size > kMaxFirmwareFile)
            return kCoreUnreadable;
        size_ = size;
        return 0;
    }
    const uint8_t* Bytes() const { return bytes_; }
    uint32_t Size() const { return size_; }

private:
    uint8_t* bytes_ = nullptr;
    uint32_t size_ = 0;
};

bool PartNumberSupported(const char* part)
{
    for (const char* supported : kSupportedParts)
        if (::strncasecmp(part, supported, kPartNumberLength) == 0)
            return true;
    return false;
}

void LogHeader(const uint8_t* header)
{
    const FieldText<kFilePartNumberAt> product(header, kFilePartNumberAt);
    const FieldText<kPartNumberLength> part(header + kFilePartNumberAt, kPartNumberLength);
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "CoreValidateSFPFirmwareFile: product %s part %s length %u boot version %u start 0x%x instance "
                    "length %u image type %u",
                    product.Text, part.Text, Be32(header + kDataLengthAt), header[kBootVersionAt],
                    Le32(header + kStartAddressAt), Le32(header + kInstanceLengthAt), header[kImageTypeAt]);
}

// The checks of the file's contents (steps after the read).
int32_t CheckFirmwareImage(const uint8_t* bytes, uint32_t size, const char* modulePart, uint32_t ignorePart)
{
    if (size <= kHeaderSize) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreValidateSFPFirmwareFile: file of %u bytes is too small", size);
        return kCoreFailed;
    }
    if (::strncasecmp(reinterpret_cast<const char*>(bytes), kProductId, sizeof kProductId - 1) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreValidateSFPFirmwareFile: not an SFP firmware file");
        return kCoreFailed;
    }
    LogHeader(bytes);
    const uint32_t computed = CoreComputeCRC32(bytes + kHeaderSize, size - kHeaderSize);
    const uint32_t stored = Be32(bytes + kCrcAt);
    // The tool that makes these files stores the CRC or its negation.
    if (stored != computed && stored != 0u - computed) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreValidateSFPFirmwareFile: CRC 0x%08x, file says 0x%08x", computed, stored);
        return kCoreBadChecksum;
    }
    if (modulePart == nullptr)
        return ignorePart != 0 ? 0 : kCoreFailed;
    return ::strncasecmp(reinterpret_cast<const char*>(bytes + kFilePartNumberAt), modulePart, kComparedPartNumber) == 0
               ? 0
               : kCoreFailed;
}

// The whole check; file keeps the bytes that passed (or were refused).
int32_t CheckFirmwareFile(const char* path, uint8_t vendor, const char* modulePart, uint32_t ignorePart,
                          FirmwareFile& file)
{
    const FieldText<kPartNumberLength> part(reinterpret_cast<const uint8_t*>(modulePart != nullptr ? modulePart : ""),
                                            modulePart != nullptr ? std::strlen(modulePart) : 0);
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreValidateSFPFirmwareFile: module %s vendor %u", part.Text, vendor);
    int32_t result = 0;
    if (vendor != kVendorWtd || (modulePart != nullptr && !PartNumberSupported(modulePart)))
        result = kCoreUnsupported;
    else if (path == nullptr)
        result = kCoreFailed;
    else if ((result = file.Read(path)) == 0)
        result = CheckFirmwareImage(file.Bytes(), file.Size(), modulePart, ignorePart);
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreValidateSFPFirmwareFile: Returns %d", result);
    return result;
}

// Step 8: a refused file by the check's status.
int32_t RefusedFile(int32_t check, uint8_t vendor, uint8_t installed, const char** message)
{
    if (check == kCoreUnsupported && vendor == installed) {
        *message = "Unsupported SFP firmware file!";
        return kFileUnsupported;
    }
    if (check == kCoreUnsupported) {
        *message = "The SFP firmware file is not compatible with the current sfp transceiver!";
        return kFileIncompatible;
    }
    if (check == kCoreBadChecksum) {
        *message = "The SFP firmware file has bad checksum!";
        return kBadChecksum;
    }
    *message = "The SFP firmware file is not compatible with the current sfp transceiver!";
    return kFileUnsupported;
}

// Refusals before the session opens; 0 when the request goes on.
int32_t RefuseBeforeSession(HXLDevice* device)
{
    if (const uint32_t refused = RefuseMaintenanceOrVirtualPort(device); refused != 0)
        return static_cast<int32_t>(refused);
    if (g_ConfigHooks.IsConfigureToBootFromSAN != nullptr && g_ConfigHooks.IsConfigureToBootFromSAN(device) != 0) {
        PrintMessage("This command is supported only in non Boot-from-SAN (BFS) configuration");
        return kBootFromSan;
    }
    if (CoreIsDriverWithSFPFirmwareUpdateSupport(device) == 0) {
        PrintMessage("Feature is unsupported with current driver!");
        return kDriverUnsupported;
    }
    return 0;
}

// Steps 3 to 8, inside the session.
int32_t DownloadInSession(HXLDevice* device, const char* path, uint8_t vendor)
{
    if (CoreGetRNXType(device) != kChipTypeTuro || is64GbAdapter(device) == 0) {
        TellAboutPort("Option is not supported with current HBA %lu (%s)!", device);
        return kAdapterUnsupported;
    }
    uint8_t page[kPageSize] = {};
    if (const int32_t status = CoreGetSFPModuleInfo(device, page, 1); status != 0) {
        char text[kUserMessageSize];
        std::snprintf(text, sizeof text, "Unable to read file %s (Read error) !", path != nullptr ? path : "");
        PrintMessage(text);
        return status;
    }
    const FieldText<kPartNumberLength> vendorName(page + kVendorNameAt, kPartNumberLength);
    const uint8_t installed = std::strstr(vendorName.Text, "WTD") != nullptr ? kVendorWtd : kVendorOther;
    char modulePart[kPartNumberLength + 1] = {};
    std::memcpy(modulePart, page + kPartNumberAt, kPartNumberLength);

    FirmwareFile file;
    if (const int32_t check = CheckFirmwareFile(path, vendor, modulePart, 0, file); check != 0) {
        const char* message = nullptr;
        const int32_t result = RefusedFile(check, vendor, installed, &message);
        PrintMessage(message);
        return result;
    }
    const uint16_t options = static_cast<uint16_t>(((vendor >> 1) & 0x7F) | 0xC000);
    DebugLogMessage(LOG_LEVEL_DEBUG, "SfpModuleFirmwareUpdate: options 0x%x, file size %u", options, file.Size());
    PrintMessage("SFP firmware upgrade in progress, please wait...");
    HXLSfpMailbox mailbox{};
    const uint32_t api =
        HXLoadSFPFirmware(device->DeviceHandle, 0, file.Bytes(), file.Size(), options, &mailbox);
    if (api != HX_STATUS_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "SfpModuleFirmwareUpdate: HXLoadSFPFirmware() return 0x%x (%s) mbx1 %u mbx2 %u",
                        api, HXGetErrorString(api), mailbox.uMbx1, mailbox.uMbx2);
        TellAboutPort(MailboxFailureText(mailbox), device);
        return kDownloadFailed;
    }
    PrintMessage("SFP firmware upgrade complete");
    return 0;
}

}  // namespace

int32_t CoreGetSFPModuleInfo(HXLDevice* device, uint8_t* page, uint32_t)
{
    if (device == nullptr || page == nullptr)
        return kCoreFailed;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0)
        return kCoreMaintenance;
    auto* data = static_cast<uint8_t*>(CoreMallocZero(HX_SFP_DATA_SIZE));
    if (data == nullptr)
        return kCoreNoMemory;
    const uint32_t api = HXGetSFPData(device->DeviceHandle, 0, data, HX_SFP_DATA_SIZE);
    if (api != HX_STATUS_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetSFPModuleInfo: HXGetSFPData() return 0x%x (%s)", api,
                        HXGetErrorString(api));
        CoreFree(data);
        return kCoreFailed;
    }
    std::memcpy(page, data, kPageSize);
    CoreFree(data);
    const FieldText<16> vendor(page + kVendorNameAt, 16), part(page + kPartNumberAt, 16), serial(page + kSerialAt, 16);
    const FieldText<4> revision(page + kRevisionAt, 4);
    const FieldText<8> date(page + kDateCodeAt, 8);
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetSFPModuleInfo: vendor %s part %s revision %s serial %s date %s", vendor.Text,
                    part.Text, revision.Text, serial.Text, date.Text);
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetSFPModuleInfo: SFP firmware %x.%x MCU firmware %x.%x DSP firmware %x.%x.%x",
                    page[kSfpFirmwareAt], page[kSfpFirmwareAt + 1], page[kMcuFirmwareAt], page[kMcuFirmwareAt + 1],
                    page[kDspFirmwareAt], page[kDspFirmwareAt + 1], page[kDspFirmwareAt + 2]);
    return 0;
}

int32_t CoreValidateSFPFirmwareFile(const char* path, uint8_t vendor, const char* modulePartNumber,
                                    uint32_t ignorePartNumber)
{
    FirmwareFile file;
    return CheckFirmwareFile(path, vendor, modulePartNumber, ignorePartNumber, file);
}

int32_t SfpModuleFirmwareUpdate(HXLDevice* device, const char* path, uint8_t vendor, uint32_t reserved1,
                                uint32_t reserved2)
{
    if (ServiceSeam<&SfpModuleFirmwareUpdate>::Answer)
        return ServiceSeam<&SfpModuleFirmwareUpdate>::Answer(device, path, vendor, reserved1, reserved2);
    if (device == nullptr)
        return kNoDevice;
    if (const int32_t refused = RefuseBeforeSession(device); refused != 0)
        return refused;
    uint32_t session = 0;
    const uint32_t start = HXStartFlashUpdate(device->DeviceHandle, 0, &session);
    if (start == HX_STATUS_FLASH_SESSION_OPEN) {
        char text[kUserMessageSize];
        std::snprintf(text, sizeof text,
                      "SFP firmware update session in progress, please wait %lu minutes and try again.",
                      kSessionWaitMinutes);
        PrintMessage(text);
        return kSessionOpen;
    }
    if (start != HX_STATUS_SUCCESS)
        DebugLogMessage(LOG_LEVEL_DEBUG, "SfpModuleFirmwareUpdate: HXStartFlashUpdate() return 0x%x (%s)", start,
                        HXGetErrorString(start));
    const int32_t result = DownloadInSession(device, path, vendor);
    DebugLogMessage(LOG_LEVEL_DEBUG, "SfpModuleFirmwareUpdate: Stopping Flash Update process...");
    const uint32_t end = HXEndFlashUpdate(device->DeviceHandle, 0, session);
    if (end != HX_STATUS_SUCCESS)
        DebugLogMessage(LOG_LEVEL_DEBUG, "SfpModuleFirmwareUpdate: HXEndFlashUpdate() return 0x%x (%s)", end,
                        HXGetErrorString(end));
    return result;
}
