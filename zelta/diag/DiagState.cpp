// What the diagnostic tests share: the parameter table and its defaults, the pattern slots, the
// state word and the read/write buffer result lists handed out.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "CoreLog.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"
#include "diag/ResultLists.h"
#include "winplat/winplat.h"

std::atomic<uint32_t> g_DiagState{0};
uint8_t DiagCustomPattern[8] = {};
uint32_t DiagRandomPatternFlag = 0;

namespace {

constexpr uint32_t kRowPattern = 0, kRowSize = 1, kRowCount = 2, kRowIncrement = 3, kRowOnError = 4,
                   kRowLoopback = 5;
constexpr int32_t kDefaultDataSize = 8;
constexpr int32_t kCappedDataSize = 128;

constexpr DiagParamRow kDefaultRows[kDiagParamRows] = {
    {"DP", "DataPattern", "Random"}, {"DS", "DataSize", "8"},    {"TC", "TestCount", "10000"},
    {"TI", "TestIncrement", "1"},    {"OE", "OnError", "0"},     {"LT", "LoopbackType", "2"},
};

int32_t Decimal(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

void LogRWBufferNode(const ZELTA_RWBUFFER_RESULT* node)
{
    CoreLogMessage(LOG_LEVEL_DEBUG,
                   "DeleteReadWriteBufferTestResultList: Deallocating R/W Buffer Test entry %02x:%02x:%02x...",
                   node->acPortID[0], node->acPortID[1], node->acPortID[2]);
}

ResultLists<ZELTA_RWBUFFER_RESULT> RWBufferLists(LogRWBufferNode);
constexpr uint32_t kAbortNotPlaced = 0xFFFFFFFFu;
constexpr const char* kAbortRequestKey = "SOFTWARE\\Vantor Corporation\\Diagnostics\\AbortRequests";

// The value name of a port's request: its WWPN as 16 hex digits.
void AbortValueName(const uint8_t wwpn[8], char name[17])
{
    std::snprintf(name, 17, "%02x%02x%02x%02x%02x%02x%02x%02x", wwpn[0], wwpn[1], wwpn[2], wwpn[3], wwpn[4],
                  wwpn[5], wwpn[6], wwpn[7]);
}

bool AbortRequestStored(const uint8_t wwpn[8])
{
    WinHKey key = 0;
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kAbortRequestKey, &key) != WIN_ERROR_SUCCESS)
        return false;
    char name[17];
    AbortValueName(wwpn, name);
    uint32_t type = 0, size = 0;
    const bool stored = WinRegQueryValue(key, name, &type, nullptr, &size) == WIN_ERROR_SUCCESS;
    WinRegCloseKey(key);
    return stored;
}

// The last answer per port, kept while the registry stays the same.
struct AbortPoll {
    uint8_t Wwpn[8];
    uint64_t Generation;
    bool Requested;
};
thread_local AbortPoll LastPoll{};

}  // namespace

uint32_t PlaceDiagAbortRequest(const uint8_t wwpn[8])
{
    if (wwpn == nullptr)
        return kAbortNotPlaced;
    WinHKey key = 0;
    if (WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, kAbortRequestKey, &key, nullptr) != WIN_ERROR_SUCCESS)
        return kAbortNotPlaced;
    char name[17];
    AbortValueName(wwpn, name);
    const uint32_t one = 1;
    const WinStatus status = WinRegSetValue(key, name, WIN_REG_DWORD, &one, sizeof one);
    WinRegCloseKey(key);
    return status == WIN_ERROR_SUCCESS ? 0 : kAbortNotPlaced;
}

void ClearDiagAbortRequest(const uint8_t wwpn[8])
{
    if (wwpn == nullptr || !AbortRequestStored(wwpn))
        return;
    WinHKey key = 0;
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kAbortRequestKey, &key) != WIN_ERROR_SUCCESS)
        return;
    char name[17];
    AbortValueName(wwpn, name);
    WinRegDeleteValue(key, name);
    WinRegCloseKey(key);
}

bool DiagStopRequested(const HXLDevice* device)
{
    if (g_DiagState.load() == kDiagStateAbort)
        return true;
    if (device == nullptr)
        return false;
    const uint8_t* wwpn = device->DevicePortProperty.WWPN;
    const uint64_t generation = WinRegGeneration();
    if (generation != LastPoll.Generation || std::memcmp(LastPoll.Wwpn, wwpn, sizeof LastPoll.Wwpn) != 0) {
        std::memcpy(LastPoll.Wwpn, wwpn, sizeof LastPoll.Wwpn);
        LastPoll.Requested = AbortRequestStored(wwpn);
        LastPoll.Generation = generation;
    }
    return LastPoll.Requested;
}

DiagParamRow DiagParamTable[kDiagParamRows] = {
    kDefaultRows[0], kDefaultRows[1], kDefaultRows[2], kDefaultRows[3], kDefaultRows[4], kDefaultRows[5],
};

void ResetDiagParamTable(uint32_t kind)
{
    std::copy(std::begin(kDefaultRows), std::end(kDefaultRows), DiagParamTable);
    if (kind == 0)
        std::snprintf(DiagParamTable[kRowSize].Value, sizeof DiagParamTable[kRowSize].Value, "512");
    std::snprintf(DiagParamTable[kRowLoopback].Value, sizeof DiagParamTable[kRowLoopback].Value, "%u", kind % 10);
}

void CopyUserDiagnosticsDataToDiagTable(const HXLDevice* device, ZELTA_DIAG_DEFAULTS* record, int32_t option)
{
    if (record == nullptr)
        return;
    CoreLogMessage(LOG_LEVEL_DEBUG, "Updating Diagnostics Parameter ***");
    if (device != nullptr)
        record->iAdapterNumber = device->DeviceNumber;
    record->iDataSize = kDefaultDataSize;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CopyUserDiagnosticsDataToDiagTable: TC==%d", Decimal(DiagParamTable[kRowCount].Value));
    for (uint32_t row = 0; row < kDiagParamRows; ++row) {
        const char* value = DiagParamTable[row].Value;
        switch (row) {
        case kRowPattern:
            if (strcasecmp(value, "Random") == 0) {
                record->iPatternType = 0;
                DiagRandomPatternFlag = 1;
            }
            break;
        case kRowSize:
            record->iDataSize = Decimal(value);
            if ((option == 1 || option == 2) && record->iDataSize > kCappedDataSize)
                record->iDataSize = kCappedDataSize;
            break;
        case kRowCount:
            record->iNumberOfTest = Decimal(value);
            break;
        case kRowIncrement:
            record->iTestIncrement = Decimal(value);
            break;
        case kRowOnError:
            record->iTestType = Decimal(value);
            break;
        case kRowLoopback:
            record->iLoopBackType = Decimal(value);
            CoreLogMessage(LOG_LEVEL_DEBUG, "CopyUserDiagnosticsDataToDiagTable: LT=%d\n", record->iLoopBackType);
            CoreLogMessage(LOG_LEVEL_DEBUG, "CopyUserDiagnosticsDataToDiagTable: Loopback type=%d",
                           record->iLoopBackType);
            break;
        default:
            break;
        }
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "End Updating Diagnostics Parameters ***");
}

void GenerateRandomDiagPattern(int32_t pattern[8])
{
    std::minstd_rand generator(static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(getpid()));
    for (int i = 0; i < 8; ++i)
        pattern[i] = static_cast<int32_t>(generator() & 0xFF);
}

void KeepRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list) { RWBufferLists.Keep(list); }

bool FreeRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list) { return RWBufferLists.Free(list); }

ZELTA_RWBUFFER_RESULT* CurrentRWBufferTestResultList() { return RWBufferLists.Current(); }

void FreeRWBufferTestResults() { RWBufferLists.FreeAll(); }
