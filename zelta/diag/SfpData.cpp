// The transceiver's identity and diagnostics pages, read into the library's record and saved as
// a binary file or a text hex dump.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "AtomicFile.h"
#include "CoreLog.h"
#include "Messages.h"
#include "Paths.h"
#include "ServiceSeam.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/SubsystemHooks.h"
#include "diag/DiagServices.h"
#include "diag/PortMessage.h"

namespace {

constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kNoMemory = 115;
constexpr uint32_t kChipUnsupported = 121;
constexpr uint32_t kReadFailed = 42;
constexpr uint32_t kNotWritten = 1;
constexpr uint32_t kNoBytes = 135;
constexpr uint32_t kSfpMinChipType = 8;

DMIDataRecord* DMIData = nullptr;

void SetRecordStatus(DMIDataRecord* record, uint32_t status, const char* text)
{
    record->Status = status;
    std::snprintf(record->StatusText, sizeof record->StatusText, "%s", text);
}

// The refusals both saves share, then the read; 0 with the record read, else the status (the
// message already given).
uint32_t ReadForSave(HXLDevice* device, DMIDataRecord** record)
{
    *record = nullptr;
    if (device == nullptr) {
        PrintMessage("Adapter not found!");
        return kNoDevice;
    }
    if (const uint32_t refused = RefuseMaintenanceOrVirtualPort(device); refused != 0)
        return refused;
    if (CoreGetRNXType(device) < kSfpMinChipType || IsMezzHBA(device) != 0) {
        TellAboutPort("Option is not supported with current HBA %lu (%s)!", device);
        return kChipUnsupported;
    }
    DMIDataRecord* read = GetDMIData(device);
    if (read == nullptr) {
        PrintMessage("Unable to allocate memory for temporary buffer!");
        return kNoMemory;
    }
    if (read->Status != 0) {
        PrintMessage(read->StatusText);
        return read->Status;
    }
    *record = read;
    return 0;
}

void TellSaved(uint32_t status, const char* savedFormat, const char* path)
{
    char text[kUserMessageSize];
    std::snprintf(text, sizeof text, status == 0 ? savedFormat : "Failed to export SFP raw dump to file %s", path);
    PrintMessage(text);
}

// Both saves: the refusals and the read, the two pages copied out for the writer, and the record
// released once written (or not).
uint32_t SavePages(HXLDevice* device, const std::function<uint32_t(uint8_t*)>& write)
{
    DMIDataRecord* record = nullptr;
    if (const uint32_t status = ReadForSave(device, &record); status != 0)
        return status;
    uint8_t pages[kDMIDataSize];
    std::memcpy(pages, record->Data, sizeof pages);
    const uint32_t status = write(pages);
    FreeDMIData();
    return status;
}

std::string HexDumpText(const uint8_t* bytes, uint32_t length)
{
    std::string out;
    char line[kHexDumpLineSize] = {};
    HexDumpHeader(line);
    out.append(line).push_back('\n');
    for (uint32_t offset = 0; offset < length; offset += kHexDumpGroup) {
        HexDumpLine(line, bytes, offset, length - offset);
        out.append(line).push_back('\n');
    }
    char last[16];
    std::snprintf(last, sizeof last, "%06X  \n", length);
    return out.append(last);
}

}  // namespace

DMIDataRecord* GetDMIData(HXLDevice* device)
{
    if (DMIData == nullptr)
        DMIData = static_cast<DMIDataRecord*>(CoreMallocZero(sizeof(DMIDataRecord)));
    DMIDataRecord* record = DMIData;
    if (record == nullptr)
        return nullptr;
    if (device == nullptr) {
        SetRecordStatus(record, kNoDevice, "Adapter not found!");
        return record;
    }
    auto* buffer = static_cast<uint8_t*>(CoreMallocZero(kDMIDataSize));
    if (buffer == nullptr) {
        SetRecordStatus(record, kNoMemory, "Unable to allocate memory for the DMI buffer!");
        return record;
    }
    const uint32_t api = HXGetSFPData(device->DeviceHandle, 0, buffer, kDMIDataSize);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetDMIData: HXGetSFPData return %x (%s)", api, HXGetErrorString(api));
    if (api == HX_STATUS_SUCCESS) {
        std::memcpy(record->Data, buffer, kDMIDataSize);
        record->DataSize = record->DumpSize = kDMIDataSize;
        SetRecordStatus(record, 0, "");
    } else {
        SetRecordStatus(record, kReadFailed, "Unable to retrieve SFP data!");
    }
    CoreHexDump(buffer, static_cast<int32_t>(record->DumpSize));
    CoreFree(buffer);
    return record;
}

void FreeDMIData()
{
    CoreFree(DMIData);
    DMIData = nullptr;
}

uint32_t WriteSFPHexDump(const uint8_t* bytes, uint32_t length, const char* path)
{
    if (bytes == nullptr)
        return kNoBytes;
    const std::string text = HexDumpText(bytes, length);
    if (path == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (ReplaceFileWith(MapCallerPath(path), text) != ReplaceOutcome::Placed) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to open file '%s' for writing!", path);
        return kNotWritten;
    }
    return 0;
}

uint32_t SaveSFPDataToFile(HXLDevice* device, const char* path)
{
    if (ServiceSeam<&SaveSFPDataToFile>::Answer)
        return ServiceSeam<&SaveSFPDataToFile>::Answer(device, path);
    return SavePages(device, [&](uint8_t* pages) {
        const uint32_t status = g_ConfigHooks.DumpToFile != nullptr
                                    ? g_ConfigHooks.DumpToFile(device, pages, kDMIDataSize, path)
                                    : kNotWritten;
        TellSaved(status, "SFP raw data exported to binary file %s", path != nullptr ? path : "");
        return status;
    });
}

uint32_t SaveSFPDataToTextFile(HXLDevice* device, const char* path)
{
    if (ServiceSeam<&SaveSFPDataToTextFile>::Answer)
        return ServiceSeam<&SaveSFPDataToTextFile>::Answer(device, path);
    return SavePages(device, [&](uint8_t* pages) {
        const uint32_t status = WriteSFPHexDump(pages, kDMIDataSize, path);
        if (path != nullptr)
            TellSaved(status, "SFP raw data exported to text file %s", path);
        return status;
    });
}
