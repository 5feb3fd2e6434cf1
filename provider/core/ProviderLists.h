// The provider core's lists over the library's adapter tree: handle-keyed nodes that the class
// handlers turn into instances. Every builder empties the caller's list first, builds a fresh
// chain in tree order and hands it over; the caller frees it with the matching Free routine.
#pragma once

#include <cstdint>
#include <vector>

#include "zelta.h"

constexpr uint32_t kPrvdrSuccess = 0;
constexpr uint32_t kPrvdrBadInput = 2;
constexpr uint32_t kPrvdrSpecialString = 12;
constexpr uint32_t kPrvdrNoMemory = 40;
constexpr uint32_t kPrvdrNoHBA = 114;
constexpr uint32_t kPrvdrAliasNotSet = 149;

struct VNTR_ZELTA_PHYPORT_HANDLE {
    void* reserved;
    uint64_t PhyPortHandle;
    VNTR_ZELTA_PHYPORT_HANDLE* next;
};

struct VNTR_ZELTA_ADAPTER {
    uint64_t AdapterHandle;
    char SerialNumber[32];
    char Manufacturer[80];
    char AdapterModel[32];
    uint32_t AdapterType;
    uint16_t PCIBusNumber;
    char ChipRevisionText[16];
    uint16_t SubSystemID;
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubVendorID;
    uint32_t PhysicalPortCount;
    char FCodeVersion[32];
    char FlashBIOSVersion[32];
    char EFIVersion[32];
    char FlashFirmwareVersion[32];
    char ActiveFirmwareVersion[32];
    char FlashMultiBootVersion[32];
    char MPIFirmwareVersion[32];
    char PEPFirmwareVersion[32];
    char PreLoadFirmwareVersion[32];
    uint16_t ChipRevision;
    char DriverVersion[128];
    char AdapterDescription[128];
    char AdapterAlias[256];
    char MPISoftROMVersion[32];
    char PEPSoftROMVersion[32];
    char PEPBrdCfgVersion[32];
    char FCBrdCfgVersion[32];
    char CrbinitVersion[32];
    char PegtuneVersion[32];
    char PCIeSerdesVersion[32];
    char FlashImageVersion[32];
    char FamilyFirmwareVersion[32];
    char DevRNXId[16];
    char FirmwareUpdateLockdown[128];
    VNTR_ZELTA_ADAPTER* next;
};

struct VNTR_ZELTA_PHYPORT {
    uint64_t PhyPortHandle;
    uint64_t VirtualPortHandle;
    uint32_t PhyPortNumber;
    uint32_t DeviceHandle;
    uint32_t HBAPortNumber;
    uint32_t PCIBusNumber;
    uint32_t PCIDeviceNumber;
    uint32_t PCIFunctionNumber;
    uint8_t PortID[3];
    uint32_t DeviceNumber;
    uint32_t PortType;
    uint8_t NodeName[8];
    uint8_t PortName[8];
    char ActualDataRate[64];
    uint32_t PCIDeviceID;
    uint32_t VendorID;
    uint32_t SubsystemDeviceID;
    uint32_t SubsystemVendorID;
    char HBATemperature[16];
    char SupportedSpeed[64];
    uint8_t PrincipalFabricWWN[8];
    uint8_t AdjacentFabricWWN[8];
    uint8_t ConnectionMode;
    char PCIeMaxBusWidth[32];
    char PCIeNegotiatedWidth[32];
    char PCIeMaxBusSpeed[32];
    char PCIeNegotiatedSpeed[32];
    char HBADescription[128];
    char HBAAlias[256];
    char PortAlias[256];
    char VPortAlias[256];
    uint8_t IsVirtualPort;
    char FwPreloadTablesVersion[166];
    uint8_t IsBootFromSAN;
    char FECSupport[16];
    char BBCRSupport[16];
    char BBCRConfiguredSCN[16];
    char HBAStatus[128];
    char SerialNumber[32];
    char DriverVersion[128];
    char BIOSVersion[32];
    char RunningFirmwareVersion[32];
    char RunningMPIFirmwareVersion[32];
    char RunningPEPFirmwareVersion[32];
    char FlashBIOSVersion[32];
    char FCodeVersion[32];
    char EFIVersion[32];
    char FlashFirmwareVersion[32];
    char MPIFirmwareVersion[32];
    char PEPFirmwareVersion[32];
    char ChipModelName[256];
    char ChipRevision[16];
    char ConfigLockdown[64];
    char FirmwareUpdateLockdown[64];
    char MPILockdown[64];
    char CongestionCurrentState[32];
    char CongestionCurrentEvent[32];
    char SecondsSinceLastEvent[32];
    char LinkIntegrityEventType[32];
    char LinkIntegrityEventThreshold[32];
    char DeliveryReasonCode[32];
    char CongestionEventType[32];
    char CongestionEventPeriod[32];
    char CongestionSeverity[32];
    char FabricConnectionFlags[64];
    char LinkIntegrityEvents[32];
    char DeliveryNotificationEvents[32];
    char HostNQN[256];
    char HostID[64];
    char VirtualLane[64];
    char ValidFWImage[5][32];
    VNTR_ZELTA_PHYPORT* next;
};

struct VNTR_ZELTA_TARGET {
    uint32_t FCTargetHandle;
    uint64_t PortHandle;
    uint8_t NodeWWN[8];
    uint8_t PortWWN[8];
    uint8_t PortID[3];
    uint16_t Path;
    uint16_t TargetID;
    char TargetVendorID[9];
    char TargetProductID[17];
    char TargetRevision[9];
    uint8_t PathState;
    uint16_t TargetAgentFlags;
    uint32_t TargetFlags;
    uint16_t DeviceID;
    uint16_t TargetBaseLunNumber;
    uint32_t TargetType;
    char SerialNumber[66];
    char RemoteType[32];
    char RekeyCount[32];
    char SessionState[32];
    char SecureMode[32];
    char Status[32];
    char LinkStatus[32];
    char CongestionCurrentState[32];
    char VirtualLane[64];
    char StorageNQN[256];
    char StorageControllerID[64];
    char IOThrottling[32];
    VNTR_ZELTA_TARGET* next;
};

struct VNTR_ZELTA_TARGET_LUN {
    uint32_t LunHandle;
    uint32_t FCTargetHandle;
    uint64_t PortHandle;
    char LunID[16];
    char NSID[16];
    char LunVendorID[9];
    char LunProductID[17];
    char LunRevision[9];
    char WWULN[256];
    uint64_t BlockCount;
    uint32_t BytesPerBlock;
    char LunOSSDeviceName[256];
    char Size[16];
    char DeviceType[256];
    VNTR_ZELTA_TARGET_LUN* next;
};

struct VNTR_ZELTA_PORT_STAT {
    uint64_t PhyPortHandle;
    uint8_t PortID[3];
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint32_t ControllerErrorCount;
    uint32_t DeviceErrorCount;
    uint32_t IOCount;
    uint32_t MegabyteCount;
    uint32_t LipResetCount;
    uint32_t InterruptCount;
    uint32_t LinkFailureCount;
    uint32_t LossOfSyncCount;
    uint32_t LossOfSignalCount;
    uint32_t PrimitiveSeqProtocolErrorCount;
    uint32_t InvalidTransmissionWordCount;
    uint32_t InvalidCRCCount;
    VNTR_ZELTA_PORT_STAT* next;
};

struct VNTR_ZELTA_TARGET_USCM_CHECK {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint8_t PortID[3];
    char CurrentState[128];
    char LastEvent[128];
    char SecondsSinceLastEvent[32];
    char LinkIntegrityEventType[32];
    char LinkIntegrityEventThreshold[32];
    char DeliveryReasonCodeType[32];
    char PeerCongestionEventType[32];
    char PeerCongestionEventPeriod[32];
    char LinkIntegrityEvents[32];
    char VirtualLane[64];
    char IOThrottling[32];
};

// --- handles ---------------------------------------------------------------------------------
uint64_t TSLY_FC_PRVDR_PhyPortHandleOf(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_GetVirtualPortHandle(uint32_t* lowWord, const uint8_t* wwpn);
// The physical or virtual handle, by the record's interface type.
uint64_t TSLY_FC_PRVDR_PortHandleOf(const ZELTAHXLDevice* device);
uint64_t TSLY_FC_PRVDR_AdapterHandleOf(const PhyPortEntry* firstPort, const ZELTAHXLDevice* firstDevice);
uint32_t TSLY_FC_PRVDR_GetAdapterHandle(VNTR_ZELTA_ADAPTER* node, const PhyPortEntry* firstPort,
                                        const ZELTAHXLDevice* firstDevice);
uint32_t TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(uint32_t host, uint64_t handle, AdapterEntry** adapter,
                                                 PhyPortEntry** port, ProtocolEntry** protocol, int isAdapter);
// The tree the last resolution searched; valid only until the library rebuilds it.
AdapterEntryList* TSLY_FC_PRVDR_LastSearchedTree();
uint32_t TSLY_FC_PRVDR_UpdatePhyPortList(const ZELTAHXLDevice* device, VNTR_ZELTA_PHYPORT_HANDLE** list);
uint32_t TSLY_FC_PRVDR_GetPhyPorts(uint32_t host, VNTR_ZELTA_PHYPORT_HANDLE** list);
void TSLY_FC_PRVDR_FreePhyPortsList(VNTR_ZELTA_PHYPORT_HANDLE* list);

// --- port texts ------------------------------------------------------------------------------
uint32_t GetPortStatus(ZELTAHXLDevice* view, char* text, uint32_t size);
uint32_t TSLY_FC_PRVDR_GetPortStatus(uint32_t host, uint32_t portHandle, char* text, uint32_t size);
// The text of a speed code ("16 Gbps", "Auto"); "Unknown" for a code not in the table.
const char* TSLY_FC_PRVDR_SpeedCodeText(uint32_t code);
uint32_t TSLY_FC_PRVDR_GetActualDataRate(const ZELTAHXLDevice* view, char* text, uint32_t size);
uint32_t TSLY_FC_PRVDR_GetSupportedSpeed(const ZELTAHXLDevice* view, uint32_t rnxType, char* text, uint32_t size,
                                         uint32_t* speed);

// --- lists -----------------------------------------------------------------------------------
uint32_t TSLY_FC_PRVDR_GetAdapterList(uint32_t host, VNTR_ZELTA_ADAPTER** list, uint32_t* count);
void TSLY_FC_PRVDR_FreeAdapterList(VNTR_ZELTA_ADAPTER* list);
char** TSLY_FC_PRVDR_GetVpdInfo(const uint8_t* vpd, uint32_t length, uint32_t* count);
char* TSLY_FC_PRVDR_ParseVpdField(const char* item, const uint8_t* data, uint32_t length);
void TSLY_FC_PRVDR_FreeVpdInfo(char** lines, uint32_t count);

uint32_t TSLY_FC_PRVDR_GetPortList(uint32_t host, VNTR_ZELTA_PHYPORT** list, uint32_t* count, int virtualPorts);
uint32_t TSLY_FC_PRVDR_GetPortListMinimal(uint32_t host, VNTR_ZELTA_PHYPORT** list, uint32_t* count);
// The physical port of that handle alone, as TSLY_FC_PRVDR_GetPortList fills it (empty when none).
uint32_t TSLY_FC_PRVDR_GetPortListOf(uint32_t host, uint64_t phyPortHandle, VNTR_ZELTA_PHYPORT** list,
                                     uint32_t* count);
void TSLY_FC_PRVDR_FreePortList(VNTR_ZELTA_PHYPORT* list);

uint32_t TSLY_FC_PRVDR_GetTargetList(uint32_t host, VNTR_ZELTA_TARGET** list, uint32_t* count);
uint32_t TSLY_FC_PRVDR_GetTargetLUNList(uint32_t host, VNTR_ZELTA_TARGET_LUN** list, uint32_t* count);
uint32_t TSLY_FC_PRVDR_GetPortStatList(uint32_t host, VNTR_ZELTA_PORT_STAT** list, uint32_t* count);
void TSLY_FC_PRVDR_FreeTargetList(VNTR_ZELTA_TARGET* list);
void TSLY_FC_PRVDR_FreeTargetLUNList(VNTR_ZELTA_TARGET_LUN* list);
void TSLY_FC_PRVDR_FreePortStatList(VNTR_ZELTA_PORT_STAT* list);
// One target or LUN node from the records (the builders' per-record step).
// index: the target's position in the view's list, for the refresh after its identity is copied.
void TSLY_FC_PRVDR_FillTargetNode(ZELTAHXLDevice* view, uint32_t index, const ZELTATargetRecord* target,
                                  VNTR_ZELTA_TARGET* node);
void TSLY_FC_PRVDR_FillLunNode(const ZELTAHXLDevice* view, const ZELTATargetRecord* target,
                               const ZELTALunRecord* lun, VNTR_ZELTA_TARGET_LUN* node);
void TSLY_FC_PRVDR_GetLunSizeText(uint8_t deviceType, uint64_t blockCount, int32_t bytesPerBlock, char* text,
                                  uint32_t size);

// --- congestion ------------------------------------------------------------------------------
// The adapter families with SAN congestion management (16 and 32 Gb Wendric, Tamso, Turo).
bool TSLY_FC_PRVDR_InCongestionFamily(const ZELTAHXLDevice* view);
uint32_t TSLY_FC_PRVDR_GetPortUSCMStatsDetails(ZELTAHXLDevice* view, VNTR_ZELTA_PHYPORT* port);
// Reads the congestion fields of the target's discovered property.
uint32_t TSLY_FC_PRVDR_GetTargetUSCMStatsDetails(ZELTAHXLDevice* view, const ZELTATargetRecord* target,
                                                 VNTR_ZELTA_TARGET_USCM_CHECK* check);

// --- scoped lists ----------------------------------------------------------------------------
uint32_t TSLY_FC_PRVDR_GetAdapterListOnHost(uint32_t host, VNTR_ZELTA_ADAPTER** list, uint32_t* count);
uint32_t TSLY_FC_PRVDR_GetPortListOnAdapter(uint32_t host, uint64_t adapterHandle, VNTR_ZELTA_PHYPORT** list,
                                            uint32_t* count);
uint32_t TSLY_FC_PRVDR_GetTargetListOnPort(uint32_t host, uint64_t portHandle, VNTR_ZELTA_TARGET** list,
                                           uint32_t* count);
// The handles of the targets that list holds, in its order, without building its nodes.
uint32_t TSLY_FC_PRVDR_GetTargetHandlesOnPort(uint64_t portHandle, std::vector<uint32_t>* handles);
uint32_t TSLY_FC_PRVDR_GetTargetLunListToTarget(uint32_t host, uint64_t portHandle, uint32_t targetHandle,
                                                VNTR_ZELTA_TARGET_LUN** list, uint32_t* lunCount,
                                                uint32_t* namespaceCount);
uint32_t TSLY_FC_PRVDR_ValidateLunOnTarget(uint32_t host, uint64_t portHandle, uint32_t targetHandle,
                                           uint32_t lunNumber);
uint32_t TSLY_FC_PRVDR_ValidatetargetOnPort(uint32_t host, uint64_t portHandle, const uint8_t* wwpn);

// --- virtual ports ---------------------------------------------------------------------------
struct VNTR_ZELTA_VPORT {
    uint32_t HostHandle;
    uint64_t PhyPortHandle;  // the physical port that carries the virtual port
    uint64_t VirtualPortHandle;
    VNTR_ZELTA_VPORT* next;
};

uint32_t TSLY_FC_PRVDR_GetNoOfAvailableVPorts(uint32_t host, uint64_t phyPortHandle, uint32_t* available);
uint32_t TSLY_FC_PRVDR_CreateVPort(uint32_t host, uint64_t phyPortHandle, uint32_t count);
// 0 when the WWPN names a virtual port on that physical port (same PCI function and bus).
uint32_t TSLY_FC_PRVDR_FindVirtualPortOnGivenPhysicalPort(const ZELTAHXLDevice* physical, const char* wwpnText);
uint32_t TSLY_FC_PRVDR_DeleteVPort(uint32_t host, uint64_t phyPortHandle, const char* wwpnText);
uint32_t TSLY_FC_PRVDR_GetVPorts(VNTR_ZELTA_VPORT** list);
uint32_t TSLY_FC_PRVDR_UpdateVPortList(uint32_t host, uint64_t phyPortHandle, uint64_t virtualPortHandle,
                                       VNTR_ZELTA_VPORT** list);
void TSLY_FC_PRVDR_FreeVPortsList(VNTR_ZELTA_VPORT* list);
uint32_t TSLY_FC_PRVDR_IsVPortExist(uint32_t host, uint64_t phyPortHandle, uint64_t virtualPortHandle);

// --- aliases ---------------------------------------------------------------------------------
// Resolves (handle, virtual-port handle) to the library's record; 2 when nothing matches.
uint32_t TSLY_FC_PRVDR_GetHXLDevFromHandle(uint32_t host, uint64_t handle, uint64_t virtualPortHandle,
                                           int isAdapter, ZELTAHXLDevice** device);
uint32_t TSLY_FC_PRVDR_GetAlias(ZELTAHXLDevice* device, uint32_t host, uint64_t handle, uint64_t virtualPortHandle,
                                uint8_t aliasType, char* alias);
uint32_t TSLY_FC_PRVDR_UpdateAlias(uint32_t host, uint64_t handle, uint64_t virtualPortHandle, uint8_t aliasType,
                                   const char* alias);
