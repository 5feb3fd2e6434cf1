// The SCSI commands discovery sends to a remote port: TEST UNIT READY rules, the device
// identification and serial number pages, and READ CAPACITY(16).
#pragma once

#include <cstdint>

#include "core/Targets.h"

constexpr uint32_t kSenseSize = HX_SENSE_SIZE;
constexpr uint32_t kInquirySize = 36;
constexpr uint32_t kVpdReplySize = 64;
constexpr uint32_t kReadCapacity16Size = 32;

// Statuses of the SCSI pass-through that discovery tells apart.
constexpr uint32_t kScsiCheckCondition = 0x20000040u;
constexpr uint32_t kScsiReservationConflict = 0x20000045u;
constexpr uint32_t kScsiDeviceBusy = 0x20000067u;
constexpr uint32_t kScsiDataOverrun = 0x2000006Bu;
constexpr uint32_t kScsiDataUnderrun = 0x2000006Cu;
constexpr uint32_t kScsiLunsReported = 0x20000077u;
constexpr uint32_t kScsiDriverState79 = 0x20000079u;
constexpr uint32_t kScsiDriverState7B = 0x2000007Bu;
constexpr uint32_t kScsiDriverState7C = 0x2000007Cu;

// Fixed-format sense: key in byte 2, ASC in byte 12, ASCQ in byte 13.
struct SenseTriple {
    uint8_t Key;
    uint8_t Asc;
    uint8_t Ascq;
};
SenseTriple ReadSense(const uint8_t* sense);

// A remote port by its port name, at a LUN (0 for the target itself).
HXLDeviceAddress TargetAddress(const TargetRecord* target, uint16_t lun);

int32_t CheckTargetReady(HXLDevice* device, TargetRecord* target);
int32_t CheckLunReady(HXLDevice* device, TargetRecord* target, uint16_t lun, uint32_t* passive);
int32_t RetrieveWWULunNumberForLun(HXLDevice* device, TargetRecord* target, LunRecord* lun);
int32_t RetrieveTargetSerialNumber(HXLDevice* device, TargetRecord* target, LunRecord* lun);
uint32_t HXSendScsiReadCapacityLargeCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data,
                                          uint32_t size, void* sense, uint32_t senseSize);
