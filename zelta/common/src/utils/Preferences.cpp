// The data directory, the preference file and the shared key=value property files.
#include "Preferences.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "AtomicFile.h"
#include "KCLIUtils.h"
#include "Paths.h"
#include "CoreLog.h"
#include "winplat/winplat.h"

char DataDirectory[kDataDirectorySize] = "";
char PreferenceFilePath[kPreferenceFilePathSize] = "";

namespace {

char g_propertyValue[kPropertyValueSize];

const char* Shown(const char* text)
{
    return text != nullptr ? text : "<NULL>";
}

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

uint32_t WinErrorOf(int error)
{
    switch (error) {
    case ENOENT: return WIN_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return WIN_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EISDIR:
    case ELOOP:   // a link planted at the file's place
    case ENXIO:   // a FIFO or device planted there
    case EPERM: return WIN_ERROR_ACCESS_DENIED;
    case EEXIST: return WIN_ERROR_FILE_EXISTS;
    case EWOULDBLOCK: return WIN_ERROR_SHARING_VIOLATION;
    default: return WIN_ERROR_WRITE_FAULT;
    }
}

bool Writes(const KCLIDesiredMode& mode)
{
    return (mode.DesiredAccess & (KCLI_GENERIC_WRITE | KCLI_FILE_APPEND_DATA)) != 0;
}

int OpenFlags(const KCLIDesiredMode& mode)
{
    bool reads = (mode.DesiredAccess & KCLI_GENERIC_READ) != 0;
    bool writes = Writes(mode);
    int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    if (mode.Append)
        flags |= O_APPEND;
    if (mode.CreationDisposition != KCLI_OPEN_EXISTING)
        flags |= O_CREAT;
    return flags;
}

enum class HoldResult { Held, HeldByOther, Failed };

// Opens the file and takes a hold that excludes other processes as the mode's sharing says: a
// reader shares with readers, a writer with nobody. A file that a rewrite replaced between the
// open and the hold is opened again, so the hold is always on the file the path names.
HoldResult OpenAndHold(const std::string& path, const KCLIDesiredMode& mode, int* fd, int* error)
{
    constexpr int kReopenLimit = 64;
    for (int reopen = 0; reopen < kReopenLimit; ++reopen) {
        int file = OpenRegularFile(path.c_str(), OpenFlags(mode), 0666);
        if (file < 0) {
            *error = errno;
            return HoldResult::Failed;
        }
        if (::flock(file, (Writes(mode) ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            *error = errno;
            ::close(file);
            return *error == EWOULDBLOCK ? HoldResult::HeldByOther : HoldResult::Failed;
        }
        struct stat held{};
        struct stat named{};
        if (::fstat(file, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            if (mode.CreationDisposition == KCLI_CREATE_ALWAYS && ::ftruncate(file, 0) != 0) {
                *error = errno;
                ::close(file);
                return HoldResult::Failed;
            }
            *fd = file;
            return HoldResult::Held;
        }
        ::close(file);
    }
    *error = EAGAIN;
    return HoldResult::Failed;
}

// One piece of a line: up to its newline (kept) or kPropertyLineSize - 1 bytes. Bytes are kept
// as they are, zeros included.
bool ReadPiece(FILE* file, std::string* piece)
{
    piece->clear();
    int c = 0;
    while (piece->size() < kPropertyLineSize - 1 && (c = std::getc(file)) != EOF) {
        piece->push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    return !piece->empty();
}

// The line end a piece closes with: "\r\n" (a file copied from a Windows install), "\n", or none.
std::string_view LineEnd(std::string_view piece)
{
    if (piece.ends_with("\r\n"))
        return "\r\n";
    return piece.ends_with('\n') ? "\n" : "";
}

// Tokens are separated by runs of '=' and newlines; a line's own CR LF end is no part of its
// last token. True when a token equals key (the first token only, with firstOnly); value is
// then the token after it, if any.
bool PieceHasKey(std::string_view piece, std::string_view key, std::string_view* value, bool* hasValue,
                 bool firstOnly = false)
{
    *hasValue = false;
    piece.remove_suffix(LineEnd(piece).size());
    bool matched = false;
    size_t pos = 0;
    while (pos < piece.size()) {
        size_t start = piece.find_first_not_of("=\n", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = piece.find_first_of("=\n", start);
        std::string_view token = piece.substr(start, end == std::string_view::npos ? end : end - start);
        if (matched) {
            *value = token;
            *hasValue = true;
            return true;
        }
        matched = token == key;
        if (firstOnly && !matched)
            return false;
        pos = end == std::string_view::npos ? piece.size() : end;
    }
    return matched;
}

enum class Search { Found, NoValue, Absent, ReadError };

Search FindPropertyIn(FILE* file, const char* key, char* value, size_t size, bool firstOnly)
{
    std::rewind(file);
    std::string piece;
    std::string_view found;
    bool hasValue = false;
    while (ReadPiece(file, &piece)) {
        if (!PieceHasKey(piece, key, &found, &hasValue, firstOnly))
            continue;
        if (!hasValue)
            return Search::NoValue;
        size_t n = std::min(found.size(), size - 1);
        std::memcpy(value, found.data(), n);
        value[n] = '\0';
        return Search::Found;
    }
    return std::ferror(file) ? Search::ReadError : Search::Absent;
}

// The key's own line first (the one a write sets): a value that reads like the key, such as an
// alias set to another port's key text, must not hide it. Only a file with no line of that key
// is searched for the key among the other tokens.
Search FindProperty(FILE* file, const char* key, char* value, size_t size)
{
    const Search own = FindPropertyIn(file, key, value, size, true);
    return own == Search::Absent ? FindPropertyIn(file, key, value, size, false) : own;
}

// The whole rewrite runs under one hold on the file, and the new content replaces it by rename.
int32_t RewriteProperty(const char* path, const char* key, const char* value, bool replace)
{
    FILE* file = nullptr;
    int32_t handle = -1;
    if (KCLIWOpenSharedFile(path, PREF_MODE_READ_APPEND, &file, &handle) != 0) {
        DebugLogMessage(LOG_LEVEL_ERROR, "KCLIPrefSetProperty: Unable to open preference file (%s)!", path);
        return 1;
    }
    std::string target = MapLibraryPath(path);
    RemoveStaleTempsBeside(target);
    TempBeside temp(target);
    if (temp.stream() == nullptr) {
        DebugLogMessage(LOG_LEVEL_ERROR, "KCLIPrefSetProperty: Failed to write to temp file!");
        CloseSharedFile(file);
        return 3;
    }
    std::rewind(file);
    std::string piece;
    bool found = false;
    bool lastTerminated = true;
    std::string fileLineEnd = "\n";  // the file's own, kept for the lines written
    while (ReadPiece(file, &piece)) {
        lastTerminated = piece.back() == '\n';
        if (LineEnd(piece) == "\r\n")
            fileLineEnd = "\r\n";
        std::string_view oldValue;
        bool hasValue = false;
        std::string text = piece;
        // Only the line whose key it is: a value that reads like the key belongs to another line.
        if (PieceHasKey(piece, key, &oldValue, &hasValue, true)) {
            found = true;
            const std::string_view end = LineEnd(piece);
            text = std::string(key) + "=" + (replace ? std::string(value) : std::string(oldValue)) +
                   std::string(end.empty() ? std::string_view("\n") : end);
        }
        if (!temp.write(text)) {
            DebugLogMessage(LOG_LEVEL_ERROR, "KCLIPrefSetProperty: Failed to write to temp file!");
            CloseSharedFile(file);
            return 3;
        }
    }
    if (std::ferror(file)) {
        DebugLogMessage(LOG_LEVEL_ERROR, "KCLIPrefSetProperty: Failed to read preference file %s!", path);
        CloseSharedFile(file);
        return 2;
    }
    if (!lastTerminated)
        DebugLogMessage(LOG_LEVEL_DEBUG, "Missing newline at end of file %s\n", path);
    bool written = true;
    if (!found)
        written = temp.write((lastTerminated ? std::string() : fileLineEnd) + key + "=" + value + fileLineEnd);
    struct stat held{};
    mode_t mode = ::fstat(handle, &held) == 0 ? (held.st_mode & 07777) : 0644;
    if (!written || !temp.finish(mode)) {
        DebugLogMessage(LOG_LEVEL_ERROR, "KCLIPrefSetProperty: Failed to write to temp file!");
        CloseSharedFile(file);
        return 3;
    }
    int32_t status = 0;
    if (!temp.renameTo(target)) {
        DebugLogMessage(LOG_LEVEL_ERROR, "KCLIPrefSetProperty: Failed to write to preference file!");
        status = 3;
    }
    CloseSharedFile(file);
    return status;
}

}  // namespace

const char* GetDataDirectory()
{
    return DataDirectory;
}

// No installation fills a second payload directory.
const char* GetAltDataDirectory()
{
    return "";
}

int32_t SetDataDirectory(const char* text, int32_t length)
{
    if (text == nullptr)
        return -1;
    size_t limit = length > 0 ? std::min<size_t>(static_cast<size_t>(length), kDataDirectorySize - 1) : 0;
    size_t n = ::strnlen(text, limit);
    std::memcpy(DataDirectory, text, n);
    DataDirectory[n] = '\0';
    return 0;
}

void SetPreferenceFilePath()
{
    JoinLibraryPath(DataDirectory, kPreferenceFileName, PreferenceFilePath, sizeof PreferenceFilePath);
}

const char* GetPreferenceFilePath()
{
    return PreferenceFilePath;
}

void KCLIWGetDesiredMode(int32_t mode, KCLIDesiredMode* out)
{
    constexpr uint32_t kRead = KCLI_GENERIC_READ;
    constexpr uint32_t kWrite = KCLI_GENERIC_WRITE;
    constexpr uint32_t kBoth = KCLI_FILE_SHARE_READ | KCLI_FILE_SHARE_WRITE;
    switch (mode) {
    case PREF_MODE_READ: *out = {"r", kRead, KCLI_FILE_SHARE_READ, KCLI_OPEN_EXISTING, false}; break;
    case PREF_MODE_WRITE: *out = {"w", kWrite, KCLI_FILE_SHARE_WRITE, KCLI_CREATE_ALWAYS, false}; break;
    case PREF_MODE_READ_WRITE: *out = {"w+", kRead | kWrite, kBoth, KCLI_CREATE_ALWAYS, false}; break;
    case PREF_MODE_APPEND:
        *out = {"a", kWrite | KCLI_FILE_APPEND_DATA, KCLI_FILE_SHARE_WRITE, KCLI_OPEN_ALWAYS, true};
        break;
    case PREF_MODE_READ_APPEND:
        *out = {"a+", kRead | kWrite | KCLI_FILE_APPEND_DATA, kBoth, KCLI_OPEN_ALWAYS, true};
        break;
    default: *out = {"r+", kRead | kWrite, kBoth, KCLI_OPEN_EXISTING, false}; break;
    }
}

FILE* KCLIOpenPreferenceFile(const char* path, int32_t mode)
{
    KCLIDesiredMode desired{};
    KCLIWGetDesiredMode(mode, &desired);
    int flags = OpenFlags(desired);
    if (desired.CreationDisposition == KCLI_CREATE_ALWAYS)
        flags |= O_TRUNC;
    const int fd = path != nullptr ? OpenRegularFile(MapLibraryPath(path).c_str(), flags, 0666) : -1;
    int error = path != nullptr ? errno : EINVAL;
    FILE* file = fd >= 0 ? ::fdopen(fd, desired.StreamMode) : nullptr;
    if (file == nullptr && fd >= 0) {
        error = errno;
        ::close(fd);
    }
    if (file == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "[%s][%d][%s]: Failed to open preference file[%s] | mode[%s] | errno[%d][%s].",
                        BaseName(__FILE__), __LINE__, __func__, Shown(path), desired.StreamMode, error,
                        std::strerror(error));
    }
    return file;
}

int32_t KCLIWOpenSharedFile(const char* path, int32_t mode, FILE** stream, int32_t* handle)
{
    if (path == nullptr || stream == nullptr || handle == nullptr) {
        DebugLogMessage(LOG_LEVEL_ERROR, "%s: Invalid argument. | pFileName[%s] | ppFile[%s] | pHandle[%s].", __func__,
                        Shown(path), stream != nullptr ? "set" : "<NULL>", handle != nullptr ? "set" : "<NULL>");
        return kPathStatusBadArgument;
    }
    KCLIDesiredMode desired{};
    KCLIWGetDesiredMode(mode, &desired);
    std::string mapped = MapLibraryPath(path);
    int fd = -1;
    int error = 0;
    for (uint32_t tries = 0;; ++tries) {
        HoldResult result = OpenAndHold(mapped, desired, &fd, &error);
        if (result == HoldResult::Held) {
            if (tries > 0)
                DebugLogMessage(LOG_LEVEL_DEBUG,
                                "%s: CreateFileA try stat. | pFileName[%s] | sleepDuration[%d sec] | tryCount[%d] | "
                                "maxTryCount[%d].",
                                __func__, path, kSharedFileRetrySeconds, tries, kSharedFileRetries);
            break;
        }
        uint32_t lastError = WinErrorOf(error);
        WinSetLastError(lastError);
        if (result == HoldResult::Failed) {
            DebugLogMessage(LOG_LEVEL_ERROR,
                            "%s: CreateFileA failed. | lastError[%ld] | pFileName[%s] | dwDesiredAccess[%ld] | "
                            "dwShareMode[%ld] | dwCreationDisposition[%ld].",
                            __func__, long{lastError}, path, long{desired.DesiredAccess}, long{desired.ShareMode},
                            long{desired.CreationDisposition});
            return -1;
        }
        if (tries == kSharedFileRetries) {
            DebugLogMessage(LOG_LEVEL_ERROR,
                            "%s: CreateFileA try timed out. | lastErr[%ld] | pFileName[%s] | sleepDuration[%d sec] | "
                            "tryCount[%d] | maxTryCount[%d].",
                            __func__, long{lastError}, path, kSharedFileRetrySeconds, tries, kSharedFileRetries);
            return kSharedFileTimedOut;
        }
        if (tries == 0)
            DebugLogMessage(LOG_LEVEL_DEBUG,
                            "%s: CreateFileA try again. | lastErr[%ld] | pFileName[%s] | sleepDuration[%d sec] | "
                            "tryCount[%d] | maxTryCount[%d].",
                            __func__, long{lastError}, path, kSharedFileRetrySeconds, tries + 1, kSharedFileRetries);
        WinSleep(kSharedFileRetrySeconds * 1000);
    }
    FILE* file = ::fdopen(fd, desired.StreamMode);
    if (file == nullptr) {
        ::close(fd);
        DebugLogMessage(LOG_LEVEL_ERROR, "%s: KCLIWGetFilePointer failed. | pFileName[%s].", __func__, path);
        return -1;
    }
    *stream = file;
    *handle = fd;
    return 0;
}

int32_t KCLIOpenSharedFile(const char* path, int32_t mode, FILE** stream, int32_t* handle)
{
    return KCLIWOpenSharedFile(path, mode, stream, handle);
}

int32_t CloseSharedFile(FILE* stream)
{
    return stream != nullptr && std::fclose(stream) == 0 ? 0 : -1;
}

char* PrefGetProperty(FILE* file, const char* key)
{
    if (file == nullptr) {
        // The core's own preference opener has no file in this system.
        CoreLogMessage(LOG_LEVEL_ERROR, "PrefGetProperty: Failed to open preference file (%s).", kAliasFileName);
        return nullptr;
    }
    if (key == nullptr)
        return nullptr;
    Search result = FindProperty(file, key, g_propertyValue, sizeof g_propertyValue);
    if (result == Search::ReadError)
        CoreLogMessage(LOG_LEVEL_ERROR, "PrefGetProperty: Failed to read preference file.");
    return result == Search::Found ? g_propertyValue : nullptr;
}

int32_t KCLIPrefGetProperty(FILE* file, const char* key, char* buffer)
{
    if (file == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIPrefGetProperty: preferenceFile == NULL");
        return 1;
    }
    if (key == nullptr || buffer == nullptr)
        return -1;
    Search result = FindProperty(file, key, buffer, kPropertyValueSize);
    return result == Search::Found || result == Search::NoValue ? 0 : -1;
}

int32_t PrefCloseFile(FILE* file)
{
    if (file == nullptr)
        return 0;
    return std::fclose(file) == 0 ? 0 : -1;
}

int32_t PrefGetIntValue(const char* key, int32_t mode)
{
    FILE* file = KCLIOpenPreferenceFile(PreferenceFilePath, mode);
    if (file == nullptr) {
        DebugLogMessage(LOG_LEVEL_WARNING, "Unable to open preference file (%s).", PreferenceFilePath);
        return 0;
    }
    int32_t value = 0;
    if (const char* text = key != nullptr ? PrefGetProperty(file, key) : nullptr) {
        long parsed = std::strtol(text, nullptr, 10);
        value = static_cast<int32_t>(std::clamp<long>(parsed, INT32_MIN, INT32_MAX));
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "Config file=%s Key=%s Value=%d", PreferenceFilePath, Shown(key), value);
    PrefCloseFile(file);
    return value;
}

int32_t KCLIPrefSetProperty(const char* path, const char* key, const char* value, int32_t replace)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIPrefSetProperty: Open file %s with prefKey=%s and value=%s", Shown(path),
                    Shown(key), Shown(value));
    int32_t status = path != nullptr && key != nullptr && value != nullptr
                         ? RewriteProperty(path, key, value, replace != 0)
                         : 1;
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIPrefSetProperty: returns %d", status);
    return status;
}
