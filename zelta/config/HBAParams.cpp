// The parameter record read from and written into a port's NVRAM through the API's variable
// interface, the write-back every NVRAM writer shares and the settings a rewrite keeps.
//
// Writers edit a copy of DeviceCurrentNVRAM: the record takes the image only once the adapter
// accepted it, so a failed write never leaves edits behind for the next writer to carry over.
#include <cstring>

#include "config/NvramAccess.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "KCLIUtils.h"
#include "vnhxl.h"

namespace {

// Moves a port's settings between its NVRAM image and the parameter record, with one table giving
// each field's place, variable and chip rules for both directions. A read fills DeviceInitialNVRAM
// or DeviceCurrentNVRAM from the adapter and then unpacks that image field by field.
// UpdateHBAParameters edits a copy of DeviceCurrentNVRAM, so that image has to be read before the
// first write. updateNVRam takes a whole image from its caller, puts back the settings the port
// has to keep, and shares the seal-and-send step with UpdateHBAParameters. One flag, common to all
// ports, tells whether the last reload took effect.
constexpr uint32_t kImageCapacity = 512;
constexpr uint16_t kReadCurrent = 1;
constexpr uint32_t kComponentNvramVpd = 2;
constexpr uint32_t kParameterUpdateFlag = 18;
constexpr uint32_t kLinkDownTimeoutVariable = 97;
constexpr uint32_t kExtendedCreditsVariable = 133;
// A larger link down timeout is read as 0, not cut to 255.
constexpr int32_t kLinkDownTimeoutLimit = 255;

// Becomes 1 only when HXReloadNvramAndInitFw returned plain success. HX_STATUS_WRITTEN_NO_RESET
// leaves it 0 although the update itself counts as done, which is how callers learn that a reboot
// is still needed.
uint32_t NVRAMActivatedFlag = 0;

// Reading and writing have separate rules because a field can be readable on chips where it must
// not be written: "Enable Extended Logging" is read on every chip type but written only up to type
// 7.
enum class ReadRule : uint8_t { Always, ChipAbove1, Not4GbOrNewer, Is4GbOrNewer, Chip25OrFrom27, From25 };
enum class WriteRule : uint8_t { Never, Always, ChipAbove1, UpTo7, Above7, ExtendedCredits, From24, From25, From27 };

// One field of the record: where it lies, its width (8 for a port name: eight variables from
// Variable on), and when it is read and written. Writable rows stand in the write order.
struct ParamField {
    // Used for the debug log only; fields are found by offset and variable.
    const char* Name;
    // Byte offset into ZELTA_HBA_PARAMS, which is accessed as raw bytes. Moving a member of that
    // struct therefore means changing the row here as well.
    uint16_t Offset;
    uint8_t Width;
    uint16_t Variable;
    ReadRule Read;
    WriteRule Write;
};

using R = ReadRule;
using W = WriteRule;
// Both directions walk this table from top to bottom. A row whose read rule fails leaves the
// caller's record bytes as they were, and a row whose write rule fails leaves the variable as it
// is in the current image. The rows of width 8 are all read only, which LoadField relies on.
constexpr ParamField kFields[] = {
    {"Connection Options", 4, 4, 44, R::Always, W::Always},
    {"Data Rate", 0, 4, 57, R::ChipAbove1, W::ChipAbove1},
    {"Frame Size", 24, 4, 19, R::Always, W::Always},
    {"Hard Loop Id", 20, 4, 32, R::Always, W::Always},
    {"Loop Reset Delay", 44, 4, 81, R::Always, W::Always},
    {"Enable Hard Loop Id", 16, 4, 3, R::Always, W::Always},
    {"Enable FC Tape Support", 8, 4, 48, R::Always, W::Always},
    {"Enable FC Confirm", 80, 4, 49, R::Not4GbOrNewer, W::UpTo7},
    {"Operation Mode", 68, 4, 43, R::ChipAbove1, W::ChipAbove1},
    {"Interrupt Delay Timer", 72, 4, 53, R::ChipAbove1, W::ChipAbove1},
    {"Execution Throttle", 56, 4, 21, R::Always, W::Always},
    {"Enable Extended Logging", 40, 4, 64, R::Always, W::UpTo7},
    {"Login Retry Count", 48, 4, 22, R::Always, W::Always},
    {"Enable LIP Reset", 28, 4, 66, R::Always, W::UpTo7},
    {"Port Down Retry Count", 52, 4, 82, R::Always, W::Always},
    {"Enable LIP Full Login", 32, 4, 67, R::Always, W::Always},
    {"Link Down Timeout", 76, 4, kLinkDownTimeoutVariable, R::Always, W::Always},
    {"Enable Target Reset", 36, 4, 68, R::Always, W::Always},
    {"Max LUNs Per Target", 12, 4, 83, R::Always, W::Always},
    {"Disable BIOS", 100, 4, 58, R::Always, W::Always},
    {"Enable Selectable Boot", 104, 4, 60, R::Always, W::Always},
    {"Recv Out Of Order Data Bit", 148, 4, 56, R::Is4GbOrNewer, W::Above7},
    {"Descending Loop ID Search", 204, 4, 13, R::Always, W::Always},
    {"Extended BB Credits (LR)", 208, 4, kExtendedCreditsVariable, R::Always, W::ExtendedCredits},
    {"Enable Fabric Assign WWN", 212, 4, 130, R::Always, W::From24},
    {"Enable Fabric Assign Boot LUN", 216, 4, 131, R::Always, W::From24},
    {"Enable Distance Support", 224, 4, 134, R::Chip25OrFrom27, W::From25},
    {"Min Speed", 228, 4, 135, R::Always, W::Always},
    {"Prefer FCP", 232, 4, 136, R::From25, W::From25},
    {"Disable SCM", 236, 4, 137, R::From25, W::From25},
    {"NVMe Enable", 240, 1, 148, R::Always, W::From25},
    {"Port Disable State", 284, 1, 185, R::Always, W::From24},
    {"Enable Fabric Priority", 285, 1, 186, R::Always, W::From24},
    {"Enable Virtual Lane", 286, 1, 187, R::Always, W::From27},
    // Read only.
    {"Enable 64 Bits Addressing", 88, 4, 6, R::Always, W::Never},
    {"Enable Fast Command Posting", 92, 4, 65, R::Always, W::Never},
    {"Boot Port Name", 116, 8, 72, R::Always, W::Never},
    {"Boot LUN Number", 124, 2, 80, R::Always, W::Never},
    {"Enable Selective Login", 128, 4, 92, R::Always, W::Never},
    {"Enable Selective LUN", 140, 4, 95, R::Always, W::Never},
    {"Force World Login", 144, 4, 96, R::Always, W::Never},
    {"SubSystem Vendor ID0", 152, 4, 125, R::Always, W::Never},
    {"SubSystem Device ID0", 156, 4, 126, R::Always, W::Never},
    {"SubSystem Vendor ID1", 160, 4, 127, R::Always, W::Never},
    {"SubSystem Device ID1", 164, 4, 128, R::Always, W::Never},
    {"Alt1 Boot Port Name", 168, 8, 98, R::Always, W::Never},
    {"Alt1 Boot LUN Number", 176, 2, 106, R::Always, W::Never},
    {"Alt2 Boot Port Name", 180, 8, 107, R::Always, W::Never},
    {"Alt2 Boot LUN Number", 188, 2, 115, R::Always, W::Never},
    {"Alt3 Boot Port Name", 192, 8, 116, R::Always, W::Never},
    {"Alt3 Boot LUN Number", 200, 2, 124, R::Always, W::Never},
    {"Enable Dport", 220, 4, 132, R::Always, W::Never},
    {"Alt4 Boot Port Name", 244, 8, 149, R::Always, W::Never},
    {"Alt4 Boot LUN Number", 252, 2, 157, R::Always, W::Never},
    {"Alt5 Boot Port Name", 254, 8, 158, R::Always, W::Never},
    {"Alt5 Boot LUN Number", 262, 2, 166, R::Always, W::Never},
    {"Alt6 Boot Port Name", 264, 8, 167, R::Always, W::Never},
    {"Alt6 Boot LUN Number", 272, 2, 175, R::Always, W::Never},
    {"Alt7 Boot Port Name", 274, 8, 176, R::Always, W::Never},
    {"Alt7 Boot LUN Number", 282, 2, 184, R::Always, W::Never},
};

// Runs at compile time. The field ending last is "Enable Virtual Lane" at 286 + 1, so the record
// must have at least 287 bytes. The check proves that the fields fit, not that an offset meets the
// intended member.
constexpr bool FieldsInsideRecord()
{
    for (const ParamField& f : kFields)
        if (f.Offset + f.Width > sizeof(ZELTA_HBA_PARAMS))
            return false;
    return true;
}
static_assert(FieldsInsideRecord());

// The two 4Gb rules ask the adapter helper, while the others compare the chip type t that the
// caller has already looked up.
bool Reads(ReadRule rule, const HXLDevice* device, uint32_t t)
{
    switch (rule) {
    case R::Always: return true;
    case R::ChipAbove1: return t > 1;
    case R::Not4GbOrNewer: return Is4GbOrNewerHBA(device) == 0;
    case R::Is4GbOrNewer: return Is4GbOrNewerHBA(device) > 0;
    // Chip type 26 is left out on purpose of the rule: 25, 27 and 28 read the field, 24 and 26 do
    // not.
    case R::Chip25OrFrom27: return t == 25 || t >= 27;
    case R::From25: return t >= 25;
    }
    return false;
}

// Decides from the chip type alone, so a write needs no adapter query per field.
bool Writes(WriteRule rule, uint32_t t)
{
    switch (rule) {
    case W::Never: return false;
    case W::Always: return true;
    case W::ChipAbove1: return t > 1;
    case W::UpTo7: return t <= 7;
    case W::Above7: return t > 7;
    // Not a plain threshold: types 12, 15 and 21 write the extended credits, 22 and 23 do not, and
    // from 24 on all do.
    case W::ExtendedCredits: return t == 12 || t == 15 || t == 21 || t >= 24;
    case W::From24: return t >= 24;
    case W::From25: return t >= 25;
    case W::From27: return t >= 27;
    }
    return false;
}

// There is no status beside the value, so a caller that must tell a stored 0 from a lost read has
// to compare reads, as CopyVariable does.
int32_t GetVariable(const HXLDevice* device, const uint8_t* image, uint32_t variable)
{
    return HXGetVariableValue(device->DeviceHandle, image, variable);
}

// Stores a variable's value into a field of the record: bytes and 16-bit fields truncated.
void StoreField(uint8_t* record, uint16_t offset, uint8_t width, int32_t value)
{
    if (width == 1) {
        uint8_t v = 0;
        IntToUInt8(value, &v);
        record[offset] = v;
    } else if (width == 2) {
        uint16_t v = 0;
        IntToUInt16(value, &v);
        // The record is handled as bytes, so wider fields go through memcpy, which needs no
        // alignment and breaks no aliasing rule.
        std::memcpy(record + offset, &v, sizeof v);
    } else {
        std::memcpy(record + offset, &value, sizeof value);
    }
}

// The reverse of StoreField. One and two byte fields come back zero-extended, so a stored 0xFF is
// 255 and not -1. Any other width loads four bytes, so a port name row must not get here.
int32_t LoadField(const uint8_t* record, uint16_t offset, uint8_t width)
{
    if (width == 1)
        return record[offset];
    if (width == 2) {
        uint16_t v = 0;
        std::memcpy(&v, record + offset, sizeof v);
        return v;
    }
    int32_t v = 0;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

void ReadField(const HXLDevice* device, const uint8_t* image, const ParamField& f, uint8_t* record)
{
    // A port name is spread over eight variables of one byte each: for "Boot Port Name", variables
    // 72 to 79 go to record bytes 116 to 123. These rows return before the log line below.
    if (f.Width == 8) {
        for (uint32_t i = 0; i < 8; ++i)
            StoreField(record, static_cast<uint16_t>(f.Offset + i), 1, GetVariable(device, image, f.Variable + i));
        return;
    }
    int32_t value = GetVariable(device, image, f.Variable);
    // A stored 300 is above the limit of 255 and reaches the record as 0. If the caller hands the
    // same record to UpdateHBAParameters, that 0 is what gets written.
    if (f.Variable == kLinkDownTimeoutVariable && value > kLinkDownTimeoutLimit)
        value = 0;
    StoreField(record, f.Offset, f.Width, value);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBAParamsInfo: %s=%d", f.Name, value);
}

// Reads the adapter's current NVRAM into a scratch image; the destination takes it only whole.
uint32_t ReadCurrentNvram(const HXLDevice* device, uint8_t* destination, uint32_t size)
{
    // Sized for the largest image, so size must not exceed 512. The callers pass NvramImageSize or
    // a size that updateNVRam has checked.
    uint8_t image[kImageCapacity] = {};
    const uint32_t status = HXGetNVRam(device->DeviceHandle, 0, kReadCurrent, image, size);
    if (status == HX_STATUS_SUCCESS)
        std::memcpy(destination, image, size);
    return status;
}

// AuxStatusFailed comes after the adapter has accepted the image and the record has taken it.
// Callers report it as a failure, yet the new settings are already stored.
enum class WriteOutcome { Written, DeviceRefused, AuxStatusFailed };

// The shared write step: the image to the adapter, the record takes it, and on the newest family
// the auxiliary image status follows. apiStatus: the write's status.
WriteOutcome WriteImage(HXLDevice* device, uint8_t* image, uint32_t size, uint32_t* apiStatus)
{
    // The variable sets edit the buffer only: the image goes out sealed.
    SealNvramImage(image, size);
    *apiStatus = HXUpdateNVRam(device->DeviceHandle, 1, 3, image, size);
    // On refusal the record is not touched, and the API's status goes back through apiStatus for
    // callers that pass it on.
    if (*apiStatus != HX_STATUS_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "updateNVRam: HXUpdateNVRam failed, Error=0x%x (%s)", *apiStatus,
                        HXGetErrorString(*apiStatus));
        return WriteOutcome::DeviceRefused;
    }
    // A caller may hand in the record itself; memcpy must not be given overlapping buffers.
    if (image != device->DeviceCurrentNVRAM)
        std::memcpy(device->DeviceCurrentNVRAM, image, size);
    if (CoreGetRNXType(device) >= kChipTypeTuro) {
        HXLActiveRegions active{};
        if (CoreUpdateAuxImageStatus(device, &active, 1, kComponentNvramVpd) != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "updateNVRam: Unable to update aux image status!");
            return WriteOutcome::AuxStatusFailed;
        }
    }
    return WriteOutcome::Written;
}

// A failed variable read answers 0 like a stored 0, so a copy counts only when the image then
// agrees with a second read of the source: a lost read never writes a zeroed setting. carried:
// the value both reads agree on.
bool CopyVariable(const HXLDevice* device, const uint8_t* source, uint8_t* image, uint32_t variable,
                  int32_t* carried = nullptr)
{
    // Example: the source holds 5 but the first read is lost and gives 0, so 0 goes into the
    // image. The reads below then give 0 and 5, they differ, and the copy fails instead of storing
    // the 0. When source and image are the same buffer, the variable is just set to its own value.
    if (!SetNvramVariable(device, image, variable, GetVariable(device, source, variable)))
        return false;
    const int32_t inImage = GetVariable(device, image, variable);
    const int32_t value = GetVariable(device, source, variable);
    if (inImage == value) {
        // Set on success only; after a failure the caller's variable keeps its earlier value.
        if (carried != nullptr)
            *carried = value;
        return true;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "updateNVRam: variable %u could not be carried into the new image", variable);
    return false;
}

// Both ends are included. The first failure stops the run with the earlier variables already
// changed, so the image must then be dropped.
bool CopyVariables(const HXLDevice* device, const uint8_t* source, uint8_t* image, uint32_t first, uint32_t last)
{
    for (uint32_t v = first; v <= last; ++v)
        if (!CopyVariable(device, source, image, v))
            return false;
    return true;
}

void CopyBytes(const uint8_t* source, uint8_t* image, uint32_t size, uint32_t first, uint32_t last)
{
    // With an edited copy, source and image are the same buffer and there is nothing to carry. A
    // range that starts past a 256-byte image is skipped whole.
    if (source == image || first >= size)
        return;
    // last is included, hence the + 1, and the end is cut at the image size. For a 256-byte image,
    // 0x80 to 0xFF gives an end of 256 and copies 128 bytes.
    const uint32_t end = last < size ? last + 1 : size;
    std::memcpy(image + first, source + first, end - first);
}

bool IsMaintenance(HXLDevice* device, const char* routine)
{
    if (CoreIsAdapterPortInMaintenanceMode(device) == 0)
        return false;
    DebugLogMessage(LOG_LEVEL_WARNING, "%s: returned %d (Adapter port in maintenance mode)", routine,
                    static_cast<int>(kNvramMaintenanceMode));
    return true;
}

}  // namespace

uint32_t GlobalNVRAMUpdateInProgressFlag = 0;

// Chip types up to 7 have the 256-byte image. The template loader also picks its parameter table
// by this size.
uint32_t NvramImageSize(const HXLDevice* device) { return CoreGetRNXType(device) <= 7 ? 256 : 512; }

bool SetNvramVariable(const HXLDevice* device, uint8_t* image, uint32_t variable, int32_t value)
{
    const uint32_t status = HXSetVariableValue(device->DeviceHandle, image, variable, value);
    if (status == HX_STATUS_SUCCESS)
        return true;
    DebugLogMessage(LOG_LEVEL_DEBUG, "HXSetVariableValue(%u) failed, Error=0x%x (%s)", variable, status,
                    HXGetErrorString(status));
    return false;
}

// Settings before the failing one remain in the image, so false means the image must not be
// written.
bool SetNvramVariables(const HXLDevice* device, uint8_t* image, std::initializer_list<NvramSetting> settings)
{
    for (const NvramSetting& s : settings)
        if (!SetNvramVariable(device, image, s.Variable, s.Value))
            return false;
    return true;
}

// copySelector chooses only where the image is kept: 0 is DeviceInitialNVRAM, 1 is
// DeviceCurrentNVRAM. Both read the adapter's current NVRAM. PreserveNvramSettings takes the
// port's names from the initial image, so selector 0 has to have run before an update. The unnamed
// argument is ignored.
uint32_t GetHBAParamsInfo(HXLDevice* device, ZELTA_HBA_PARAMS* params, uint64_t, int32_t copySelector)
{
    if (device == nullptr)
        return kNvramNoDevice;
    if (isRNXC366(device) != 0)
        return kNvramDeviceC366;
    if (copySelector != 0 && copySelector != 1)
        return kNvramBadSelector;
    const uint32_t t = CoreGetRNXType(device);
    const uint32_t size = NvramImageSize(device);
    uint8_t* image = copySelector == 0 ? device->DeviceInitialNVRAM : device->DeviceCurrentNVRAM;
    const uint32_t status = ReadCurrentNvram(device, image, size);
    // ReadCurrentNvram left the chosen image as it was, and params has not been touched yet
    // either.
    if (status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_ERROR, "GetHBAParamsInfo: Error=0x%x (%s)", status, HXGetErrorString(status));
        return status;
    }
    CoreIsValidNvram(device, image, size);
    // A null params is allowed and refreshes just the image.
    if (params == nullptr)
        return HX_STATUS_SUCCESS;
    auto* record = reinterpret_cast<uint8_t*>(params);
    for (const ParamField& f : kFields)
        if (Reads(f.Read, device, t))
            ReadField(device, image, f, record);
    // Replaces what the table loop has just stored, so it must stay after it. The forced 5 is in
    // the record only, until a caller writes that record back. Chip types 0 and 1 are left out, as
    // they have no data rate read.
    if (t > 1 && (IsFCoECNA(device) != 0 || IsDornikHBA(device) != 0)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBAParamsInfo: Force data rate from (%d) to 0x5",
                        static_cast<int32_t>(params->DataRate));
        params->DataRate = 5;
    }
    // Chip type 15 reports connection option 1 whatever its NVRAM holds.
    if (t == 15) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBAParamsInfo: Overriding current Connection Option (%d) to 1",
                        static_cast<int32_t>(params->ConnectionOptions));
        params->ConnectionOptions = 1;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBAParamsInfo: exit %d", 0);
    return HX_STATUS_SUCCESS;
}

// Writes every field the chip type allows, not just changed ones. Callers should therefore start
// from a record filled by GetHBAParamsInfo, or unset fields go to the adapter as they are.
uint32_t UpdateHBAParameters(HXLDevice* device, const ZELTA_HBA_PARAMS* params)
{
    if (device == nullptr || params == nullptr)
        return kNvramNoDevice;
    if (IsMaintenance(device, "UpdateHBAParameters"))
        return kNvramMaintenanceMode;
    const uint32_t t = CoreGetRNXType(device);
    const uint32_t size = NvramImageSize(device);
    uint8_t image[kImageCapacity];
    // Copies all 512 bytes even for a 256-byte image; only the first size bytes are sealed and
    // sent.
    std::memcpy(image, device->DeviceCurrentNVRAM, sizeof image);
    if (!SetNvramVariable(device, image, kParameterUpdateFlag, 1))
        return kNvramNotWritten;
    const auto* record = reinterpret_cast<const uint8_t*>(params);
    for (const ParamField& f : kFields) {
        if (!Writes(f.Write, t))
            continue;
        // Giving up here costs nothing, since only the local copy was edited.
        if (!SetNvramVariable(device, image, f.Variable, LoadField(record, f.Offset, f.Width)))
            return kNvramNotWritten;
        if (f.Variable == kExtendedCreditsVariable)
            DebugLogMessage(LOG_LEVEL_DEBUG, "UpdateHBAParameters: New Extended BB Credits (LR) = %d",
                            GetVariable(device, image, kExtendedCreditsVariable));
    }
    uint32_t apiStatus = 0;
    // A refused write and a failed auxiliary status both become kNvramNotWritten; the API's own
    // status appears just in the log.
    if (WriteImage(device, image, size, &apiStatus) != WriteOutcome::Written)
        return kNvramNotWritten;
    const uint32_t reload = HXReloadNvramAndInitFw(device->DeviceHandle, 0);
    NVRAMActivatedFlag = reload == HX_STATUS_SUCCESS ? 1 : 0;
    // A write without a reset is a success to the caller, with the activated flag at 0. Other
    // reload failures return the API's status, although the NVRAM has been written by then.
    if (reload == HX_STATUS_SUCCESS || reload == HX_STATUS_WRITTEN_NO_RESET)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "UpdateHBAParameters: HXReloadNvramAndInitFw failed, Error=0x%x (%s)", reload,
                    HXGetErrorString(reload));
    return reload;
}

// Brings DeviceCurrentNVRAM in line with the adapter. After a failed read the image keeps its
// earlier content.
uint32_t PostVerifyHBAParameter(HXLDevice* device)
{
    if (device == nullptr)
        return kNvramNoDevice;
    return ReadCurrentNvram(device, device->DeviceCurrentNVRAM, NvramImageSize(device));
}

// Changes the caller's image in place, both by carrying settings over and by sealing it. The order
// matters: settings are preserved before the write, and the read-back comes after the reload.
uint32_t updateNVRam(HXLDevice* device, uint8_t* image, uint32_t size, int32_t option, uint16_t reload,
                     NvramImageOrigin origin)
{
    if (device == nullptr)
        return kNvramNoDevice;
    // The upper bound protects the 512-byte scratch buffer of the read-back and the record.
    if (image == nullptr || size == 0 || size > kImageCapacity)
        return kNvramNotWritten;
    if (IsMaintenance(device, "updateNVRam"))
        return kNvramMaintenanceMode;
    if (PreserveNvramSettings(device, image, option, origin) != 0)
        return kNvramNotWritten;
    uint32_t apiStatus = 0;
    switch (WriteImage(device, image, size, &apiStatus)) {
    case WriteOutcome::DeviceRefused: return apiStatus;
    case WriteOutcome::AuxStatusFailed: return kNvramNotWritten;
    case WriteOutcome::Written: break;
    }
    if (reload != 0) {
        const uint32_t status = HXReloadNvramAndInitFw(device->DeviceHandle, 0);
        NVRAMActivatedFlag = status == HX_STATUS_SUCCESS ? 1 : 0;
        if (status != HX_STATUS_SUCCESS && status != HX_STATUS_WRITTEN_NO_RESET) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "updateNVRam: HXReloadNvramAndInitFw failed, Error=0x%x (%s)", status,
                            HXGetErrorString(status));
            return kNvramNotWritten;
        }
    } else {
        // Without a reload the adapter still runs on the old settings, so a flag left by an
        // earlier update must not remain.
        NVRAMActivatedFlag = 0;
    }
    // The record ends up with what the adapter returns, not with what was sent. The separate
    // status tells the caller that the write went through and only the check did not.
    if (ReadCurrentNvram(device, device->DeviceCurrentNVRAM, size) != HX_STATUS_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "updateNVRam: Unable to query adapter NVRAM after update!");
        return kNvramNotReadBack;
    }
    return 0;
}

// Needs an image of at least NvramImageSize bytes, because the raw copies and the seal use that
// size. After a failure the image is partly changed and must not be written.
uint32_t PreserveNvramSettings(HXLDevice* device, uint8_t* image, int32_t option, NvramImageOrigin origin)
{
    if (device == nullptr || image == nullptr)
        return kNvramNoDevice;
    const uint8_t* initial = device->DeviceInitialNVRAM;
    // For an edited copy, current is the image itself: the copies from current change nothing and
    // the caller's edits stay. The copies from initial still apply.
    const uint8_t* current = origin == NvramImageOrigin::EditedCopy ? image : device->DeviceCurrentNVRAM;
    const uint32_t size = NvramImageSize(device);

    // The port's own names.
    // The node-name option decides from the carried value, which a single lost read cannot fake.
    int32_t nodeNameOption = 0;
    if (!CopyVariables(device, initial, image, 24, 31) || !CopyVariable(device, initial, image, 17, &nodeNameOption))
        return kNvramNotWritten;
    // Just the low byte of variable 17 counts. With 0 there, variables 35 to 42 stay as the new
    // image has them.
    if ((nodeNameOption & 0xFF) != 0 && !CopyVariables(device, initial, image, 35, 42))
        return kNvramNotWritten;

    // Option 0 also keeps the boot and login settings of the port: by the field table, 58 and 60
    // are the BIOS and selectable boot switches, 72 to 80 the boot port name and LUN, and 98 to
    // 124 lie in the range of the first three alternates. Any other option takes these from the
    // new image.
    if (option == 0) {
        for (uint32_t v : {58u, 59u, 60u, 92u, 95u, 93u, 94u, 96u})
            if (!CopyVariable(device, current, image, v))
                return kNvramNotWritten;
        if (IsItaniumOrMacOSHost() != 0 && !CopyVariables(device, current, image, 84, 91))
            return kNvramNotWritten;
        if (!CopyVariables(device, current, image, 72, 80) || !CopyVariables(device, current, image, 98, 124))
            return kNvramNotWritten;
        if ((IsTorvaFCHBA(device) != 0 || IsRNXC726OrC506HBA(device) != 0 || IsTuroHBA(device) != 0) &&
            !CopyVariables(device, current, image, 130, 131))
            return kNvramNotWritten;
        if (!CopyVariables(device, current, image, 63, 64))
            return kNvramNotWritten;
    }

    // Below are raw byte ranges that are copied directly instead of through the variable
    // interface.
    const uint32_t fourGb = Get4GbAdapterType(device);
    const bool converged = GetCNAFunctionType(device) > 0;
    if (fourGb > 0) {
        CopyBytes(current, image, size, 0x80, 0xFF);
        if (fourGb == 2)
            CopyBytes(current, image, size, 0x1DC, 0x1DF);
        CopyBytes(current, image, size, 0x1E8, 0x1F6);
    }
    // The size test keeps 0x180 to 0x18F and the two single bytes inside the image, so 256-byte
    // images skip this block.
    if ((fourGb > 0 || IsRNXC868HBA(device) != 0 || IsTorvaFCHBA(device) != 0 || IsRNXC726OrC506HBA(device) != 0 ||
         IsTuroHBA(device) != 0 || converged) &&
        current != image && size > 0x18F) {
        CopyBytes(current, image, size, 0x180, 0x18F);
        // The top three bits come from the port, the low five from the new image: 0x3A over a
        // current 0xC5 gives 0x1A | 0xC0 = 0xDA.
        image[0x101] = static_cast<uint8_t>((image[0x101] & 0x1F) | (current[0x101] & 0xE0));
        // Bit 1 comes from the port and bit 0 ends up clear: 0x0D over a current 0x03 gives 0x0C |
        // 0x02 = 0x0E.
        image[0x103] = static_cast<uint8_t>((image[0x103] & ~0x03) | (current[0x103] & 0x02));
    }
    if (converged) {
        CopyBytes(current, image, size, 0x40, 0x45);
        CopyBytes(current, image, size, 0x160, 0x165);
    }
    // The raw copies change bytes behind the checksum.
    SealNvramImage(image, size);
    return 0;
}

uint32_t GetNVRAMActivatedFlag() { return NVRAMActivatedFlag; }
void SetNVRAMActivatedFlag(uint32_t value) { NVRAMActivatedFlag = value; }
