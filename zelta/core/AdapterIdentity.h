// Adapter identification by PCI identity: OEM editions, mezzanine cards, speed classes. Kept
// beside the chip-type classifier; nothing else tests subsystem or device IDs.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

uint32_t IsGlasswingAdapter(const HXLDevice* device);
uint32_t IsDoreonStrataframeHBA(const HXLDevice* device);
uint32_t IsMezzHBA(const HXLDevice* device);
uint32_t GetOEMPortOrderType(const HXLDevice* device);
uint32_t IsTalvaneHBA(const HXLDevice* device);
uint32_t IsZYRAdapter(const HXLDevice* device);
uint32_t IsFCoEPort(const HXLDevice* device);
uint32_t IsFCoECNA(const HXLDevice* device);
uint32_t isEDCUpdateSupported(const HXLDevice* device);
uint16_t GetChipRevision(const HXLDevice* device);
uint32_t IsVirtualPort(const HXLDevice* device);
uint32_t IsArvenorHBA(const HXLDevice* device);
uint32_t IsT5RHBA(const HXLDevice* device);
uint32_t IsTorvaCNAHBA(const HXLDevice* device);
uint32_t IsOmbraHBA(const HXLDevice* device);
uint32_t IsVMIC818Adapter(const HXLDevice* device);
uint32_t IsDornikHBA(const HXLDevice* device);
uint32_t isRNXC366(const HXLDevice* device);
uint32_t IsRNXC706HBA(const HXLDevice* device);
uint32_t isSwitchFeatureUnSupportedAdapters(const HXLDevice* device);
uint32_t isMezz16GHBA(const HXLDevice* device);
uint32_t isMezz32GHBA(const HXLDevice* device);
uint32_t is64GbAdapter(const HXLDevice* device);
uint32_t isTamso16GHBA(const HXLDevice* device);
uint32_t isTamso32GHBA(const HXLDevice* device);
uint32_t isWendric16GHBA(const HXLDevice* device);
uint32_t isWendric32GHBA(const HXLDevice* device);
uint32_t GetOEMAdapterKind(const HXLDevice* device);
uint32_t IsSubsystem0176Adapter(const HXLDevice* device);
// The chip-12 edition whose combined image carries EDC firmware.
uint32_t IsEdcImageAdapter(const HXLDevice* device);
// The two OEM editions of the oldest chips that take no standard BIOS update.
uint32_t IsStdBiosExcludedAdapter(const HXLDevice* device);
// The OEM edition whose ports other than the first always update every port.
uint32_t IsUpdateAllPortsAdapter(const HXLDevice* device);
// The edition whose boot images carry an "s" after the chip text.
bool IsSuffixedBootImageIdentity(uint16_t ssvid, uint16_t ssdid);
uint32_t GetTamsoHBASpeedType(const HXLDevice* device);
// The OEM class of the BIOS-version fix of the adapter-list build (12 or 0).
uint32_t GetOEMBiosFixClass(const HXLDevice* device);
// DXW editions whose model text is corrected by the adapter-list build.
uint32_t IsDXWModelAdapter(const HXLDevice* device);
// Turo editions that run in target mode and are listed only when the preference asks.
uint32_t IsTargetModeEPAdapter(const HXLDevice* device);
// Device-ID families of the adapter-list sort, whose port order is reversed.
bool IsT5RDeviceId(uint16_t deviceId);
bool IsTorvaFamilyDeviceId(uint16_t deviceId);
// Devices whose virtual ports carry a priority or a bandwidth share.
bool IsQoSCapableDevice(uint16_t deviceId);
// The 4 Gb devices (C398, C368, D398, D368): nonzero for them.
uint32_t Get4GbAdapterType(const HXLDevice* device);
// The generation class of 4 Gb and newer adapters; 0 for older ones, -1 without a device.
int32_t Is4GbOrNewerHBA(const HXLDevice* device);
// The DXW edition whose model text the adapter-list build renames "DRLA-C078".
uint32_t IsDXWRenamedModelAdapter(const HXLDevice* device);
// The edition whose function-0 port takes its BIOS version text from function 1.
uint32_t IsBiosVersionFromFunction1Adapter(const HXLDevice* device);
// The edition that reports no data rate below 4.
uint32_t IsMinimumSpeedOverrideAdapter(const HXLDevice* device);
// 0 when the name is all '0' characters, all zero bytes or all 0xFF bytes.
int32_t IsValidWWN(const uint8_t* wwn);
