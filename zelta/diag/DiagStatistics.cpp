// Port statistics and their throughput, the firmware's private statistics and counter resets,
// and the DCE statistics of converged ports decoded from the driver's XGMAC buffer.
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/Events.h"
#include "core/Fabric.h"
#include "core/OSServices.h"
#include "diag/DiagServices.h"
#include "diag/PortMessage.h"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

namespace {

constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kNotThisAdapter = 7;
constexpr uint32_t kMaintenance = 66;
constexpr uint32_t kReadFailed = 246;
constexpr uint32_t kResetRefused = 55;
constexpr uint32_t kResetFailed = 51;
constexpr uint32_t kNoMemory = 115;
constexpr uint16_t kResetLinkCounters = 1;
constexpr uint32_t kRepollWaitSeconds = 10;
constexpr uint32_t kMaxVPortIndex = 256;
constexpr uint16_t kUInt64Counter = 96;
constexpr uint32_t kMessageSize = 256;

HBAStatisticsResult* HBAStatisticList = nullptr;
void* BoardTempList = nullptr;

uint32_t Now() { return static_cast<uint32_t>(WinTime()); }

// The words of the private statistics this system names, as the read logs them.
struct NamedWord {
    uint32_t Word;
    const char* Name;
};
constexpr NamedWord kNamedWords[] = {{24, "SyStatProtocolErr"},         {31, "SyStatELSProtoErr"},
                                     {58, "SyStatFECCorrErr"},          {59, "SyStatFECUncorrErr"},
                                     {60, "SyStatFpmRcvdBufCrLostDrv"}, {61, "SyStatFpmXmitCrLostDrv"}};

// A title row (offset -2), 80 counter rows in four blocks of the raw buffer, the end marker.
struct CnaStatDesc {
    int16_t Offset;
    const char* Name;
    uint16_t Size;
    uint16_t Type;
};

#define CNA_ROW(offset, name) {offset, name, 8, kUInt64Counter}
#define CNA_PRIORITIES(first, text)                                                                                   \
    CNA_ROW(first, text " 0"), CNA_ROW(first + 8, text " 1"), CNA_ROW(first + 16, text " 2"),                         \
        CNA_ROW(first + 24, text " 3"), CNA_ROW(first + 32, text " 4"), CNA_ROW(first + 40, text " 5"),               \
        CNA_ROW(first + 48, text " 6"), CNA_ROW(first + 56, text " 7")

constexpr CnaStatDesc CnaStatDescTable[] = {
    {-2, "\nDCE Statistics", 8, 92},
    CNA_ROW(0, "Transmit Packets"),
    CNA_ROW(8, "Transmit Octets"),
    CNA_ROW(16, "Transmit Multicast Packets"),
    CNA_ROW(24, "Transmit Broadcast Packets"),
    CNA_ROW(32, "Transmit Unicast Packets"),
    CNA_ROW(40, "Transmit Control Packets"),
    CNA_ROW(48, "Transmit Pause Packets"),
    CNA_ROW(56, "Transmit Packets 64 Octets"),
    CNA_ROW(64, "Transmit Packets 65to127 Octets"),
    CNA_ROW(72, "Transmit Packets 128to255 Octets"),
    CNA_ROW(80, "Transmit Packets 256to511 Octets"),
    CNA_ROW(88, "Transmit Packets 512to1023 Octets"),
    CNA_ROW(96, "Transmit Packets 1024to1518 Octets"),
    CNA_ROW(104, "Transmit Packets 1519toMax Octets"),
    CNA_ROW(112, "Transmit Undersize Packets"),
    CNA_ROW(120, "Transmit Oversize Packets"),
    CNA_ROW(128, "Receive Octets"),
    CNA_ROW(136, "Receive Octets Ok"),
    CNA_ROW(144, "Receive Packets"),
    CNA_ROW(152, "Receive Packets Ok"),
    CNA_ROW(160, "Receive Broadcast Packets"),
    CNA_ROW(168, "Receive Multicast Packets"),
    CNA_ROW(176, "Receive Unicast Packets"),
    CNA_ROW(184, "Receive Undersize Packets"),
    CNA_ROW(192, "Receive Oversize Packets"),
    CNA_ROW(200, "Receive Jabber Packets"),
    CNA_ROW(208, "Receive Undersize FCS Error Packets"),
    CNA_ROW(256, "Receive Control Packets"),
    CNA_ROW(264, "Receive Pause Packets"),
    CNA_ROW(272, "Receive Packets 64Octets"),
    CNA_ROW(280, "Receive Packets 65to127Octets"),
    CNA_ROW(288, "Receive Packets 128to255Octets"),
    CNA_ROW(296, "Receive Packets 256to511Octets"),
    CNA_ROW(304, "Receive Packets 512to1023Octets"),
    CNA_ROW(312, "Receive Packets 1024to1518Octets"),
    CNA_ROW(320, "Receive Packets 1519toMaxOctets"),
    CNA_PRIORITIES(336, "Transmit CBFC Pause Frames"),
    CNA_ROW(400, "Transmit FCoE Packets"),
    CNA_ROW(408, "Transmit Mgmt Packets"),
    CNA_PRIORITIES(416, "Receive CBFC Pause Frames"),
    CNA_ROW(480, "Receive FCoE Packets"),
    CNA_ROW(488, "Receive Mgmt Packets"),
    CNA_PRIORITIES(520, "Receive Packets Priority"),
    CNA_PRIORITIES(584, "Transmit Packets Priority"),
    CNA_PRIORITIES(648, "Receive Packets Discarded Priority"),
    {static_cast<int16_t>(0xFFFF), nullptr, 0, 0},
};
#undef CNA_PRIORITIES
#undef CNA_ROW

constexpr bool IsEnd(const CnaStatDesc& row) { return row.Name == nullptr; }

constexpr int32_t CountCounterRows()
{
    int32_t n = 0;
    for (const CnaStatDesc& row : CnaStatDescTable)
        n += !IsEnd(row) && row.Offset >= 0 ? 1 : 0;
    return n;
}
static_assert(sizeof(CnaStatDescTable) / sizeof(CnaStatDescTable[0]) == 82, "81 rows and the end marker");
static_assert(CountCounterRows() == 80);

uint32_t ReadWord(const uint8_t* bytes, uint32_t word)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes + 4 * word, sizeof value);
    return value;
}

}  // namespace

HBAStatisticsResult* GetHBAStatistics(HXLDevice* device)
{
    if (HBAStatisticList == nullptr) {
        HBAStatisticList = static_cast<HBAStatisticsResult*>(CoreMallocZero(sizeof(HBAStatisticsResult)));
        if (HBAStatisticList == nullptr) {
            CoreLogMessage(LOG_LEVEL_ERROR, "GetHBAStatistics: Unable to allocate memory for return result!");
            return nullptr;
        }
    }
    HBAStatisticsResult* result = HBAStatisticList;
    if (device == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetStatData: Unable to locate specified adapter");
        result->Status = static_cast<int32_t>(kNoDevice);
        return result;
    }
    result->Status = -1;
    char pollText[sizeof result->PollTimeText];
    std::snprintf(pollText, sizeof pollText, "%s", GetTimeStampString(1));
    if (static_cast<int32_t>(device->LastPollTime) == static_cast<int32_t>(Now()))
        OSSSleep(kRepollWaitSeconds);

    // The poll works on a copy: a read that fails leaves the record's counters and bookkeeping.
    HXLStatistics statistics = device->DeviceStatistics;
    const uint32_t api = HXGetStatistics(device->DeviceHandle, 0, &statistics);
    if (api != HX_STATUS_SUCCESS) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetHBAStatistics: HXGetStatistics() failed 0x%x (%s)", api,
                       HXGetErrorString(api));
        result->Status = static_cast<int32_t>(api);
        return result;
    }
    const uint32_t pollTime = Now();
    if (IsVirtualPort(device) != 0) {
        const uint16_t vportId = GetVPortId(device);
        const uint32_t vportIndex = static_cast<uint32_t>(vportId) + 1;
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetHBAStatistics: vPort id %u, vPort index %u", vportId, vportIndex);
        if (vportIndex <= kMaxVPortIndex) {
            uint64_t requests = 0, megabytes = 0;
            const uint32_t status = HXGetVportStats(device->DeviceNumber, vportIndex, &requests, &megabytes);
            if (status != 0) {
                // The physical port's counters are not this virtual port's.
                CoreLogMessage(LOG_LEVEL_DEBUG, "GetHBAStatistics: HXGetVportStats() returned %u", status);
                result->Status = static_cast<int32_t>(status);
                return result;
            }
            statistics.IOCount = static_cast<uint32_t>(requests);
            statistics.MegabyteCount = static_cast<uint32_t>(megabytes);
        }
    }
    device->DeviceStatistics = statistics;

    uint32_t ioRate = 0, mbRate = 0;
    // In 64 bits: from 2038 on the times no longer fit a signed 32-bit value.
    const int64_t elapsed = int64_t{pollTime} - int64_t{device->LastPollTime};
    if (elapsed > 0) {
        ioRate = static_cast<uint32_t>((statistics.IOCount - device->LastIOCount) / static_cast<uint64_t>(elapsed));
        device->LastIOCount = statistics.IOCount;
        mbRate = static_cast<uint32_t>((statistics.MegabyteCount - device->LastMegabyteCount) /
                                       static_cast<uint64_t>(elapsed));
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetHBAStatistics: MegaByteCount=%u, Last MegabyteCount=%u",
                       statistics.MegabyteCount, device->LastMegabyteCount);
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetHBAStatistics: current time=%d, Last poll time=%u",
                       static_cast<int32_t>(pollTime), device->LastPollTime);
        CoreLogMessage(LOG_LEVEL_DEBUG, "GetHBAStatistics: MBPS=%u", mbRate);
        device->LastMegabyteCount = statistics.MegabyteCount;
        device->LastPollTime = pollTime;
    }
    result->Status = 0;
    result->ControllerErrorCount = statistics.ControllerErrorCount;
    result->DeviceErrorCount = statistics.DeviceErrorCount;
    result->LipResetCount = statistics.LipResetCount;
    result->InterruptCount = statistics.InterruptCount;
    result->IOCount = statistics.IOCount;
    result->IOPerSecond = ioRate;
    result->MBPerSecond = mbRate;
    std::memcpy(result->PollTimeText, pollText, sizeof pollText);
    return result;
}

void FreeHBAStatisticList()
{
    if (HBAStatisticList == nullptr)
        return;
    CoreLogMessage(LOG_LEVEL_DEBUG, "FreeHBAStatisticList: Deallocating HBA Statistics list.");
    CoreFree(HBAStatisticList);
    HBAStatisticList = nullptr;
}

void FreeHBABoardTempList()
{
    if (BoardTempList == nullptr)
        return;
    CoreLogMessage(LOG_LEVEL_DEBUG, "FreeHBABoardTempList: Deallocating memory...");
    CoreFree(BoardTempList);
    BoardTempList = nullptr;
}

uint32_t GetAdapterFwPrivateStatsData(HXLDevice* device, uint8_t* block, uint32_t size)
{
    if (ServiceSeam<&GetAdapterFwPrivateStatsData>::Answer)
        return ServiceSeam<&GetAdapterFwPrivateStatsData>::Answer(device, block, size);
    if (device == nullptr)
        return kNoDevice;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        CoreLogMessage(LOG_LEVEL_WARNING,
                       "GetAdapterFwPrivateStatsData: returned %d (Adapter port in maintenance mode)", kMaintenance);
        return kMaintenance;
    }
    const uint32_t chipType = CoreGetRNXType(device);
    if (chipType != kChipTypeTamso && chipType != kChipTypeTuro)
        return kNotThisAdapter;
    auto* stats = static_cast<FwPrivateStats*>(CoreMallocZero(kFwPrivateStatsSize));
    if (stats == nullptr)
        return kNoDevice;
    const uint32_t recorded = Now();
    if (static_cast<int32_t>(device->LastPollTime) == static_cast<int32_t>(recorded))
        OSSSleep(kRepollWaitSeconds);
    uint32_t status = CoreGetAdapterFwPrivateStatsData(device, stats) == 0 ? 0 : kReadFailed;
    if (status == 0) {
        device->LastPollTime = recorded;
        const auto* bytes = reinterpret_cast<const uint8_t*>(stats);
        for (const NamedWord& named : kNamedWords)
            CoreLogMessage(LOG_LEVEL_DEBUG, "%s = 0x%x", named.Name, ReadWord(bytes, named.Word));
        if (block != nullptr)
            std::memcpy(block, stats, size < kFwPrivateStatsSize ? size : kFwPrivateStatsSize);
    }
    CoreFree(stats);
    CoreLogMessage(LOG_LEVEL_DEBUG, " GetAdapterFwPrivateStatsData:  returns %d", status);
    return status;
}

uint32_t ResetFwPrivStatsCounters(HXLDevice* device, uint32_t option)
{
    if (device == nullptr)
        return kNoDevice;
    void* scratch = CoreMallocZero(kFwPrivateStatsSize);
    if (scratch == nullptr)
        return kNoMemory;
    const uint32_t api =
        HXGetPrivStatsEx(device->DeviceHandle, 0, scratch, kFwPrivateStatsSize, static_cast<uint16_t>(option));
    CoreLogMessage(LOG_LEVEL_DEBUG, "ResetFwPrivStatsCounters: HXGetPrivStatsEx() return 0x%x(%s)", api,
                   HXGetErrorString(api));
    CoreFree(scratch);
    return api == HX_STATUS_SUCCESS ? 0 : kResetRefused;
}

uint32_t ResetLinkStatusCounters(HXLDevice* device)
{
    if (ServiceSeam<&ResetLinkStatusCounters>::Answer)
        return ServiceSeam<&ResetLinkStatusCounters>::Answer(device);
    char text[kMessageSize];
    if (device == nullptr) {
        PrintMessage("Adapter not found!");
        return kNoDevice;
    }
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        FormatPortMessage(text, "Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", device);
        PrintMessage(text);
        return kMaintenance;
    }
    const bool reset = ResetFwPrivStatsCounters(device, kResetLinkCounters) == 0;
    FormatPortMessage(text, reset ? "FW counters of HBA %lu (%s) reset successfully" : "Unable to reset fw counters of HBA %lu (%s)!",
                      device);
    PrintMessage(text);
    return reset ? 0 : kResetFailed;
}

uint32_t GetCnaStatisticsInfo(HXLDevice* device, uint8_t* buffer, uint32_t size)
{
    if (device == nullptr)
        return kNoDevice;
    std::memset(buffer, 0, size);
    uint32_t length = size;
    return HXGetXGMACStats(device->DeviceNumber, buffer, &length);
}

int32_t GetCnaStatMaxFieldNum()
{
    int32_t fields = 0;
    for (const CnaStatDesc& row : CnaStatDescTable)
        fields += !IsEnd(row) && row.Offset >= 0 ? 1 : 0;
    CoreLogMessage(LOG_LEVEL_DEBUG, "GetCnaStatMaxFieldNum: iMaxFieldNum=%d", fields);
    return fields;
}

void LoadCnaStatTableStructure(const uint8_t* buffer, uint32_t size, CnaStatRow* table)
{
    uint32_t next = 0;
    for (const CnaStatDesc& row : CnaStatDescTable) {
        if (IsEnd(row))
            break;
        if (row.Offset < 0)
            continue;
        // A row is read only when the whole counter lies inside the buffer.
        if (static_cast<uint32_t>(row.Offset) + sizeof(uint64_t) > size) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "LoadCnaStatTableStructure: Failed: StatTable->Offset >= iBufferSize");
            break;
        }
        if (row.Type != kUInt64Counter) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "LoadCnaStatTableStructure: Incorrect Data Type=%d", row.Type);
            continue;
        }
        CnaStatRow& out = table[next++];
        std::snprintf(out.Name, sizeof out.Name, "%s", row.Name);
        std::memcpy(&out.Value, buffer + row.Offset, sizeof out.Value);
    }
}

// The rows stay in the description table's order.
void SortCnaStatTable() {}
