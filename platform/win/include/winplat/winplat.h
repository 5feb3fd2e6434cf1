/*
 * winplat: the Windows base services that the product calls (registry, folders, module paths,
 * named mutexes, time, file version information, system identity, text conversion).
 *
 * The semantics follow the Windows calls they stand for: statuses are Win32 error codes, sizes
 * follow the "ask, get the needed size, ask again" protocol, handles are opaque. Paths are Linux
 * paths inside the machine directory; '/' separates.
 */
#ifndef WINPLAT_WINPLAT_H
#define WINPLAT_WINPLAT_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t WinBool;
typedef uint32_t WinStatus;

enum {
    WIN_ERROR_SUCCESS = 0,
    WIN_ERROR_FILE_NOT_FOUND = 2,
    WIN_ERROR_PATH_NOT_FOUND = 3,
    WIN_ERROR_ACCESS_DENIED = 5,
    WIN_ERROR_INVALID_HANDLE = 6,
    WIN_ERROR_NOT_ENOUGH_MEMORY = 8,
    WIN_ERROR_INVALID_DATA = 13,
    WIN_ERROR_WRITE_FAULT = 29,
    WIN_ERROR_SHARING_VIOLATION = 32,
    WIN_ERROR_NOT_SUPPORTED = 50,
    WIN_ERROR_FILE_EXISTS = 80,
    WIN_ERROR_INVALID_PARAMETER = 87,
    WIN_ERROR_INSUFFICIENT_BUFFER = 122,
    WIN_ERROR_PROC_NOT_FOUND = 127,
    WIN_ERROR_ALREADY_EXISTS = 183,
    WIN_ERROR_MORE_DATA = 234,
    WIN_ERROR_NO_MORE_ITEMS = 259,
    WIN_ERROR_MOD_NOT_FOUND = 126,
    WIN_ERROR_DIRECTORY = 267,
    WIN_ERROR_KEY_DELETED = 1018,
    WIN_ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
    WIN_ERROR_TIMEOUT = 1460
};

/* Thread-local last error, as GetLastError/SetLastError. */
uint32_t WinGetLastError(void);
void WinSetLastError(uint32_t error);
/* The system's message text for an error code ("The system cannot find the file specified."). */
const char* WinErrorMessage(uint32_t error);

/* ---------------------------------------------------------------------------------------------
 * Registry: one file-backed store per machine; writes are atomic and visible to other processes.
 * Key names compare without regard to case; value names likewise.
 */
typedef uintptr_t WinHKey;
#define WIN_HKEY_CURRENT_USER ((WinHKey)0x80000001u)
#define WIN_HKEY_LOCAL_MACHINE ((WinHKey)0x80000002u)

enum {
    WIN_REG_NONE = 0,
    WIN_REG_SZ = 1,
    WIN_REG_EXPAND_SZ = 2,
    WIN_REG_BINARY = 3,
    WIN_REG_DWORD = 4,
    WIN_REG_MULTI_SZ = 7,
    WIN_REG_QWORD = 11
};
enum { WIN_REG_CREATED_NEW_KEY = 1, WIN_REG_OPENED_EXISTING_KEY = 2 };

WinStatus WinRegOpenKey(WinHKey root, const char* subKey, WinHKey* out);
WinStatus WinRegCreateKey(WinHKey root, const char* subKey, WinHKey* out, uint32_t* disposition);
WinStatus WinRegCloseKey(WinHKey key);
/* data NULL: only the size is returned. A buffer too small: WIN_ERROR_MORE_DATA and the needed size.
 * Strings are stored and returned with their terminating zero. */
WinStatus WinRegQueryValue(WinHKey key, const char* valueName, uint32_t* type, void* data,
                           uint32_t* size);
WinStatus WinRegSetValue(WinHKey key, const char* valueName, uint32_t type, const void* data,
                         uint32_t size);
WinStatus WinRegDeleteValue(WinHKey key, const char* valueName);
/* Deletes one key without subkeys (WIN_ERROR_ACCESS_DENIED when it has any). */
WinStatus WinRegDeleteKey(WinHKey root, const char* subKey);
/* Deletes a key and everything below it. */
WinStatus WinRegDeleteTree(WinHKey root, const char* subKey);
WinStatus WinRegEnumKey(WinHKey key, uint32_t index, char* name, uint32_t* nameSize);
WinStatus WinRegEnumValue(WinHKey key, uint32_t index, char* name, uint32_t* nameSize,
                          uint32_t* type, void* data, uint32_t* dataSize);
WinStatus WinRegQueryInfoKey(WinHKey key, uint32_t* subKeys, uint32_t* maxSubKeyLen,
                             uint32_t* values, uint32_t* maxValueNameLen, uint32_t* maxValueLen);
WinBool WinRegKeyExists(WinHKey root, const char* subKey);
/* A number that changes whenever the registry's content may have changed (a write by this or
 * another process, another machine); never 0. Answers derived from the registry may be kept
 * while it stays the same. */
uint64_t WinRegGeneration(void);

/* ---------------------------------------------------------------------------------------------
 * Folders. Each returns the length written (without the zero), the needed size (with the zero)
 * when the buffer is too small, or 0 on failure. Directories come without a trailing '/',
 * except WinGetTempPath, which ends in '/' as GetTempPath ends in a backslash.
 */
uint32_t WinGetTempPath(uint32_t size, char* buffer);
uint32_t WinGetWindowsDirectory(char* buffer, uint32_t size);
uint32_t WinGetSystemDirectory(char* buffer, uint32_t size);
uint32_t WinGetSystemWow64Directory(char* buffer, uint32_t size);
/* Expands %ALLUSERSPROFILE%, %ProgramData%, %ProgramFiles%, %SystemRoot%, %windir%, %TEMP%,
 * %TMP% and %COMPUTERNAME%; other %names% stay as written. Returns the needed size with the
 * zero; writes only when it fits. */
uint32_t WinExpandEnvironmentStrings(const char* source, char* destination, uint32_t size);
/* Maps a Windows path ("C:\\Windows\\TEMP\\x.log", "%windir%\\system32") onto the machine's
 * folders; a Linux path is returned unchanged. Returns the needed size as above. */
uint32_t WinMapPath(const char* windowsPath, char* destination, uint32_t size);
/* Maps the path of a file as a program of the machine names it: a drive path
 * ("C:\\images\\fw.bin", either separator; ".." stops at the drive's root) onto the machine's
 * files, any other path unchanged. Nothing in it is expanded. Returns the needed size as above. */
uint32_t WinMapFilePath(const char* path, char* destination, uint32_t size);

/* ---------------------------------------------------------------------------------------------
 * Modules: shared objects stand for DLLs. "name.dll" is found as "libname.so".
 */
typedef void* WinHModule;
/* The module that contains the given address (what DllMain would be handed). */
WinHModule WinModuleFromAddress(const void* address);
/* NULL module: the executable. Returns the length written, size when truncated, 0 on failure. */
uint32_t WinGetModuleFileName(WinHModule module, char* buffer, uint32_t size);
WinHModule WinGetModuleHandle(const char* name);
WinHModule WinLoadLibrary(const char* path);
WinBool WinFreeLibrary(WinHModule module);
void* WinGetProcAddress(WinHModule module, const char* name);

/* ---------------------------------------------------------------------------------------------
 * Synchronisation. A named mutex is shared by every process of the machine, recursive in its
 * owning thread and freed when its owner dies (the next wait then reports WIN_WAIT_ABANDONED).
 * The lock file is open to the machine's owner only.
 */
typedef struct WinObject* WinHandle;
#define WIN_INFINITE 0xFFFFFFFFu
enum {
    WIN_WAIT_OBJECT_0 = 0,
    WIN_WAIT_ABANDONED = 0x80,
    WIN_WAIT_TIMEOUT = 0x102,
    WIN_WAIT_FAILED = 0xFFFFFFFFu
};
/* name NULL: a mutex of this process only. A named mutex that exists already is opened and the
 * last error is WIN_ERROR_ALREADY_EXISTS. NULL on failure. */
WinHandle WinCreateMutex(const char* name, WinBool initialOwner);
uint32_t WinWaitForSingleObject(WinHandle handle, uint32_t timeoutMs);
WinBool WinReleaseMutex(WinHandle handle);
WinBool WinCloseHandle(WinHandle handle);

/* Directory change notifications. A handle is signaled once a change of the filter's kinds has
 * happened in the folder since the handle was made or last re-armed, and stays signaled until
 * WinFindNextChangeNotification re-arms it. The folder itself deleted or moved also signals; such
 * a handle cannot be re-armed (WIN_ERROR_INVALID_HANDLE): make a new one. Subtree watches are not
 * supported (WIN_ERROR_NOT_SUPPORTED). A folder that is missing or no folder gives
 * WIN_INVALID_HANDLE_VALUE and the last error. WinCloseHandle closes such a handle too. */
#define WIN_INVALID_HANDLE_VALUE ((WinHandle)(intptr_t)-1)
enum {
    WIN_FILE_NOTIFY_CHANGE_FILE_NAME = 0x1,  /* a file created, deleted or renamed */
    WIN_FILE_NOTIFY_CHANGE_DIR_NAME = 0x2,   /* a folder created, deleted or renamed */
    WIN_FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4,
    WIN_FILE_NOTIFY_CHANGE_SIZE = 0x8,
    WIN_FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10,
    WIN_FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x20,
    WIN_FILE_NOTIFY_CHANGE_CREATION = 0x40,
    WIN_FILE_NOTIFY_CHANGE_SECURITY = 0x100
};
WinHandle WinFindFirstChangeNotification(const char* path, WinBool watchSubtree, uint32_t filter);
WinBool WinFindNextChangeNotification(WinHandle handle);
WinBool WinFindCloseChangeNotification(WinHandle handle);
/* Waits until one of the handles is signaled: WIN_WAIT_OBJECT_0 plus the lowest such index,
 * WIN_WAIT_TIMEOUT, or WIN_WAIT_FAILED and the last error. Takes change-notification handles
 * (WinWaitForSingleObject takes them as well); waitAll is not supported. A wait with no timeout
 * looks once without blocking. */
uint32_t WinWaitForMultipleObjects(uint32_t count, const WinHandle* handles, WinBool waitAll,
                                   uint32_t timeoutMs);

/* ---------------------------------------------------------------------------------------------
 * Time: one clock for the machine. Virtual in tests (a sleep advances it and returns at once),
 * real otherwise.
 */
typedef struct {
    uint16_t Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
} WinSystemTime;

void WinSleep(uint32_t milliseconds);
uint64_t WinGetTickCount64(void);
uint32_t WinGetTickCount(void);
void WinGetLocalTime(WinSystemTime* out);
/* Seconds since 1970, as time(). */
int64_t WinTime(void);
/* localtime() in the machine's time zone; 1 on success. */
WinBool WinLocalTime(int64_t seconds, struct tm* out);

/* ---------------------------------------------------------------------------------------------
 * System identity, as the machine file describes it.
 */
typedef struct {
    uint32_t MajorVersion;
    uint32_t MinorVersion;
    uint32_t BuildNumber;
    uint32_t PlatformId;
    char CSDVersion[128];
    uint16_t ServicePackMajor;
    uint16_t ServicePackMinor;
    uint16_t SuiteMask;
    uint8_t ProductType; /* 1 workstation, 2 domain controller, 3 server */
    uint8_t Reserved;
} WinOsVersionInfo;

typedef struct {
    uint16_t ProcessorArchitecture; /* 0 x86, 6 IA64, 9 x64, 12 ARM64 */
    uint16_t Reserved;
    uint32_t PageSize;
    uintptr_t MinimumApplicationAddress;
    uintptr_t MaximumApplicationAddress;
    uintptr_t ActiveProcessorMask;
    uint32_t NumberOfProcessors;
    uint32_t ProcessorType;
    uint32_t AllocationGranularity;
    uint16_t ProcessorLevel;
    uint16_t ProcessorRevision;
    uint32_t OemId;
} WinSystemInfo;

enum { WIN_SM_SERVERR2 = 89 };

/* What GetVersionEx tells a program without a compatibility manifest: 6.3 and the true build on
 * Windows 10 and later (the machine file's "versionEx" may say otherwise). */
WinBool WinGetVersionEx(WinOsVersionInfo* out);
/* The true version, as RtlGetVersion. */
WinBool WinRtlGetVersion(WinOsVersionInfo* out);
void WinGetSystemInfo(WinSystemInfo* out);
void WinGetNativeSystemInfo(WinSystemInfo* out);
WinBool WinGetProductInfo(uint32_t major, uint32_t minor, uint32_t spMajor, uint32_t spMinor,
                          uint32_t* productType);
int32_t WinGetSystemMetrics(int32_t index);
/* size in: room in characters; out: length. 0 and WIN_ERROR_MORE_DATA when too small. */
WinBool WinGetComputerName(char* buffer, uint32_t* size);

/* ---------------------------------------------------------------------------------------------
 * File version information of files in the machine (the machine file's version table).
 */
uint32_t WinGetFileVersionInfoSize(const char* path, uint32_t* handle);
WinBool WinGetFileVersionInfo(const char* path, uint32_t handle, uint32_t size, void* data);
/* "\\VarFileInfo\\Translation" gives language and code page (two u16); "\\StringFileInfo\\
 * <lang><codepage>\\ProductVersion" (and FileVersion, CompanyName, ProductName) gives a text. */
WinBool WinVerQueryValue(const void* block, const char* subBlock, void** buffer, uint32_t* length);

/* ---------------------------------------------------------------------------------------------
 * Text: UTF-8 <-> UTF-16. Both return the needed count including the terminating zero and write
 * only when it fits (a NULL destination asks for the size); 0 for invalid input.
 */
size_t WinUtf8ToUtf16(const char* source, char16_t* destination, size_t count);
size_t WinUtf16ToUtf8(const char16_t* source, char* destination, size_t size);
size_t WinUtf16Length(const char16_t* text);

#ifdef __cplusplus
}
#endif

#endif
