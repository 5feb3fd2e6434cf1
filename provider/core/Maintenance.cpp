// Maintenance operations on one port or one adapter: each resolves its handle, applies the
// provider's own refusals and makes one library call. The files the provider writes itself
// (trace buffer, firmware dumps) are created new, never through a link, readable by the owner
// only, and never left holding a partial port dump.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/DebugLog.h"
#include "core/OnExit.h"
#include "core/Operations.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"

namespace {

constexpr uint32_t kTraceBufferSize = 0x30000;
constexpr uint32_t kVpdBufferSize = 1024;

TSLY_FileWrite g_fileWrite = nullptr;

size_t PlainWrite(const void* data, size_t size, int fd)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t WriteAll(const void* data, size_t size, int fd)
{
    return g_fileWrite != nullptr ? g_fileWrite(data, size, fd) : PlainWrite(data, size, fd);
}

// A new file at path, never through a link: -1 with errno EEXIST when anything is there.
int CreateNewFile(const char* path)
{
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

using Resolved = TSLY_Resolved;

// An operation's Enter line, and its Exit line on every return.
class OperationLog {
public:
    OperationLog(const char* operation, int line) : operation_(operation), line_(line)
    {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", operation_, line_, operation_);
    }
    ~OperationLog() { TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", operation_, line_, operation_); }
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

private:
    const char* operation_;
    int line_;
};

uint32_t Resolve(const char* operation, uint32_t host, uint64_t handle, bool adapter, Resolved* out)
{
    return TSLY_FC_PRVDR_ResolveForOperation(operation, host, handle, adapter, out);
}

uint32_t Logged(const char* operation, const char* call, uint32_t status)
{
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: %s returned %u", operation, __LINE__, call, status);
    return status;
}

// Resolution, then one library call on the record with nothing of the provider's own.
template <typename Call>
uint32_t PassThrough(const char* operation, uint32_t host, uint64_t handle, bool adapter, const char* call,
                     Call&& invoke)
{
    const OperationLog log(operation, __LINE__);
    Resolved r;
    uint32_t status = Resolve(operation, host, handle, adapter, &r);
    if (status == kPrvdrSuccess)
        status = Logged(operation, call, invoke(r.device()));
    return status;
}

bool IsFecFamily(const ZELTAHXLDevice* device)
{
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(device);
    return type == 24 || type == 25 || type == 27;
}

bool HasNoBeacon(const ZELTAHXLDevice* d)
{
    return TSLY_FC_PRVDR_IsDoreonStrataframeHBA(d) || TSLY_FC_PRVDR_IsMezzHBA(d) || TSLY_FC_PRVDR_IsTalvaneHBA(d) ||
           TSLY_FC_PRVDR_IsArvenorHBA(d) || TSLY_FC_PRVDR_IsT5RHBA(d) || TSLY_FC_PRVDR_IsFCOeHBA(d);
}

uint32_t BeaconRefusal(const ZELTAHXLDevice* d)
{
    if (HasNoBeacon(d))
        return kPrvdrUnsupportedHBA;
    return PrvdrIsVirtualPort(d) ? kPrvdrVirtualPort : kPrvdrSuccess;
}

bool IsRate(const char* rate, std::initializer_list<const char*> rates)
{
    for (const char* r : rates)
        if (std::strcmp(rate, r) == 0)
            return true;
    return false;
}

constexpr const char* kSfpStateTexts[] = {
    "SFP not present",      "Invalid SFP Speed",    "Unsupported SFP Vendor", "SFP Acess Failure",
    "SFP mismatched (4Gb)", "SFP mismatched (8Gb)", "SFP installed  (4Gb)",   "SFP installed  (8Gb)",
};

// "8.05.12" -> MBI 8, 5, 12; only the first number unless two points follow. True when all three
// were taken.
bool MultiBootFromText(const char* text, uint8_t mbi[3])
{
    char copy[32] = {};
    std::memcpy(copy, text, strnlen(text, sizeof copy - 1));
    char* first = std::strchr(copy, '.');
    if (first == nullptr)
        return false;
    *first = '\0';
    mbi[0] = static_cast<uint8_t>(std::strtoul(copy, nullptr, 10));
    char* second = std::strchr(first + 1, '.');
    if (second == nullptr)
        return false;
    *second = '\0';
    mbi[1] = static_cast<uint8_t>(std::strtoul(first + 1, nullptr, 10));
    mbi[2] = static_cast<uint8_t>(std::strtoul(second + 1, nullptr, 10));
    return true;
}

// The dump file: created at the first dump written, and cut back to the last whole port dump
// (removed when there is none) when a write fails.
class DumpFile {
public:
    explicit DumpFile(const char* path) : path_(TSLY_FC_PRVDR_FilePath(path)) {}
    ~DumpFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // 0, 2 when something else is at the path already, 106 when the dump could not be written.
    uint32_t Append(const uint8_t* data, uint32_t size)
    {
        if (fd_ < 0) {
            fd_ = CreateNewFile(path_.c_str());
            if (fd_ < 0)
                return errno == EEXIST ? kPrvdrBadInput : kPrvdrFileWriteFailed;
        }
        if (WriteAll(data, size, fd_) == size) {
            committed_ += size;
            return kPrvdrSuccess;
        }
        if (committed_ == 0) {
            ::close(fd_);
            fd_ = -1;
            ::unlink(path_.c_str());
        } else if (::ftruncate(fd_, static_cast<off_t>(committed_)) != 0) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: could not cut '%s' back, errno %d", __func__,
                                     __LINE__, path_.c_str(), errno);
        }
        return kPrvdrFileWriteFailed;
    }

private:
    const std::string path_;
    int fd_ = -1;
    uint64_t committed_ = 0;
};

}  // namespace

void TSLY_FC_PRVDR_SetFileWrite(TSLY_FileWrite write) { g_fileWrite = write; }

uint32_t TSLY_FC_PRVDR_ResolveForOperation(const char* operation, uint32_t host, uint64_t handle, bool adapter,
                                           TSLY_Resolved* out)
{
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: %s handle %llu", operation, __LINE__,
                             adapter ? "adapter" : "port", static_cast<unsigned long long>(handle));
    const uint32_t status =
        TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(host, handle, &out->adapter, &out->port, &out->entry, adapter ? 1 : 0);
    if (status != kPrvdrSuccess)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: handle %llu not resolved, status %u", operation, __LINE__,
                                 static_cast<unsigned long long>(handle), status);
    return status;
}

uint32_t TSLY_FC_PRVDR_PortGetTraceBuffer(uint32_t host, uint64_t port, const char* file)
{
    const OperationLog log(__func__, __LINE__);
    if (file == nullptr || file[0] == '\0')
        return kPrvdrBadInput;
    Resolved r;
    uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    char* buffer = nullptr;
    const TSLY_OnExit freeBuffer([&] {
        if (buffer != nullptr)
            ZELTA_FreeMem(buffer);
    });
    uint32_t size = kTraceBufferSize;
    status = Logged(__func__, "ZELTA_HXGetTraceBuffer",
                    ZELTA_HXGetTraceBuffer(r.device()->DeviceHandle, &buffer, &size));
    if (status == kPrvdrNotApplicable) {
        status = kPrvdrNotSupported;
    } else if (status == kPrvdrSuccess) {
        // The platform's own path; one it cannot map is never opened as given.
        const std::string path = TSLY_FC_PRVDR_FilePath(file);
        const int fd = CreateNewFile(path.c_str());
        if (fd < 0) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR,
                                     "%s() <%d>: Failed to open a file %s in writing mode. err_no=%d", __func__,
                                     __LINE__, file, errno);
            status = errno == EEXIST ? kPrvdrBadInput : kPrvdrFileOpenFailed;
        } else {
            const bool written = WriteAll(buffer, size, fd) == size;
            if (::close(fd) != 0 || !written) {
                ::unlink(path.c_str());
                status = kPrvdrFileWriteFailed;
            }
        }
    }
    return status;
}

uint32_t TSLY_FC_PRVDR_GetFWPrivateStats(uint32_t host, uint64_t port, ZELTA_FW_PRIVATE_STATS** stats,
                                         uint32_t* count)
{
    const OperationLog log(__func__, __LINE__);
    Resolved r;
    uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    if (!IsFecFamily(r.device()))
        return kPrvdrUnsupportedHBA;
    return Logged(__func__, "ZELTA_GetFWPrivateStats", ZELTA_GetFWPrivateStats(r.device(), stats, count));
}

uint32_t TSLY_FC_PRVDR_GetAdapterBeaconStatus(uint32_t host, uint64_t port, uint32_t* state)
{
    const OperationLog log(__func__, __LINE__);
    if (state == nullptr)
        return kPrvdrBadInput;
    Resolved r;
    uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status == kPrvdrSuccess)
        status = BeaconRefusal(r.device());
    if (status != kPrvdrSuccess)
        return status;
    int32_t value = 0;
    status = Logged(__func__, "ZELTA_GetAdapterBeaconStatus", ZELTA_GetAdapterBeaconStatus(r.device(), &value));
    *state = value == 1 || value == 2 ? static_cast<uint32_t>(value) : 0;
    return status;
}

uint32_t TSLY_FC_PRVDR_UpdateAdapterBeaconStatus(uint32_t host, uint64_t port, uint32_t state)
{
    const OperationLog log(__func__, __LINE__);
    Resolved r;
    uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status == kPrvdrSuccess)
        status = BeaconRefusal(r.device());
    if (status != kPrvdrSuccess)
        return status;
    return Logged(__func__, "ZELTA_UpdateAdapterBeaconStatus",
                  ZELTA_UpdateAdapterBeaconStatus(r.device(), static_cast<int32_t>(state)));
}

uint32_t TSLY_FC_PRVDR_UpdateFlashFromFile(uint32_t host, uint64_t adapter, const char* file, uint32_t flags)
{
    const OperationLog log(__func__, __LINE__);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: adapter %llu, file %s, flags %u", __func__, __LINE__,
                             static_cast<unsigned long long>(adapter), file != nullptr ? file : "(null)", flags);
    Resolved r;
    uint32_t status = Resolve(__func__, host, adapter, true, &r);
    if (status != kPrvdrSuccess)
        return status;
    // No reset after the write: the reboot the 201 asks for activates the image.
    status = Logged(__func__, "ZELTA_doOptionROMUpdate", ZELTA_doOptionROMUpdate(r.device(), file, 0));
    if (status != kPrvdrSuccess)
        return status;
    const ZELTAHXLDevice* d = r.device();
    if (TSLY_FC_PRVDR_CoreIsWendric(d) || TSLY_FC_PRVDR_CoreIsTamso(d) || TSLY_FC_PRVDR_CoreIsTuro(d))
        return kPrvdrSuccess;
    return kPrvdrRebootNeeded;
}

uint32_t TSLY_FC_PRVDR_SaveAdapterConfigSerdesRegionToFile(uint32_t host, uint64_t adapter, const char* file)
{
    return PassThrough(__func__, host, adapter, true, "ZELTA_SaveAdapterSerdesRegionToFile",
                       [&](ZELTAHXLDevice* d) { return ZELTA_SaveAdapterSerdesRegionToFile(d, file); });
}

uint32_t TSLY_FC_PRVDR_SaveAdapterConfigFirmwareTableToFile(uint32_t host, uint64_t adapter, const char* file)
{
    return PassThrough(__func__, host, adapter, true, "ZELTA_SaveAdapterFirmwareTableToFile",
                       [&](ZELTAHXLDevice* d) { return ZELTA_SaveAdapterFirmwareTableToFile(d, file); });
}

uint32_t TSLY_FC_PRVDR_UpdateAdapterSpecificFlashRegionFromFile(uint32_t host, uint64_t adapter, const char* file)
{
    return PassThrough(__func__, host, adapter, true, "ZELTA_UpdateSpecificFlashRegionFromFile",
                       [&](ZELTAHXLDevice* d) { return ZELTA_UpdateSpecificFlashRegionFromFile(d, file); });
}

uint32_t TSLY_FC_PRVDR_UpdateAdapterConfigFirmwareTableFromFile(uint32_t host, uint64_t adapter, const char* file)
{
    return PassThrough(__func__, host, adapter, true, "ZELTA_UpdateAdapterFirmwareTableFromFile",
                       [&](ZELTAHXLDevice* d) { return ZELTA_UpdateAdapterFirmwareTableFromFile(d, file); });
}

uint32_t TSLY_FC_PRVDR_PortConfigNVRAMToFile(uint32_t host, uint64_t port, const char* file)
{
    return PassThrough(__func__, host, port, false, "ZELTA_SaveSingleAdapterNVRAMToFile",
                       [&](ZELTAHXLDevice* d) { return ZELTA_SaveSingleAdapterNVRAMToFile(d, file); });
}

uint32_t TSLY_FC_PRVDR_PortUpdateNVRAMFromFile(uint32_t host, uint64_t port, const char* file)
{
    return PassThrough(__func__, host, port, false, "ZELTA_UpdateAdapterNVRAMFromFile",
                       [&](ZELTAHXLDevice* d) { return ZELTA_UpdateAdapterNVRAMFromFile(d, file); });
}

uint32_t TSLY_FC_PRVDR_RestoreDefaultNvram(uint32_t host, uint64_t port)
{
    return PassThrough(__func__, host, port, false, "ZELTA_RestoreDefaultNVRAM",
                       [](ZELTAHXLDevice* d) { return ZELTA_RestoreDefaultNVRAM(d); });
}

uint32_t TSLY_FC_PRVDR_ResetPortFWStats(uint32_t host, uint64_t port)
{
    return PassThrough(__func__, host, port, false, "ZELTA_ResetDeviceStats",
                       [](ZELTAHXLDevice* d) { return ZELTA_ResetDeviceStats(d); });
}

uint32_t TSLY_FC_PRVDR_GetVpdData(uint32_t host, uint64_t port, VNTR_ZELTA_VPD_DATA* data)
{
    const OperationLog log(__func__, __LINE__);
    if (data == nullptr)
        return kPrvdrBadInput;
    data->VpdDataArray = nullptr;
    data->VpdDataCount = 0;
    Resolved r;
    uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    auto* buffer = static_cast<uint8_t*>(std::calloc(1, kVpdBufferSize));
    if (buffer == nullptr)
        return kPrvdrNoMemory;
    const TSLY_OnExit freeBuffer([&] { std::free(buffer); });
    uint32_t size = kVpdBufferSize;
    status = Logged(__func__, "ZELTA_GetVpd", ZELTA_GetVpd(r.device()->DeviceHandle, 0, buffer, &size));
    if (status == kPrvdrSuccess) {
        data->VpdDataArray = TSLY_FC_PRVDR_GetVpdInfo(buffer, size < kVpdBufferSize ? size : kVpdBufferSize,
                                                      &data->VpdDataCount);
        for (uint32_t i = 0; i < data->VpdDataCount; ++i)
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d>: %s", __func__, __LINE__, data->VpdDataArray[i]);
    }
    return status;
}

void TSLY_FC_PRVDR_FreeVpdData(VNTR_ZELTA_VPD_DATA* data)
{
    if (data == nullptr)
        return;
    TSLY_FC_PRVDR_FreeVpdInfo(data->VpdDataArray, data->VpdDataCount);
    data->VpdDataArray = nullptr;
    data->VpdDataCount = 0;
}

uint32_t TSLY_FC_PRVDR_GetSFPData(uint32_t host, uint64_t port, ZELTA_SFP_DATA* data, char message[128])
{
    const OperationLog log(__func__, __LINE__);
    if (data == nullptr || message == nullptr)
        return kPrvdrBadInput;
    message[0] = '\0';
    Resolved r;
    const uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess) {
        TSLY_FC_PRVDR_GetErrorString(status, message, 128);
        return status;
    }
    const uint32_t read = Logged(__func__, "ZELTA_GetSFPData", ZELTA_GetSFPData(r.device(), data));
    if (read == kPrvdrSuccess || read == 150) {
        TSLY_FC_PRVDR_GetErrorString(read, message, 128);
        return read;
    }
    // The port's state tells why the transceiver could not be read, when it is about the SFP.
    char state[128] = {};
    GetPortStatus(r.device(), state, sizeof state);
    bool known = false;
    for (const char* text : kSfpStateTexts)
        known = known || std::strcmp(state, text) == 0;
    std::snprintf(message, 128, "%s", known ? state : "Not able to get SFP data");
    return read;
}

uint32_t TSLY_FC_PRVDR_GetFECSupportInfo(uint32_t host, uint64_t port, uint32_t* value)
{
    const OperationLog log(__func__, __LINE__);
    if (value == nullptr)
        return kPrvdrBadInput;
    Resolved r;
    uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    if (!IsFecFamily(r.device()))
        return kPrvdrUnsupportedHBA;
    char state[64] = {};
    char rate[32] = {};
    GetPortStatus(r.device(), state, sizeof state);
    TSLY_FC_PRVDR_GetActualDataRate(r.device(), rate, sizeof rate);
    const bool online = std::strncmp(state, "Online", 6) == 0;
    if (online && IsRate(rate, {"2 Gbps", "4 Gbps", "8 Gbps"})) {
        *value = 0;
        return kPrvdrSuccess;
    }
    if (online && IsRate(rate, {"32 Gbps", "64 Gbps"})) {
        *value = 1;
        return kPrvdrSuccess;
    }
    uint32_t fec = 0;
    status = Logged(__func__, "ZELTA_FCGetFECSupportInfo", [&] {
        int32_t option = 0;
        const uint32_t s = ZELTA_FCGetFECSupportInfo(r.device(), &option);
        fec = static_cast<uint32_t>(option);
        return s;
    }());
    *value = status == kPrvdrSuccess ? fec : 2;
    return status;
}

uint32_t TSLY_FC_PRVDR_SetFECSupportInfo(uint32_t host, uint64_t port, uint32_t value)
{
    const OperationLog log(__func__, __LINE__);
    Resolved r;
    const uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    if (!IsFecFamily(r.device()))
        return kPrvdrUnsupportedHBA;
    ZELTA_UpdatePortProperty(r.device());
    char rate[32] = {};
    TSLY_FC_PRVDR_GetActualDataRate(r.device(), rate, sizeof rate);
    if (r.device()->DevicePortProperty.PortState == 1 &&
        IsRate(rate, {"2 Gbps", "4 Gbps", "8 Gbps", "32 Gbps", "64 Gbps"})) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Unsupported Speed", __func__, __LINE__);
        return kPrvdrUnsupportedSpeed;
    }
    return Logged(__func__, "ZELTA_FCSetFECSupportInfo",
                  ZELTA_FCSetFECSupportInfo(r.device(), static_cast<int32_t>(value)));
}

uint32_t TSLY_FC_PRVDR_ResetFECCounters(uint32_t host, uint64_t port)
{
    const OperationLog log(__func__, __LINE__);
    Resolved r;
    const uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(r.device());
    if (type != 25 && type != 27)
        return kPrvdrUnsupportedHBA;
    return Logged(__func__, "ZELTA_ResetFECCounters", ZELTA_ResetFECCounters(r.device()));
}

uint32_t TSLY_FC_PRVDR_GetAdapterFlashMemoBlock(uint32_t host, uint64_t adapter, SFlashMemoBlock* block)
{
    const OperationLog log(__func__, __LINE__);
    if (block == nullptr)
        return kPrvdrBadInput;
    Resolved r;
    uint32_t status = Resolve(__func__, host, adapter, true, &r);
    if (status != kPrvdrSuccess)
        return status;
    status = Logged(__func__, "ZELTA_GetAdapterFlashMemoBlock", ZELTA_GetAdapterFlashMemoBlock(r.device(), block));
    // A block without a multi-boot version takes it from the adapter's version text.
    if (block->MbiVersion[0] == 0 && block->MbiVersion[1] == 0 && block->MbiVersion[2] == 0 &&
        MultiBootFromText(r.adapter->FlashMultiBootVersion, block->MbiVersion))
        status = kPrvdrSuccess;
    return status;
}

uint32_t TSLY_FC_PRVDR_SaveFirmwareDumpToFile(uint32_t host, uint64_t adapter, const char* file,
                                              VNTR_ZELTA_FWDUMP_RESULT** first, uint16_t* count)
{
    const OperationLog log(__func__, __LINE__);
    if (first == nullptr || count == nullptr)
        return kPrvdrBadInput;
    *first = nullptr;
    *count = 0;
    if (file == nullptr || file[0] == '\0')
        return kPrvdrBadInput;
    Resolved r;
    const uint32_t status = Resolve(__func__, host, adapter, true, &r);
    if (status != kPrvdrSuccess)
        return status;
    PrvdrChain<VNTR_ZELTA_FWDUMP_RESULT> nodes;
    uint16_t made = 0;
    DumpFile out(file);
    uint32_t result = kPrvdrSuccess;
    for (PhyPortEntry* p = r.port; p != nullptr && result == kPrvdrSuccess; p = p->Next) {
        ProtocolEntry* e = p->Protocols != nullptr ? p->Protocols->First : nullptr;
        if (e == nullptr || PrvdrIsVirtualPort(&e->Device))
            continue;
        uint8_t* buffer = nullptr;
        const TSLY_OnExit freeBuffer([&] {
            if (buffer != nullptr)
                ZELTA_FreeMem(buffer);
        });
        uint32_t size = 0;
        const uint32_t dump =
            Logged(__func__, "ZELTA_HXGetFwDump2", ZELTA_HXGetFwDump2(e->Device.DeviceHandle, 0, &buffer, &size));
        // A file that appeared at the path after the caller's check is left alone (2).
        const uint32_t written = dump == kPrvdrSuccess && size != 0 && buffer != nullptr ? out.Append(buffer, size)
                                                                                          : kPrvdrSuccess;
        if (written != kPrvdrSuccess) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to write file  '%s'!!", __func__, __LINE__,
                                     file);
            result = written;
        } else if (VNTR_ZELTA_FWDUMP_RESULT* node = nodes.Append(); node == nullptr) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to allocate memory!!", __func__, __LINE__);
            result = kPrvdrNoMemory;
        } else {
            node->PhyPortHandle = TSLY_FC_PRVDR_PhyPortHandleOf(&e->Device);
            node->Status = dump;
            ++made;
        }
    }
    *first = nodes.Release();
    *count = made;
    return result;
}

void TSLY_FC_PRVDR_FreeFwDumpResults(VNTR_ZELTA_FWDUMP_RESULT* first) { PrvdrChain<VNTR_ZELTA_FWDUMP_RESULT>::Free(first); }

uint32_t TSLY_FC_PRVDR_GetTargetStats(uint32_t host, uint64_t port, uint32_t target, VNTR_ZELTA_TARGET_STATS* stats)
{
    const OperationLog log(__func__, __LINE__);
    if (stats == nullptr)
        return kPrvdrBadInput;
    Resolved r;
    const uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    // The port's own entry, then the virtual ports it carries; the tree is only read.
    for (ProtocolEntry* e = r.entry; e != nullptr; e = e->Next) {
        if (!PrvdrCountsAsPort(e))
            continue;
        uint16_t index = 0;
        for (ZELTATargetRecord* t = e->Device.TargetList.First; t != nullptr; t = t->Next, ++index) {
            const uint8_t* id = t->DiscTargetProperty.PortId;
            const uint32_t portId = static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
            if ((t->TargetAgentFlags & 2) == 0 || portId != target)
                continue;
            // The target is addressed by its port name; the reply is the 176-byte statistics record.
            HXLDeviceAddress address{};
            address.AddressType = 2;
            std::memcpy(address.Address, t->DiscTargetProperty.PortName, 8);
            HXLStatistics reply{};
            const uint32_t read = Logged(__func__, "ZELTA_GetPortStatisticsFC",
                                         ZELTA_GetPortStatisticsFC(e->Device.DeviceHandle, 0, &address, &reply));
            if (read != kPrvdrSuccess)
                return read;
            stats->PortHandle = port;
            stats->TargetNumber = index;
            std::memcpy(stats->NodeName, t->DiscTargetProperty.NodeName, 8);
            std::memcpy(stats->PortName, t->DiscTargetProperty.PortName, 8);
            std::memcpy(stats->PortID, id, 3);
            stats->LinkFailureCount = reply.LinkFailureCount;
            stats->LossOfSyncCount = reply.LossOfSyncCount;
            stats->LossOfSignalCount = reply.LossOfSignalCount;
            stats->PrimitiveSequenceProtocolErrorCount = reply.PrimitiveSeqProtocolErrorCount;
            stats->InvalidTransmissionWordCount = reply.InvalidTransmissionWordCount;
            stats->InvalidCRCCount = reply.InvalidCRCCount;
            return kPrvdrSuccess;
        }
    }
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: no target 0x%06X on port %llu", __func__, __LINE__, target,
                             static_cast<unsigned long long>(port));
    return kPrvdrTargetNotFound;
}

uint32_t TSLY_FC_PRVDR_UpdateSFPFirmware(uint32_t host, uint64_t port, const char* file, uint8_t vendor)
{
    const OperationLog log(__func__, __LINE__);
    Resolved r;
    const uint32_t status = Resolve(__func__, host, port, false, &r);
    if (status != kPrvdrSuccess)
        return status;
    if (vendor != 2) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Vendor othr than WTD not supported = %u", __func__,
                                 __LINE__, vendor);
        return kPrvdrSfpVendor;
    }
    if (!TSLY_FC_PRVDR_IsTuroHBA(r.device()))
        return kPrvdrUnsupportedHBA;
    return Logged(__func__, "ZELTA_SfpModuleFirmwareUpdate", ZELTA_SfpModuleFirmwareUpdate(r.device(), file, 2));
}
