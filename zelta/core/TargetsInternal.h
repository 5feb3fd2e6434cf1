// Steps shared by the discovery routines of the physical and the virtual ports.
#pragma once

#include <cstdint>

#include "core/Targets.h"

// "aa:bb:..:hh" of an 8-byte name.
struct WwnText {
    char Text[24];
};
WwnText FormatWwn(const uint8_t* name);

bool IsNvmeTarget(const TargetRecord* target);
// The initial state of a target that is about to be queried.
void SetInitialTargetState(TargetRecord* target);
// INQUIRY to LUN 0 of the target into reply (36 bytes); on success the head, vendor, product
// and revision are stored.
uint32_t SendTargetInquiry(HXLDevice* device, TargetRecord* target, uint8_t* reply);
void SetTargetWwulnAbility(TargetRecord* target);
// The beacon state from the preferences; unableLine is logged at level when they cannot be read.
void ReadTargetBeacon(const HXLDevice* device, TargetRecord* target, const char* unableLine, int32_t level);

// NVMe controller data of a target into NvmeTargetInfo; false when the driver has none.
bool ReadNvmeTargetInfo(HXLDevice* device, TargetRecord* target);
// The NVMe flag and revision of a namespace of the target.
void MarkNvmeLun(const TargetRecord* target, LunRecord* lun);
// Links a LUN at the tail without looking for a duplicate (the caller knows it is new).
void AppendLun(TargetRecord* target, LunRecord* lun);
void FreeLunList(TargetRecord* target);
// Re-reads entry position of the driver's table into the target when it names the same port.
void RefreshTargetAt(const HXLDevice* device, uint32_t position, TargetRecord* target);
