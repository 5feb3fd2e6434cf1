// The chip-type classifier and the adapter predicates: the one place where adapter families
// are decided. Everything else asks these, never a device ID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HXLDevice.h"
#include "core/OSServices.h"

// Chip types other code tests by value or range.
constexpr uint32_t kChipTypeUnknown = 12;
constexpr uint32_t kChipTypeTorvaFCoE = 21;
constexpr uint32_t kChipTypeTorvaFC = 24;
constexpr uint32_t kChipTypeTamso = 25;
constexpr uint32_t kChipTypeOmbra = 26;
constexpr uint32_t kChipTypeTuro = 27;

// Families by chip type, for code that holds a chip type rather than a device.
// Firmware preload / serdes / FC board configuration tables in the flash.
constexpr bool HasFwAreaTables(uint32_t chip) { return chip >= 12 && chip != 13 && chip != 17; }
// The FC board configuration region (BB credit recovery, FEC, board files).
constexpr bool IsBoardChip(uint32_t chip) { return chip == 21 || chip == 24 || chip == 25 || chip == 27; }
// The firmware's multi-boot version block in region 1.
constexpr bool HasFirmwareVersionBlock(uint32_t chip) { return chip >= 10 && chip <= 12; }
// The oldest firmware-area chip: its tables are refused with the inbox driver, written through
// the plain region update with retries, and its preload file fills 64 KB.
constexpr bool IsFirstFwAreaChip(uint32_t chip) { return chip == 12; }
// The serdes table in a region of its own, which a serdes file updates whatever region is named.
constexpr bool HasSerdesTableRegion(uint32_t chip) { return chip == 12 || chip == 15; }
// The adapter's serdes calibration bytes are kept when a preload table is written over them.
constexpr bool KeepsSerdesCalibration(uint32_t chip) { return chip == 15; }
// Bytes of the firmware preload file buffer, and of the preload region the layout should list.
constexpr uint32_t FwPreloadFileSize(uint32_t chip) { return IsFirstFwAreaChip(chip) ? 0x10000 : 0x40000; }
constexpr uint32_t FwPreloadRegionSize(uint32_t chip)
{
    return IsFirstFwAreaChip(chip) ? 0x10000 : chip == 15 ? 0x40000 : chip == 21 || chip == 24 ? 0x30000 : 0x20000;
}
// The template kind of a board configuration file: 7 (Torva and older), 9 (Tamso), 11 (Turo).
constexpr uint32_t BoardTemplateKind(uint32_t chip) { return chip == 25 ? 9 : chip == 27 ? 11 : 7; }
// A manufacturing board configuration file of that kind belongs to the chip.
constexpr bool BoardFileKindFits(uint32_t kind, uint32_t chip)
{
    return (kind == 3 && (chip == 21 || chip == 24)) || ((kind == 7 || kind == 8) && chip == 25) ||
           (kind == 9 && chip == 27);
}

uint32_t CoreGetRNXType(const HXLDevice* device);
uint32_t GetCNAFunctionType(const HXLDevice* device);

// Families and devices.
uint32_t CoreIsTorva(const HXLDevice* device);
uint32_t IsTorvaFCHBA(const HXLDevice* device);
uint32_t CoreIsWendric(const HXLDevice* device);
uint32_t CoreIsTamso(const HXLDevice* device);
uint32_t CoreIsTuro(const HXLDevice* device);
uint32_t IsTuroHBA(const HXLDevice* device);
uint32_t IsRNXC868HBA(const HXLDevice* device);
uint32_t IsRNXC726OrC506HBA(const HXLDevice* device);
uint32_t IsFCoEDriverDevice(const HXLDevice* device);
uint32_t IsC766Subsystem240Adapter(const HXLDevice* device);
// The converged function whose MPI configuration is read from the E-port table.
uint32_t IsTorvaEPortConfigAdapter(const HXLDevice* device);
uint32_t CoreIsAdapterWithEncryption(const HXLDevice* device);

// Driver and boot-code capabilities, as last read into the record.
uint32_t CoreIsDriverWithSanCongMgmtSupport(const HXLDevice* device);
uint32_t CoreIsDriverWithLockdownSupport(const HXLDevice* device);
uint32_t CoreIsDriverWithSanCongMgmtV2Support(const HXLDevice* device);
uint32_t CoreIsDriverWithSanCongMgmtProfileSupport(const HXLDevice* device);
uint32_t CoreIsDriverWithRemotePortInfoSupport(const HXLDevice* device);
uint32_t CoreIsDriverWithSFPFirmwareUpdateSupport(const HXLDevice* device);
uint32_t CoreIsBiosAvailableWithAdapter(const HXLDevice* device);
uint32_t CoreIsEfiAvailableWithAdapter(const HXLDevice* device);

// These ask the adapter again and refresh the record.
uint8_t CoreIsAdapterPortInMaintenanceMode(HXLDevice* device);
uint8_t CoreGetSanCongMgmtFabricConnectionMode(HXLDevice* device);

// Host.
OSSHostInfo* AllocHostInfo();
int32_t CoreGetHostInfo(OSSHostInfo* info);
uint32_t CoreIsHostOSNameContaining(const char* text);
uint32_t IsItaniumOrMacOSHost();

// Services.
void CoreHexDump(const void* buffer, int32_t length);
// The lines of the hex dumps: ten blanks and the 16 column numbers; then per 16 bytes the offset
// ("%08x  "), the bytes ("%02x "), blanks to the character column and the bytes as characters
// (32 to 127 as themselves, others "."). count bytes from bytes + offset, at most 16.
constexpr uint32_t kHexDumpGroup = 16;
constexpr size_t kHexDumpLineSize = 10 + 3 * kHexDumpGroup + 1 + kHexDumpGroup + 1;
void HexDumpHeader(char (&line)[kHexDumpLineSize]);
void HexDumpLine(char (&line)[kHexDumpLineSize], const uint8_t* bytes, uint32_t offset, uint32_t count);
// Reads a whole file into a new buffer (released with CoreFree): 0, -1 or -17 (no memory).
int32_t CoreReadFileToBuffer(uint8_t** buffer, const char* path, uint32_t* size);
uint32_t CoreComputeCRC32(const void* buffer, uint32_t length);
uint32_t GetDeviceMacAddress(const HXLDevice* device, uint8_t* mac);

// Conversions.
int32_t IntToUInt16(int32_t value, uint16_t* out);
int8_t ShortToUInt8(uint16_t value, uint8_t* out);
int32_t UInt64ToUInt32(uint64_t value, uint32_t* out);
uint32_t ComputeSizeInMB(uint64_t blockCount, uint32_t blockLength);
void* ReturnPointer(void* pointer);
