// A port's NVMe boot-from-SAN configuration: its eight boot entries and the boot switches, read
// from the library, written to and read from an FCPortNVMeBootConfiguration file, and applied
// after the entries were checked against the port's NVMe targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/XmlFiles.h"
#include "zelta.h"

constexpr uint32_t kNVMeUnsupportedHBA = 121;

struct VNTR_ZELTA_NVME_BOOT_PARAM {
    uint32_t HostHandle;
    uint64_t PhyPortHandle;
    uint32_t DisableBIOS;  // 1: the boot driver is off (the file's AdapterDriver is its inverse)
    uint32_t EnableSelectiveLogin;
    uint32_t EnableSelectiveLUN;
    uint32_t ForceWorldLogin;
    uint32_t EnableFabricAssignBootLun;
    uint8_t NVMeEnable;
    alignas(8) FcNVMeBootParams bootParams;  // aligned: its fields are read in place
};

// Messages are 128-byte buffers. Each adapter operation resolves the port by its full handle
// (its status when not found) and answers 121 outside the Wendric, Tamso and Turo families
// (no message) and on an adapter without a UEFI image ("ROM UEFI not present").
uint32_t TSLY_FC_PRVDR_GetPortNVMeBFS(uint32_t host, uint64_t phyPortHandle, VNTR_ZELTA_NVME_BOOT_PARAM* record,
                                      char* message);
// 0, a read's status, or 0xFFFFFFFF when the file could not be written.
uint32_t TSLY_FC_PRVDR_SaveFCPortNVMeBootParams(uint32_t host, uint64_t phyPortHandle, const char* path,
                                                char* message);
// 0, or the file layer's status (XmlFiles.h).
uint32_t TSLY_FC_PRVDR_SaveFCNVMeBootParamsToFile(uint64_t phyPortHandle, const ZELTA_HBA_PARAMS* params,
                                                  const FcNVMeBootParams* block, const char* path, char* message);
// Reads a file into the record, which keeps what the file does not set; 0, or the file layer's
// status with nothing of the file in the record.
uint32_t TSLY_FC_PRVDR_SetFCPortNVMEBootParamsFromFile(uint32_t host, const void* unused, const char* path,
                                                       VNTR_ZELTA_NVME_BOOT_PARAM* record, char* message);
uint32_t TSLY_ReadNVMeBootDocument(const TSLY_XmlInput& input, VNTR_ZELTA_NVME_BOOT_PARAM* record, char* message,
                                   std::size_t size);
// Checks the record's entries against the port's targets, completes them from the targets and
// stores them; 2 with the reason for a refused entry, else the library's status.
uint32_t TSLY_FC_PRVDR_SetPortNVMeParamters(uint32_t host, uint64_t phyPortHandle, VNTR_ZELTA_NVME_BOOT_PARAM* record,
                                            char* message);
