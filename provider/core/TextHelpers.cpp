/*
 * Turns raw adapter data into display text, converts between narrow and UTF-16 text, and checks
 * texts and file paths typed by a user. Results go into fixed buffers that stay terminated, or
 * into strings that come back empty on failure. The two validators build their bytes locally and
 * copy them out only once the whole text has passed. The path functions stack up:
 * CheckFileArgument calls CheckIfFileAlreadyPresent, which maps the path through FilePath before
 * it looks at the file system. ToWide tries the quick ASCII widening first and falls back to the
 * platform's UTF-8 conversion.
 */
#include "core/TextHelpers.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/DebugLog.h"
#include "core/ListText.h"
#include "core/StatusMessages.h"
#include "winplat/winplat.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Gives 0 to 15, or -1 for a character that is no hex digit, so callers must test the sign before
// they shift the value into a byte.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct ModelText {
    uint16_t deviceId;
    const char* text;
};

// GetRNXModelName scans this table from the top and takes the first match, so a second row with
// the same deviceId would never be shown. Different ids may share one text, as 0xC6A6 and 0xC6A7
// do.
constexpr ModelText kModelTexts[] = {
    {0xC766, "RNXB095-based 16Gb Fibre Channel to PCI Express Adapter"},
    {0xC726, "RNXC475-based 16/32Gb Fibre Channel to PCIe Adapter"},
    {0xC7A6, "RNXC175-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
    {0xC7A7, "RNXC135-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
    {0xC953, "VNAC953 64-bit Fibre Channel Adapter"},
    {0xC553, "VNAC553 64-bit Fibre Channel Adapter"},
    {0xC506, "RNXC498-based 16/32Gb Fibre Channel to PCIe Adapter"},
    {0xC5A6, "RNXC178-based 64/32G Fibre Channel to PCIe Controller"},
    {0xC5A7, "RNXC138-based Dual Port 64Gb Fibre Channel to PCIe Adapter"},
    {0xC053, "VNAC053 64-bit Fibre Channel Adapter"},
    {0xC078, "RNXC078-based 2Gb Fibre Channel to PCI-X HBA"},
    {0xC098, "RNXC098-based 2Gb Fibre Channel to PCI-X HBA"},
    {0xC398, "RNXC398-based 4Gb Fibre Channel to PCI-X HBA"},
    {0xC368, "RNXC368-based 4Gb Fibre Channel to PCI Express HBA"},
    {0xC868, "RNXC868-based 8Gb Fibre Channel to PCI Express HBA"},
    {0xC1A6, "EPC125-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
    {0xC6A6, "EPC425-based Quad Port 32G Fibre Channel to PCIe Adapter"},
    {0xC6A7, "EPC425-based Quad Port 32G Fibre Channel to PCIe Adapter"},
    {0xE078, "RNXC79-based 2Gb Fibre Channel to PCI-X HBA"},
    {0xE098, "RNXC99-based 2Gb Fibre Channel to PCI-X HBA"},
    {0xB756, "10GbE Converged Network Adapter (FCoE)"},
    {0xB796, "B553 Series 10GbE Converged Network Adapter (FCoE)"},
    {0xB766, "B053 Series 10GbE Converged Network Adapter (FCoE)"},
    {0xB366, "B053 Series 10GbE Converged Network Adapter (FCoE VF)"},
};

// Stepping suffix of a chip revision, or null for the plain number.
const char* SteppingOf(uint16_t revision, uint32_t chipType) {
    // Revisions 1 and 2 mean different steppings on different chips, so they need chipType:
    // revision 2 is "A1" on type 15 but "B0" on type 21. The larger codes name their stepping
    // whatever the chip.
    switch (revision) {
    case 1:
        if (chipType == 15 || chipType == 21 || chipType == 24 || chipType == 25 || chipType == 27) return "A0";
        return nullptr;
    case 2:
        if (chipType == 15 || chipType == 27) return "A1";
        if (chipType == 21 || chipType == 24 || chipType == 25) return "B0";
        return nullptr;
    case 0x54: return "B0";
    case 3:
    case 0x55: return "B1";
    case 0x42: return "B2";
    case 0x50: return "A0";
    case 0x58: return "C0";
    case 0x5C: return "D0";
    default: return nullptr;
    }
}

}  // namespace

int TSLY_FC_PRVDR_FormatString(char* buffer, std::size_t size, std::size_t count, const char* format, ...) {
    if (buffer == nullptr || size == 0) return -1;
    // The smaller of count and size - 1 wins: size 16 with count 100 leaves 15 characters. The
    // subtraction cannot wrap because a size of 0 was refused above.
    std::size_t limit = count < size - 1 ? count : size - 1;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, limit + 1, format, args);
    va_end(args);
    // After a formatting error the buffer's content cannot be relied on, so it is emptied to keep
    // it a terminated string.
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the whole text would have had, so a value above limit means a
    // cut. The shortened text stays in the buffer even though the result is -1.
    return static_cast<std::size_t>(n) > limit ? -1 : n;
}

void TSLY_FC_PRVDR_TrimLeading(char* text) {
    if (text == nullptr) return;
    std::size_t skip = 0;
    while (IsBlank(text[skip])) ++skip;
    // Source and target overlap, which memmove allows and strcpy does not. The extra byte carries
    // the terminator along: "  ab" has a skip of 2 and moves 3 bytes.
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

// The end is trimmed first, so a text of blanks alone is already empty when TrimLeading runs and
// nothing has to be moved.
void TSLY_FC_PRVDR_TrimTrailing(char* text) {
    if (text == nullptr) return;
    std::size_t n = std::strlen(text);
    while (n > 0 && IsBlank(text[n - 1])) text[--n] = '\0';
    TSLY_FC_PRVDR_TrimLeading(text);
}

uint32_t TSLY_FC_PRVDR_ValidateWWPN(const char* text, std::size_t length, uint8_t wwpn[8]) {
    // Eight pairs and seven separators make 23 characters. The bounded strnlen refuses a text that
    // ends early or runs on past 23, and it reads at most 24 bytes.
    if (text == nullptr || wwpn == nullptr || length != 23 || strnlen(text, 24) != 23) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: WWPN text must have 23 characters", __func__, __LINE__);
        return 2;
    }
    // The third character sets the separator, and positions 5, 8 and so on up to 20 must repeat
    // it. This way both colons and dashes pass, but not a mixture.
    const char separator = text[2];
    for (std::size_t pos = 5; pos < 23; pos += 3)
        if (text[pos] != separator) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: WWPN separators differ", __func__, __LINE__);
            return 2;
        }
    // Filled locally so that a bad group late in the text leaves the caller's wwpn unchanged.
    uint8_t bytes[8];
    for (std::size_t i = 0; i < 8; ++i) {
        // Pair i starts at i * 3 because each pair is followed by one separator; the last pair, i
        // = 7, sits at 21 and 22.
        int high = HexValue(text[i * 3]);
        int low = HexValue(text[i * 3 + 1]);
        if (high < 0 || low < 0) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: WWPN group %zu is not hexadecimal", __func__,
                                     __LINE__, i);
            return 2;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::memcpy(wwpn, bytes, sizeof bytes);
    return 0;
}

uint32_t TSLY_FC_PRVDR_ValidateUserDataPattern(const char* text, std::size_t length, uint8_t pattern[8],
                                               char message[128]) {
    // Reading is bounded to length + 1 characters, enough to notice a text that is shorter or
    // longer than the caller claims.
    if (text == nullptr || (length != 16 && length != 23) || strnlen(text, length + 1) != length) {
        TSLY_FC_PRVDR_FormatString(message, 128, 127, "%s",
                                   "Provided User Data pattern in wrong. Data Pattern should be in either "
                                   "'xxxxxxxxxxxxxxxx' or 'xx-xx-xx-xx-xx-xx-xx-xx' !");
        return 2;
    }
    const std::size_t step = std::memchr(text, '-', length) ? 3 : 2;
    // Starts zeroed because a dashed text of 16 characters has fewer than eight pairs:
    // "01-02-03-04-05-6" gives 01 02 03 04 05 06 00 00.
    uint8_t bytes[8] = {};
    std::size_t pos = 0;
    for (int pair = 0; pair < 8 && pos < length; ++pair, pos += step) {
        // The last pair of a text may hold a single digit: read what lies within the text.
        int high = HexValue(text[pos]);
        // A missing second digit counts as 0 here only so that the check below passes. The byte is
        // then made from the first digit alone, so a final "6" becomes 0x06 and not 0x60.
        int low = pos + 1 < length ? HexValue(text[pos + 1]) : 0;
        if (high < 0 || low < 0) {
            TSLY_FC_PRVDR_FormatString(message, 128, 127, "%s is not in valid hex format.", text);
            return 2;
        }
        bytes[pair] = static_cast<uint8_t>(pos + 1 < length ? (high << 4 | low) : high);
    }
    std::memcpy(pattern, bytes, sizeof bytes);
    return 0;
}

std::string TSLY_FC_PRVDR_FilePath(const char* path) {
    if (path == nullptr) return {};
    char first[1024];
    // The returned size includes the terminator, and 0 means the path could not be mapped. Most
    // paths fit the stack buffer; a longer one is mapped again into a string of exactly the size
    // asked for.
    const uint32_t need = WinMapFilePath(path, first, sizeof first);
    if (need == 0) return {};
    if (need <= sizeof first) return first;
    std::string out(need, '\0');
    // A different size on the second call means the result no longer matches the buffer, so it is
    // dropped rather than returned cut or padded.
    if (WinMapFilePath(path, out.data(), need) != need) return {};
    out.resize(need - 1);
    return out;
}

uint32_t TSLY_FC_PRVDR_CheckIfFileAlreadyPresent(const char* path, uint32_t* exists) {
    if (exists == nullptr) return 2;
    *exists = 0;
    if (path == nullptr) return 2;
    std::string text = TSLY_FC_PRVDR_FilePath(path);
    // FilePath also returns an empty text for an empty path, so only an empty result from a
    // non-empty path is a mapping failure.
    if (text.empty() && path[0] != '\0') {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Path %s could not be mapped", __func__, __LINE__, path);
        return 2;
    }
    // A drive path ending in its separator names no file either.
    const std::size_t length = std::strlen(path);
    // A text that differs from path shows that a drive path was mapped. If the mapping dropped the
    // final separator, it is put back as '/', so that the check for a missing file name below
    // still catches a path such as "C:\images\".
    if (length > 0 && path[length - 1] == '\\' && text != path && (text.empty() || text.back() != '/')) text += '/';
    // A mapped drive path has no backslash left, so one found here belongs to a path that was
    // passed through as it stood.
    if (text.find('\\') != std::string::npos) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Invalid platform-specific path format: %s", __func__,
                                 __LINE__, path);
        return TSLY_STATUS_PATH_FORMAT;
    }
    uint32_t status = 0;
    const std::size_t last = text.rfind('/');
    std::error_code ec;
    // The folder is checked only when the path has more than one separator. For "/fw.bin" the part
    // before the last separator is empty, and is_directory would refuse it although the root
    // exists.
    if (last != std::string::npos && text.find('/') != last) {
        const std::string directory = text.substr(0, last);
        if (directory.size() >= 512) status = 2;
        else if (!std::filesystem::is_directory(directory, ec)) status = TSLY_STATUS_PATH_NO_DIRECTORY;
    }
    // Tested last so that it overrides the folder result: "/missing/" is reported as having no
    // file name, not as having no folder.
    if (last != std::string::npos && last + 1 == text.size()) status = TSLY_STATUS_PATH_NO_FILE;
    if (status != 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Path %s refused with %u", __func__, __LINE__, path, status);
        return status;
    }
    // A link counts as present whatever it points to: nothing is ever written through one.
    if (std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(text), ec))) *exists = 1;
    return 0;
}

uint32_t TSLY_FC_PRVDR_CheckFileArgument(const char* path, TSLY_FileUse use, char* message) {
    uint32_t exists = 0;
    // An empty path must be caught here, since CheckIfFileAlreadyPresent would accept it and
    // report that nothing is present.
    uint32_t status = path == nullptr || path[0] == '\0' ? 2 : TSLY_FC_PRVDR_CheckIfFileAlreadyPresent(path, &exists);
    const char* fixed = nullptr;
    if (status == 0 && use == TSLY_FileUse::Create && exists != 0) {
        fixed = "Error !! The file provided is already present.";
    } else if (status == 0 && use == TSLY_FileUse::Read) {
        // A folder or a FIFO is no file to read an image or settings from.
        std::error_code ec;
        // is_regular_file follows links, unlike the presence check. A link to a regular file can
        // therefore be read, while a dangling link blocks Create and also fails Read.
        if (exists == 0 || !std::filesystem::is_regular_file(TSLY_FC_PRVDR_FilePath(path), ec))
            fixed = "Error !! The file provided is NOT present.";
    }
    if (fixed != nullptr) status = 2;
    if (message != nullptr) {
        // The two presence errors share status 2 with other bad input, so they bring their own
        // text. Otherwise the text is looked up from the status, also on success.
        if (fixed != nullptr) TSLY_FC_PRVDR_FormatString(message, 128, 127, "%s", fixed);
        else TSLY_FC_PRVDR_GetErrorString(status, message, 128);
    }
    return status;
}

void TSLY_FC_PRVDR_GetRNXModelName(uint16_t deviceId, char model[256]) {
    for (const auto& row : kModelTexts)
        if (row.deviceId == deviceId) {
            PrvdrPutText(model, 256, row.text);
            return;
        }
    // "RNX%04x PCI Express Adapter", written without formatting (every listed port names one).
    char text[40] = "RNX";
    // PrvdrHexDigits returns the position after its last digit, where the rest is appended. Three
    // letters, four digits and 20 more characters need 28 bytes with the terminator, within the 40
    // of text.
    std::strcpy(PrvdrHexDigits(text + 3, deviceId, 4), " PCI Express Adapter");
    PrvdrPutText(model, 256, text);
}

void TSLY_FC_PRVDR_GetAdapterChipVersion(uint16_t revision, uint32_t chipType, char text[16]) {
    // "0x%x" or "0x%x(%s)" of the revision and its stepping, cut to 15 characters.
    const char* stepping = SteppingOf(revision, chipType);
    // The longest result is "0x", four digits and a two-character stepping in brackets, ten
    // characters in all. Revision 2 on chip type 21 reads "0x2(B0)".
    char full[32] = "0x";
    char* end = PrvdrHexDigits(full + 2, revision);
    if (stepping) {
        *end++ = '(';
        const size_t n = strnlen(stepping, 8);
        std::memcpy(end, stepping, n);
        end += n;
        *end++ = ')';
    }
    *end = '\0';
    PrvdrPutText(text, 16, full);
}

void TSLY_FC_PRVDR_GetDriverVersion(const ProtocolEntry* firstPort, uint32_t chipType, char text[128]) {
    std::memset(text, 0, 128);
    if (firstPort == nullptr) return;
    // One byte larger than the driver's field and zero-filled, so a version that fills the whole
    // field is still terminated.
    char version[sizeof firstPort->Device.DeviceDriverProperty.DriverVersion + 1] = {};
    std::memcpy(version, firstPort->Device.DeviceDriverProperty.DriverVersion, sizeof version - 1);
    // A driver that told no version (its property could not be read) shows none.
    // "%s %s" of the kind and the version, at most 127 characters (every enumerated port has one).
    std::string shown;
    // Chip type 2 shows the bare version, 0 the SCSI prefix and other types the STOR one. The
    // prefix ends in a blank and another is added, so two blanks stand before the version.
    if (version[0] == '\0') shown = "N/A";
    else if (chipType == 2) shown = version;
    else shown = std::string(chipType == 0 ? "SCSI Miniport " : "STOR Miniport ") + " " + version;
    PrvdrPutText(text, 128, shown.c_str());
}

bool TSLY_FC_PRVDR_ToNarrow(const MI_Char* text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return false;
    std::memset(buffer, 0, size);
    if (text == nullptr) return false;
    // The first call only measures. A text that needs more than size bytes is refused before
    // anything is written, which leaves the buffer zeroed.
    std::size_t needed = WinUtf16ToUtf8(text, nullptr, 0);
    if (needed == 0 || needed > size) return false;
    return WinUtf16ToUtf8(text, buffer, size) == needed;
}

namespace {
// Eight bytes at a time: every instance widens a few hundred characters of node texts.
constexpr uint64_t kByteOnes = 0x0101010101010101ull;
constexpr uint64_t kByteHighs = 0x8080808080808080ull;

// Four bytes spread into four UTF-16 units (little-endian lanes).
uint64_t SpreadBytes(uint32_t four) {
    // The bytes move apart in two steps: 0x44434241 becomes 0x0000444300004241 and then
    // 0x0044004300420041, which in memory is "ABCD" as UTF-16.
    uint64_t x = four;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}
}  // namespace

bool TSLY_WidenAscii(const char* text, size_t length, char16_t* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    // The lanes of SpreadBytes come out in text order only on a little-endian machine; elsewhere
    // the byte loop below does the whole text. In the word test, subtracting one from a zero byte
    // borrows and sets its top bit. The borrow may also mark a neighbouring 0x01, but only when a
    // zero byte is present, so no good text is refused.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            // Copied with memcpy because neither text nor out has to be aligned for 64-bit access.
            std::memcpy(&word, bytes + i, sizeof word);
            // A byte with its top bit set, or a zero byte, is not plain ASCII.
            if (((word & kByteHighs) | ((word - kByteOnes) & ~word & kByteHighs)) != 0) return false;
            const uint64_t low = SpreadBytes(static_cast<uint32_t>(word));
            const uint64_t high = SpreadBytes(static_cast<uint32_t>(word >> 32));
            std::memcpy(out + i, &low, sizeof low);
            std::memcpy(out + i + 4, &high, sizeof high);
        }
    }
    for (; i < length; ++i) {
        // One unsigned comparison covers both ends: 0 wraps to a huge value and 0x80 gives 0x7F,
        // both refused, while 0x7F gives 0x7E and passes.
        if (bytes[i] - 1u >= 0x7Fu) return false;
        out[i] = bytes[i];
    }
    out[length] = u'\0';
    return true;
}

void TSLY_HexPairs(const uint8_t* bytes, size_t count, char separator, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        // The separator goes before every pair but the first, so none trails: 0x0A and 0xFF with
        // ':' give "0a:ff". Eight bytes take 23 characters and the terminator, the 3 * count bytes
        // of room.
        if (i != 0 && separator != '\0') *out++ = separator;
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
    }
    *out = '\0';
}

std::u16string TSLY_FC_PRVDR_ToWide(const char* text) {
    if (text == nullptr) return {};
    // Plain ASCII, nearly every text here, widens byte by byte.
    const size_t length = std::strlen(text);
    std::u16string ascii(length, u'\0');
    // A refusal may leave the string half filled; it is then dropped and the text is converted
    // again from its start.
    if (TSLY_WidenAscii(text, length, ascii.data())) return ascii;
    std::size_t needed = WinUtf8ToUtf16(text, nullptr, 0);
    if (needed == 0) return {};
    std::u16string out(needed, u'\0');
    WinUtf8ToUtf16(text, out.data(), needed);
    // needed counts the terminator, which a std::u16string keeps outside its length, so the last
    // unit is removed.
    out.resize(needed - 1);
    return out;
}
