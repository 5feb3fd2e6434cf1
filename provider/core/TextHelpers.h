// Fixed-size text helpers, the validators of user-typed texts and the file-path check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mi/mi.h"
#include "zelta.h"

// Formats into buffer, writing at most min(size - 1, count) characters and always terminating.
// Returns the characters written, or -1 when the text was cut or nothing could be written.
int TSLY_FC_PRVDR_FormatString(char* buffer, std::size_t size, std::size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void TSLY_FC_PRVDR_TrimLeading(char* text);
void TSLY_FC_PRVDR_TrimTrailing(char* text);  // trailing blanks and tabs, then the leading ones

// "xx:xx:xx:xx:xx:xx:xx:xx" with any one separator -> 8 bytes; 0, or 2 for a malformed text.
uint32_t TSLY_FC_PRVDR_ValidateWWPN(const char* text, std::size_t length, uint8_t wwpn[8]);
// 16 hex digits or 8 pairs with dashes -> up to 8 bytes; 0, or 2 with the reason in message.
uint32_t TSLY_FC_PRVDR_ValidateUserDataPattern(const char* text, std::size_t length, uint8_t pattern[8],
                                               char message[128]);
// The file a path given by a client names: a Windows drive path ("C:\images\fw.bin") as the
// platform maps it, any other path as it stands; empty when the platform could not map it (a
// fall-back to the unmapped text would name another file).
std::string TSLY_FC_PRVDR_FilePath(const char* path);
// Checks a path given for a file to read or write: 0 with exists set, 500 a '\' in a path that
// is no drive path, 501 its folder missing, 502 no file name after the last separator, 2 a folder
// name too long.
uint32_t TSLY_FC_PRVDR_CheckIfFileAlreadyPresent(const char* path, uint32_t* exists);

// The file argument of a method: a file to create (nothing may be there) or to read (a regular
// file must be there). 0, or the status with its text in message (128 bytes): 2 for an absent
// path and for the file's presence or absence, else the path check's status.
enum class TSLY_FileUse { Create, Read };
uint32_t TSLY_FC_PRVDR_CheckFileArgument(const char* path, TSLY_FileUse use, char* message);

void TSLY_FC_PRVDR_GetRNXModelName(uint16_t deviceId, char model[256]);
void TSLY_FC_PRVDR_GetAdapterChipVersion(uint16_t revision, uint32_t chipType, char text[16]);
void TSLY_FC_PRVDR_GetDriverVersion(const ProtocolEntry* firstPort, uint32_t chipType, char text[128]);

// UTF-16 input -> narrow text in a fixed buffer. A text that does not fit whole is refused
// (false, buffer left empty): a cut text could name another file or object.
bool TSLY_FC_PRVDR_ToNarrow(const MI_Char* text, char* buffer, std::size_t size);
// Narrow text -> UTF-16 for MI; invalid UTF-8 gives an empty text.
std::u16string TSLY_FC_PRVDR_ToWide(const char* text);
// Widens length bytes of ASCII text into out (room for length + 1, terminated); false, with out
// unspecified, when a byte is not ASCII or is a zero.
bool TSLY_WidenAscii(const char* text, size_t length, char16_t* out);
// count bytes as lower-case hex pairs ("%02x" each), separated by separator unless it is '\0';
// out has room for 3 * count (terminated).
void TSLY_HexPairs(const uint8_t* bytes, size_t count, char separator, char* out);
