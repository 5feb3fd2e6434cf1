// What the library core and the flash update ask of adapter configuration: NVRAM parameters,
// boot settings, feature, board, PEP, FEC, credit-recovery and FCF VLAN settings, firmware-area
// and MPI configuration files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/BootSettings.h"
#include "config/FwAreaTables.h"
#include "config/NvramAccess.h"
#include "core/HXLDevice.h"
#include "zelta.h"

#pragma pack(push, 1)
// Buffer-to-buffer credit recovery of a port: its group of the request, filled from the board
// configuration and, while the link is up, from the live state.
struct BBCRPortGroup {
    uint8_t Option;      // 0: BBCR enabled
    uint8_t Status;      // 1
    uint8_t Configured;  // 2: BB_SC_N
    uint8_t Negotiated;  // 3: the negotiated BB_SC_N
    uint8_t Reason;      // 4: the offline reason code
    uint8_t Reserved[2];  // 5
};
struct BBCRInfo {
    uint32_t Instance;            // 0
    uint16_t ChipRevision;        // 4
    uint8_t Reserved1[2];         // 6
    uint8_t WWPN[8];              // 8
    char SerialNumber[32];        // 16
    char Model[32];               // 48
    uint8_t PortNumber;           // 80: 1 to 4, 0 all ports (change only)
    uint8_t CmdType;              // 81: 1 change, else query
    BBCRPortGroup Ports[4];       // 82: ports 1 to 4
    uint8_t Reserved2[54];        // 110
};
// FEC of the ports of an adapter.
struct FecDataInfo {
    uint32_t Instance;       // 0
    uint16_t ChipRevision;   // 4
    uint8_t Reserved1[2];    // 6
    uint8_t PortNumber;      // 8: 1 to 4, 0 all ports
    uint8_t Reserved2[4];    // 9
    uint8_t FECPort[4];      // 13: ports 1 to 4, nonzero FEC enabled
    uint8_t Operation;       // 17: 1 change, else read
    uint8_t WWPN[8];         // 18
    uint8_t Reserved3[32];   // 26
    char Model[32];          // 58
    uint8_t Reserved4[38];   // 90
};
#pragma pack(pop)
static_assert(sizeof(BBCRPortGroup) == 7);
static_assert(sizeof(BBCRInfo) == 164 && offsetof(BBCRInfo, WWPN) == 8);
static_assert(offsetof(BBCRInfo, SerialNumber) == 16 && offsetof(BBCRInfo, Model) == 48);
static_assert(offsetof(BBCRInfo, PortNumber) == 80 && offsetof(BBCRInfo, CmdType) == 81);
static_assert(offsetof(BBCRInfo, Ports) == 82);
static_assert(offsetof(BBCRInfo, Ports) + 3 * sizeof(BBCRPortGroup) + offsetof(BBCRPortGroup, Negotiated) == 106);
static_assert(offsetof(BBCRInfo, Ports) + 3 * sizeof(BBCRPortGroup) + offsetof(BBCRPortGroup, Reason) == 107);
static_assert(sizeof(FecDataInfo) == 128 && offsetof(FecDataInfo, PortNumber) == 8);
static_assert(offsetof(FecDataInfo, FECPort) == 13 && offsetof(FecDataInfo, Operation) == 17);
static_assert(offsetof(FecDataInfo, WWPN) == 18 && offsetof(FecDataInfo, Model) == 58);

// FCF VLAN (converged ports): the caller's values wait in the user table until the write, which
// resets it once it has read the NVRAM.
void AddUserFcFParamConfig(const char* name, uint32_t value);
void ResetUserFcFParamConfig();
// 0, 7, 8, 66, 81, 115, 2012 (not applied) or 2013 (no change).
uint32_t SetFCFPrimaryVLanIdSettings(HXLDevice* device);
// 0, 8, 61 (not a converged port) or 115.
uint32_t getFCFPrimVLANConfig(HXLDevice* device, uint32_t* vlanId, uint8_t* flags);

// D-Port mode (NVRAM variable 132) of one port, or of every port of its adapter when allPorts
// is set: 0, 7, 8, 18, 49, 60, 66, 81 or 82 (a write of any port failed; every port is tried).
uint32_t ConfigureAdapterDPortSettings(HXLDevice* device, int32_t value, int32_t allPorts);

// Personality and feature configuration of the Torva functions (chip types 21 and 24). The
// readers leave the caller's byte unchanged on a failure; 8 no device, 115 no memory, 120 the
// Windows Server 2008 inbox driver, 121 another chip type, else the region services' status.
// The feature mask value (0 to 3).
uint32_t GetAdapterFeatureMask(HXLDevice* device, uint8_t* value);
// The personality type: the low byte of the area's control word.
uint32_t GetAdapterFeatureConfigArea(HXLDevice* device, uint8_t* personality);
// Request 0 clears bit 0 of the control word, 1 sets it, 3 sets bit 4, 4 sets bits 0 and 4; the
// area is rewritten with a fresh checksum. Also 66 maintenance mode, 800 the feature mask forbids
// a change, the write's API status.
uint32_t SetAdapterFeatureConfigArea(HXLDevice* device, int32_t request);
// The personality change option (bit 4 of the exclusivity byte), 0 or 1.
uint32_t GetTorvaAdapterFeatureExclusivityMask(HXLDevice* device, uint8_t* option);
// The option, 0 when it cannot be read.
uint8_t CheckTorvaPersonalityChangeOption(HXLDevice* device);
// Stores at checksumOffset the value that makes the little-endian words summed from 0 (the
// checksum bytes zeroed first) zero; size 255 with offset 252 covers bytes 0 to 255.
uint32_t ComputeFeatureConfigAreaChecksum(uint8_t* buffer, uint32_t size, uint32_t checksumOffset);

// Board configuration.
// The adapter's FC board-config settings (SFP temperature polling, the per-port configuration and
// host FEC bits) carried into a new board config, its IDs and checksum set: 0, or 0xFFFFFFFF for
// a chip type below 25, a missing image, a wrong signature, a data length past either image or a
// checksum that does not hold.
uint32_t CorePreserveFCBrdCfgData(HXLDevice* device, const uint8_t* current, uint32_t currentSize, uint8_t* updated,
                                  uint32_t updatedSize);
// The version bytes (major, minor, subminor, build) of a PEP region image of 0x20000 bytes: 0,
// 22 when its signature (Turo: 0x444F5649 only) or its word sum fails, 0 untouched for no image.
uint32_t GetAdapterPEPBrdCfgVersion(const uint8_t* region, uint8_t* version, uint32_t chipRevision);
uint32_t GetTuroAdapterPEPBrdCfgVersion(const uint8_t* region, uint8_t* version, uint32_t chipRevision);
// The four version bytes of the adapter's PEP board config (the active copy on Turo): 0, 8 no
// device or another chip type, 286 a virtual port, the region read's status (36 a region of
// another size), or the version reader's status.
uint32_t getPEPBrdCfgVersionFromAdapter(HXLDevice* device, uint8_t* version);
// 32770 the file's version is newer, 32769 equal, 32768 older or either unreadable.
// fileStatus, adapterStatus (when given): the status of the file or adapter side's read when it
// failed, else 0.
uint32_t ComparePEPBoardConfigVersion(HXLDevice* device, const char* fileName, uint32_t* fileStatus = nullptr,
                                      uint32_t* adapterStatus = nullptr);
// The version bytes of a PEP .dat file's image: 0, 8, 121, 135, 1, 13, 115, 22 or the reader's status.
uint32_t ReadPEPBoardConfigBufferFromFile(HXLDevice* device, const char* fileName, uint8_t* version, int32_t kind);
// Version-gated PEP update (file type 7 to 9): 0, 201, 213 older, 214 the same, 215 not the port
// that writes the flash, 8, 66 or the update's status.
uint32_t UpdateAdapterPEPBoardConfigFromFile(HXLDevice* device, const char* path, uint32_t updateAll, uint32_t fileType);
uint32_t UpdateAdapterSerdesRegionFromFile(HXLDevice* device, const char* path);
uint32_t SaveAdapterSerdesRegionToFile(HXLDevice* device, const char* path);
uint32_t UpdatePEPBoardConfigFromFileToAllHBAs(HXLDevice* device, const char* fileName, uint32_t fileType);
uint32_t UpdateFCBoardConfigFromFileToAllHBAs(HXLDevice* device, const char* fileName, uint32_t fileType);

// Buffer-to-buffer credit recovery, FEC, EDC.
// BBCR statuses: 7 chip type other than 25/27, 8 no device, 66 maintenance mode, 115 no memory,
// 120 inbox driver, 121 chip type unsupported here, 201 written (reboot due), 247 the live state
// unreadable, 248 link down (the configuration returned), 249 bad signature, region size or
// BB_SC_N, a missing buffer, a failed write or image status update; else the region services'.
constexpr uint32_t kBBCRWrittenRebootDue = 201;
constexpr uint32_t kBBCRLinkDown = 248;
constexpr uint32_t kBBCRFailed = 249;
uint32_t GetAdapterBBCRInfo(HXLDevice* device, BBCRInfo* request, uint32_t allPorts);
uint32_t ConfigureAdapterBBCRSCN(HXLDevice* device, uint32_t option, uint8_t configured, uint32_t allPorts);
uint32_t ConfigureAdapterBBCR(HXLDevice* device, BBCRInfo* request);
// Query (CmdType other than 1) or edit of a whole FC board configuration region in buffer.
uint32_t AccessAdapterBBCRConfigData(HXLDevice* device, BBCRInfo* request, uint8_t* buffer, uint32_t size);
uint32_t GetAdapterBBCreditData(HXLDevice* device, BBCRInfo* request, uint32_t allPorts);
// The live state (HX_BBCR_DATA_SIZE bytes): 0, 8 (no device or chip type), 247, 248 (link down).
uint32_t GetAdapterBBCreditInfo(HXLDevice* device, uint8_t* live);
void CopyBBCreditDataToPortGroup(const HXLDevice* device, const uint8_t* live, BBCRInfo* request);
// The reason's text, cut to size (terminator included); the buffer, or NULL without one.
char* GetBBCreditOfflineReasonCodeString(uint8_t reasonCode, char* text, uint32_t size);
// The board checksum at boardChecksumAt over bytes [0, boardLength), the serdes checksum at
// serdesChecksumAt over [boardLength, totalLength); returns the serdes checksum. A checksum
// outside its section writes nothing (0).
uint32_t ComputeFCBoardConfigAreaChecksum(uint8_t* buffer, uint32_t boardChecksumAt, uint32_t boardLength,
                                          uint32_t serdesChecksumAt, uint32_t totalLength);
// FEC statuses: 1, 2, 13, 15, 35 (template), 8, 66, 115, 120, 121, 194, 201, 311 (size, write or
// image status update), 364 (no record); else the region services'.
constexpr uint32_t kFecWriteFailed = 311;
uint32_t GetAdapterFECSupportInfo(HXLDevice* device, FecDataInfo* request);
uint32_t ConfigureAdapterFECSupport(HXLDevice* device, FecDataInfo* request);
uint32_t AccessAdapterFECSettings(HXLDevice* device, FecDataInfo* request, uint8_t* buffer, uint32_t size);
// 8 without a device, else the firmware counter reset's (option 4).
uint32_t ResetAdapterFECCounters(HXLDevice* device);
// The EDC switches of the adapter's global NVRAM (region 0x18) into bytes 8, 9 (enabled in flash)
// and 12, 13 (running) of the caller's record: 0, 8, 115, 120, 286, 443 (no global NVRAM there)
// or the region read's status.
uint32_t GetAdapterEDCSettings(HXLDevice* device, void* record);

// Boot settings.
uint8_t GetBfsConfigMode();
void SetBfsConfigMode(uint8_t mode);

// NVRAM parameters.
// The OEM template's operating parameters into the port's NVRAM: 0, or 7, 8, 61 (no templates for
// the adapter generation), 66, 84, 86 (an OEM type the generation does not take), 120, 286, the
// walk's or the write's status; the result's message goes to the user.
uint32_t LoadHBAParametersFromTemplateFile(HXLDevice* device, uint32_t oemType);
uint32_t RestoreDefaultNVRAM(HXLDevice* device);
uint32_t DoGlobalNVRAMUpdateAll(const char* path);
uint32_t UpdateAdapterNVRAMFromFile(HXLDevice* device, const char* path);
uint32_t SaveSingleAdapterNVRAMToFile(HXLDevice* device, const char* path);

// Firmware preload table.
uint32_t UpdateAdapterFirmwareTableFromFile(HXLDevice* device, const char* path);
uint32_t SaveAdapterFirmwareTableToFile(HXLDevice* device, const char* path);

// Payload files after a flash update: the preload table, the PEP and the FC board configuration
// from the data directory's folder of the adapter's subsystem IDs. 0 or 201 when written or
// nothing was due; 150 maintenance mode; 350, 211, 360 (or a file status 1 or 13) otherwise.
uint32_t UpdateFWPreloadTableToAllHBAs(HXLDevice* device);

// MPI configuration.
uint32_t GetMpiConfigTableParams(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* out, uint32_t portIndex);
uint32_t GetT5RMpiConfigTableParams(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* out);
uint32_t GetTorvaEPortConfigTableParams(HXLDevice* device, ZELTA_MPI_CONFIG_TABLE_PARAMS* out);
uint32_t RetrieveMpiCfgFileVersion(HXLDevice* device, const uint8_t* table);
uint32_t UpdateAdapterMpiCfgFromDatFile(HXLDevice* device, const char* path);
uint32_t SaveAdapterMpiCfgToDatFile(HXLDevice* device, const char* path);
