// The operating system's version texts and disk drives, read from root\CIMV2.
#include <cstdlib>
#include <cstring>

#include "CoreLog.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"

namespace {

DiskDriveInfo* DiskDriveList = nullptr;

uint32_t VNWmiGetOSVersionString(IWbemServices* services, OSVersionRecord* record)
{
    if (services == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiGetOSVersionString: Error(g_pNamespace is NULL).\n");
        return 1;
    }
    uint32_t result = 0;
    auto fail = [&](const char* line) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "%s", line);
        result = 1;
        return false;
    };
    bool queried = WmiForEachQueryRow(services, u"SELECT * FROM Win32_OperatingSystem", [&](IWbemClassObject* os) {
        if (os == nullptr)
            return fail("VNWmiGetOSVersionString:Unable to get OS Version!");
        if (!WmiGetString(os, u"Caption", record->Caption, sizeof record->Caption))
            return fail("VNWmiGetOSVersionString: Unable to get OS Version!");
        WmiGetUInt32(os, u"ServicePackMajorVersion", &record->ServicePackMajorVersion);
        WmiGetUInt32(os, u"ServicePackMinorVersion", &record->ServicePackMinorVersion);
        WmiGetUInt32(os, u"ProductType", &record->ProductType);
        WmiGetUInt32(os, u"SuiteMask", &record->SuiteMask);
        if (!WmiGetString(os, u"CSDVersion", record->CSDVersion, sizeof record->CSDVersion))
            return fail("VNWmiGetOSVersionString:Unable to get pCSDVersion!");
        if (!WmiGetString(os, u"BuildNumber", record->BuildNumber, sizeof record->BuildNumber))
            return fail("VNWmiGetOSVersionString:Unable to get BuildNumber!");
        if (!WmiGetString(os, u"Version", record->Version, sizeof record->Version))
            return fail("VNWmiGetOSVersionString:Unable to get OS Version!");
        return true;
    });
    if (!queried && result == 0)
        return 1;
    if (result == 0)
        CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetOSVersionString: return OK");
    return result;
}

// Reads one Win32_DiskDrive row into a new node; NULL when a text cannot be read.
DiskDriveInfo* ReadDiskDrive(IWbemClassObject* disk)
{
    auto* node = static_cast<DiskDriveInfo*>(CoreMallocZero(sizeof(DiskDriveInfo)));
    if (node == nullptr)
        return nullptr;
    bool ok = WmiGetString(disk, u"Caption", node->Caption, sizeof node->Caption);
    WmiGetUInt32(disk, u"SCSIBus", &node->SCSIBus);
    WmiGetUInt32(disk, u"SCSILogicalUnit", &node->SCSILogicalUnit);
    WmiGetUInt32(disk, u"SCSIPort", &node->SCSIPort);
    WmiGetUInt32(disk, u"SCSITargetId", &node->SCSITargetId);
    ok = ok && WmiGetString(disk, u"SerialNumber", node->SerialNumber, sizeof node->SerialNumber);
    uint64_t size = 0;
    if (WmiGetUInt64(disk, u"Size", &size))
        node->Size = size;
    ok = ok && WmiGetString(disk, u"InterfaceType", node->InterfaceType, sizeof node->InterfaceType) &&
         WmiGetString(disk, u"FirmwareRevision", node->FirmwareRevision, sizeof node->FirmwareRevision) &&
         WmiGetString(disk, u"Model", node->Model, sizeof node->Model) &&
         WmiGetString(disk, u"Name", node->Name, sizeof node->Name) &&
         WmiGetString(disk, u"PNPDeviceID", node->PNPDeviceID, sizeof node->PNPDeviceID);
    if (!ok) {
        CoreFree(node);
        return nullptr;
    }
    return node;
}

uint32_t VNWmiGetWin32DiskDrive(IWbemServices* services, DiskDriveInfo** head)
{
    if (services == nullptr)
        return 1;
    DiskDriveInfo** tail = head;
    while (*tail != nullptr)
        tail = &(*tail)->Next;
    uint32_t result = 0;
    bool queried = WmiForEachQueryRow(services, u"SELECT * FROM Win32_diskdrive", [&](IWbemClassObject* disk) {
        if (disk == nullptr)
            CoreLogMessage(LOG_LEVEL_ERROR, "VNWmiGetWin32DiskDrive: Unable to retrieve info\n");
        DiskDriveInfo* node = disk == nullptr ? nullptr : ReadDiskDrive(disk);
        if (node == nullptr) {
            result = 1;
            return false;
        }
        // Detail for the debug log only: this runs before the start-up copies the console mute,
        // so a console line here would reach a caller that asked for a silent library.
        DebugLogMessage(LOG_LEVEL_DEBUG, "Disk drive %s: %s (%s), serial %s, %llu bytes", node->Name, node->Caption,
                        node->Model, node->SerialNumber, static_cast<unsigned long long>(node->Size));
        *tail = node;
        tail = &node->Next;
        return true;
    });
    return queried ? result : 1;
}

}  // namespace

uint32_t HXGetOSVersionString(OSVersionRecord* record)
{
    uint32_t status = CIMV2WmiInit();
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetOSVersionString: Error initializing WMI (Init returned %d)!",
                       static_cast<int>(status));
        return 1;
    }
    status = VNWmiGetOSVersionString(SystemWmiServices(), record);
    CIMV2WmiUninit();
    return status;
}

bool GetOSVersionNumbers(uint32_t* major, uint32_t* minor)
{
    OSVersionRecord record{};
    if (HXGetOSVersionString(&record) != 0)
        return false;
    const char* part = record.Version;
    auto next = [&part]() -> uint32_t {
        if (*part == '\0')
            return 0;
        auto number = static_cast<uint32_t>(std::strtoul(part, nullptr, 10));
        const char* dot = std::strchr(part, '.');
        part = dot == nullptr ? part + std::strlen(part) : dot + 1;
        return number;
    };
    *major = next();
    *minor = next();
    return true;
}

uint32_t isWindows2008R2OrLaterOS()
{
    uint32_t major = 0, minor = 0;
    if (!GetOSVersionNumbers(&major, &minor))
        return 0;
    // The version parts are taken as bytes.
    auto major8 = static_cast<uint8_t>(major), minor8 = static_cast<uint8_t>(minor);
    return (major8 >= 7 || (major8 == 6 && minor8 != 0)) ? 1 : 0;
}

uint32_t OSSBuildDiskDriveList() { return HXGetDiskDriveInfo(&DiskDriveList); }

uint32_t HXGetDiskDriveInfo(DiskDriveInfo** head)
{
    uint32_t status = CIMV2WmiInit();
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXGetDiskDriveInfo: Error initializing WMI (Init returned %d).\n",
                       static_cast<int>(status));
        return 1;
    }
    status = VNWmiGetWin32DiskDrive(SystemWmiServices(), head);
    CIMV2WmiUninit();
    return status;
}

DiskDriveInfo* OSSGetDiskDriveList() { return DiskDriveList; }

void OSSDeleteDiskDriveList()
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "OSSDeleteDiskDriveList: Enter...");
    while (DiskDriveList != nullptr) {
        DiskDriveInfo* next = DiskDriveList->Next;
        CoreFree(DiskDriveList);
        DiskDriveList = next;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "OSSDeleteDiskDriveList: Exit");
}
