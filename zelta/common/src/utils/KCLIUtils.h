// String, number, checksum and file helpers shared by the whole library.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kStrSideBufferSize = 1024;
constexpr int32_t kWWNStatusInvalid = 130;
constexpr int32_t kUtilsStatusBadArgument = 135;
constexpr int32_t kUtilsStatusNoMemory = 115;

// Texts. Outputs with a size never write more than size bytes, the terminating zero included.
int32_t StrICompare(const char* a, const char* b);
int32_t StripNonPrintable(const char* text, char* out, size_t outSize);
int32_t ExtractVersionDigits(const char* text, char* out, size_t outSize);
int32_t ExtractHexDigits(const char* text, char* out, size_t size);
int32_t NormalizeModelName(const char* text, char* out, size_t outSize);
char* StrLower(char* text);
// Only whether the result is NULL or not is meaningful.
const char* StrStrNoCase(const char* text, const char* part, int32_t exact);
char* TrimTrailingBlanks(char* text);
char* TrimLeadingBlanks(char* text);
char* TrimBlanks(char* text);
char* StrMid(const char* text, size_t start, size_t count);  // CoreFree the result
const char* StrLeft(const char* text, size_t n);              // shared buffer, next call overwrites
const char* StrRight(const char* text, size_t n);
char* AllocStringTail(const char* text, size_t n);            // CoreFree the result
char* StrTrimCharRight(char* text, char c);
char* StrRemoveChar(char* text, char c);
char* StrStripChar(char* text, char c);
int32_t CopyExactLengthString(const char* text, size_t length, char* field);

// Numbers.
int HexDigitValue(char c);  // -1 for a character that is not a hexadecimal digit
uint32_t HexStringToUInt(const char* text);
int32_t ParseSignedHex(const char* text);
int32_t TrimHexString(const char* text);
uint32_t BinaryStringToUInt(const char* text);  // 0xFFFFFFFF for a character other than 0 and 1
int32_t WWNatoi(const char* text, uint8_t* wwn);
int32_t WWNToHexString(const uint8_t* wwn, char* out, size_t size);
int32_t ULongToHexString(uint64_t value, char* out, size_t size);
int32_t findbit(uint32_t value, int32_t bit, int32_t wide);
void SetBit(uint32_t* word, uint32_t bit);
int32_t IntToUInt8(int32_t value, uint8_t* out);
int32_t SizeToInt(size_t size, int32_t* out);
uint32_t ComputeDataChecksum(uint8_t* buffer, size_t size, size_t index, int32_t store);
uint32_t VerifyChecksum32(const uint8_t* buffer, size_t size, size_t index);
// An NVRAM image's last word, recomputed so that its 32-bit words sum to zero (the validity
// test of every image size).
void SealNvramImage(uint8_t* image, size_t size);

// Files. Paths the library builds are mapped onto the machine with "%windir%"-style names
// expanded; files named by callers (getFileSize, CallerFileExists) are mapped without expansion.
int32_t getFileSize(const char* path, int64_t* size);
int32_t FileExists(const char* path);
int32_t CallerFileExists(const char* path);
int32_t IsDirectory(const char* path);
int32_t GetParentDirectoryPath(const char* path, char* out, size_t size, int32_t* isRoot);
int32_t EnsureDirectoryExist(const char* path, int32_t ensureParentFirst, int32_t parentIsRoot);
int32_t EnsureParentDirectoryExist(const char* path);
int32_t CopyFileR(const char* source, const char* destination, int32_t failIfExists);
// open(2) of a file the library reads or writes in a shared folder (logs, property and alias
// files): a symbolic link is not followed and only a regular file is taken, so nothing planted
// at the path (a link, a FIFO, a device) is written through or blocks the caller; the
// descriptor blocks as usual once open. -1 with errno (ELOOP for a link, EISDIR for a folder,
// ENXIO for any other file that is not regular).
int OpenRegularFile(const char* path, int flags, unsigned mode);

void SleepMilliseconds(uint32_t milliseconds);
// 1 when the start-up changed the SNIA registration and it has not been restored.
