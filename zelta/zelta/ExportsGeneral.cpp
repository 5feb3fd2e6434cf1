// Exports that need no port: memory handed to callers, the OS product name, and the requests the
// library answers with a fixed status.
#include <cstdlib>

#include "KCLIUtils.h"
#include "winplat/winplat.h"
#include "zelta/ExportShape.h"

namespace {

constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kProductNameValue = "ProductName";

uint32_t ReadProductName(WinHKey key, char* text, uint32_t* size)
{
    uint32_t needed = 0;
    uint32_t type = WIN_REG_NONE;
    if (WinRegQueryValue(key, kProductNameValue, &type, nullptr, &needed) != WIN_ERROR_SUCCESS)
        return kStatusUnspecified;
    if (needed >= *size) {
        *size = needed;
        return kStatusBufferTooSmall;
    }
    if (text == nullptr)
        return kStatusUnspecified;
    uint32_t read = *size;
    if (WinRegQueryValue(key, kProductNameValue, &type, text, &read) != WIN_ERROR_SUCCESS || type != WIN_REG_SZ ||
        read == 0 || read >= *size)
        return kStatusUnspecified;
    text[read - 1] = '\0';
    *size = read;
    return kStatusSuccess;
}

}  // namespace

bool ExportFileExists(const char* path) { return path != nullptr && CallerFileExists(path) != 0; }

extern "C" {

void ZELTA_FreeMem(void* block)
{
    if (block != nullptr)
        std::free(block);
}

uint32_t ZELTA_GetOSName(char* text, uint32_t* size)
{
    return RunExport("ZELTA_GetOSName", "", kExportPlain, nullptr, [&] {
        if (size == nullptr)
            return kStatusUnspecified;
        WinHKey key = 0;
        if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kCurrentVersionKey, &key) != WIN_ERROR_SUCCESS)
            return kStatusUnspecified;
        const uint32_t status = ReadProductName(key, text, size);
        WinRegCloseKey(key);
        return status;
    });
}

uint32_t ZELTA_HXGetFwDump(void) { return RunStubExport("ZELTA_HXGetFwDump", kStatusNotApplicable); }
uint32_t ZELTA_HXGetMPIFwDump(void) { return RunStubExport("ZELTA_HXGetMPIFwDump", kStatusNotApplicable); }
uint32_t ZELTA_GetDCBXParams(void) { return RunStubExport("ZELTA_GetDCBXParams", kStatusNotApplicable); }
uint32_t ZELTA_HXGetQoS(void) { return RunStubExport("ZELTA_HXGetQoS", kStatusNotSupported); }
uint32_t ZELTA_HXSetQoS(void) { return RunStubExport("ZELTA_HXSetQoS", kStatusNotSupported); }

}  // extern "C"
