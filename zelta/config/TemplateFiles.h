// The template engine as the configuration code uses it: the firmware-area dialect's named
// primitives, the table walker, the template lookups and the writer of a table into a .dat file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "config/TemplateEngine.h"

// The writer's bit cursor into a region buffer.
struct FwAreaOffset {
    uint32_t ByteOffset;
    uint32_t BitOffset;  // 0 to 7
};

constexpr uint32_t kTemplatePathSize = 256;

// Statuses of the file operations.
constexpr uint32_t kTemplateCannotOpen = 1;
constexpr uint32_t kTemplateWriteFailed = 2;
constexpr uint32_t kTemplateNoMemory = 115;
constexpr uint32_t kTemplateMissing = 194;

void StripLeadingBlanks(char* line);
int FindCharFrom(const char* text, char ch, int start);

uint16_t parseFwAreaDataType(char* line);
uint16_t parsePEPBoardConfigDataType(char* line);
uint16_t getFwAreaDataType();
int GetQuotedFieldLength(const char* line, int index);
void CopyQuotedFieldValue(const char* line, int length, char* out);
int getFwAreaDataNumSize(const char* line, int index);
int getFwAreaDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits);
int getFwAreaDataNumBufUsed();
void getFwAreaDataNum(uint8_t* out);
void ResetFwAreaOffset(FwAreaOffset* cursor);

// Copies the comment lines of the template to output (when given) up to the next field line and
// returns that line's prefix through "= " with the field's size, or NULL at the end of the
// template or on a bad line (the dialect's abort flag then set).
char* BuildFwAreaPrefixStringFromFile(std::FILE* templateFile, std::FILE* output, uint32_t* bytesOut,
                                      uint32_t* bitsOut, uint16_t hbaSSDID, uint16_t hbaSSVID);
// The table of size bytes as a .dat file at outputPath, walking the template: 0, 1 (a file cannot
// be opened), 2 (the output cannot be written), 11 (a bad template line), 15 (a field past the table), 115. The file is
// written beside the target and renamed into place, so a failure leaves an earlier file whole.
uint32_t WriteFwAreaBufferToFile(const uint8_t* buffer, uint32_t size, const char* templatePath,
                                 const char* outputPath, uint16_t hbaSSDID, uint16_t hbaSSVID);
// The same writer in any dialect.
uint32_t WriteTableToDatFile(tmpl::Dialect dialect, const char* caller, const uint8_t* buffer, uint32_t size,
                             const char* templatePath, const char* outputPath);

// Template lookups: 0 with the path in pathOut (kTemplatePathSize characters), 194 when the file is
// in neither place or its path is too long.
uint32_t FindFWAreaTemplateDir(char* pathOut, uint32_t ssdid, uint32_t ssvid, uint32_t kind);
uint32_t FindMpiTemplateDir(char* pathOut, uint32_t ssdid, uint32_t ssvid, uint32_t chipType);

// Bit i of the field that starts at the walker: least significant first in mode 1, most
// significant first in any other mode.
uint32_t ReadTableBit(const uint8_t* table, const FwAreaOffset* walker, uint32_t i, uint32_t mode);
void AdvanceTableOffset(uint32_t bytes, uint32_t bits, FwAreaOffset* walker);

// Opens a library path (mapped onto the machine) for reading; NULL when it does not open.
std::FILE* OpenTemplateFile(const char* path);
