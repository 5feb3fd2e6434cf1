// The sorted adapter list (one entry per port and virtual port) and the working copies of
// MyDeviceList, rebuilt at every re-initialisation.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

struct KCLIAdapterEntry {
    uint32_t Instance;
    uint32_t PhysicalPortNumber;
    uint32_t DeviceHandle;
    uint8_t State;
    uint32_t Enable;
    uint32_t BeaconState;  // the port's, as its device record read it
    uint16_t Generation;
    uint16_t vPortId;
    uint16_t SSVID;
    uint16_t SSDID;
    uint16_t DeviceId;
    uint16_t ChipType;
    uint8_t WWNN[8];
    uint8_t WWPN[8];
    uint8_t ENodeMac[6];
    char Model[32];
    char SerialNumber[32];
    char WWPNText[24];
    char WWNNText[24];
    char Description[128];
    uint8_t PortId[3];
    uint16_t Interface;
    uint16_t QoSType;
    uint16_t QoSBwType;
    uint16_t QoSSettingLock;
    uint16_t QoSSettingEnable;
    uint16_t QoSVal;
    uint32_t PortSpeed;
    uint8_t* VPortWWPN[kMaxVirtualPortSlots];
    char PortStatus[32];
    uint32_t VpType;
    uint32_t VpIndexSupported;
    uint32_t MaxVports;
    uint32_t FlashUpdateSession;
    uint16_t VendorId;
    uint8_t PciBus;
    uint8_t PciDevice;
    uint8_t PciFunction;
    KCLIAdapterEntry* Next;
    KCLIAdapterEntry* Prev;
};

struct KCLIAdapterListHeader {
    uint32_t Count;
    KCLIAdapterEntry* First;
    KCLIAdapterEntry* Last;
};

KCLIAdapterListHeader* GetKCLIAdapterList();
void InitAdapterList();
KCLIAdapterEntry* AllocKCLIAdapterEntry();
uint32_t FreeKCLIAdapterEntry(KCLIAdapterEntry* entry);
uint32_t AddNewAdapterToAdapterList(const KCLIAdapterEntry* entry);
uint32_t AddAdapterToAdapterList(KCLIAdapterEntry* entry);
uint32_t DeleteAdapterNodeFromAdapterList(const KCLIAdapterEntry* entry);
uint32_t RemoveAllAdaptersFromAdapterList();
KCLIAdapterEntry* FindAdapterInAdapterListByHXLDevice(const HXLDevice* device);
KCLIAdapterEntry* FindAdapterInAdapterListByWWN(const uint8_t* wwpn);
uint32_t isAdapterSupported(const HXLDevice* device, uint16_t* chipType);
KCLIAdapterEntry* FindPhysicalPortAdapterEntry(const KCLIAdapterEntry* entry);
void UpdateAdapterEntryInAdapterList(const KCLIAdapterEntry* entry);
uint32_t UpdateAdapterEntryList(const HXLDevice* device);
// The entry's physical port number; false when the port has no entry. Writers into a port's
// slot use this: GetPortIndex answers 1 for such a port, which is port 1's slot.
bool FindPortIndex(const HXLDevice* device, uint32_t* index);
uint32_t GetPortIndex(const HXLDevice* device);
uint32_t GetPortIndexOEM(const HXLDevice* device);
uint32_t GetAdapterPortCount(const HXLDevice* device);
uint32_t IsMultiPortAdapter(const HXLDevice* device);
// Two ports on one adapter: by serial number (compared exactly or in any case) when both have
// one. A port whose serial number cannot be told reads "N/A", as every such port of every
// adapter does, so it matches by its PCI device instead.
enum class SerialCase { Exact, AnyCase };
bool IsSameAdapter(const HXLDevice* a, const HXLDevice* b, SerialCase mode);
void GetSerialNo(HXLDevice* device, char* serial);
void GetDeviceSerialNo(HXLDevice* device, char* serial);
void FormatNodeSerialNo(const HXLDevice* device, char* serial);
int32_t GetAdapterEntryDescription(const HXLDevice* device, char* text, uint32_t size);
uint32_t SetFlashUpdateSessionId(const HXLDevice* device, uint32_t value);
void BuildKCLIDevices();
HXLDevice* FindHXLAPIAdapterByInstance(uint32_t instance);
HXLDevice* FindPhysicalPortHXLDevice(const KCLIAdapterEntry* entry);
KCLIAdapterEntry* SyncAdapterEntryPortNumber(HXLDevice* device);
uint32_t ReplaceAdapterEntry(const KCLIAdapterEntry* entry, uint8_t value, int32_t flag);
uint32_t GetAdapterPciPhysicalPortNumber(const HXLDevice* device);
uint32_t UpdateHBADeviceNodeProperty(HXLDevice* device);
int32_t IsWindows2008InboxDriver(const char* driverVersion);
// The port's node-property driver version text, stripped of non-printing characters, is the
// Windows Server 2008 inbox driver's.
bool IsDeviceWithWindows2008InboxDriver(const HXLDevice* device);
uint16_t GetVPortId(const HXLDevice* device);
uint32_t GetAdapterStatus(HXLDevice* device, char* buffer, uint32_t size);
uint32_t CheckFeatureSupport(const HXLDevice* device, uint32_t feature);
uint32_t GetSupportedDataRate(const HXLDevice* device, uint32_t rate);
uint32_t ConvertPortSpeedToDecimal(uint32_t speed);
int32_t FindLocationInAdapterEntryList(const KCLIAdapterEntry* a, const KCLIAdapterEntry* b);
uint32_t CreateAdapterEntryFromHXLDevice(HXLDevice* device, KCLIAdapterEntry* entry);
void UpdatePhysicalPortNumbers();
