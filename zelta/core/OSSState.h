// State of the OS services, shared by their source files (not for other layers).
#pragma once

#include <cstdint>

#include "CoreLog.h"
#include "winplat/winplat.h"

constexpr uint32_t kOSSHostNameSize = 16;
constexpr uint32_t kOSSTextSize = 128;
constexpr uint32_t kOSSConfigPathSize = 261;
constexpr uint32_t kOSSPathSize = 260;

struct OSSSniaFlags {
    uint32_t RunFromTempDir;
    uint32_t SNIAKeyPresent;
    uint32_t HBAKeyPresent;
    uint32_t VendorKeyPresent;
    uint32_t VendorValuePresent;
    uint32_t OtherVendorKeysPresent;
};

struct OSSState {
    char HostName[kOSSHostNameSize];
    char OSName[kOSSTextSize];
    char OSVersion[kOSSTextSize];
    char ExtraText[kOSSTextSize];  // nothing sets it
    char ConfigurationPath[kOSSConfigPathSize];
    char SNIALibraryPath[kOSSPathSize];
    WinOsVersionInfo Version;
    WinSystemInfo SystemInfo;
    uint32_t OEMFlag;
    uint32_t Initialized;
    WinHandle Mutex;
    OSSSniaFlags Snia;
};

extern OSSState g_OSS;

// The registry key of the maker's vendor library and its value.
constexpr const char* kSniaKey = "SOFTWARE\\SNIA";
constexpr const char* kSniaHbaKey = "SOFTWARE\\SNIA\\HBA";
constexpr const char* kSniaVendorKey = "SOFTWARE\\SNIA\\HBA\\VNCX53";
constexpr const char* kSniaVendorName = "VNCX53";
constexpr const char* kSniaLibraryValue = "LibraryFile";
constexpr const char* kSniaLibraryFile = "vncxhai2.dll";

// Reads the extended OS version record and lets the OS version text of WMI replace major,
// minor and build; false when the record cannot be read.
bool OSSReadVersionRecord(WinOsVersionInfo* version);

// Names a system that the display naming does not know, from the version record.
void OSSNameLegacySystem(char* osName, char* osVersion);

// Formats into a fixed field, cutting what does not fit.
void OSSFormatText(char* out, size_t size, const char* format, ...) ZELTA_PRINTF(3, 4);
