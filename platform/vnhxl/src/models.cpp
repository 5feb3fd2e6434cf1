// Adapter models by PCI device ID: what a simulated adapter of each kind reports unless the
// machine file says otherwise.
#include "sim.hpp"

namespace vnsim {
namespace {

// Driver attribute bits the calling code tests.
constexpr uint32_t kScm = 1u << 23, kLockdown = 1u << 25, kScmV2 = 1u << 26, kScmProfile = 1u << 28,
                   kDportV2 = 1u << 29;
constexpr uint32_t kRemotePortInfo = 1u << 0, kSfpFwUpdate = 1u << 1;
constexpr uint32_t kNewFc = kScm | kLockdown | kScmV2 | kScmProfile | kDportV2;

// Supported-speed masks: bits 0-7 are 1, 2, 10, 4, 8, 16, 32, 64 Gb/s.
constexpr uint8_t k2G = 0x03, k4G = 0x0B, k8G = 0x1A, k10G = 0x04, k16G = 0x38, k32G = 0x70, k64G = 0xE0;

constexpr AdapterModel kModels[] = {
    // id     type family       model         ports speed mask  fcoe   fcoeDrv nvme   beacon attributes      ext                         driver
    {0xC953, 0, "FC controller", "VN2100", 1, 1, 0x01, false, false, false, false, 0, 0, "vnc9x"},
    {0xC553, 1, "FC controller", "VN2200", 1, 2, k2G, false, false, false, true, 0, 0, "vnc9x"},
    {0xC053, 2, "FC controller", "VN2300", 1, 2, k2G, false, false, false, true, 0, 0, "vnc23"},
    {0xC073, 3, "FC controller", "VN2310", 2, 2, k2G, false, false, false, true, 0, 0, "vnc23"},
    {0xC078, 4, "FC controller", "VN2340", 1, 2, k2G, false, false, false, true, 0, 0, "vnc23"},
    {0xC098, 5, "FC controller", "VN2342", 2, 2, k2G, false, false, false, true, 0, 0, "vnc23"},
    {0xE078, 6, "Glasswing", "VNAC75", 1, 2, k2G, false, false, false, true, 0, 0, "vnc23"},
    {0xE098, 7, "Glasswing", "VNAC95", 1, 2, k2G, false, false, false, true, 0, 0, "vnc23"},
    {0xD398, 8, "Glasswing", "VNEC95", 1, 4, k4G, false, false, false, true, 0, 0, "vnc2300"},
    {0xD368, 9, "Glasswing", "VNEC55", 1, 4, k4G, false, false, false, true, 0, 0, "vnc2300"},
    {0xC398, 10, "FC controller", "VN2460", 1, 4, k4G, false, false, false, true, 0, 0, "vnc2300"},
    {0xC368, 11, "FC controller", "VN2462", 2, 4, k4G, false, false, false, true, 0, 0, "vnc2300"},
    {0xC366, 12, "FC controller", "VN2432", 1, 4, k4G, false, false, false, true, 0, 0, "vnc2300"},
    {0xB368, 13, "Talvane", "VN8142", 2, 8, k8G, false, true, false, true, 0, 0, "vnfcoe"},
    {0xB753, 14, "Arvenor", "VN8152", 2, 10, k10G, false, false, false, false, 0, 0, "vnnic"},
    {0xB756, 15, "Arvenor", "VN8152", 2, 10, k10G, true, true, false, false, 0, 0, "vnfcoe"},
    {0xB793, 16, "T5R", "VN8242", 2, 10, k10G, false, false, false, false, 0, 0, "vnnic"},
    {0xB796, 17, "T5R", "VN8242", 2, 10, k10G, true, true, false, false, 0, 0, "vnfcoe"},
    {0xB798, 18, "T5R", "VN8242", 2, 10, k10G, false, false, false, false, 0, 0, "vnnic"},
    {0xB799, 19, "T5R", "VN8242", 2, 10, k10G, false, false, false, false, 0, 0, "vnnic"},
    {0xB763, 20, "Torva", "VN8362", 2, 10, k10G, false, false, false, false, 0, 0, "vnnic"},
    {0xB766, 21, "Torva", "VN8362", 2, 10, k10G, true, true, false, true, 0, 0, "vnfcoe"},
    {0xB166, 21, "Torva", "VN8362", 2, 10, k10G, true, true, false, true, 0, 0, "vnfcoe"},
    {0xB768, 22, "Torva", "VN8362", 2, 10, k10G, false, false, false, false, 0, 0, "vnnic"},
    {0xB769, 23, "Torva", "VN8362", 2, 10, k10G, false, false, false, false, 0, 0, "vnnic"},
    {0xC766, 24, "Torva", "VN2692", 2, 16, k16G, false, false, true, true, 0, 0, "vnfc"},
    {0xC166, 24, "Torva", "VN2692", 2, 16, k16G, false, false, true, true, 0, 0, "vnfc"},
    {0xC706, 25, "Wendric", "VN2740", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC506, 25, "Wendric", "VN2750", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC206, 25, "Wendric", "VN2760", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xCE06, 25, "Wendric", "VN2764", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC726, 25, "Tamso", "VN2772", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC926, 25, "Tamso", "VN2774", 4, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC526, 25, "Tamso", "VN2770", 1, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC026, 25, "Tamso", "VN2771", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC126, 25, "Tamso", "VN2776", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xC626, 25, "Tamso", "VN2778", 2, 32, k32G, false, false, true, true, kNewFc, kSfpFwUpdate, "vnfc"},
    {0xB786, 26, "Ombra", "VN8462", 2, 25, k10G, true, false, false, false, 0, 0, "vnfcoe"},
    {0xB785, 26, "Ombra", "VN8462", 2, 25, k10G, true, true, false, false, 0, 0, "vnfcoe"},
    {0xC7A6, 27, "Turo", "VN2872", 2, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC7A7, 27, "Turo", "VN2874", 4, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC9A6, 27, "Turo", "VN2870", 2, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC9A7, 27, "Turo", "VN2871", 4, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC5A6, 27, "Turo", "VN2860", 1, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC5A7, 27, "Turo", "VN2862", 2, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC0A6, 27, "Turo", "VN2866", 2, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC0A7, 27, "Turo", "VN2868", 4, 64, k64G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC1A6, 27, "Turo", "VN2880", 2, 32, k32G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC6A6, 27, "Turo", "VN2882", 2, 32, k32G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
    {0xC6A7, 27, "Turo", "VN2884", 4, 32, k32G, false, false, true, true, kNewFc, kRemotePortInfo | kSfpFwUpdate, "vnfc"},
};

// Any device ID the table does not know: an FC controller the library classifies as unknown.
constexpr AdapterModel kUnknown = {0, 12, "unknown FC controller", "VN2000", 1, 8, k8G, false, false,
                                   false, true, 0, 0, "vnc2300"};

}  // namespace

const AdapterModel& ModelFor(uint16_t deviceId) {
    for (const auto& m : kModels)
        if (m.deviceId == deviceId) return m;
    return kUnknown;
}

bool HasSecurePortTable(const AdapterModel& model) { return model.chipType == 27; }

bool HasPrivateStats(const AdapterModel& model) { return model.chipType >= 25; }

bool DumpsToFile(const AdapterModel& model) {
    const std::string_view family = model.family;
    return family == "Torva" || family == "Tamso" || family == "Wendric" || family == "Turo";
}

NvramFamily NvramFamilyFor(const AdapterModel& model) {
    return model.chipType <= 7 ? NvramFamily::Small256 : NvramFamily::Standard512;
}

}  // namespace vnsim
