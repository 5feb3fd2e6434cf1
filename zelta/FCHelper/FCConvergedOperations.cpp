// Converged adapters (MPI configuration, DCE statistics, FCoE parameters, FCF VLAN) and the
// board's I2C devices (EDC chip, I2C VPD).
#include "FCHelper/FCConvergedOperations.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "CoreLog.h"
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCOperation.h"
#include "KCLIUtils.h"
#include "config/ConfigServices.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "diag/DiagServices.h"
#include "vport/VPortServices.h"

namespace {

// The byte count for each copy between the caller's buffer, the local record and the view's cache.
// The caller passes a plain byte pointer, so its buffer must hold at least this much.
constexpr uint32_t kMpiTableSize = sizeof(ZELTA_MPI_CONFIG_TABLE_PARAMS);
// Upper bound on the field count, checked before the count is multiplied by the row sizes.
constexpr int32_t kMaxCnaStatFields = 4096;

constexpr uint16_t kI2cVpdDevice = 160;
constexpr uint32_t kMultiBootAddress = 1030, kMultiBootLength = 36;
constexpr uint32_t kUuidAddress = 159, kUuidLength = 16, kUuidTextSize = 128;
// The option depends on the adapter family; FindI2cVpdPort picks it together with the port.
constexpr uint32_t kVMIC818Option = 8192, kI2cVpdOption = 4096;

constexpr uint32_t kEdcVersionAddress = 55, kEdcFirmwareAddress = 1, kEdcStatusAddress = 0;
constexpr uint32_t kEdcVersionOption = 0xC000, kEdcStatusOption = 0x8000;
// The status buffer handed out has 68 bytes, but one read fills only the first 3; the rest stays
// as allocated.
constexpr uint32_t kEdcTextSize = 64, kEdcStatusSize = 68, kEdcStatusLength = 3, kEdcStatusReads = 2;
constexpr uint32_t kEdcStatusGapMs = 100;
// The EDC reads' own refusal values.
constexpr uint32_t kEdcNoPort = 8, kEdcVirtualPort = 286, kEdcInboxDriver = 120;

// Memory from CoreMallocZero must go back through CoreFree, not delete. No destructor runs, so
// this suits only plain data types.
struct FreeBlock {
    void operator()(void* block) const { CoreFree(block); }
};
// Early returns free the block by themselves. On success the operations call release(), and from
// then on the block belongs to the caller.
template <typename T>
using Owned = std::unique_ptr<T, FreeBlock>;

// The size is in bytes, not in elements, and no constructor runs. The result must be tested for
// null before use.
template <typename T>
Owned<T> Allocate(uint32_t bytes)
{
    return Owned<T>(static_cast<T*>(CoreMallocZero(bytes)));
}

// The MPI table routine that serves the port, by chip type; NULL when none does.
uint32_t ReadMpiTable(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* table, bool* served)
{
    // Filled only because the call wants a place for it; the choice below uses just the yes or no
    // answer.
    uint16_t listedType = 0;
    const bool listed = isAdapterSupported(device, &listedType) != 0;
    const bool converged = IsFCoECNA(device) != 0;
    *served = true;
    // The chip type picks one reader and its own conditions must hold as well. A type 17 port that
    // is not listed, or not converged, leaves through break and is not tried with the default
    // reader.
    switch (GetRNXType(device)) {
    case 17:
    case kChipTypeOmbra:
        if (listed && converged)
            return GetT5RMpiConfigTableParams(device, table);
        break;
    case kChipTypeTorvaFCoE:
        if (listed && IsTorvaEPortConfigAdapter(device) != 0)
            return GetTorvaEPortConfigTableParams(device, table);
        break;
    default:
        // This reader takes the port index lowered by one, so index 1 is passed as 0.
        if (converged)
            return GetMpiConfigTableParams(device, table, GetPortIndex(device) - 1);
        break;
    }
    *served = false;
    // The flag separates "no reader for this port" from a reader that ran and returned a failure.
    // The caller copies the record back only in the second case.
    return kStatusNotApplicable;
}

// The refusals of the EDC chip reads, in their order; device NULL: Status is the answer.
FCPort FindEdcPort(const char* operation, ZELTAHXLDevice* view)
{
    // The null test has to come first, since each later check uses the device. With several
    // reasons to refuse, the earliest one wins: a virtual port on a board without the chip gets
    // kStatusEdcNotPresent.
    HXLDevice* device = GetHXLDevice(view);
    if (device == nullptr)
        return {kEdcNoPort, nullptr};
    if (IsSubsystem0176Adapter(device) == 0)
        return {kStatusEdcNotPresent, nullptr};
    if (IsVirtualPort(device) != 0)
        return {kEdcVirtualPort, nullptr};
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0)
        return {kStatusMaintenanceMode, nullptr};
    // One char longer than the field, which leaves room for a terminator when the version fills it
    // completely.
    char driver[sizeof(device->DeviceNodeProperty.DriverVersion) + 1];
    FCStrippedText(device->DeviceNodeProperty.DriverVersion, driver);
    if (IsWindows2008InboxDriver(driver) != 0) {
        ZLOG_DEBUG("%s: not supported with the inbox driver", operation);
        return {kEdcInboxDriver, nullptr};
    }
    return {kStatusSuccess, device};
}

// Two bytes of the EDC chip as "%02x.%02x".
uint32_t ReadEdcVersion(const HXLDevice* device, uint16_t deviceAddress, uint32_t address, char* text)
{
    // The text is written only when the read succeeds. Bytes 0x01 and 0x0A give "01.0a". The
    // buffer must hold kEdcTextSize chars.
    uint8_t bytes[2] = {};
    const uint32_t status = HXReadSFPData(device->DeviceHandle, 0, deviceAddress, bytes, sizeof(bytes), address,
                                          kEdcVersionOption);
    if (status == HX_STATUS_SUCCESS)
        std::snprintf(text, kEdcTextSize, "%02x.%02x", bytes[0], bytes[1]);
    return status;
}

// The I2C VPD adapters and the option of their bus.
FCPort FindI2cVpdPort(const char* operation, ZELTAHXLDevice* view, uint32_t* option)
{
    // Finds the port and picks the bus option in one step, so that a caller cannot combine a port
    // with the other family's option.
    FCRefusals refusals;
    refusals.NullView = kStatusInvalidParameter;
    refusals.NoDeviceList = refusals.NotFound = kStatusNotApplicable;
    refusals.Supported = [](const HXLDevice* d) { return IsVMIC818Adapter(d) != 0 || IsC766Subsystem240Adapter(d) != 0; };
    refusals.CheckMaintenance = true;
    const FCPort port = FCFindPort(operation, view, refusals);
    // The option is written only for an accepted port. Callers return on a null Device before they
    // use it.
    if (port.Device != nullptr)
        *option = IsVMIC818Adapter(port.Device) != 0 ? kVMIC818Option : kI2cVpdOption;
    return port;
}

// length bytes of the board's I2C VPD at address.
uint32_t ReadI2cVpd(const char* operation, const HXLDevice* device, uint32_t option, uint32_t address, void* bytes,
                    uint32_t length)
{
    FCLogAboutToCall(operation, "HXReadSFPData");
    const uint32_t api = HXReadSFPData(device->DeviceHandle, 0, kI2cVpdDevice, bytes, length, address, option);
    // The failure is logged here and the raw status returned, so the callers pass it on without
    // logging it again.
    if (api != HX_STATUS_SUCCESS)
        FCLogInnerFailure(operation, "HXReadSFPData", api);
    return api;
}

}  // namespace

// The cache is asked before the device list, so a view that was read once keeps answering without
// touching the adapter. Without a cached table, the path is: find the device, copy the caller's
// bytes in, let ReadMpiTable fill them, copy them back, and cache them on success.
uint32_t FC_GetMpiConfigTableParams(ZELTAHXLDevice* view, uint8_t* table)
{
    constexpr const char* kName = "FC_GetMpiConfigTableParams";
    FCOperationScope scope(kName);
    if (view == nullptr)
        return kStatusNoAdapter;
    if (table == nullptr)
        return kStatusInvalidParameter;
    // The copies to and from the cache use one size for both sides; a change to either type stops
    // the build here and cannot overrun the other.
    static_assert(sizeof(view->MpiConfigTableParams) == kMpiTableSize);
    if (view->MpiConfigCached != 0) {
        std::memcpy(table, view->MpiConfigTableParams, kMpiTableSize);
        return kStatusSuccess;
    }
    HXLDevice* device = GetHXLDevice(view);
    // A missing device is not refused at this point. It skips the read below, leaves served false
    // and ends with the same status.
    if (device != nullptr && IsVirtualPort(device) != 0)
        return kStatusNotApplicable;
    // The readers fill the caller's record in place: what the family's template does not name
    // keeps the caller's bytes, and a failed read still leaves its presets and the switch's values.
    ZELTA_MPI_CONFIG_TABLE_PARAMS record;
    // Copying into a typed local avoids reading the caller's byte buffer through a struct pointer,
    // which might be misaligned for it.
    std::memcpy(&record, table, kMpiTableSize);
    bool served = false;
    const uint32_t result = device != nullptr ? ReadMpiTable(device, &record, &served) : kStatusNotApplicable;
    if (!served) {
        ZLOG_DEBUG("FC_GetMpiConfigTableParams returns ZELTA_FUNCTION_NOT_APPLICABLE");
        return kStatusNotApplicable;
    }
    // Done for failed reads as well; only the cache step below depends on the result.
    std::memcpy(table, &record, kMpiTableSize);
    // Only a successful record is cached, so after a failure the next call reads the adapter
    // again.
    if (result == 0) {
        std::memcpy(view->MpiConfigTableParams, &record, kMpiTableSize);
        view->MpiConfigCached = 1;
    } else {
        FCLogInnerFailure(kName, "the MPI configuration read", result);
    }
    return result;
}

uint32_t FC_GetDCEStatistics(ZELTAHXLDevice* view, ZELTA_DCE_STATISTICS** table, int32_t* count)
{
    constexpr const char* kName = "FC_GetDCEStatistics";
    FCOperationScope scope(kName);
    // Cleared before the pointers are judged together, so a caller that passed a count but no
    // table still finds 0 in it.
    if (count != nullptr)
        *count = 0;
    if (table == nullptr || count == nullptr)
        return kStatusInvalidParameter;
    *table = nullptr;
    FCRefusals refusals;
    refusals.NullView = refusals.NoDeviceList = refusals.NotFound = kStatusNotApplicable;
    refusals.VirtualPort = kStatusNotApplicable;
    refusals.Supported = [](const HXLDevice* d) { return IsFCoECNA(d) != 0; };
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    // Holds the raw statistics block from which the rows are built below; it is freed on every way
    // out.
    Owned<uint8_t> buffer = Allocate<uint8_t>(kCnaStatisticsSize);
    if (buffer == nullptr)
        return kStatusOutOfMemory;
    FCLogAboutToCall(kName, "GetCnaStatisticsInfo");
    const uint32_t inner = GetCnaStatisticsInfo(port.Device, buffer.get(), kCnaStatisticsSize);
    // The inner status is returned untranslated, unlike in the operations that map it to library
    // values.
    if (inner != 0) {
        FCLogInnerFailure(kName, "GetCnaStatisticsInfo", inner);
        return inner;
    }
    const int32_t fields = GetCnaStatMaxFieldNum();
    // No fields is a success with a NULL table and a count of 0, so the caller must not take
    // success as proof of a table.
    if (fields <= 0)
        return kStatusSuccess;
    // The cap also keeps the 32-bit size products below from wrapping: with 4096 fields they fit
    // as long as one row is smaller than 1 MiB.
    if (fields > kMaxCnaStatFields)
        return kStatusUnspecified;
    const auto n = static_cast<uint32_t>(fields);
    Owned<CnaStatRow> rows = Allocate<CnaStatRow>(n * sizeof(CnaStatRow));
    Owned<ZELTA_DCE_STATISTICS> entries = Allocate<ZELTA_DCE_STATISTICS>(n * sizeof(ZELTA_DCE_STATISTICS));
    if (rows == nullptr || entries == nullptr)
        return kStatusOutOfMemory;
    // The rows must be loaded before they are sorted. The sort takes no argument and so depends on
    // state kept outside this function, and the loop below then reads the rows in their final
    // order.
    LoadCnaStatTableStructure(buffer.get(), kCnaStatisticsSize, rows.get());
    SortCnaStatTable();
    for (uint32_t i = 0; i < n; ++i) {
        const CnaStatRow& row = rows.get()[i];
        // The precision stops the read at the end of row.Name, which may lack a terminator.
        // snprintf cuts a name that is too long for the entry and always terminates it.
        std::snprintf(entries.get()[i].Name, sizeof(entries.get()[i].Name), "%.*s", static_cast<int>(sizeof(row.Name)),
                      row.Name);
        entries.get()[i].Value = row.Value;
    }
    *table = entries.release();
    *count = fields;
    return kStatusSuccess;
}

uint32_t FC_GetFCoEGeneralInfo(ZELTAHXLDevice* view, ZELTA_FCOE_GENERAL_INFO* info)
{
    constexpr const char* kName = "FC_GetFCoEGeneralInfo";
    FCOperationScope scope(kName);
    if (info == nullptr)
        return kStatusInvalidParameter;
    FCRefusals refusals;
    refusals.NullView = refusals.NoDeviceList = refusals.NotFound = kStatusNotApplicable;
    // Virtual ports are let through here; they are told apart below by the index passed to the
    // driver call.
    refusals.VirtualPort = 0;
    refusals.Supported = [](const HXLDevice* d) { return IsConvergedChipType(GetRNXType(d)); };
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    // Cleared only once the port is accepted: a refused request leaves the record untouched, while
    // a failed read leaves it all zero.
    std::memset(info, 0, sizeof(*info));
    const HXLDevice* d = port.Device;
    // A virtual port is addressed by its own ID, a physical one by 0xFFFF.
    const uint16_t vportIndex = IsVirtualPort(d) != 0 ? d->DeviceNodeProperty.VPortId : 0xFFFF;
    // The values arrive in locals and are copied to the record only after success, so a failed
    // call cannot leave it half filled.
    uint32_t vlanId = 0, fipFlags = 0, macHigh = 0, mpiVersion = 0, phyVersion = 0;
    uint16_t macLow = 0, mpiSub = 0, phySub = 0;
    FCLogAboutToCall(kName, "HXGetFCoEParams");
    const uint32_t result = HXGetFCoEParams(d->DeviceNumber, vportIndex, &vlanId, &fipFlags, &macHigh, &macLow,
                                            &mpiVersion, &mpiSub, &phyVersion, &phySub);
    ZLOG_DEBUG("%s: HXGetFCoEParams returned %u", kName, result);
    if (result != 0) {
        // Zeros are no port's parameters.
        FCLogInnerFailure(kName, "HXGetFCoEParams", result);
        return kStatusUnspecified;
    }
    info->VlanId = vlanId;
    info->FipFlags = fipFlags;
    info->MacHigh = macHigh;
    info->MacLow = macLow;
    info->MpiVersion = mpiVersion;
    info->MpiSub = mpiSub;
    info->PhyVersion = phyVersion;
    info->PhySub = phySub;
    return kStatusSuccess;
}

uint32_t FC_GetFCFPrimVLANConfig(ZELTAHXLDevice* view, uint32_t* vlanId, uint8_t* flags)
{
    constexpr const char* kName = "FC_GetFCFPrimVLANConfig";
    FCOperationScope scope(kName);
    if (vlanId == nullptr || flags == nullptr)
        return kStatusInvalidParameter;
    const FCPort port = FCFindPort(kName, view);
    // No special refusals are passed, and the decision rests on Status where most operations here
    // test Device.
    if (port.Status != kStatusSuccess)
        return port.Status;
    FCLogAboutToCall(kName, "getFCFPrimVLANConfig");
    return getFCFPrimVLANConfig(port.Device, vlanId, flags);
}

uint32_t FC_SetFCFPrimVLANConfig(ZELTAHXLDevice* view, int32_t vlanId, int32_t flags)
{
    constexpr const char* kName = "FC_SetFCFPrimVLANConfig";
    FCOperationScope scope(kName);
    const FCPort port = FCFindPort(kName, view);
    if (port.Status != kStatusSuccess)
        return port.Status;
    // The two values are first stored as named parameters and the call below is given only the
    // device, so both must be added before it. Of the flags only the low byte is kept: 0x1FF is
    // stored as 0xFF.
    AddUserFcFParamConfig("SE", static_cast<uint32_t>(flags) & 0xFF);
    AddUserFcFParamConfig("VI", static_cast<uint32_t>(vlanId));
    FCLogAboutToCall(kName, "SetFCFPrimaryVLanIdSettings");
    const uint32_t inner = SetFCFPrimaryVLanIdSettings(port.Device);
    // Only maintenance mode is translated; any other inner status goes back as it came.
    return inner == kInnerMaintenanceMode ? kStatusMaintenanceMode : inner;
}

uint32_t FC_GetAdapterEDCSettings(ZELTAHXLDevice* view, void* settings)
{
    constexpr const char* kName = "FC_GetAdapterEDCSettings";
    FCOperationScope scope(kName);
    FCRefusals refusals;
    // As for the FCoE parameters, a virtual port is not refused.
    refusals.VirtualPort = 0;
    const FCPort port = FCFindPort(kName, view, refusals);
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "GetAdapterEDCSettings");
    return GetAdapterEDCSettings(port.Device, settings);
}

uint32_t FC_GetEDCChipsetVersion(ZELTAHXLDevice* view, uint16_t deviceAddress, char** firstText, int32_t* firstLength,
                                 char** secondText, int32_t* secondLength)
{
    constexpr const char* kName = "FC_GetEDCChipsetVersion";
    FCOperationScope scope(kName);
    // All four pointers are required, since the two texts are handed out together or not at all.
    // The lengths returned are the buffer size, 64, not the length of the text.
    if (firstText == nullptr || firstLength == nullptr || secondText == nullptr || secondLength == nullptr)
        return kStatusInvalidParameter;
    *firstText = *secondText = nullptr;
    *firstLength = *secondLength = 0;
    const FCPort port = FindEdcPort(kName, view);
    if (port.Device == nullptr)
        return port.Status;
    Owned<char> first = Allocate<char>(kEdcTextSize);
    Owned<char> second = Allocate<char>(kEdcTextSize);
    if (first == nullptr || second == nullptr)
        return kStatusOutOfMemory;
    // The value at kEdcVersionAddress becomes the second text and the one at kEdcFirmwareAddress
    // the first. If this read fails the other is skipped, and both buffers are freed on return.
    uint32_t status = ReadEdcVersion(port.Device, deviceAddress, kEdcVersionAddress, second.get());
    if (status == HX_STATUS_SUCCESS)
        status = ReadEdcVersion(port.Device, deviceAddress, kEdcFirmwareAddress, first.get());
    if (status != HX_STATUS_SUCCESS) {
        ZLOG_ERROR("Failed to read EDC firmware version");
        return kStatusEdcVersionReadFailed;
    }
    *firstText = first.release();
    *secondText = second.release();
    *firstLength = *secondLength = static_cast<int32_t>(kEdcTextSize);
    return kStatusSuccess;
}

uint32_t FC_GetAdapterEDCChipsetStatus(ZELTAHXLDevice* view, uint16_t deviceAddress, uint8_t** status, int32_t* length)
{
    constexpr const char* kName = "FC_GetAdapterEDCChipsetStatus";
    FCOperationScope scope(kName);
    if (status == nullptr || length == nullptr)
        return kStatusInvalidParameter;
    *status = nullptr;
    *length = 0;
    const FCPort port = FindEdcPort(kName, view);
    if (port.Device == nullptr)
        return port.Status;
    Owned<uint8_t> bytes = Allocate<uint8_t>(kEdcStatusSize);
    if (bytes == nullptr)
        return kStatusOutOfMemory;
    // Reads at most twice, with 100 ms between. A first byte of 0 ends the loop at once, so a
    // ready chip costs no wait. Each read overwrites the last one's bytes, and a failed read ends
    // the operation without handing out a buffer.
    for (uint32_t read = 0; read < kEdcStatusReads; ++read) {
        if (read > 0)
            SleepMilliseconds(kEdcStatusGapMs);
        const uint32_t api = HXReadSFPData(port.Device->DeviceHandle, 0, deviceAddress, bytes.get(), kEdcStatusLength,
                                           kEdcStatusAddress, kEdcStatusOption);
        if (api != HX_STATUS_SUCCESS) {
            FCLogInnerFailure(kName, "HXReadSFPData", api);
            return kStatusEdcStatusReadFailed;
        }
        if (bytes.get()[0] == 0)
            break;
    }
    const bool ready = bytes.get()[0] == 0;
    // The status bytes go to the caller also when the chip is not ready: they tell why.
    *status = bytes.release();
    *length = static_cast<int32_t>(kEdcStatusSize);
    // kStatusEdcErrorCount also comes with a buffer, which the caller owns and must free just as
    // after success.
    return ready ? kStatusSuccess : kStatusEdcErrorCount;
}

uint32_t FC_GetMBIVersionString(ZELTAHXLDevice* view, char** text, int32_t* length)
{
    constexpr const char* kName = "FC_GetMBIVersionString";
    FCOperationScope scope(kName);
    if (view == nullptr || text == nullptr || length == nullptr)
        return kStatusInvalidParameter;
    *text = nullptr;
    *length = 0;
    uint32_t option = 0;
    const FCPort port = FindI2cVpdPort(kName, view, &option);
    if (port.Device == nullptr)
        return port.Status;
    // One byte more than is read, so the caller always gets a terminated text.
    Owned<char> version = Allocate<char>(kMultiBootLength + 1);
    if (version == nullptr)
        return kStatusOutOfMemory;
    const uint32_t api = ReadI2cVpd(kName, port.Device, option, kMultiBootAddress, version.get(), kMultiBootLength);
    // The status of the I2C read is returned unchanged, and the unfinished text is freed.
    if (api != HX_STATUS_SUCCESS)
        return api;
    *text = version.release();
    *length = static_cast<int32_t>(kMultiBootLength);
    // The length handed out is the 36 bytes read, without the extra terminator; the text itself
    // may end earlier.
    return api;
}

uint32_t FC_GetUUIDFromI2CVPD(ZELTAHXLDevice* view, char** text, uint32_t* length)
{
    constexpr const char* kName = "FC_GetUUIDFromI2CVPD";
    FCOperationScope scope(kName);
    if (view == nullptr || text == nullptr || length == nullptr)
        return kStatusInvalidParameter;
    *text = nullptr;
    *length = 0;
    uint32_t option = 0;
    const FCPort port = FindI2cVpdPort(kName, view, &option);
    if (port.Device == nullptr)
        return port.Status;
    Owned<char> uuid = Allocate<char>(kUuidTextSize);
    if (uuid == nullptr)
        return kStatusOutOfMemory;
    // The raw bytes stay in a local; only their hexadecimal form reaches the caller.
    uint8_t bytes[kUuidLength] = {};
    const uint32_t api = ReadI2cVpd(kName, port.Device, option, kUuidAddress, bytes, kUuidLength);
    if (api != HX_STATUS_SUCCESS)
        return api;
    // Each step writes two digits and a terminator, which the next step overwrites. Byte 15 lands
    // at offsets 30 and 31 with the final terminator at 32, well inside the 128 chars. The length
    // returned is that buffer size, not the 32 digits.
    for (uint32_t i = 0; i < kUuidLength; ++i)
        std::snprintf(uuid.get() + 2 * i, 3, "%02X", bytes[i]);
    *text = uuid.release();
    *length = kUuidTextSize;
    return api;
}
