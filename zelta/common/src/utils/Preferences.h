// Data directory, preference file and the key=value property files shared with other processes.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t kDataDirectorySize = 260;
// Room for the data directory, a separator and the file name.
constexpr uint32_t kPreferenceFilePathSize = kDataDirectorySize + 32;
constexpr uint32_t kPropertyValueSize = 512;
constexpr uint32_t kPropertyLineSize = 512;

// Status of a shared open that kept meeting another process's hold on the file.
constexpr int32_t kSharedFileTimedOut = 2014;
constexpr uint32_t kSharedFileRetries = 10;
constexpr uint32_t kSharedFileRetrySeconds = 1;

// Mode numbers of the property-file openers.
constexpr int32_t PREF_MODE_READ = 0;          // "r"
constexpr int32_t PREF_MODE_WRITE = 2;         // "w"
constexpr int32_t PREF_MODE_READ_WRITE = 3;    // "w+"
constexpr int32_t PREF_MODE_APPEND = 4;        // "a"
constexpr int32_t PREF_MODE_READ_APPEND = 5;   // "a+"
constexpr int32_t PREF_MODE_UPDATE = 1;        // any other number: "r+"

// Access, sharing and creation of a mode, as the Windows file API takes them.
constexpr uint32_t KCLI_GENERIC_READ = 0x80000000u;
constexpr uint32_t KCLI_GENERIC_WRITE = 0x40000000u;
constexpr uint32_t KCLI_FILE_APPEND_DATA = 0x00000004u;
constexpr uint32_t KCLI_FILE_SHARE_READ = 0x1u;
constexpr uint32_t KCLI_FILE_SHARE_WRITE = 0x2u;
constexpr uint32_t KCLI_CREATE_ALWAYS = 2;
constexpr uint32_t KCLI_OPEN_EXISTING = 3;
constexpr uint32_t KCLI_OPEN_ALWAYS = 4;

struct KCLIDesiredMode {
    const char* StreamMode;
    uint32_t DesiredAccess;
    uint32_t ShareMode;
    uint32_t CreationDisposition;
    bool Append;
};

extern char DataDirectory[kDataDirectorySize];
extern char PreferenceFilePath[kPreferenceFilePathSize];

const char* GetDataDirectory();
// The second directory searched for payload files: always empty.
const char* GetAltDataDirectory();
int32_t SetDataDirectory(const char* text, int32_t length);
void SetPreferenceFilePath();
const char* GetPreferenceFilePath();

void KCLIWGetDesiredMode(int32_t mode, KCLIDesiredMode* out);
// Plain stream open of a property file; NULL (with a debug line) on failure.
FILE* KCLIOpenPreferenceFile(const char* path, int32_t mode);
// Open shared with other processes, waiting while one of them holds the file. 0 with stream and
// handle; kSharedFileTimedOut after the retries; -1 for any other failure.
int32_t KCLIWOpenSharedFile(const char* path, int32_t mode, FILE** stream, int32_t* handle);
int32_t KCLIOpenSharedFile(const char* path, int32_t mode, FILE** stream, int32_t* handle);
// Closes the stream, its handle and the hold on the file.
int32_t CloseSharedFile(FILE* stream);

// The value after the first token equal to key, in a buffer the next call overwrites.
char* PrefGetProperty(FILE* file, const char* key);
// 0 found (value copied into buffer, at least kPropertyValueSize bytes), -1 absent, 1 no file.
int32_t KCLIPrefGetProperty(FILE* file, const char* key, char* buffer);
int32_t PrefCloseFile(FILE* file);
// The value of a preference key as a decimal integer; 0 when the file or key is missing.
int32_t PrefGetIntValue(const char* key, int32_t mode);
// Sets key=value in the file (replace 0 keeps an existing value). 0 done, 1 not opened, 2 read
// failed, 3 write failed; the file is replaced whole or left as it was.
int32_t KCLIPrefSetProperty(const char* path, const char* key, const char* value, int32_t replace);
