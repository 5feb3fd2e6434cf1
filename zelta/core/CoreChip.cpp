// One table maps a PCI device ID to its chip type and the family marks that do not follow
// from the chip type alone; every family predicate reads it.
#include "core/CoreChip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "CoreLog.h"

namespace {

// Marks for the sets that cut across chip types.
enum ChipMark : uint32_t {
    kMarkWendric = 1u << 0,
    kMarkNotTuroHBA = 1u << 1,  // Turo functions that are not sold as HBAs
    kMarkC868 = 1u << 2,
    kMarkC726OrC506 = 1u << 3,
    kMarkFCoEDriver = 1u << 4,
    kMarkFCoEDriverOemSsvid = 1u << 5,  // only with the OEM subsystem vendor ID
    kMarkTorvaEPortConfig = 1u << 6,    // keeps its MPI configuration in the E-port table
};

struct ChipEntry {
    uint16_t deviceId;
    uint8_t chipType;
    uint32_t marks;
};

constexpr uint16_t kOemSsvid = 0xF96A;
constexpr uint16_t kMakerSsvid = 0xF72A;

// Devices not listed are chip type 12 (unknown); 0xC868/0xC869 are listed only for their mark.
constexpr ChipEntry kChipTable[] = {
    {0xC953, 0, 0},
    {0xC553, 1, 0},
    {0xC053, 2, 0},
    {0xC073, 3, 0},
    {0xC078, 4, 0},
    {0xC098, 5, 0},
    {0xE078, 6, 0},
    {0xE098, 7, 0},
    {0xD398, 8, 0},
    {0xD368, 9, 0},
    {0xC398, 10, 0},
    {0xC368, 11, kMarkFCoEDriverOemSsvid},
    {0xB368, 13, kMarkFCoEDriver},
    {0xB753, 14, 0},
    {0xB756, 15, kMarkFCoEDriver},
    {0xB793, 16, 0},
    {0xB796, 17, kMarkFCoEDriver},
    {0xB798, 18, 0},
    {0xB799, 19, 0},
    {0xB763, 20, 0},
    {0xB766, 21, kMarkFCoEDriver | kMarkTorvaEPortConfig},
    {0xB166, 21, kMarkFCoEDriver},
    {0xB768, 22, 0},
    {0xB769, 23, 0},
    {0xC766, 24, 0},
    {0xC166, 24, 0},
    {0xC706, 25, kMarkWendric},
    {0xC726, 25, kMarkC726OrC506},
    {0xC926, 25, 0},
    {0xC506, 25, kMarkWendric | kMarkC726OrC506},
    {0xC526, 25, 0},
    {0xC026, 25, 0},
    {0xC126, 25, 0},
    {0xC626, 25, 0},
    {0xC206, 25, kMarkWendric},
    {0xCE06, 25, kMarkWendric},
    {0xB786, 26, 0},
    {0xB785, 26, kMarkFCoEDriver},
    {0xC7A6, 27, 0},
    {0xC7A7, 27, 0},
    {0xC9A6, 27, 0},
    {0xC9A7, 27, 0},
    {0xC5A6, 27, 0},
    {0xC5A7, 27, 0},
    {0xC0A6, 27, 0},
    {0xC0A7, 27, 0},
    {0xC1A6, 27, 0},
    {0xC6A6, 27, kMarkNotTuroHBA},
    {0xC6A7, 27, kMarkNotTuroHBA},
    {0xC868, kChipTypeUnknown, kMarkC868},
    {0xC869, kChipTypeUnknown, kMarkC868},
};

// The converged controllers' functions are numbered 1 to 10 in chip-type order.
constexpr uint32_t kFirstCNAChipType = 14;
constexpr uint32_t kLastCNAChipType = 23;

// The table's entries by device ID (the first entry of an ID wins, as in a walk of the table):
// every family question of every port asks this, so it is a binary search, not a walk.
struct ChipIndex {
    std::array<uint16_t, std::size(kChipTable)> ids{};
    std::array<uint8_t, std::size(kChipTable)> entries{};
    size_t count = 0;
};

constexpr ChipIndex MakeChipIndex()
{
    ChipIndex index;
    for (size_t i = 0; i < std::size(kChipTable); ++i) {
        size_t at = 0;
        while (at < index.count && index.ids[at] < kChipTable[i].deviceId)
            ++at;
        if (at < index.count && index.ids[at] == kChipTable[i].deviceId)
            continue;
        for (size_t k = index.count; k > at; --k) {
            index.ids[k] = index.ids[k - 1];
            index.entries[k] = index.entries[k - 1];
        }
        index.ids[at] = kChipTable[i].deviceId;
        index.entries[at] = static_cast<uint8_t>(i);
        ++index.count;
    }
    return index;
}

static_assert(std::size(kChipTable) <= 256, "chip index entries are bytes");
constexpr ChipIndex kChipIndex = MakeChipIndex();

const ChipEntry* FindChip(const HXLDevice* device)
{
    if (device == nullptr)
        return nullptr;
    const uint16_t id = device->DeviceChipProperty.DeviceId;
    const uint16_t* end = kChipIndex.ids.data() + kChipIndex.count;
    const uint16_t* at = std::lower_bound(kChipIndex.ids.data(), end, id);
    if (at == end || *at != id)
        return nullptr;
    return &kChipTable[kChipIndex.entries[static_cast<size_t>(at - kChipIndex.ids.data())]];
}

uint32_t HasMark(const HXLDevice* device, uint32_t mark)
{
    const ChipEntry* entry = FindChip(device);
    return entry != nullptr && (entry->marks & mark) != 0 ? 1 : 0;
}

uint32_t IsChipType(const HXLDevice* device, uint32_t chipType)
{
    return device != nullptr && CoreGetRNXType(device) == chipType ? 1 : 0;
}

uint32_t Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1u; }

}  // namespace

uint32_t CoreGetRNXType(const HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    const ChipEntry* entry = FindChip(device);
    return entry != nullptr ? entry->chipType : kChipTypeUnknown;
}

uint32_t GetCNAFunctionType(const HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    const uint32_t chipType = CoreGetRNXType(device);
    if (chipType < kFirstCNAChipType || chipType > kLastCNAChipType)
        return 0;
    return chipType - kFirstCNAChipType + 1;
}

uint32_t CoreIsTorva(const HXLDevice* device)
{
    return IsChipType(device, kChipTypeTorvaFC) | IsChipType(device, kChipTypeTorvaFCoE);
}

uint32_t IsTorvaFCHBA(const HXLDevice* device) { return IsChipType(device, kChipTypeTorvaFC); }

uint32_t CoreIsWendric(const HXLDevice* device) { return HasMark(device, kMarkWendric); }

uint32_t CoreIsTamso(const HXLDevice* device) { return IsChipType(device, kChipTypeTamso); }

uint32_t CoreIsTuro(const HXLDevice* device) { return IsChipType(device, kChipTypeTuro); }

uint32_t IsTuroHBA(const HXLDevice* device)
{
    return CoreIsTuro(device) != 0 && HasMark(device, kMarkNotTuroHBA) == 0 ? 1 : 0;
}

uint32_t IsRNXC868HBA(const HXLDevice* device) { return HasMark(device, kMarkC868); }

uint32_t IsRNXC726OrC506HBA(const HXLDevice* device) { return HasMark(device, kMarkC726OrC506); }

uint32_t IsFCoEDriverDevice(const HXLDevice* device)
{
    if (HasMark(device, kMarkFCoEDriver) != 0)
        return 1;
    return HasMark(device, kMarkFCoEDriverOemSsvid) != 0 && device->DeviceChipProperty.SubVendorId == kOemSsvid
               ? 1
               : 0;
}

uint32_t IsTorvaEPortConfigAdapter(const HXLDevice* device) { return HasMark(device, kMarkTorvaEPortConfig); }

uint32_t IsC766Subsystem240Adapter(const HXLDevice* device)
{
    if (device == nullptr || device->DeviceChipProperty.DeviceId != 0xC766)
        return 0;
    const int32_t ssdid = HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, 128);
    const int32_t ssvid = HXGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, 127);
    return ssdid == 0x0240 && ssvid == kMakerSsvid ? 1 : 0;
}

uint32_t CoreIsAdapterWithEncryption(const HXLDevice* device)
{
    struct Subsystem {
        uint16_t ssvid;
        uint16_t ssdid;
    };
    static constexpr Subsystem kWithEncryption[] = {
        {kMakerSsvid, 0x02E8}, {kMakerSsvid, 0x02E9}, {kMakerSsvid, 0x02EA}, {kMakerSsvid, 0x02EB},
        {kMakerSsvid, 0x02EC}, {kMakerSsvid, 0x02ED}, {kMakerSsvid, 0x02EF}, {kMakerSsvid, 0x02F1},
        {kMakerSsvid, 0x0308}, {0xF775, 0x06C5},      {0xF775, 0x06C6},
    };
    if (device == nullptr)
        return 0;
    const HXLChipProperty& chip = device->DeviceChipProperty;
    const uint16_t ssvid = chip.SubVendorId, ssdid = chip.SubSystemId, id = chip.DeviceId;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreIsAdapterWithEncryption: SSVID/SSDID=0x%04x/0x%04x DeviceRNX=0x%04x", ssvid,
                   ssdid, id);
    for (const Subsystem& s : kWithEncryption)
        if (s.ssvid == ssvid && s.ssdid == ssdid)
            return 1;
    return 0;
}

uint32_t CoreIsDriverWithSanCongMgmtSupport(const HXLDevice* device)
{
    return device != nullptr ? Bit(device->DeviceDriverProperty.DriverAttributes, 23) : 0;
}

uint32_t CoreIsDriverWithLockdownSupport(const HXLDevice* device)
{
    return device != nullptr ? Bit(device->DeviceDriverProperty.DriverAttributes, 25) : 0;
}

uint32_t CoreIsDriverWithSanCongMgmtV2Support(const HXLDevice* device)
{
    return device != nullptr ? Bit(device->DeviceDriverProperty.DriverAttributes, 26) : 0;
}

uint32_t CoreIsDriverWithSanCongMgmtProfileSupport(const HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    const uint32_t attributes = device->DeviceDriverProperty.DriverAttributes;
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreIsDriverWithSanCongMgmtProfileSupport: Driver Attributes=0x%x", attributes);
    return Bit(attributes, 28);
}

uint32_t CoreIsDriverWithRemotePortInfoSupport(const HXLDevice* device)
{
    return device != nullptr ? Bit(device->DeviceDriverProperty.ExtAttributes & 0xFFu, 0) : 0;
}

uint32_t CoreIsDriverWithSFPFirmwareUpdateSupport(const HXLDevice* device)
{
    return device != nullptr ? Bit(device->DeviceDriverProperty.ExtAttributes & 0xFFu, 1) : 0;
}

namespace {

// The boot-code availability byte is the low byte of the node property's image word.
uint32_t BootCodeAvailable(const HXLDevice* device, const char* name, uint32_t bit)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Enter...", name);
    const uint32_t result = device != nullptr ? Bit(device->DeviceNodeProperty.ValidImages & 0xFFu, bit) : 0;
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: bRet=%d", name, static_cast<int>(result));
    return result;
}

}  // namespace

uint32_t CoreIsBiosAvailableWithAdapter(const HXLDevice* device)
{
    return BootCodeAvailable(device, "CoreIsBiosAvailableWithAdapter", 3);
}

uint32_t CoreIsEfiAvailableWithAdapter(const HXLDevice* device)
{
    return BootCodeAvailable(device, "CoreIsEfiAvailableWithAdapter", 1);
}

uint8_t CoreIsAdapterPortInMaintenanceMode(HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    HXLDriverProperty fresh;
    std::memset(&fresh, 0, sizeof fresh);
    if (HXGetHbaDeviceDriverProperty(device->DeviceHandle, &fresh) != HX_STATUS_SUCCESS)
        return 0;
    device->DeviceDriverProperty = fresh;
    return static_cast<uint8_t>(fresh.StatusFlags & 1u);
}

uint8_t CoreGetSanCongMgmtFabricConnectionMode(HXLDevice* device)
{
    uint8_t mode = 0;
    if (device != nullptr) {
        HXLPortProperty fresh;
        std::memset(&fresh, 0, sizeof fresh);
        if (HXGetHbaDevicePortProperty(device->DeviceHandle, 0, &fresh) == HX_STATUS_SUCCESS) {
            // A virtual port's record keeps its own port property.
            if (device->DeviceNodeProperty.InterfaceType != kInterfaceNPIV)
                device->DevicePortProperty = fresh;
            mode = fresh.ScmFabricConnectionMode;
        }
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "CoreGetSanCongMgmtFabricConnectionMode: SCM Fabric Connection Mode=0x%x", mode);
    return mode;
}
