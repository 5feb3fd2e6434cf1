// NVRAM layouts: one table per family, the only place that says where a numbered variable lies.
// The simulator's variable reads and writes and the NVRAM template files are made from them.
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "sim.hpp"

namespace vnsim {
namespace {

// 512-byte images (chip types 8 and above). Bytes 0-3 "RNX ", 64-69 the ENode MAC of converged
// ports, 0x82 bit 0 and 0x86-0x87 the FCF settings of converged ports, 508-511 the checksum.
constexpr NvramVariable kLayout512[] = {
    {1, 4, 0, 16, "NvramVersion", 1},
    {3, 8, 0, 1, "EnableHardLoopId", 0},
    {6, 8, 1, 1, "Enable64BitsAddressing", 1},
    {17, 9, 0, 8, "NodeNameOption", 0},
    {18, 10, 0, 8, "ParameterUpdateFlag", 0},
    {19, 12, 0, 16, "FrameSize", 2048},
    {21, 14, 0, 16, "ExecutionThrottle", 65535},
    {22, 16, 0, 8, "LoginRetryCount", 8},
    {24, 24, 0, 8, "PortName0", 0}, {25, 25, 0, 8, "PortName1", 0},
    {26, 26, 0, 8, "PortName2", 0}, {27, 27, 0, 8, "PortName3", 0},
    {28, 28, 0, 8, "PortName4", 0}, {29, 29, 0, 8, "PortName5", 0},
    {30, 30, 0, 8, "PortName6", 0}, {31, 31, 0, 8, "PortName7", 0},
    {35, 32, 0, 8, "NodeName0", 0}, {36, 33, 0, 8, "NodeName1", 0},
    {37, 34, 0, 8, "NodeName2", 0}, {38, 35, 0, 8, "NodeName3", 0},
    {39, 36, 0, 8, "NodeName4", 0}, {40, 37, 0, 8, "NodeName5", 0},
    {41, 38, 0, 8, "NodeName6", 0}, {42, 39, 0, 8, "NodeName7", 0},
    {32, 40, 0, 16, "HardLoopId", 0},
    {43, 42, 0, 8, "OperationMode", 0},
    {44, 43, 0, 8, "ConnectionOptions", 2},
    {57, 44, 0, 8, "DataRate", 2},
    {48, 45, 0, 1, "EnableFibreChannelTapeSupport", 1},
    {49, 45, 1, 1, "EnableFibreChannelConfirm", 0},
    {13, 45, 2, 1, "DescendingLoopIDSearch", 0},
    {56, 45, 3, 1, "RecvOutOfOrderDataBit", 0},
    {65, 45, 4, 1, "EnableFastCommandPosting", 1},
    {66, 45, 5, 1, "EnableLipReset", 0},
    {67, 45, 6, 1, "EnableLipFullLogin", 1},
    {68, 45, 7, 1, "EnableTargetReset", 1},
    {64, 46, 0, 1, "EnableExtendedLogging", 0},
    {92, 46, 1, 1, "EnableSelectiveLogin", 0},
    {95, 46, 2, 1, "EnableSelectiveLUN", 0},
    {96, 46, 3, 1, "ForceWorldLogin", 0},
    {93, 46, 4, 1, "EnableAltBootDevice", 0},
    {94, 46, 5, 1, "EnableBootOrderList", 0},
    {60, 46, 6, 1, "EnableSelectableBoot", 0},
    {58, 46, 7, 1, "DisableBIOS", 1},
    {53, 47, 0, 8, "InterruptDelayTimer", 0},
    {81, 48, 0, 16, "LoopResetDelay", 5},
    {59, 50, 0, 8, "BootCodeOptions", 0},
    {63, 51, 0, 8, "FirmwareOptions", 0},
    {84, 52, 0, 8, "PlatformBoot0", 0}, {85, 53, 0, 8, "PlatformBoot1", 0},
    {86, 54, 0, 8, "PlatformBoot2", 0}, {87, 55, 0, 8, "PlatformBoot3", 0},
    {88, 56, 0, 8, "PlatformBoot4", 0}, {89, 57, 0, 8, "PlatformBoot5", 0},
    {90, 58, 0, 8, "PlatformBoot6", 0}, {91, 59, 0, 8, "PlatformBoot7", 0},
    {125, 112, 0, 16, "SubSystemVendorID0", 0},
    {126, 114, 0, 16, "SubSystemDeviceID0", 0},
    {130, 116, 0, 1, "EnableFabricAssignWWN", 0},
    {131, 116, 1, 1, "EnableFabricAssignBootLun", 0},
    {132, 116, 2, 1, "EnableDport", 0},
    {133, 116, 3, 1, "EnableLRBit", 0},
    {134, 116, 4, 1, "EnableDistanceSupport", 0},
    {136, 116, 5, 1, "PreferFCP", 1},
    {137, 116, 6, 1, "DisableSCM", 0},
    {148, 116, 7, 1, "NVMeEnable", 0},
    {135, 117, 0, 8, "MinSpeed", 0},
    {138, 118, 0, 8, "ScmControl", 0},
    {141, 119, 0, 8, "ScmProfile", 0},
    {185, 120, 0, 8, "PortDisableState", 0},
    {186, 121, 0, 8, "EnableFabricPriority", 0},
    {187, 122, 0, 8, "EnableVirtualLane", 0},
    {72, 144, 0, 8, "BootPortName0", 0}, {73, 145, 0, 8, "BootPortName1", 0},
    {74, 146, 0, 8, "BootPortName2", 0}, {75, 147, 0, 8, "BootPortName3", 0},
    {76, 148, 0, 8, "BootPortName4", 0}, {77, 149, 0, 8, "BootPortName5", 0},
    {78, 150, 0, 8, "BootPortName6", 0}, {79, 151, 0, 8, "BootPortName7", 0},
    {80, 152, 0, 16, "BootLunNumber", 0},
    {98, 154, 0, 8, "Alt1BootPortName0", 0}, {99, 155, 0, 8, "Alt1BootPortName1", 0},
    {100, 156, 0, 8, "Alt1BootPortName2", 0}, {101, 157, 0, 8, "Alt1BootPortName3", 0},
    {102, 158, 0, 8, "Alt1BootPortName4", 0}, {103, 159, 0, 8, "Alt1BootPortName5", 0},
    {104, 160, 0, 8, "Alt1BootPortName6", 0}, {105, 161, 0, 8, "Alt1BootPortName7", 0},
    {106, 162, 0, 16, "Alt1BootLunNumber", 0},
    {107, 164, 0, 8, "Alt2BootPortName0", 0}, {108, 165, 0, 8, "Alt2BootPortName1", 0},
    {109, 166, 0, 8, "Alt2BootPortName2", 0}, {110, 167, 0, 8, "Alt2BootPortName3", 0},
    {111, 168, 0, 8, "Alt2BootPortName4", 0}, {112, 169, 0, 8, "Alt2BootPortName5", 0},
    {113, 170, 0, 8, "Alt2BootPortName6", 0}, {114, 171, 0, 8, "Alt2BootPortName7", 0},
    {115, 172, 0, 16, "Alt2BootLunNumber", 0},
    {116, 174, 0, 8, "Alt3BootPortName0", 0}, {117, 175, 0, 8, "Alt3BootPortName1", 0},
    {118, 176, 0, 8, "Alt3BootPortName2", 0}, {119, 177, 0, 8, "Alt3BootPortName3", 0},
    {120, 178, 0, 8, "Alt3BootPortName4", 0}, {121, 179, 0, 8, "Alt3BootPortName5", 0},
    {122, 180, 0, 8, "Alt3BootPortName6", 0}, {123, 181, 0, 8, "Alt3BootPortName7", 0},
    {124, 182, 0, 16, "Alt3BootLunNumber", 0},
    {149, 184, 0, 8, "Alt4BootPortName0", 0}, {150, 185, 0, 8, "Alt4BootPortName1", 0},
    {151, 186, 0, 8, "Alt4BootPortName2", 0}, {152, 187, 0, 8, "Alt4BootPortName3", 0},
    {153, 188, 0, 8, "Alt4BootPortName4", 0}, {154, 189, 0, 8, "Alt4BootPortName5", 0},
    {155, 190, 0, 8, "Alt4BootPortName6", 0}, {156, 191, 0, 8, "Alt4BootPortName7", 0},
    {157, 192, 0, 16, "Alt4BootLunNumber", 0},
    {158, 194, 0, 8, "Alt5BootPortName0", 0}, {159, 195, 0, 8, "Alt5BootPortName1", 0},
    {160, 196, 0, 8, "Alt5BootPortName2", 0}, {161, 197, 0, 8, "Alt5BootPortName3", 0},
    {162, 198, 0, 8, "Alt5BootPortName4", 0}, {163, 199, 0, 8, "Alt5BootPortName5", 0},
    {164, 200, 0, 8, "Alt5BootPortName6", 0}, {165, 201, 0, 8, "Alt5BootPortName7", 0},
    {166, 202, 0, 16, "Alt5BootLunNumber", 0},
    {167, 204, 0, 8, "Alt6BootPortName0", 0}, {168, 205, 0, 8, "Alt6BootPortName1", 0},
    {169, 206, 0, 8, "Alt6BootPortName2", 0}, {170, 207, 0, 8, "Alt6BootPortName3", 0},
    {171, 208, 0, 8, "Alt6BootPortName4", 0}, {172, 209, 0, 8, "Alt6BootPortName5", 0},
    {173, 210, 0, 8, "Alt6BootPortName6", 0}, {174, 211, 0, 8, "Alt6BootPortName7", 0},
    {175, 212, 0, 16, "Alt6BootLunNumber", 0},
    {176, 214, 0, 8, "Alt7BootPortName0", 0}, {177, 215, 0, 8, "Alt7BootPortName1", 0},
    {178, 216, 0, 8, "Alt7BootPortName2", 0}, {179, 217, 0, 8, "Alt7BootPortName3", 0},
    {180, 218, 0, 8, "Alt7BootPortName4", 0}, {181, 219, 0, 8, "Alt7BootPortName5", 0},
    {182, 220, 0, 8, "Alt7BootPortName6", 0}, {183, 221, 0, 8, "Alt7BootPortName7", 0},
    {184, 222, 0, 16, "Alt7BootLunNumber", 0},
    {83, 336, 0, 16, "MaxLunsPerTarget", 128},
    {82, 340, 0, 16, "PortDownRetryCount", 30},
    {97, 342, 0, 16, "LinkDownTimeout", 30},
    {127, 504, 0, 16, "SubSystemVendorID1", 0},
    {128, 506, 0, 16, "SubSystemDeviceID1", 0},
};

// 256-byte images (chip types 0 to 7); checksum at 252-255. Byte 43 keeps the LED mode and the
// 50-ohm termination switches, so the node name lies after the boot list.
constexpr NvramVariable kLayout256[] = {
    {1, 4, 0, 16, "NvramVersion", 1},
    {3, 8, 0, 1, "EnableHardLoopId", 0},
    {6, 8, 1, 1, "Enable64BitsAddressing", 1},
    {65, 8, 2, 1, "EnableFastCommandPosting", 1},
    {56, 9, 0, 1, "RecvOutOfOrderDataBit", 0},
    {66, 9, 1, 1, "EnableLipReset", 0},
    {13, 9, 2, 1, "DescendingLoopIDSearch", 0},
    {67, 9, 3, 1, "EnableLipFullLogin", 1},
    {17, 10, 0, 8, "NodeNameOption", 0},
    {18, 11, 0, 8, "ParameterUpdateFlag", 0},
    {19, 12, 0, 16, "FrameSize", 1024},
    {21, 14, 0, 16, "ExecutionThrottle", 16},
    {22, 16, 0, 8, "LoginRetryCount", 8},
    {43, 18, 0, 8, "OperationMode", 0},
    {44, 19, 0, 8, "ConnectionOptions", 2},
    {57, 20, 0, 8, "DataRate", 2},
    {53, 21, 0, 8, "InterruptDelayTimer", 0},
    {81, 22, 0, 16, "LoopResetDelay", 5},
    {32, 26, 0, 16, "HardLoopId", 0},
    {24, 28, 0, 8, "PortName0", 0}, {25, 29, 0, 8, "PortName1", 0},
    {26, 30, 0, 8, "PortName2", 0}, {27, 31, 0, 8, "PortName3", 0},
    {28, 32, 0, 8, "PortName4", 0}, {29, 33, 0, 8, "PortName5", 0},
    {30, 34, 0, 8, "PortName6", 0}, {31, 35, 0, 8, "PortName7", 0},
    {64, 39, 0, 1, "EnableExtendedLogging", 0},
    {92, 39, 1, 1, "EnableSelectiveLogin", 0},
    {95, 39, 2, 1, "EnableSelectiveLUN", 0},
    {96, 39, 3, 1, "ForceWorldLogin", 0},
    {48, 39, 4, 1, "EnableFibreChannelTapeSupport", 0},
    {49, 39, 5, 1, "EnableFibreChannelConfirm", 0},
    {93, 39, 6, 1, "EnableAltBootDevice", 0},
    {94, 39, 7, 1, "EnableBootOrderList", 0},
    {188, 43, 5, 1, "LedMode", 0},
    {189, 43, 6, 1, "Enable50OhmTermination", 0},
    {58, 48, 0, 1, "DisableBIOS", 1},
    {60, 48, 1, 1, "EnableSelectableBoot", 0},
    {132, 48, 2, 1, "EnableDport", 0},
    {133, 48, 3, 1, "EnableLRBit", 0},
    {130, 48, 4, 1, "EnableFabricAssignWWN", 0},
    {131, 48, 5, 1, "EnableFabricAssignBootLun", 0},
    {136, 48, 6, 1, "PreferFCP", 1},
    {137, 48, 7, 1, "DisableSCM", 0},
    {59, 49, 0, 8, "BootCodeOptions", 0},
    {63, 50, 0, 8, "FirmwareOptions", 0},
    {135, 51, 0, 8, "MinSpeed", 0},
    {84, 52, 0, 8, "PlatformBoot0", 0}, {85, 53, 0, 8, "PlatformBoot1", 0},
    {86, 54, 0, 8, "PlatformBoot2", 0}, {87, 55, 0, 8, "PlatformBoot3", 0},
    {88, 56, 0, 8, "PlatformBoot4", 0}, {89, 57, 0, 8, "PlatformBoot5", 0},
    {90, 58, 0, 8, "PlatformBoot6", 0}, {91, 59, 0, 8, "PlatformBoot7", 0},
    {72, 60, 0, 8, "BootPortName0", 0}, {73, 61, 0, 8, "BootPortName1", 0},
    {74, 62, 0, 8, "BootPortName2", 0}, {75, 63, 0, 8, "BootPortName3", 0},
    {76, 64, 0, 8, "BootPortName4", 0}, {77, 65, 0, 8, "BootPortName5", 0},
    {78, 66, 0, 8, "BootPortName6", 0}, {79, 67, 0, 8, "BootPortName7", 0},
    {80, 68, 0, 16, "BootLunNumber", 0},
    {68, 71, 0, 8, "EnableTargetReset", 1},
    {98, 72, 0, 8, "Alt1BootPortName0", 0}, {99, 73, 0, 8, "Alt1BootPortName1", 0},
    {100, 74, 0, 8, "Alt1BootPortName2", 0}, {101, 75, 0, 8, "Alt1BootPortName3", 0},
    {102, 76, 0, 8, "Alt1BootPortName4", 0}, {103, 77, 0, 8, "Alt1BootPortName5", 0},
    {104, 78, 0, 8, "Alt1BootPortName6", 0}, {105, 79, 0, 8, "Alt1BootPortName7", 0},
    {106, 80, 0, 16, "Alt1BootLunNumber", 0},
    {82, 82, 0, 16, "PortDownRetryCount", 30},
    {83, 84, 0, 16, "MaxLunsPerTarget", 8},
    {107, 86, 0, 8, "Alt2BootPortName0", 0}, {108, 87, 0, 8, "Alt2BootPortName1", 0},
    {109, 88, 0, 8, "Alt2BootPortName2", 0}, {110, 89, 0, 8, "Alt2BootPortName3", 0},
    {111, 90, 0, 8, "Alt2BootPortName4", 0}, {112, 91, 0, 8, "Alt2BootPortName5", 0},
    {113, 92, 0, 8, "Alt2BootPortName6", 0}, {114, 93, 0, 8, "Alt2BootPortName7", 0},
    {115, 94, 0, 16, "Alt2BootLunNumber", 0},
    {116, 96, 0, 8, "Alt3BootPortName0", 0}, {117, 97, 0, 8, "Alt3BootPortName1", 0},
    {118, 98, 0, 8, "Alt3BootPortName2", 0}, {119, 99, 0, 8, "Alt3BootPortName3", 0},
    {120, 100, 0, 8, "Alt3BootPortName4", 0}, {121, 101, 0, 8, "Alt3BootPortName5", 0},
    {122, 102, 0, 8, "Alt3BootPortName6", 0}, {123, 103, 0, 8, "Alt3BootPortName7", 0},
    {124, 104, 0, 16, "Alt3BootLunNumber", 0},
    {134, 106, 0, 8, "EnableDistanceSupport", 0},
    {138, 107, 0, 8, "ScmControl", 0},
    {141, 108, 0, 8, "ScmProfile", 0},
    {148, 109, 0, 8, "NVMeEnable", 0},
    {185, 110, 0, 8, "PortDisableState", 0},
    {97, 111, 0, 8, "LinkDownTimeout", 30},
    {149, 112, 0, 8, "Alt4BootPortName0", 0}, {150, 113, 0, 8, "Alt4BootPortName1", 0},
    {151, 114, 0, 8, "Alt4BootPortName2", 0}, {152, 115, 0, 8, "Alt4BootPortName3", 0},
    {153, 116, 0, 8, "Alt4BootPortName4", 0}, {154, 117, 0, 8, "Alt4BootPortName5", 0},
    {155, 118, 0, 8, "Alt4BootPortName6", 0}, {156, 119, 0, 8, "Alt4BootPortName7", 0},
    {157, 120, 0, 16, "Alt4BootLunNumber", 0},
    {158, 122, 0, 8, "Alt5BootPortName0", 0}, {159, 123, 0, 8, "Alt5BootPortName1", 0},
    {160, 124, 0, 8, "Alt5BootPortName2", 0}, {161, 125, 0, 8, "Alt5BootPortName3", 0},
    {162, 126, 0, 8, "Alt5BootPortName4", 0}, {163, 127, 0, 8, "Alt5BootPortName5", 0},
    {164, 128, 0, 8, "Alt5BootPortName6", 0}, {165, 129, 0, 8, "Alt5BootPortName7", 0},
    {166, 130, 0, 16, "Alt5BootLunNumber", 0},
    {167, 132, 0, 8, "Alt6BootPortName0", 0}, {168, 133, 0, 8, "Alt6BootPortName1", 0},
    {169, 134, 0, 8, "Alt6BootPortName2", 0}, {170, 135, 0, 8, "Alt6BootPortName3", 0},
    {171, 136, 0, 8, "Alt6BootPortName4", 0}, {172, 137, 0, 8, "Alt6BootPortName5", 0},
    {173, 138, 0, 8, "Alt6BootPortName6", 0}, {174, 139, 0, 8, "Alt6BootPortName7", 0},
    {175, 140, 0, 16, "Alt6BootLunNumber", 0},
    {176, 142, 0, 8, "Alt7BootPortName0", 0}, {177, 143, 0, 8, "Alt7BootPortName1", 0},
    {178, 144, 0, 8, "Alt7BootPortName2", 0}, {179, 145, 0, 8, "Alt7BootPortName3", 0},
    {180, 146, 0, 8, "Alt7BootPortName4", 0}, {181, 147, 0, 8, "Alt7BootPortName5", 0},
    {182, 148, 0, 8, "Alt7BootPortName6", 0}, {183, 149, 0, 8, "Alt7BootPortName7", 0},
    {184, 150, 0, 16, "Alt7BootLunNumber", 0},
    {186, 152, 0, 8, "EnableFabricPriority", 0},
    {187, 153, 0, 8, "EnableVirtualLane", 0},
    {35, 154, 0, 8, "NodeName0", 0}, {36, 155, 0, 8, "NodeName1", 0},
    {37, 156, 0, 8, "NodeName2", 0}, {38, 157, 0, 8, "NodeName3", 0},
    {39, 158, 0, 8, "NodeName4", 0}, {40, 159, 0, 8, "NodeName5", 0},
    {41, 160, 0, 8, "NodeName6", 0}, {42, 161, 0, 8, "NodeName7", 0},
    {125, 236, 0, 16, "SubSystemVendorID0", 0},
    {126, 238, 0, 16, "SubSystemDeviceID0", 0},
    {127, 240, 0, 16, "SubSystemVendorID1", 0},
    {128, 242, 0, 16, "SubSystemDeviceID1", 0},
};

constexpr NvramLayout kLayouts[] = {
    {NvramFamily::Small256, "nvram256", 256, kLayout256},
    {NvramFamily::Standard512, "nvram512", 512, kLayout512},
};

// Every variable lies inside the image, before the checksum word, and no two overlap.
constexpr bool LayoutSound(const NvramLayout& l) {
    for (size_t i = 0; i < l.variables.size(); ++i) {
        const auto& a = l.variables[i];
        if (a.width == 0 || a.width > 32) return false;
        unsigned aFirst = a.byte * 8u + a.bit, aEnd = aFirst + a.width;
        if (aEnd > (l.size - 4u) * 8u || a.byte < 4) return false;
        if (a.width % 8 == 0 && a.bit != 0) return false;
        for (size_t j = i + 1; j < l.variables.size(); ++j) {
            const auto& b = l.variables[j];
            unsigned bFirst = b.byte * 8u + b.bit, bEnd = bFirst + b.width;
            if (a.id == b.id || (aFirst < bEnd && bFirst < aEnd)) return false;
        }
    }
    return true;
}
static_assert(LayoutSound(kLayouts[0]) && LayoutSound(kLayouts[1]));

}  // namespace

const NvramLayout& LayoutFor(NvramFamily family) {
    return family == NvramFamily::Small256 ? kLayouts[0] : kLayouts[1];
}

const NvramVariable* FindVariable(const NvramLayout& layout, uint32_t id) {
    // Each layout's variables by ID, built once: a boot-settings read asks for some ninety.
    using Index = std::vector<const NvramVariable*>;
    static const std::array<Index, std::size(kLayouts)> indexes = [] {
        std::array<Index, std::size(kLayouts)> out;
        for (size_t l = 0; l < std::size(kLayouts); ++l)
            for (const auto& v : kLayouts[l].variables) {
                if (v.id >= out[l].size()) out[l].resize(v.id + 1, nullptr);
                if (out[l][v.id] == nullptr) out[l][v.id] = &v;
            }
        return out;
    }();
    for (size_t l = 0; l < std::size(kLayouts); ++l)
        if (&layout == &kLayouts[l]) return id < indexes[l].size() ? indexes[l][id] : nullptr;
    for (const auto& v : layout.variables)
        if (v.id == id) return &v;
    return nullptr;
}

int32_t ReadVariable(const NvramVariable& v, const uint8_t* image) {
    uint64_t raw = 0;
    unsigned bytes = (v.bit + v.width + 7) / 8;
    for (unsigned i = 0; i < bytes; ++i) raw |= uint64_t(image[v.byte + i]) << (8 * i);
    raw >>= v.bit;
    if (v.width < 64) raw &= (uint64_t(1) << v.width) - 1;
    return static_cast<int32_t>(static_cast<uint32_t>(raw));
}

void WriteVariable(const NvramVariable& v, uint8_t* image, int32_t value) {
    unsigned bytes = (v.bit + v.width + 7) / 8;
    uint64_t raw = 0;
    for (unsigned i = 0; i < bytes; ++i) raw |= uint64_t(image[v.byte + i]) << (8 * i);
    uint64_t mask = ((uint64_t(1) << v.width) - 1) << v.bit;
    raw = (raw & ~mask) | ((uint64_t(static_cast<uint32_t>(value)) << v.bit) & mask);
    for (unsigned i = 0; i < bytes; ++i) image[v.byte + i] = static_cast<uint8_t>(raw >> (8 * i));
}

void SealNvram(uint8_t* image, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 < size; i += 4) {
        uint32_t w;
        std::memcpy(&w, image + i, 4);
        sum += w;
    }
    uint32_t check = 0u - sum;
    std::memcpy(image + size - 4, &check, 4);
}

std::vector<uint8_t> FactoryNvram(const AdapterSpec& ad) {
    const NvramLayout& layout = LayoutFor(NvramFamilyFor(*ad.model));
    std::vector<uint8_t> img(layout.size, 0);
    std::memcpy(img.data(), &kNvramSignature, 4);
    for (const auto& v : layout.variables) WriteVariable(v, img.data(), v.defaultValue);
    for (const auto& [id, value] : {std::pair<uint32_t, uint16_t>{125, ad.ssvid}, {126, ad.ssdid}, {127, ad.ssvid},
                                    {128, ad.ssdid}})
        if (const NvramVariable* v = FindVariable(layout, id)) WriteVariable(*v, img.data(), value);
    return img;
}

std::vector<uint8_t> FlashDefaultNvram(const AdapterSpec& ad) {
    std::vector<uint8_t> img = FactoryNvram(ad);
    const NvramLayout& layout = LayoutFor(NvramFamilyFor(*ad.model));
    const DefaultNvramSpec& spec = ad.defaultNvram;
    for (const auto& [ids, value] : {std::pair{std::array<uint32_t, 2>{125, 127}, spec.ssvid},
                                     std::pair{std::array<uint32_t, 2>{126, 128}, spec.ssdid}})
        if (value)
            for (uint32_t id : ids)
                if (const NvramVariable* v = FindVariable(layout, id)) WriteVariable(*v, img.data(), *value);
    SealNvram(img.data(), img.size());
    if (spec.badChecksum) img[img.size() - 1] ^= 0x5A;
    return img;
}

bool NvramChecksumValid(const uint8_t* image, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t w;
        std::memcpy(&w, image + i, 4);
        sum += w;
    }
    return sum == 0;
}

}  // namespace vnsim
