// A port's NVRAM parameters and boot settings as the provider shows, saves and applies them: the
// record, its list over the local ports, the per-family reduction and the one write path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelta.h"

// -1 in a numeric field: the port's adapter family does not offer the setting.
constexpr int32_t kParamNotApplicable = -1;

// Boot-from-SAN configuration modes (a byte).
constexpr uint8_t kBfsModeBios = 1;
constexpr uint8_t kBfsModeUefi = 2;
constexpr uint8_t kBfsModeUefiNVMe = 4;

struct VNTR_ZELTA_PORT_HBA_PARAM {
    uint64_t PhyPortHandle;
    int32_t DataRate;
    int32_t ConnectionOptions;
    int32_t EnableFibreChannelTapeSupport;
    int32_t MaxLunsPerTarget;
    int32_t EnableHardLoopId;
    int32_t HardLoopId;
    int32_t FrameSize;
    int32_t EnableLipReset;
    int32_t EnableLipFullLogin;
    int32_t EnableTargetReset;
    int32_t EnableExtendedLogging;
    int32_t LoopResetDelay;
    int32_t LoginRetryCount;
    int32_t PortDownRetryCount;
    int32_t ExecutionThrottle;
    int32_t LinkDownError;
    int32_t FastErrorReporting;
    int32_t OperationMode;
    int32_t InterruptDelayTimer;
    int32_t LinkDownTimeout;
    int32_t EnableFibreChannelConfirm;
    int32_t HbaBind;
    int32_t Enable64BitsAddressing;
    int32_t EnableFastCommandPosting;
    int32_t RIOMode;
    int32_t DisableBIOS;
    int32_t EnableSelectableBoot;
    uint8_t BootPortName[8];
    uint16_t BootLunNumber;
    int32_t EnableSelectiveLogin;
    int32_t EnableAltBootDevice;
    int32_t EnableBootOrderList;
    int32_t EnableSelectiveLUN;
    int32_t ForceWorldLogin;
    int32_t RecvOutOfOrderDataBit;
    int32_t SubSystemVendorID0;
    int32_t SubSystemDeviceID0;
    int32_t SubSystemVendorID1;
    int32_t SubSystemDeviceID1;
    uint8_t Alt1BootPortName[8];
    uint16_t BootLunNumber1;
    uint8_t Alt2BootPortName[8];
    uint16_t BootLunNumber2;
    uint8_t Alt3BootPortName[8];
    uint16_t BootLunNumber3;
    int32_t DescendingLoopIDSearch;
    int32_t EnableLRBit;
    int32_t EnableFabricAssignWWN;
    int32_t EnableFabricAssignBootLun;
    int32_t EnableDport;
    int32_t EnableDistanceSupport;
    int32_t MinSpeed;
    int32_t PreferFCP;
    // The library's sense (1 = congestion management disabled) throughout; only display texts
    // and files speak of support (USCMSupport 1 = enabled).
    int32_t DisableSCM;
    uint8_t NVMeEnable;
    uint8_t Alt4BootPortName[8];
    uint16_t BootLunNumber4;
    uint8_t Alt5BootPortName[8];
    uint16_t BootLunNumber5;
    uint8_t Alt6BootPortName[8];
    uint16_t BootLunNumber6;
    uint8_t Alt7BootPortName[8];
    uint16_t BootLunNumber7;
    uint8_t IsBIOS;
    uint8_t IsUEFI;
    int32_t EnableVirtualLane;
    // The status of the library read the node was built from: anything but 0 means its values
    // are not the port's and must be neither shown, saved nor compared.
    uint32_t ReadStatus;
    VNTR_ZELTA_PORT_HBA_PARAM* next;
};

// The eight boot drives of both records: drive 0 is the primary, 1 to 7 the alternates.
constexpr int kBootDrives = 8;
uint8_t* TSLY_BootDriveName(VNTR_ZELTA_PORT_HBA_PARAM* record, int drive);
const uint8_t* TSLY_BootDriveName(const VNTR_ZELTA_PORT_HBA_PARAM* record, int drive);
uint16_t* TSLY_BootDriveLun(VNTR_ZELTA_PORT_HBA_PARAM* record, int drive);
uint16_t TSLY_BootDriveLun(const VNTR_ZELTA_PORT_HBA_PARAM* record, int drive);
uint8_t* TSLY_BootDriveName(ZELTA_HBA_PARAMS* params, int drive);
uint16_t* TSLY_BootDriveLun(ZELTA_HBA_PARAMS* params, int drive);

// The library's parameter record in the 512-byte buffer callers hand it.
union alignas(8) TSLY_HbaParamsBuffer {
    ZELTA_HBA_PARAMS params;
    uint8_t raw[512];
};

// The reads the list and the write path share: HBA parameters, or boot settings under a mode
// (2 and 4 as given, anything else as 1). The buffer is zeroed first.
uint32_t TSLY_ReadHBAParams(ZELTAHXLDevice* view, TSLY_HbaParamsBuffer* buffer);
uint32_t TSLY_SetBootModeAndRead(ZELTAHXLDevice* view, uint8_t bfsMode, TSLY_HbaParamsBuffer* buffer,
                                 uint32_t* modeStatus = nullptr);
uint8_t TSLY_EffectiveBootMode(uint8_t bfsMode);

uint32_t TSLY_FC_PRVDR_GetPortHBAParameter(uint32_t host, VNTR_ZELTA_PORT_HBA_PARAM** list, uint32_t* count,
                                           int32_t isHBAParams, uint8_t bfsMode);
void TSLY_FC_PRVDR_ValidateHBAParameters(const ZELTAHXLDevice* device, VNTR_ZELTA_PORT_HBA_PARAM* record,
                                         const ZELTA_HBA_PARAMS* params);
void TSLY_FC_PRVDR_FreePortHBAParameter(VNTR_ZELTA_PORT_HBA_PARAM* list);
// The node of that full handle, or null.
VNTR_ZELTA_PORT_HBA_PARAM* TSLY_FindPortHBAParameter(VNTR_ZELTA_PORT_HBA_PARAM* list, uint64_t phyPortHandle);

// Applies a requested record to its port (message: 128 bytes). 0 written; 2 refused with the
// reason in message; the resolution's status when the port is not found; else the library's.
uint32_t TSLY_FC_PRVDR_SetPortHBAParameter(uint32_t host, const VNTR_ZELTA_PORT_HBA_PARAM* request,
                                           int32_t isHBAParams, char* message, void* unused, uint8_t bfsMode);

// The success text after a change the library accepted: asks whether it needs a reboot.
const char* TSLY_RebootText();
