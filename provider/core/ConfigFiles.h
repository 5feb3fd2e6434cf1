// The boot, UEFI boot and HBA-parameter files of a port, and the display texts of its HBA
// parameters. Writers read the record; readers change it in place and keep what a file does
// not set. Each returns 0, or a status of the file layer (XmlFiles.h) with the reason in message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HBAParams.h"
#include "core/XmlFiles.h"

enum class TSLY_ConfigKind { Boot, UEFIBoot, HBA };

uint32_t TSLY_FC_PRVDR_SaveFCPortBootParams(const char* path, const VNTR_ZELTA_PORT_HBA_PARAM* record, void* unused,
                                            char* message, std::size_t size);
uint32_t TSLY_FC_PRVDR_SaveFCPortUEFIBootParams(const char* path, const VNTR_ZELTA_PORT_HBA_PARAM* record,
                                                void* unused, char* message, std::size_t size);
uint32_t TSLY_FC_PRVDR_SaveFCPortHBAParams(const char* path, const VNTR_ZELTA_PORT_HBA_PARAM* record, void* unused,
                                           char* message, std::size_t size);

uint32_t TSLY_FC_PRVDR_SetFCPortBootParams(const char* path, VNTR_ZELTA_PORT_HBA_PARAM* record, void* unused,
                                           char* message, std::size_t size);
uint32_t TSLY_FC_PRVDR_SetFCPortUEFIBootParams(const char* path, VNTR_ZELTA_PORT_HBA_PARAM* record, void* unused,
                                               char* message, std::size_t size);
uint32_t TSLY_FC_PRVDR_SetFCPortHBAParams(const char* path, VNTR_ZELTA_PORT_HBA_PARAM* record, void* unused,
                                          char* message, std::size_t size);
// The readers' walk over a parsed document (the file readers and the fuzz target share it).
uint32_t TSLY_ReadConfigDocument(TSLY_ConfigKind kind, const TSLY_XmlInput& input, VNTR_ZELTA_PORT_HBA_PARAM* record,
                                 char* message, std::size_t size);

// The display texts of GetPortParameters, one fixed slot each, in output order.
struct TSLY_PortParamTexts {
    char DataRate[32];
    char ConnectionOptions[64];
    char EnableFibreChannelTapeSupport[32];
    char MaxLunsPerTarget[32];
    char EnableHardLoopId[32];
    char HardLoopId[32];
    char FrameSize[32];
    char LIPFullLogin[32];
    char TargetReset[32];
    char EnableExtendedLogging[32];
    char LoopResetDelay[64];
    char LoginRetryCount[32];
    char PortDownRetryCount[32];
    char ExecutionThrottle[32];
    char OperationMode[128];
    char InterruptDelayTimer[32];
    char LinkDownTimeout[64];
    char OutOfOrderFrameAssembly[32];
    char FabricAssignWWN[32];
    char LRExtendedCredits[32];
    char PreferFCPSupport[128];
    char USCMSupport[32];
    char HostAdapterBIOS[32];
    char VirtualLane[32];
};
static_assert(sizeof(TSLY_PortParamTexts) == 1056);

void TSLY_FC_PRVDR_TranslatePortParamsToStrings(const VNTR_ZELTA_PORT_HBA_PARAM* record, TSLY_PortParamTexts* texts);

// "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x" of a port name in stored order.
void TSLY_WwpnText(const uint8_t name[8], char text[24]);
// "Enabled" for 1, "Disabled" for 0, "N/A" otherwise; and its inverse for the BIOS switch.
const char* TSLY_SwitchText(int32_t value);
const char* TSLY_DisableSwitchText(int32_t value);
