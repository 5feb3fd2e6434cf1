// Device enumeration: DeviceList (built from the API and WMI) and MyDeviceList (working copies).
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

extern uint32_t g_ResourcesDeallocated;

uint32_t KCLIReinitializeDevices();
uint32_t CoreInitializeDevices();
void CreateNewHXLDevice(uint32_t deviceHandle, uint32_t instance);
HXLDevice* AllocHXLDevice();
uint32_t AddDeviceToDeviceList(HXLDevice* device);
HXLDevice* FindDeviceInDeviceList(const HXLDevice* device);
int32_t CloseAndFreeHXLDevice(HXLDevice* device);
uint32_t RemoveAllDevicesFromDeviceList();
void InitDeviceList();
HXLDeviceListHeader* GetDeviceList();
void InitKCLIDeviceList();
HXLDeviceListHeader* GetMyDeviceList();
// The first record of the list with that port name, or NULL.
HXLDevice* FindDeviceByPortName(const HXLDeviceListHeader* list, const uint8_t* wwpn);
HXLDevice* FindMyDeviceByWWPN(const uint8_t* wwpn);
// The first MyDeviceList record with these names (8 bytes each), through an index of the list.
HXLDevice* FindMyDeviceByNames(const uint8_t* wwnn, const uint8_t* wwpn);
// The first MyDeviceList record with this device handle, through the same index.
HXLDevice* FindMyDeviceByHandle(uint32_t handle);
// Drops the index; the list's set-up and teardown call it.
void ForgetMyDeviceIndex();
// Numbers the state in which the adapters' settings (flash, NVRAM, boot settings) were last read:
// the device records being rebuilt or freed, or any operation that may write an adapter, gives a
// new number, so a value kept from an earlier read stands only while the number holds.
uint64_t AdapterSettingsGeneration();
void ForgetAdapterSettingsReads();
uint32_t RemoveAllDevicesFromMyDeviceList();
HXLDevice* CloneFreeKCLIDeviceList(HXLDevice* first);
void FreeMyDeviceList(int32_t flag);
uint8_t GetHBADevicePortStatus(HXLDevice* device);
