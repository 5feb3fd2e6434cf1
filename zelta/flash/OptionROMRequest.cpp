// The option-ROM request record and its keyword table.
#include "flash/OptionROMRequest.h"

#include <cstring>

#include "CoreLog.h"
#include "KCLIUtils.h"

UserOptionROMRequest* g_ptrOptionROMRequest = nullptr;

namespace {

enum class Rule {
    All,        // sizes the file; 64 or 128 KB is an option-ROM image, anything else a combined one
    FileLimit,  // sizes the file; larger than the limit is refused
    Region,     // sets the row's region
    Activate,   // "0" clears the flag, anything else sets it
    RegionText, // the region code given in hexadecimal or decimal
};

struct KeywordRow {
    const char* keyword;
    Rule rule;
    int64_t limit;
    uint32_t region;
    uint32_t failure;
};

constexpr KeywordRow kKeywords[] = {
    {"all", Rule::All, 0, kRequestRegionAll, 0},
    {"fw", Rule::FileLimit, 262144, kRequestRegionFirmware, kRequestFirmwareTooLarge},
    {"fwC453", Rule::FileLimit, 524288, kRequestRegionFirmware, kRequestFirmwareTooLarge},
    {"fwB053fc", Rule::FileLimit, 524288, kRequestRegionFirmware, kRequestFirmwareTooLarge},
    {"fwC153", Rule::FileLimit, 2621440, kRequestRegionFirmware, kRequestFirmwareTooLarge},
    {"fwB053fcoe", Rule::FileLimit, 524288, kRequestRegionFCoEFirmware, kRequestFirmwareTooLarge},
    {"boot", Rule::FileLimit, 262144, kRequestRegionBootCode, kRequestBootCodeTooLarge},
    {"sp", Rule::Region, 0, 43, 0},
    {"edc", Rule::Region, 0, 254, 0},
    {"act", Rule::Activate, 0, 0, 0},
    {"region", Rule::RegionText, 0, 0, 0},
};

const KeywordRow* FindKeyword(const char* keyword)
{
    for (const KeywordRow& row : kKeywords)
        if (StrICompare(keyword, row.keyword) == 0)
            return &row;
    return nullptr;
}

// Sizes the file of a file row and records it; a NULL argument keeps what the record holds and
// counts as an empty file.
uint32_t FileRowSize(UserOptionROMRequest* request, const char* argument, int64_t* size)
{
    *size = 0;
    if (argument == nullptr)
        return 0;
    if (const int32_t status = getFileSize(argument, size); status != 0)
        return static_cast<uint32_t>(status);
    request->FileSize = static_cast<uint32_t>(*size);
    std::strncpy(request->FileName, argument, sizeof request->FileName - 1);
    request->FileName[sizeof request->FileName - 1] = '\0';
    return 0;
}

void LogFileRow(const UserOptionROMRequest* request)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "addUserOptionROMRequest: OptionROM request file=%s region=0x%x fsize=%d.",
                    request->FileName, request->Region, static_cast<int32_t>(request->FileSize));
}

}  // namespace

uint32_t addUserOptionROMRequest(const char* keyword, const char* argument)
{
    if (g_ptrOptionROMRequest == nullptr) {
        g_ptrOptionROMRequest = static_cast<UserOptionROMRequest*>(CoreMallocZero(sizeof(UserOptionROMRequest)));
        if (g_ptrOptionROMRequest == nullptr) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to allocate memory!");
            return kRequestNoMemory;
        }
    }
    if (keyword == nullptr)
        return 0;
    const KeywordRow* row = FindKeyword(keyword);
    if (row == nullptr)
        return 0;
    UserOptionROMRequest* request = g_ptrOptionROMRequest;
    int64_t size = 0;
    switch (row->rule) {
    case Rule::All:
        if (const uint32_t status = FileRowSize(request, argument, &size); status != 0)
            return status;
        if (size == 0) {
            request->Region = kRequestRegionAll;
            return 0;
        }
        request->Region = size == 65536 || size == 131072 ? kRequestRegionOptionRom : kRequestRegionAll;
        LogFileRow(request);
        return 0;
    case Rule::FileLimit:
        if (const uint32_t status = FileRowSize(request, argument, &size); status != 0)
            return status;
        if (size > row->limit)
            return row->failure;
        request->Region = row->region;
        LogFileRow(request);
        return 0;
    case Rule::Region:
        request->Region = row->region;
        break;
    case Rule::RegionText:
        if (argument != nullptr)
            request->Region = static_cast<uint32_t>(TrimHexString(argument));
        break;
    case Rule::Activate:
        if (argument != nullptr)
            request->ActivateFw = std::strcmp(argument, "0") == 0 ? 0 : 1;
        DebugLogMessage(LOG_LEVEL_DEBUG, "addUserOptionROMRequest: Activate Fw=%d", request->ActivateFw);
        return 0;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "addUserOptionROMRequest: OptionROM request region=0x%x", request->Region);
    return 0;
}

UserOptionROMRequest* getUserOptionROMRequest() { return g_ptrOptionROMRequest; }

void freeUserOptionROMReq()
{
    if (g_ptrOptionROMRequest == nullptr)
        return;
    DebugLogMessage(LOG_LEVEL_DEBUG, "freeUserOptionROMReq: Freeing allocated memory...");
    CoreFree(g_ptrOptionROMRequest);
    g_ptrOptionROMRequest = nullptr;
}
