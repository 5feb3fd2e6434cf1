// NVRAM settings outside the HBA parameter record: the primary FCF VLAN of a converged port and
// the D-Port switch of a Fibre Channel port (one port, or every port of the adapter).
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "Messages.h"
#include "config/ConfigServices.h"
#include "config/NvramAccess.h"
#include "config/NvramFiles.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "core/Devices.h"
#include "core/PortModelText.h"
#include "flash/FlashRegionIO.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kOk = 0, kUnsupported = 7, kNoDevice = 8, kUnsupportedFirmware = 18, kMezzanine = 49,
                   kBadDPortValue = 60, kNotConverged = 61, kMaintenance = 66, kNotRead = 81, kNotWritten = 82,
                   kNoMemory = 115, kNotApplied = 2012, kNoChange = 2013;
constexpr uint32_t kInboxDriver = 120, kVirtualPort = 286, kNoGlobalNvram = 443;
constexpr uint32_t kFirstInboxCheckedChipType = 12;
constexpr uint32_t kEdcStatusAt = 8;
constexpr uint32_t kVarDPort = 132;
constexpr uint32_t kFcfFlagsAt = 0x82, kFcfVlanAt = 0x86;
constexpr int32_t kNoValue = -1;
constexpr int32_t kMaxVlan = 0xFFFF;

struct FcfRow {
    char Alias[4];
    char Name[28];
    int32_t Value;
};
FcfRow FCFVLANUserTable[3] = {{"SE", "SelectionEnable", kNoValue}, {"VI", "VlanId", kNoValue}, {"", "", 0}};

struct FCFVLANOption {
    int32_t SelectionEnable;
    uint32_t VLANIDDiscovery;
    uint16_t PrimaryFCFVLANID;
};

unsigned long Instance(const HXLDevice* d) { return static_cast<unsigned long>(d->DeviceNumber); }

bool Converged(const HXLDevice* d) { return IsTorvaCNAHBA(d) != 0 || IsOmbraHBA(d) != 0 || IsT5RHBA(d) != 0; }

void TellSaved(const HXLDevice* d)
{
    if (GetNVRAMActivatedFlag() == 1)
        PrintMessageF("HBA Parameters update complete. Changes have been saved to HBA %lu.", Instance(d));
    else
        PrintMessageF("HBA Parameters update complete. Changes have been saved to HBA %lu and a reboot is required.",
             Instance(d));
}

// D-Port on one port: the NVRAM read into the record's copy, variable 132, the write.
uint32_t SetDPortOfPort(HXLDevice* d, int32_t value)
{
    const uint32_t status = HXGetNVRam(d->DeviceHandle, 0, HX_NVRAM_CURRENT, d->DeviceCurrentNVRAM, HX_NVRAM_SIZE);
    if (status != HX_STATUS_SUCCESS) {
        PrintMessageF("Unable to read NVRAM of HBA %lu (%s)!", Instance(d), PortModelText(d).Text);
        return kNotRead;
    }
    uint8_t image[HX_NVRAM_SIZE];
    std::memcpy(image, d->DeviceCurrentNVRAM, sizeof image);
    if (!SetNvramVariable(d, image, kVarDPort, value) || updateNVRam(d, image, sizeof image, 1, 1) != 0) {
        PrintMessageF("Failed to update HBA parameters of HBA %lu!", Instance(d));
        return kNotWritten;
    }
    TellSaved(d);
    return kOk;
}

}  // namespace

void AddUserFcFParamConfig(const char* name, uint32_t value)
{
    if (name == nullptr)
        return;
    for (FcfRow& row : FCFVLANUserTable) {
        if (row.Name[0] == '\0')
            break;
        if (strcasecmp(row.Name, name) == 0 || strcasecmp(row.Alias, name) == 0) {
            row.Value = static_cast<int32_t>(value);
            CoreLogMessage(LOG_LEVEL_DEBUG, "AddUserFcFParamConfig: Added %s=%d", name, row.Value);
            return;
        }
    }
}

void ResetUserFcFParamConfig()
{
    for (FcfRow& row : FCFVLANUserTable)
        row.Value = kNoValue;
}

int32_t PopulateUserPrimFCFVLANIdConfig(const uint8_t* image, FCFVLANOption* option)
{
    if (image == nullptr || option == nullptr)
        return -1;
    bool applied = false;
    for (const FcfRow& row : FCFVLANUserTable) {
        if (strcasecmp(row.Name, "SelectionEnable") == 0) {
            option->SelectionEnable = image[kFcfFlagsAt] & 0x1;
            if (row.Value != kNoValue) {
                option->SelectionEnable = row.Value;
                applied = true;
            }
        } else if (strcasecmp(row.Name, "VlanId") == 0) {
            option->PrimaryFCFVLANID = static_cast<uint16_t>(image[kFcfVlanAt] | image[kFcfVlanAt + 1] << 8);
            if (row.Value != kNoValue) {
                option->PrimaryFCFVLANID = static_cast<uint16_t>(row.Value);
                applied = true;
            }
        }
    }
    return applied ? 0 : -1;
}

uint32_t getFCFPrimVLANConfig(HXLDevice* device, uint32_t* vlanId, uint8_t* flags)
{
    if (device == nullptr || vlanId == nullptr || flags == nullptr)
        return kNoDevice;
    if (!Converged(device)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "getFCFPrimVLANConfig: Unsupport HBA instance %d (%s)",
                       static_cast<int>(device->DeviceNumber), PortModelText(device).Text);
        return kNotConverged;
    }
    uint8_t image[HX_NVRAM_SIZE] = {};
    const uint32_t size = NvramImageSize(device);
    const uint32_t status = HXGetNVRam(device->DeviceHandle, 0, HX_NVRAM_CURRENT, image, size);
    if (status != HX_STATUS_SUCCESS) {
        // A failed device call is tracing: the console at the debug level.
        CoreLogMessage(LOG_LEVEL_DEBUG, "getFCFPrimVLANConfig: Error=0x%x (%s)", status, HXGetErrorString(status));
        return kNoDevice;
    }
    *vlanId = image[kFcfVlanAt] + 256u * image[kFcfVlanAt + 1];
    *flags = image[kFcfFlagsAt] & 0x1;
    return kOk;
}

uint32_t SetFCFPrimaryVLanIdSettings(HXLDevice* device)
{
    if (device == nullptr)
        return kNoDevice;
    const PortModelText modelText(device);
    const char* model = modelText.Text;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", Instance(device), model);
        return kMaintenance;
    }
    if (!Converged(device)) {
        PrintMessageF("Option is unsupported with HBA %lu (%s)!", Instance(device), model);
        return kUnsupported;
    }
    uint8_t image[HX_NVRAM_SIZE] = {};
    const uint32_t size = NvramImageSize(device);
    if (const uint32_t status = HXGetNVRam(device->DeviceHandle, 0, HX_NVRAM_CURRENT, image, size);
        status != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "SetFCFPrimaryVLanIdSettings: Error=0x%x (%s)", status, HXGetErrorString(status));
        return kNotRead;
    }
    FCFVLANOption option{};
    const int32_t vlan = FCFVLANUserTable[1].Value;
    uint32_t result = kOk;
    if (PopulateUserPrimFCFVLANIdConfig(image, &option) != 0) {
        PrintMessageF("No configuration change!");
        result = kNoChange;
    } else if (vlan != kNoValue && (vlan < 0 || vlan > kMaxVlan)) {
        // Another VLAN than the one asked for would be written.
        PrintMessageF("Unable to apply new settings to selected HBA %lu (%s)!", Instance(device), model);
        result = kNotApplied;
    } else if (option.SelectionEnable != 0 && option.SelectionEnable != 1) {
        PrintMessageF("Unable to apply new settings to selected HBA %lu (%s)!", Instance(device), model);
        result = kNotApplied;
    } else {
        CoreLogMessage(LOG_LEVEL_DEBUG, "SetFCFPrimaryVLanIdSettings: VLANIDDiscovery=%u", option.VLANIDDiscovery);
        image[kFcfVlanAt] = static_cast<uint8_t>(option.PrimaryFCFVLANID);
        image[kFcfVlanAt + 1] = static_cast<uint8_t>(option.PrimaryFCFVLANID >> 8);
        if (option.SelectionEnable == 1)
            image[kFcfFlagsAt] |= 0x1;
        else
            image[kFcfFlagsAt] &= static_cast<uint8_t>(~0x1u);
        if (updateNVRam(device, image, size, 1, 1) != 0) {
            PrintMessageF("Unable to apply new settings to selected HBA %lu (%s)!", Instance(device), model);
            result = kNotApplied;
        } else {
            TellSaved(device);
        }
    }
    ResetUserFcFParamConfig();
    return result;
}

uint32_t ConfigureAdapterDPortSettings(HXLDevice* device, int32_t value, int32_t allPorts)
{
    if (device == nullptr)
        return kNoDevice;
    const PortModelText modelText(device);
    const char* model = modelText.Text;
    if (IsMezzHBA(device) != 0) {
        PrintMessageF("Port Diagnostics test is unsupported with current HBA %lu (%s)", Instance(device), model);
        return kMezzanine;
    }
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        PrintMessageF("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", Instance(device), model);
        return kMaintenance;
    }
    char firmware[sizeof device->DeviceNodeProperty.FirmwareVersion + 1] = {};
    std::memcpy(firmware, device->DeviceNodeProperty.FirmwareVersion, sizeof device->DeviceNodeProperty.FirmwareVersion);
    const bool capable = isFirmwareWithDPortSupport(firmware) != 0;
    const uint32_t chipType = CoreGetRNXType(device);
    const bool newest = chipType == 24 || chipType == 25 || chipType == 27;
    if (!capable) {
        PrintMessageF("Unsupported firmware with HBA %lu (%s)", Instance(device), model);
        return kUnsupportedFirmware;
    }
    if (!newest) {
        PrintMessageF("Option is not supported with current HBA %lu (%s)!", Instance(device), model);
        return kUnsupported;
    }
    value &= 0xFF;
    if (value != 0 && value != 1) {
        PrintMessageF("Unable to update D_port config setting (%d) of HBA %lu (%s)!", value, Instance(device), model);
        return kBadDPortValue;
    }
    if ((allPorts & 0xFF) == 0)
        return SetDPortOfPort(device, value);
    const HXLDeviceListHeader* list = GetMyDeviceList();
    uint32_t result = kOk;
    bool failed = false;
    for (HXLDevice* d = list != nullptr ? list->First : nullptr; d != nullptr; d = d->Next) {
        // A virtual port's NVRAM is its physical port's, which has its own turn.
        if (!IsSameAdapter(device, d, SerialCase::AnyCase) || IsVirtualPort(d) != 0)
            continue;
        const uint32_t status = SetDPortOfPort(d, value);
        if (status == kNotRead)
            return kNotRead;
        // Every port is tried; an earlier port's failed write is not hidden by a later success.
        failed |= status != kOk;
    }
    return failed ? kNotWritten : result;
}

uint32_t GetAdapterEDCSettings(HXLDevice* device, void* record)
{
    if (device == nullptr || record == nullptr)
        return kNoDevice;
    if (IsVirtualPort(device) != 0)
        return kVirtualPort;
    if (CoreGetRNXType(device) >= kFirstInboxCheckedChipType) {
        char driver[sizeof device->DeviceDriverProperty.DriverVersion + 1] = {};
        std::memcpy(driver, device->DeviceDriverProperty.DriverVersion, sizeof device->DeviceDriverProperty.DriverVersion);
        if (IsWindows2008InboxDriver(driver) != 0)
            return kInboxDriver;
    }
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, kGlobalNvramRegion, &size); status != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetAdapterEDCSettings: Unable to get region size (%d)", static_cast<int>(status));
        return status;
    }
    // The switches are byte 8 of a region that holds at least the record's 12 bytes.
    if (size < 12) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetAdapterEDCSettings: Invalid Signature!");
        return kNoGlobalNvram;
    }
    auto* region = static_cast<uint8_t*>(CoreMallocZero(size));
    if (region == nullptr)
        return kNoMemory;
    const uint32_t status = getHBAOptionROMInfos(device, region, size, kGlobalNvramRegion);
    uint32_t result = status;
    if (status == 0) {
        if (isValidGlobalNVRAMSignature(region, size) != 1) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "GetAdapterEDCSettings: Invalid Signature!");
            result = kNoGlobalNvram;
        } else {
            auto* out = static_cast<uint8_t*>(record);
            const uint8_t edc = region[kEdcStatusAt];
            out[8] = edc & 0x01 ? 1 : 0;
            out[9] = edc & 0x02 ? 1 : 0;
            out[12] = edc & 0x10 ? 1 : 0;
            out[13] = edc & 0x20 ? 1 : 0;
            result = kOk;
        }
    }
    CoreFree(region);
    return result;
}
