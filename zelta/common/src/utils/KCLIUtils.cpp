// String, number, checksum and file helpers.
#include "KCLIUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "Paths.h"
#include "CoreLog.h"
#include "winplat/winplat.h"

namespace {

char g_sideBuffer[kStrSideBufferSize + 1];
constexpr size_t kNoCaseLimit = 256;
char g_loweredText[kNoCaseLimit + 1];

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Copies the characters that keep passes, after one leading blank; cut to outSize.
template <typename Keep>
int32_t CopyFiltered(const char* text, char* out, size_t outSize, Keep keep)
{
    if (text == nullptr || text[0] == '\0' || out == nullptr || outSize == 0)
        return -1;
    if (text[0] == ' ')
        ++text;
    size_t n = 0;
    for (; *text != '\0' && n + 1 < outSize; ++text)
        if (keep(static_cast<unsigned char>(*text)))
            out[n++] = *text;
    out[n] = '\0';
    return 0;
}

void LowerInto(const char* text, char* out, size_t limit)
{
    size_t n = 0;
    for (; text[n] != '\0' && n < limit; ++n)
        out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
    out[n] = '\0';
}

uint32_t WordSum(const uint8_t* buffer, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= size; i += 4)
        sum += uint32_t{buffer[i]} | uint32_t{buffer[i + 1]} << 8 | uint32_t{buffer[i + 2]} << 16 |
               uint32_t{buffer[i + 3]} << 24;
    return sum;
}

int32_t MakeDirectory(const std::string& mapped)
{
    if (::mkdir(mapped.c_str(), 0777) == 0)
        return 0;
    struct stat info{};
    if (errno == EEXIST && ::stat(mapped.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return 0;
    return errno == ENOENT ? ENOENT : -1;
}

bool ReadWhole(const std::string& path, std::vector<char>* data, mode_t* mode)
{
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0);
    FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (in == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    struct stat info{};
    *mode = ::fstat(::fileno(in), &info) == 0 ? (info.st_mode & 07777) : 0644;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        data->insert(data->end(), chunk, chunk + n);
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

}  // namespace

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int32_t StrICompare(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    if (a[0] == '\0')
        return -2;
    if (b[0] == '\0')
        return -3;
    if (std::strlen(a) != std::strlen(b))
        return -4;
    return ::strcasecmp(a, b) == 0 ? 0 : -1;
}

int32_t StripNonPrintable(const char* text, char* out, size_t outSize)
{
    return CopyFiltered(text, out, outSize, [](unsigned char c) { return std::isalnum(c) || std::ispunct(c) || c == ' '; });
}

int32_t ExtractVersionDigits(const char* text, char* out, size_t outSize)
{
    return CopyFiltered(text, out, outSize, [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

int32_t ExtractHexDigits(const char* text, char* out, size_t size)
{
    if (text == nullptr || out == nullptr || std::strlen(text) >= size)
        return kUtilsStatusBadArgument;
    size_t n = 0;
    for (; *text != '\0'; ++text) {
        if (*text == 'x' || *text == 'X') {
            if (n > 0)
                --n;
        } else if (HexDigitValue(*text) >= 0) {
            out[n++] = *text;
        } else {
            out[0] = '\0';
            return kUtilsStatusBadArgument;
        }
    }
    out[n] = '\0';
    return 0;
}

int32_t NormalizeModelName(const char* text, char* out, size_t outSize)
{
    int32_t status = CopyFiltered(text, out, outSize, [](unsigned char c) { return std::isalnum(c) || std::ispunct(c); });
    if (status != 0)
        return status;
    static const char* const kRenamed[] = {"DXW", "DXW BV57", "DRLA", "MXIO-BOARD2Gb/s"};
    constexpr const char* kSuffix = "-C078";
    bool renamed = false;
    for (const char* name : kRenamed)
        renamed = renamed || std::strstr(out, name) != nullptr;
    size_t length = std::strlen(out);
    if (renamed && std::strstr(out, kSuffix) == nullptr && length + std::strlen(kSuffix) < outSize)
        std::memcpy(out + length, kSuffix, std::strlen(kSuffix) + 1);
    return 0;
}

char* StrLower(char* text)
{
    for (char* p = text; p != nullptr && *p != '\0'; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

const char* StrStrNoCase(const char* text, const char* part, int32_t exact)
{
    if (text == nullptr || part == nullptr)
        return nullptr;
    if (exact != 0)
        return std::strstr(text, part);
    char loweredPart[kNoCaseLimit + 1];
    LowerInto(text, g_loweredText, kNoCaseLimit);
    LowerInto(part, loweredPart, kNoCaseLimit);
    return std::strstr(g_loweredText, loweredPart);
}

char* TrimTrailingBlanks(char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && IsBlank(text[n - 1]))
        text[--n] = '\0';
    return text;
}

char* TrimLeadingBlanks(char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t skip = 0;
    while (IsBlank(text[skip]))
        ++skip;
    std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

char* TrimBlanks(char* text)
{
    return TrimLeadingBlanks(TrimTrailingBlanks(text));
}

char* StrMid(const char* text, size_t start, size_t count)
{
    if (text == nullptr || std::strlen(text) < start + count)
        return nullptr;
    char* block = static_cast<char*>(CoreMalloc(static_cast<uint32_t>(count + 1)));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, text + start, count);
    block[count] = '\0';
    return block;
}

const char* StrLeft(const char* text, size_t n)
{
    if (text == nullptr || n > kStrSideBufferSize)
        return nullptr;
    size_t length = ::strnlen(text, n);
    std::memcpy(g_sideBuffer, text, length);
    g_sideBuffer[length] = '\0';
    return g_sideBuffer;
}

const char* StrRight(const char* text, size_t n)
{
    if (text == nullptr || n > kStrSideBufferSize)
        return nullptr;
    size_t length = std::strlen(text);
    size_t take = std::min(n, length);
    std::memcpy(g_sideBuffer, text + length - take, take);
    g_sideBuffer[take] = '\0';
    return g_sideBuffer;
}

char* AllocStringTail(const char* text, size_t n)
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    size_t take = std::min(n, length);
    return StrMid(text, length - take, take);
}

char* StrTrimCharRight(char* text, char c)
{
    if (text == nullptr)
        return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == c)
        text[--n] = '\0';
    return text;
}

char* StrRemoveChar(char* text, char c)
{
    if (text == nullptr)
        return nullptr;
    char* out = text;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != c)
            *out++ = *p;
    *out = '\0';
    return text;
}

char* StrStripChar(char* text, char c)
{
    return StrRemoveChar(StrTrimCharRight(text, c), c);
}

int32_t CopyExactLengthString(const char* text, size_t length, char* field)
{
    if (text == nullptr || field == nullptr)
        return -1;
    if (std::strlen(text) == length)
        std::memcpy(field, text, length + 1);
    return 0;
}

uint32_t HexStringToUInt(const char* text)
{
    uint32_t value = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (IsBlank(*p))
            continue;
        int digit = HexDigitValue(*p);
        if (digit < 0)
            return 0;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

int32_t ParseSignedHex(const char* text)
{
    if (text == nullptr)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    uint32_t value = 0;
    for (int digit = 0; (digit = HexDigitValue(*text)) >= 0; ++text)
        value = value << 4 | static_cast<uint32_t>(digit);
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t TrimHexString(const char* text)
{
    if (text == nullptr)
        return 0;
    std::string rest;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != 'x')
            rest.push_back(*p);
    if (rest.empty())
        return 0;
    if (rest.size() != std::strlen(text))
        return ParseSignedHex(rest.c_str());
    long value = std::strtol(rest.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

uint32_t BinaryStringToUInt(const char* text)
{
    uint32_t value = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p != '0' && *p != '1') {
            DebugLogMessage(LOG_LEVEL_ERROR, "Binary should has only 1 and 0!");
            return 0xFFFFFFFFu;
        }
        value = value << 1 | static_cast<uint32_t>(*p - '0');
    }
    return value;
}

int32_t WWNatoi(const char* text, uint8_t* wwn)
{
    if (text == nullptr || wwn == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "WWNatoi: no WWN text");
        return kWWNStatusInvalid;
    }
    size_t length = std::strlen(text);
    if (length != 16 && length != 23) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "WWNatoi: invalid WWN length %zu (%s)", length, text);
        return kWWNStatusInvalid;
    }
    size_t step = length == 16 ? 2 : 3;
    uint8_t bytes[8];
    for (size_t i = 0; i < 8; ++i) {
        const char* pair = text + i * step;
        if (step == 3 && i < 7 && pair[2] != '-' && pair[2] != '.' && pair[2] != ':') {
            DebugLogMessage(LOG_LEVEL_DEBUG, "WWNatoi: invalid WWN separator '%c' (%s)", pair[2], text);
            return kWWNStatusInvalid;
        }
        int high = HexDigitValue(pair[0]);
        int low = HexDigitValue(pair[1]);
        if (high < 0 || low < 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "WWNatoi: invalid WWN digit (%s)", text);
            return kWWNStatusInvalid;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::memcpy(wwn, bytes, sizeof bytes);
    return 0;
}

int32_t WWNToHexString(const uint8_t* wwn, char* out, size_t size)
{
    if (wwn == nullptr || out == nullptr || size == 0)
        return 0;
    std::snprintf(out, size, "%02x%02x%02x%02x%02x%02x%02x%02x", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4], wwn[5],
                  wwn[6], wwn[7]);
    return static_cast<int32_t>(std::strlen(out));
}

int32_t ULongToHexString(uint64_t value, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    std::snprintf(out, size, "%" PRIX64, value);
    return static_cast<int32_t>(std::strlen(out));
}

int32_t findbit(uint32_t value, int32_t bit, int32_t wide)
{
    if (bit < 0 || bit > (wide != 0 ? 15 : 7))
        return -1;
    int32_t set = (value >> bit) & 1u;
    DebugLogMessage(LOG_LEVEL_DEBUG, "findbit: Bit %d is %d", bit, set);
    return set;
}

void SetBit(uint32_t* word, uint32_t bit)
{
    if (word != nullptr && bit < 32)
        *word |= 1u << bit;
}

int32_t IntToUInt8(int32_t value, uint8_t* out)
{
    if (out != nullptr)
        *out = static_cast<uint8_t>(value & 0xFF);
    return 0;
}

int32_t SizeToInt(size_t size, int32_t* out)
{
    if (size > static_cast<size_t>(INT32_MAX) || out == nullptr)
        return -1;
    *out = static_cast<int32_t>(size);
    return 0;
}

uint32_t ComputeDataChecksum(uint8_t* buffer, size_t size, size_t index, int32_t store)
{
    if (buffer == nullptr)
        return 0;
    bool inside = index <= size && size - index >= 4;
    if (inside)
        std::memset(buffer + index, 0, 4);
    uint32_t checksum = 0u - WordSum(buffer, size);
    if (inside && store != 0)
        for (int i = 0; i < 4; ++i)
            buffer[index + static_cast<size_t>(i)] = static_cast<uint8_t>(checksum >> (8 * i));
    return checksum;
}

void SealNvramImage(uint8_t* image, size_t size)
{
    if (image != nullptr && size >= 4 && size % 4 == 0)
        ComputeDataChecksum(image, size, size - 4, 1);
}

uint32_t VerifyChecksum32(const uint8_t* buffer, size_t size, size_t /*index*/)
{
    return buffer != nullptr ? WordSum(buffer, size) : 0xFFFFFFFFu;
}

int32_t getFileSize(const char* path, int64_t* size)
{
    FILE* file = path != nullptr ? std::fopen(MapCallerPath(path).c_str(), "rb") : nullptr;
    if (file == nullptr)
        return 1;
    int32_t status = 13;
    if (::fseeko(file, 0, SEEK_END) == 0) {
        off_t end = ::ftello(file);
        if (end >= 0 && size != nullptr) {
            *size = end;
            status = 0;
        }
    }
    std::fclose(file);
    return status;
}

int32_t FileExists(const char* path)
{
    struct stat info{};
    return path != nullptr && ::stat(MapLibraryPath(path).c_str(), &info) == 0 ? 1 : 0;
}

int32_t CallerFileExists(const char* path)
{
    struct stat info{};
    return path != nullptr && ::stat(MapCallerPath(path).c_str(), &info) == 0 ? 1 : 0;
}

int32_t IsDirectory(const char* path)
{
    struct stat info{};
    return path != nullptr && ::stat(MapLibraryPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int32_t GetParentDirectoryPath(const char* path, char* out, size_t size, int32_t* isRoot)
{
    if (path == nullptr || out == nullptr || size == 0 || isRoot == nullptr)
        return kUtilsStatusBadArgument;
    std::string text = path;
    size_t last = text.find_last_of("\\/");
    if (last == std::string::npos)
        return kUtilsStatusBadArgument;
    size_t driveLength = text.size() >= 2 && text[1] == ':' ? 2 : 0;
    std::string parent = text.substr(0, last + 1);
    while (parent.size() > driveLength && IsSeparator(parent.back()))
        parent.pop_back();
    *isRoot = parent.size() == driveLength ? 1 : 0;
    if (parent.size() >= size)
        return kUtilsStatusBadArgument;
    std::memcpy(out, parent.c_str(), parent.size() + 1);
    return 0;
}

int32_t EnsureDirectoryExist(const char* path, int32_t ensureParentFirst, int32_t parentIsRoot)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    char parent[kPathSize * 2];
    int32_t parentRoot = 0;
    bool hasParent = GetParentDirectoryPath(path, parent, sizeof parent, &parentRoot) == 0;
    if (ensureParentFirst != 0 && parentIsRoot == 0 && hasParent && parentRoot == 0 &&
        EnsureDirectoryExist(parent, 1, 0) != 0)
        return -1;
    std::string mapped = MapLibraryPath(path);
    int32_t result = MakeDirectory(mapped);
    if (result == ENOENT && parentIsRoot == 0 && hasParent && parentRoot == 0 &&
        EnsureDirectoryExist(parent, 0, 0) == 0)
        result = MakeDirectory(MapLibraryPath(path));
    return result == 0 ? 0 : -1;
}

int32_t EnsureParentDirectoryExist(const char* path)
{
    char parent[kPathSize * 2];
    int32_t root = 0;
    if (GetParentDirectoryPath(path, parent, sizeof parent, &root) != 0)
        return -1;
    return root != 0 ? 0 : EnsureDirectoryExist(parent, 0, 0);
}

int32_t CopyFileR(const char* source, const char* destination, int32_t failIfExists)
{
    if (source == nullptr || destination == nullptr || EnsureParentDirectoryExist(destination) != 0)
        return -1;
    std::vector<char> data;
    mode_t mode = 0644;
    if (!ReadWhole(MapLibraryPath(source), &data, &mode))
        return -1;
    std::string target = MapLibraryPath(destination);
    TempBeside copy(target);
    if (!copy.write(std::string_view(data.data(), data.size())) || !copy.finish(mode))
        return -1;
    bool placed = failIfExists != 0 ? copy.linkTo(target) : copy.renameTo(target);
    return placed ? 0 : -1;
}

int OpenRegularFile(const char* path, int flags, unsigned mode)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for its other end.
    const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return -1;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = error;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
    }
    return fd;
}

void SleepMilliseconds(uint32_t milliseconds)
{
    if (milliseconds != 0)
        WinSleep(milliseconds);
}
