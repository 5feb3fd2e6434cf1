// NVRAM images from text files and back, and the global NVRAM image of the adapters that keep
// one (flash region 0x18).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "config/TemplateEngine.h"
#include "core/HXLDevice.h"

constexpr uint32_t kGlobalNvramRegion = 0x18;
constexpr uint32_t kGlobalNvramImageSize = 512;
constexpr uint32_t kGlobalNvramSignature = 0x20584E52;  // "RNX "

// 1 when the image starts with the global NVRAM signature, 0 when not, 27 without an image.
int32_t isValidGlobalNVRAMSignature(const void* image, uint32_t size);

// The NVRAM dialect's primitives of the template engine.
uint16_t parseDataType(char* line);
uint16_t getDataType();
int getDataNumSize(const char* line, int index);
int getDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits);
int getDataNumBufUsed();
void getDataNum(uint8_t* out);

// Statuses of the builders and savers.
constexpr uint32_t kNvramIdMismatch = 5;
constexpr uint32_t kNvramFileTooShort = 6;
constexpr uint32_t kNvramSizeMismatch = 13;
constexpr uint32_t kNvramInvalidData = 15;

// The image of size bytes built from an NVRAM text file: 0, 1 (does not open), 2 (read error),
// 5 (subsystem IDs of another adapter, unless skipIdCheck), 6 (the file is shorter than the image),
// 13 (the fields do not make the image, or reach past it), 15 (a malformed line), 115. The image is
// written only on success. The checksum rule: the four bytes that end at the last "checksum" field's
// last byte take the two's complement of the image's 32-bit word sum.
// The dialect's name flags of the subsystem vendor and device ID fields.
constexpr uint32_t kNvramSubsystemIdFlags = 0xC0;

// One walk of an NVRAM text file over an image of size bytes: every field packed at its place,
// the serial-number fields' span and the checksum field's last byte noted.
struct NvramTemplateWalk {
    std::vector<uint8_t> Packed;
    int64_t SerialIndex = -1;   // the byte before the end of the first serial-number field
    uint64_t SerialBits = 0;
    int64_t ChecksumEnd = -1;   // the last byte of the last checksum field
    uint64_t EndBit = 0;
};
// 0, 1, 2, 6, 13 (a field past the image), 15 (a malformed line or value) or the first nonzero
// status of visit, which sees each number field once it is packed.
uint32_t WalkNvramTemplate(const char* caller, const char* path, uint32_t size, NvramTemplateWalk* walk,
                           const std::function<uint32_t(const tmpl::Field&)>& visit);
// What a walk read: an NVRAM data file (or template) whole, or an OEM template over a port's image.
enum class NvramFileKind { DataFile, OemTemplate };
// The image made whole from a walk: 13 when the fields do not make the image, 15 for serial-number
// fields of a part byte (a data file, or any 256-byte image), a checksum word off a word boundary
// or an OEM template without a checksum field; else the serial-number bytes past the third zeroed
// and the checksum word sealed (a data file without a checksum field: the image's last word).
uint32_t FinishNvramImage(const char* caller, const NvramTemplateWalk& walk, uint8_t* image, uint32_t size,
                          NvramFileKind kind);

uint32_t updateNvramBuffer(HXLDevice* device, const char* path, const char* serial, uint8_t* image, uint32_t size,
                           int32_t updateSerial, int32_t skipIdCheck);
uint32_t updateGlobalNvramBuffer(HXLDevice* device, const char* path, const char* serial, uint8_t* image,
                                 uint32_t size, int32_t updateSerial, int32_t skipIdCheck);
uint32_t UpdateAdapterNVRAMFromFile(HXLDevice* device, const char* path);

// A port's operating parameters from its OEM's template (LoadHBAParametersFromTemplateFile in
// ConfigServices.h is the entry). The walks take the template's parameters into image (the
// 512-byte and the 256-byte tables): 0, 1, 2, 6, 8, 13 (the fields do not make the image), 15 (a
// malformed line, or no checksum field); image changes only on success, its checksum word sealed.
// The serial text and the two flags are not used: the template path never updates the serial
// number and never checks the template's subsystem IDs.
uint32_t updateRawNvramTemplateBufferFor4GbHBA(HXLDevice* device, const char* path, const char* serial,
                                               uint8_t* image, uint32_t size, int32_t updateSerial,
                                               int32_t skipIdCheck);
uint32_t updateRawNvramTemplateBufferFor2GbHBA(HXLDevice* device, const char* path, const char* serial,
                                               uint8_t* image, uint32_t size, int32_t updateSerial,
                                               int32_t skipIdCheck);
// Finds the template (path: 256 characters, set once looked up) and writes the port's NVRAM with
// its parameters: 0 or updateNVRam's status, 1, 7, 8, 13, 84 or the walk's status.
uint32_t UpdateHBAParametersFromTemplateFile(HXLDevice* device, char* path, uint32_t oemType);

// The adapter's template: 0 with the specific one ("nvramdefs/x<ssdid>/..." for the maker's
// subsystem vendor, else "nvramdefs/x<ssvid>x<ssdid>/..."), 1 with the default one (whose IDs are
// never checked), 0 without a device.
uint32_t FindNVRAMDir(HXLDevice* device, char* path, uint32_t pathSize, uint16_t ssdid, uint16_t ssvid);
// The OEM template of the port ("nvramdefs/templates/RNX<device ID>/<OEM><device ID>.dat", the
// device ID in lower-case hexadecimal; path holds 256 characters): 0 when it exists, 1 when not,
// 0 without a device.
uint32_t GetNVRamTemplatesDir(HXLDevice* device, char* path, uint32_t oemType);
// The image as a data file through the template: 0, 1 (a file does not open), 2 (the output cannot
// be written), 15 (a bad template line or a field past the image), 115.
uint32_t DumpNVRAMtoFile(const uint8_t* image, uint32_t size, const char* templatePath, const char* outputPath);
uint32_t SaveNVRAMToFile(HXLDevice* device, const char* outputPath);
uint32_t SaveSingleAdapterNVRAMToFile(HXLDevice* device, const char* outputPath);

// The global NVRAM file applied to every chip-type-12 port: 0 when every qualifying port was
// written (or the file fits none of some ports, another being written), 8 without ports, 20 when a
// port's flash update kind forbids it, 36 when a port's layout or region is unusable (a region under
// 512 bytes included), 115; a port whose driver is refused or whose region read or write failed
// makes that status the result even when another port was written.
uint32_t DoGlobalNVRAMUpdateAll(const char* path);
