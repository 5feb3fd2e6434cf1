// The registry copy of a physical port's virtual ports: one REG_BINARY value per port under the
// driver's Parameters\Device key, written after every create and remove. The library never
// reads it back.
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "OSSRegistry.h"
#include "core/CoreChip.h"
#include "vport/NpivClasses.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"

namespace {

struct DriverKeys {
    const char* First;
    const char* Second;
};

constexpr DriverKeys kFcoeDriverKeys = {"SYSTEM\\CurrentControlSet\\Services\\vnfcoe\\Parameters\\Device",
                                        "SYSTEM\\CurrentControlSet\\Services\\vnfcoei\\Parameters\\Device"};
constexpr DriverKeys kFcDriverKeys = {"SYSTEM\\CurrentControlSet\\Services\\vnC053\\Parameters\\Device",
                                      "SYSTEM\\CurrentControlSet\\Services\\vnC053i\\Parameters\\Device"};

// The value name: the physical WWPN as 16 lower-case hexadecimal digits.
void ValueName(const HXLDevice* device, char (&name)[17])
{
    const uint8_t* w = device->DevicePortProperty.WWPN;
    std::snprintf(name, sizeof name, "%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                  w[7]);
}

// The second key is kept too when the OS version's first number is above 5 and its second above 2.
bool UsesSecondKey()
{
    uint32_t major = 0, minor = 0;
    return GetOSVersionNumbers(&major, &minor) && major > 5 && minor > 2;
}

bool IsZeroWwn(const uint8_t* wwn)
{
    for (uint32_t i = 0; i < 8; ++i)
        if (wwn[i] != 0)
            return false;
    return true;
}

}  // namespace

const char* VPortRegistryKey(const HXLDevice* device, bool second)
{
    const DriverKeys& keys = IsFCoEDriverDevice(device) != 0 ? kFcoeDriverKeys : kFcDriverKeys;
    return second ? keys.Second : keys.First;
}

uint32_t VNWmiMSFCDeleteRegistryValue(HXLDevice* device)
{
    char name[17];
    ValueName(device, name);
    return DeleteRegistryValue(VPortRegistryKey(device, false), WIN_HKEY_LOCAL_MACHINE, name) == 1 ? 1 : 0;
}

bool VNWmiMSFCCreateVPArray(const MSFCNPIVAttributesRecord* record, std::vector<uint8_t>* data, HXLDevice* device,
                            uint32_t* size)
{
    if (record == nullptr)
        return false;
    if (record->NumberVirtualPorts == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Unable to create VP array as there are no input VP's \n");
        return false;
    }
    if (device == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiMSFCCreateVPArray:  Adapter not found!");
        return false;
    }
    uint32_t index = 0;
    if (HXGetHBAAPIIndexUsingHXLIndex(device->DeviceNumber, &index, device->DevicePortProperty.WWPN, 1) != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiMSFCCreateVPArray: HXGetHBAAPIIndexUsingHXLIndex failed!");
        return false;
    }
    // The driver's record only serves to pick the ports in usable slots: without the vPort index
    // scheme every port is copied and the record is not needed.
    NPIVAttributesRecord driver{};
    uint32_t usable = 0;
    if (device->VpIndexSupported == 1) {
        uint32_t status = 0;
        bool opened = OpenDriverWmi("HXGetMaxVports: Error initializing WMI (Init returned %d).\n", &status);
        if (status != 0)
            return false;
        const bool read = VNWmiGetPPAttributes(DriverWmiServices(), index, nullptr, &driver);
        usable = read ? UsableVPortSlotCount(device) : 0;
        if (opened)
            WmiUninit();
        if (!read) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiMSFCCreateVPArray: Unable to create the driver's NPIV attributes");
            return false;
        }
    }
    // With the vPort index scheme only the ports in usable slots are copied.
    auto selected = [&](const MSFCVirtualPortEntry& entry) {
        if (device->VpIndexSupported != 1)
            return true;
        for (const VirtualPortEntry& v : driver.Entries)
            if (std::memcmp(v.WWPN, entry.WWPN, 8) == 0 && std::memcmp(v.WWNN, entry.WWNN, 8) == 0 &&
                v.VpIndex < usable)
                return true;
        return false;
    };
    data->clear();
    for (const MSFCVirtualPortEntry& entry : record->Entries) {
        if (!selected(entry))
            continue;
        VirtualPortRegistryElement element{};
        std::memcpy(element.WWPN, entry.WWPN, 8);
        std::memcpy(element.WWNN, entry.WWNN, 8);
        std::memcpy(element.Tag, entry.Tag, sizeof element.Tag);
        for (uint32_t i = 0; i < kMsfcVirtualNameLength; ++i) {
            element.VirtualName[2 * i] = static_cast<uint8_t>(entry.VirtualName[i]);
            element.VirtualName[2 * i + 1] = static_cast<uint8_t>(entry.VirtualName[i] >> 8);
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&element);
        data->insert(data->end(), bytes, bytes + sizeof element);
    }
    *size = static_cast<uint32_t>(data->size());
    return true;
}

uint32_t VNWmiMSFCWriteRegistry(IWbemServices* services, uint32_t index, HXLDevice* device, uint32_t justCreated)
{
    MSFCNPIVAttributesRecord record{};
    if (!VNWmiMSFCGetPPAttributes(services, index, device->DevicePortProperty.WWPN, &record)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "\n VNWmiMSFCWriteRegistry: No attributes found \n");
        return 1;
    }
    char name[17];
    ValueName(device, name);
    if (record.NumberVirtualPorts == 0) {
        if (justCreated != 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "\n VNWmiMSFCWriteRegistry: Could not find the VP we just created \n");
            return 1;
        }
        if (VNWmiMSFCDeleteRegistryValue(device) == 0)
            CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiMSFCWriteRegistry: Error writing to registry (VNWmiMSFCWriteRegistry)");
        // The second key holds the same list; a value that is not there is no failure.
        if (UsesSecondKey())
            DeleteRegistryValue(VPortRegistryKey(device, true), WIN_HKEY_LOCAL_MACHINE, name);
        CoreLogMessage(LOG_LEVEL_DEBUG, "\n VNWmiMSFCWriteRegistry: No virtual ports found \n");
        return 0;
    }
    std::vector<uint8_t> data;
    uint32_t size = 0;
    if (!VNWmiMSFCCreateVPArray(&record, &data, device, &size)) {
        // The port has virtual ports but their list could not be made: the copy is not there.
        CoreLogMessage(LOG_LEVEL_ERROR,
                       "\n VNWmiMSFCWriteRegistry: Could not make the virtual port list; nothing written. \n");
        return 1;
    }
    if (IsZeroWwn(device->DevicePortProperty.WWPN))
        return 0;
    const bool second = UsesSecondKey();
    for (bool which : {false, true}) {
        if (which && !second)
            continue;
        if (WriteRegistryBinaryValue(VPortRegistryKey(device, which), WIN_HKEY_LOCAL_MACHINE, name, data.data(),
                                     size) != size) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "\n VNWmiMSFCWriteRegistry: SetRegistryBinary write failed. \n");
            return 1;
        }
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "\n VNWmiMSFCWriteRegistry: Completed. \n");
    return 0;
}
