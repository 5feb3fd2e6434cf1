// Firmware dumps: into a file the API writes (Torva, Tamso, Wendric and Turo) or a mini-dump
// buffer (the other adapters); and the firmware trace buffer.
#include "FCHelper/FCDumpOperations.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "CoreLog.h"
#include "FCHelper/FCOperation.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "core/OSServices.h"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

namespace {

constexpr uint32_t kWorkBufferSize = 260;
constexpr int64_t kPollSeconds = 120;
constexpr uint32_t kFirstDumpChipType = 16;

struct FreeBlock {
    void operator()(void* block) const { CoreFree(block); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

Block NewBlock(uint32_t size) { return Block(static_cast<uint8_t*>(CoreMallocZero(size != 0 ? size : 1))); }

bool DumpsToFile(const HXLDevice* device)
{
    return CoreIsTorva(device) != 0 || CoreIsTamso(device) != 0 || CoreIsWendric(device) != 0 ||
           CoreIsTuro(device) != 0;
}

HXLDevice* DeviceWithHandle(uint32_t deviceHandle)
{
    for (HXLDevice* device = GetMyDeviceList()->First; device != nullptr; device = device->Next)
        if (device->DeviceHandle == deviceHandle)
            return device;
    return nullptr;
}

// A file of this dump's own in the temporary folder, created for the API to write into (a fixed
// name would let two dumps meet in one file). Removed when the dump is read.
class DumpFile {
public:
    bool Create()
    {
        char folder[1024];
        const uint32_t length = WinGetTempPath(sizeof(folder), folder);
        if (length == 0 || length >= sizeof(folder))
            return false;
        path_ = std::string(folder) + "dumpFile.XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) {
            path_.clear();
            return false;
        }
        ::close(fd);
        return true;
    }
    ~DumpFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

uint32_t TranslateDumpResult(uint32_t api)
{
    return FCTranslateRows(api,
                           {{HX_STATUS_SUCCESS, kStatusSuccess},
                            {HX_STATUS_DUMP_TAKEN, kStatusSuccess},
                            {HX_STATUS_NOT_SUPPORTED, kStatusNotSupported},
                            {HX_STATUS_BUFFER_TOO_SMALL, kStatusBufferTooSmall},
                            {HX_STATUS_OUT_OF_MEMORY, kStatusOutOfMemory},
                            {HX_STATUS_NOT_READY, kStatusAdapterNotReady},
                            {HX_STATUS_DUMP_DISABLED, kStatusDumpDisabled},
                            {HX_STATUS_NO_DUMP, kStatusNoDump}},
                           kStatusUnspecified);
}

// "Dump taken" is a success: the dump is there as after 0.
bool DumpIsThere(uint32_t api) { return api == HX_STATUS_SUCCESS || api == HX_STATUS_DUMP_TAKEN; }

// Asks for the dump until it is there, the adapter says there is none, or 120 seconds passed.
// The mini-dump's buffer grows to the size the API asks for.
struct PollResult {
    uint32_t Api = HX_STATUS_NOT_READY;
    bool OutOfMemory = false;
};

PollResult PollForDump(const HXLDevice* device, bool toFile, const char* path, Block& work, uint32_t& size)
{
    PollResult result;
    const int64_t start = WinTime();
    while (WinTime() - start < kPollSeconds) {
        uint32_t returned = size;
        result.Api = toFile ? HXGetFcDump(device->DeviceHandle, 0, path)
                            : HXGetMiniDump(device->DeviceHandle, 0, work.get(), &returned);
        if (DumpIsThere(result.Api)) {
            if (!toFile)
                size = returned;
            return result;
        }
        if (result.Api == HX_STATUS_NO_DUMP || result.Api == HX_STATUS_DUMP_DISABLED)
            return result;
        // A larger buffer is asked for at once; a size that does not grow would ask for ever.
        if (result.Api == HX_STATUS_BUFFER_TOO_SMALL && !toFile && returned > size) {
            Block larger = NewBlock(returned);
            if (larger == nullptr) {
                result.OutOfMemory = true;
                return result;
            }
            work = std::move(larger);
            size = returned;
            continue;
        }
        OSSSleep(1);
    }
    return result;
}

}  // namespace

uint32_t FC_SDGetFwDump2(uint32_t deviceHandle, uint16_t, uint8_t** buffer, uint32_t* size)
{
    constexpr const char* kName = "FC_SDGetFwDump2";
    FCOperationScope scope(kName);
    if (buffer == nullptr || size == nullptr)
        return kStatusInvalidParameter;
    *buffer = nullptr;
    *size = 0;
    if (GetMyDeviceList() == nullptr)
        return kStatusSuccess;
    HXLDevice* device = DeviceWithHandle(deviceHandle);
    if (device == nullptr) {
        ZLOG_DEBUG("FC_SDGetFwDump2: DeviceNumber '%u' is not found!", deviceHandle);
        return kStatusParameterError;
    }
    if (GetRNXType(device) < kFirstDumpChipType) {
        ZLOG_DEBUG("Option is unsupported with selected HBA (Instance %d - %.32s)!", device->DeviceNumber,
                   device->DeviceNodeProperty.Model);
        return kStatusOptionUnsupported;
    }
    char driver[sizeof(device->DeviceNodeProperty.DriverVersion) + 1];
    FCStrippedText(device->DeviceNodeProperty.DriverVersion, driver);
    if (IsWindows2008InboxDriver(driver) != 0)
        return kStatusDriverUnsupported;

    const bool toFile = DumpsToFile(device);
    DumpFile file;
    if (toFile && !file.Create()) {
        ZLOG_ERROR("%s: the dump file cannot be created", kName);
        return kStatusUnspecified;
    }
    uint32_t workSize = kWorkBufferSize;
    Block work = NewBlock(workSize);
    if (work == nullptr)
        return kStatusOutOfMemory;
    const PollResult poll = PollForDump(device, toFile, file.Path(), work, workSize);
    if (poll.OutOfMemory)
        return kStatusOutOfMemory;
    if (!DumpIsThere(poll.Api)) {
        FCLogInnerFailure(kName, toFile ? "HXGetFcDump" : "HXGetMiniDump", poll.Api);
        return TranslateDumpResult(poll.Api);
    }
    if (toFile) {
        uint8_t* dump = nullptr;
        uint32_t dumpSize = 0;
        const int32_t read = CoreReadFileToBuffer(&dump, file.Path(), &dumpSize);
        if (read != 0 || dumpSize == 0) {
            if (dump != nullptr)
                CoreFree(dump);
            ZLOG_ERROR("%s: the dump file cannot be read (%d)", kName, read);
            return read == -17 ? kStatusOutOfMemory : kStatusUnspecified;
        }
        *buffer = dump;
        *size = dumpSize;
        return kStatusSuccess;
    }
    if (workSize == 0)
        return kStatusSuccess;
    uint8_t* dump = static_cast<uint8_t*>(CoreMallocZero(workSize));
    if (dump == nullptr)
        return kStatusOutOfMemory;
    std::memcpy(dump, work.get(), workSize);
    *buffer = dump;
    *size = workSize;
    return kStatusSuccess;
}

uint32_t FC_SDGetTraceBuffer(uint32_t deviceHandle, char** buffer, uint32_t* size)
{
    constexpr const char* kName = "FC_SDGetTraceBuffer";
    FCOperationScope scope(kName);
    if (buffer == nullptr || size == nullptr)
        return kStatusInvalidParameter;
    *buffer = nullptr;
    Block trace = NewBlock(*size);
    if (trace == nullptr)
        return kStatusOutOfMemory;
    uint32_t status = HXGetTraceBuffer(deviceHandle, reinterpret_cast<char*>(trace.get()), size);
    if (status == HX_STATUS_BUFFER_TOO_SMALL) {
        ZLOG_DEBUG("%s: the trace needs %u bytes", kName, *size);
        trace = NewBlock(*size);
        if (trace == nullptr)
            return status;
        status = HXGetTraceBuffer(deviceHandle, reinterpret_cast<char*>(trace.get()), size);
        if (status != HX_STATUS_SUCCESS)
            status = kStatusUnspecified;
    }
    if (status != HX_STATUS_SUCCESS) {
        FCLogInnerFailure(kName, "HXGetTraceBuffer", status);
        return status;
    }
    *buffer = reinterpret_cast<char*>(trace.release());
    return kStatusSuccess;
}
