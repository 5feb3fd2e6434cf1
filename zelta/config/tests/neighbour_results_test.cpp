// Configuration and diagnostics entries answer "cannot be done here" until their code arrives;
// the callers' translations rely on exactly these values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "config/ConfigServices.h"
#include "config/NvramAccess.h"
#include "diag/DiagServices.h"
#include "diag/Diagnostics.h"

namespace {

struct Case {
    const char* name;
    std::function<int64_t()> call;
    int64_t expected;
};

constexpr int64_t kNone = 0xFFFFFFFF;

TEST(NeighbourResults, EachEntryReportsItsDocumentedResult)
{
    auto device = std::make_unique<HXLDevice>();
    HXLDevice* d = device.get();
    BBCRInfo bbcr{};
    FecDataInfo fec{};
    uint8_t region[64] = {0x55};
    uint8_t version[4] = {};
    uint32_t word = 0;
    uint8_t byte = 0;
    uint8_t block[kFwPrivateStatsSize] = {};

    const Case cases[] = {
        // Built: a zeroed record is no converged port.
        {"SetFCFPrimaryVLanIdSettings", [&] { return SetFCFPrimaryVLanIdSettings(d); }, 7},
        {"getFCFPrimVLANConfig", [&] { return getFCFPrimVLANConfig(d, &word, &byte); }, 61},
        {"CorePreserveFCBrdCfgData", [&] { return CorePreserveFCBrdCfgData(d, region, sizeof region, region, sizeof region); }, kNone},
        {"GetAdapterPEPBrdCfgVersion", [&] { return GetAdapterPEPBrdCfgVersion(region, version, 0); }, 22},
        {"GetAdapterPEPBrdCfgVersion(NULL)", [&] { return GetAdapterPEPBrdCfgVersion(nullptr, version, 0); }, 0},
        {"GetTuroAdapterPEPBrdCfgVersion", [&] { return GetTuroAdapterPEPBrdCfgVersion(region, version, 0); }, 22},
        {"ReadPEPBoardConfigBufferFromFile", [&] { return ReadPEPBoardConfigBufferFromFile(d, "a.dat", version, 7); },
         121},
        // Built: a zeroed record is no PEP family's port.
        {"UpdateAdapterPEPBoardConfigFromFile", [&] { return UpdateAdapterPEPBoardConfigFromFile(d, "a", 0, 7); }, 8},
        // Built: a zeroed record is no port of the adapter list (7).
        {"UpdateAdapterSerdesRegionFromFile", [&] { return UpdateAdapterSerdesRegionFromFile(d, "a"); }, 7},
        {"SaveAdapterSerdesRegionToFile", [&] { return SaveAdapterSerdesRegionToFile(d, "a"); }, 7},
        {"UpdatePEPBoardConfigFromFileToAllHBAs",
         [&] { return UpdatePEPBoardConfigFromFileToAllHBAs(d, "PEPC4BC.dat", 7); }, 0},
        {"UpdateFCBoardConfigFromFileToAllHBAs",
         [&] { return UpdateFCBoardConfigFromFileToAllHBAs(d, "VC4FBC.dat", 8); }, 0},
        // Built: a zeroed record is of no chip type with BB credit recovery or FEC.
        {"GetAdapterBBCRInfo", [&] { return GetAdapterBBCRInfo(d, &bbcr, 0); }, 121},
        {"ConfigureAdapterBBCRSCN", [&] { return ConfigureAdapterBBCRSCN(d, 1, 1, 0); }, 7},
        {"GetAdapterFECSupportInfo", [&] { return GetAdapterFECSupportInfo(d, &fec); }, 121},
        {"ConfigureAdapterFECSupport", [&] { return ConfigureAdapterFECSupport(d, &fec); }, 121},
        {"GetAdapterEDCSettings", [&] { return GetAdapterEDCSettings(nullptr, block); }, 8},  // built: no device
        // Built: a zeroed record reads as chip type 12, which takes OEM type 0 only with the preference.
        {"LoadHBAParametersFromTemplateFile", [&] { return LoadHBAParametersFromTemplateFile(d, 0); }, 86},
        // Built: handle 0 has no BIOS region to read (36), which the entry reports as 63.
        {"RestoreDefaultNVRAM", [&] { return RestoreDefaultNVRAM(d); }, 63},
        // Built: handle 0 has no flash layout (38); a version is read from any buffer.
        {"GetFwPreloadVersionFromAdapter", [&] { return GetFwPreloadVersionFromAdapter(d); }, 38},
        {"GetCachedFwPreloadBuffer", [&] { return GetCachedFwPreloadBuffer() == nullptr ? 0 : 1; }, 0},
        {"RetrieveFwPreloadVersion", [&] { return RetrieveFwPreloadVersion(d, region, 0); }, 0},
        // Built: the file is checked before the adapter is read (1: it does not open).
        {"UpdateAdapterFirmwareTableFromFile", [&] { return UpdateAdapterFirmwareTableFromFile(d, "a.dat"); }, 1},
        {"SaveAdapterFirmwareTableToFile", [&] { return SaveAdapterFirmwareTableToFile(d, "a.dat"); }, 7},
        // Built: a zeroed record classifies as chip type 12, whose payload file is not there.
        {"UpdateFWPreloadTableToAllHBAs", [&] { return UpdateFWPreloadTableToAllHBAs(d); }, 350},

        {"CoreGetSCMRProfile", [&] { return CoreGetSCMRProfile(d, version); }, -58},
        {"CoreSetSCMRProfile", [&] { return CoreSetSCMRProfile(d, version); }, -58},
        {"CoreIsUSCMFeatureEnabled", [&] { return CoreIsUSCMFeatureEnabled(d); }, 0},
        // Built: a zeroed record is no adapter of chip type 25 or later, so congestion management
        // is disabled; the list holds that one entry.
        {"GetSCMRStatistics", [&] {
             ZELTA_SCMR_STATS* list = nullptr;
             const int64_t status = GetSCMRStatistics(d, &list) + (list == nullptr ? 0 : 1);
             const int64_t entry = list != nullptr && list->Next == nullptr ? list->Status : 0;
             FreeScmStatsList(list);
             return status * 1000 + entry;
         }, 1267},
        {"SANCongMgmtResetStatistics", [&] { return SANCongMgmtResetStatistics(d); }, 7},
        // Built: without a device, and a zeroed record's firmware text, which has no D-Port.
        {"CheckAdapterDPortOption", [&] { return CheckAdapterDPortOption(nullptr); }, kNone},
        {"ConfigureAdapterDPortSettings", [&] { return ConfigureAdapterDPortSettings(d, 1, 0); }, 18},
        {"DPortDiagnosticTest", [&] { return DPortDiagnosticTest(d, nullptr) == nullptr ? 0 : 1; }, 0},
        {"DPortDiagnosticTestV2", [&] { return DPortDiagnosticTestV2(nullptr, nullptr) == nullptr ? 0 : 1; }, 0},
        // Built: a port without targets.
        {"DiagnosticsCTCommand", [&] {
             return DiagnosticsCTCommand(d, "21:00:00:00:00:00:00:01", 1, 1, nullptr, reinterpret_cast<char*>(block), 8, 1);
         }, 206},
        {"DiagRWBufferTest", [&] { return DiagRWBufferTest(d, nullptr) == nullptr ? 0 : 1; }, 0},
        // Built: a zeroed record is no adapter of chip type 25 or 27, nor one the driver lists.
        {"GetAdapterFwPrivateStatsData", [&] { return GetAdapterFwPrivateStatsData(d, block, sizeof block); }, 7},
        {"ResetFwPrivStatsCounters", [&] { return ResetFwPrivStatsCounters(d, 4); }, 55},
        {"GetAdapterLockdownMode", [&] { return GetAdapterLockdownMode(d, 1, &byte); }, 121},
        // Built: a zeroed record is of no Torva function, opens no device (handle 0) and has a
        // driver without transceiver firmware updates.
        {"CheckTorvaPersonalityChangeOption", [&] { return CheckTorvaPersonalityChangeOption(d); }, 0},
        {"GetAdapterFeatureConfigArea", [&] { return GetAdapterFeatureConfigArea(d, &byte); }, 121},
        {"SetAdapterFeatureConfigArea", [&] { return SetAdapterFeatureConfigArea(d, 1); }, 121},
        {"GetAdapterAsicBoardTemperature", [&] { return GetAdapterAsicBoardTemperature(nullptr, nullptr); }, 8},
        {"GetAdapterBeaconStatus", [&] {
             uint32_t state = 0;
             return GetAdapterBeaconStatus(d, &state);
         }, HX_STATUS_INVALID_HANDLE},
        {"UpdateAdapterBeacon", [&] { return UpdateAdapterBeacon(d, 0x01ED0017); }, 243},
        {"SaveSFPDataToFile", [&] { return SaveSFPDataToFile(d, "sfp.bin"); }, 42},
        {"SaveSFPDataToTextFile", [&] { return SaveSFPDataToTextFile(d, "sfp.txt"); }, 42},
        {"SfpModuleFirmwareUpdate", [&] { return SfpModuleFirmwareUpdate(d, "sfp.fw", 0, 0, 0); }, 120},
        {"GetCnaStatisticsInfo", [&] { return GetCnaStatisticsInfo(d, block, sizeof block); }, 1},
        {"GetCnaStatMaxFieldNum", [&] { return GetCnaStatMaxFieldNum(); }, 80},
        // Built: the port's entry alone, its statistics unreadable.
        {"GetLinkStatus", [&] {
             ZELTA_LINK_STATUS_RESULT* list = GetLinkStatus(d);
             const int64_t status = list != nullptr && list->Next == nullptr ? list->iLinkStatus : 99;
             FreeLinkStatusResultList(list);
             return status;
         }, -1},
        {"GetFCoELinkStatus", [&] {
             ZELTA_LINK_STATUS_RESULT* list = GetFCoELinkStatus(d);
             const int64_t status = list != nullptr && list->Next == nullptr ? list->iLinkStatus : 99;
             FreeLinkStatusResultList(list);
             return status;
         }, -1},
        {"ResetLinkStatusCounters", [&] { return ResetLinkStatusCounters(d); }, 51},
        {"GetFCTargetLinkSpeed", [&] { return GetFCTargetLinkSpeed(d, nullptr, &word); }, 232},  // no target
        {"SetFCTargetIIDMA", [&] { return SetFCTargetIIDMA(d, nullptr, 0x10); }, 8},  // no target
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;

    // Outputs are left as the caller had them.
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(byte, 0u);
}

TEST(NeighbourResults, RecordResultsAreZeroAndFreesAreHarmlessWhenNothingIsCached)
{
    FreeCachedFwPreloadBuffer();
    DeleteAllDeviceFromDisableDiagList();
    FreeHBABoardTempList();
    FreeHBAStatisticList();
    FreeLoopbackTestResult();
    FreeRWBufferTestResults();
    EXPECT_FALSE(FreeRWBufferTestResultList(nullptr));
    EXPECT_EQ(GetCachedFwPreloadBuffer(), nullptr);
}

// The boot-from-SAN mode is library state: 1 replaces it, 2 and 4 replace 1 and add up otherwise.
TEST(NeighbourResults, BootFromSanModeFollowsItsCombiningRule)
{
    const struct {
        uint8_t set;
        uint8_t expected;
    } steps[] = {{0, 1}, {2, 2}, {4, 6}, {3, 6}, {1, 1}, {4, 4}, {2, 6}};
    EXPECT_EQ(GetBfsConfigMode(), 1);
    for (const auto& step : steps) {
        SetBfsConfigMode(step.set);
        EXPECT_EQ(GetBfsConfigMode(), step.expected) << "after setting " << +step.set;
    }
}

}  // namespace
