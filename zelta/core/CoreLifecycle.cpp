// The library core's life cycle: pre-initialisation, initialisation and release of the device
// records, the configuration file name and the virtual-function client pool.
#include "core/CoreLifecycle.h"

#include <cstdio>

#include "CoreLog.h"
#include "Preferences.h"
#include "core/Devices.h"
#include "core/Events.h"
#include "core/OSServices.h"
#include "core/SubsystemHooks.h"

uint32_t ConfigChangedFlag = 0;
char g_configurationFileName[kConfigurationFileNameSize] = "";

namespace {

constexpr uint32_t kDefaultVFCClients = 8;
constexpr uint32_t kMaxVFCClients = 256;
constexpr uint32_t kVFCClientSize = 56;

uint8_t* g_VFCClientPool = nullptr;
uint32_t g_VFCClientCount = 0;

void SetConfigurationFileName()
{
    std::snprintf(g_configurationFileName, sizeof g_configurationFileName, "%sagent.properties",
                  OSSGetConfigurationPath());
}

}  // namespace

uint32_t GetVFCClientCount() { return g_VFCClientCount; }

uint32_t CorePreInitialize()
{
    SetConfigurationFileName();
    uint32_t result = g_VPortHooks.OSSBuildDiskDriveList();
    if (result != 0)
        CoreLogMessage(LOG_LEVEL_DEBUG, "CorePreInitialize: OSSBuildDiskDriveList() returned %d.",
                       static_cast<int>(result));
    CoreGetPollingInterval();
    return result;
}

uint32_t CoreInitialize()
{
    SetConfigurationFileName();
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreInitialize: g_configurationFileName is '%s' \n", g_configurationFileName);
    CoreGetPollingInterval();
    CoreGetFlashUpdateConfig();
    InitDeviceList();

    int32_t clients = 0;
    if (CoreGetPreferenceInt("node.agent.maxVFCClient", &clients) != 0 || clients < 1 ||
        clients > static_cast<int32_t>(kMaxVFCClients))
        clients = kDefaultVFCClients;
    if (g_VFCClientPool != nullptr)
        CoreFree(g_VFCClientPool);
    g_VFCClientCount = static_cast<uint32_t>(clients);
    g_VFCClientPool = static_cast<uint8_t*>(CoreMallocZero(g_VFCClientCount * kVFCClientSize));
    return 0;
}

uint32_t CoreUninitialize()
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "Deallocating Core resources...");
    RemoveAllDevicesFromDeviceList();
    if (g_VFCClientPool != nullptr) {
        CoreFree(g_VFCClientPool);
        g_VFCClientPool = nullptr;
    }
    g_VFCClientCount = 0;
    g_VPortHooks.OSSDeleteDiskDriveList();
    return 0;
}
