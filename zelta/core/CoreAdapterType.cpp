#include "core/CoreAdapterType.h"

#include <algorithm>
#include <iterator>

#include "core/AdapterIdentity.h"
#include "CoreLog.h"

namespace {

struct DeviceType {
    uint16_t DeviceId;
    uint32_t Type;
};

constexpr uint32_t kOtherAdapterType = 6;

constexpr DeviceType kAdapterFunctionTypes[] = {
    {0x9953, 1}, {0xA798, 1},
    {0xC766, 2}, {0xC706, 2}, {0xC726, 2}, {0xC953, 2}, {0xC926, 2}, {0xC553, 2}, {0xC506, 2},
    {0xC526, 2}, {0xC5A6, 2}, {0xC5A7, 2}, {0xC053, 2}, {0xC073, 2}, {0xC078, 2}, {0xC098, 2},
    {0xC026, 2}, {0xC0A6, 2}, {0xC0A7, 2}, {0xC398, 2}, {0xC368, 2}, {0xC868, 2}, {0xC166, 2},
    {0xC126, 2}, {0xC626, 2}, {0xC206, 2}, {0xCE06, 2}, {0xD398, 2}, {0xD368, 2}, {0xE078, 2},
    {0xE098, 2}, {0xC7A6, 2}, {0xC7A7, 2}, {0xC9A6, 2}, {0xC9A7, 2},
    {0x0773, 3}, {0x0798, 3}, {0x0768, 3},
    {0xB368, 4},
    {0xB753, 5}, {0xB793, 5}, {0xB763, 5}, {0xB783, 5},
    {0xB798, 7}, {0xB768, 7}, {0xB788, 7},
    {0xB799, 8}, {0xB769, 8},
};

constexpr uint16_t kFirmwareMultiBootDevice = 0xC868;
constexpr uint16_t kOperationLayerType12Devices[] = {0xC1A6, 0xC6A6, 0xC6A7};

template <size_t N>
uint32_t Lookup(const DeviceType (&table)[N], uint16_t deviceId, uint32_t fallback)
{
    const auto* it = std::find_if(std::begin(table), std::end(table),
                                  [deviceId](const DeviceType& row) { return row.DeviceId == deviceId; });
    return it == std::end(table) ? fallback : it->Type;
}

}  // namespace

uint32_t GetAdapterFunctionType(uint16_t deviceId)
{
    const uint32_t type = Lookup(kAdapterFunctionTypes, deviceId, kOtherAdapterType);
    ZLOG_DEBUG("GetAdapterFunctionType() returned an adapter type = %u", type);
    return type;
}

bool CoreIsFirmwareReportedMultiBootAdapter(const HXLDevice* device)
{
    return device != nullptr &&
           (Get4GbAdapterType(device) != 0 || device->DeviceChipProperty.DeviceId == kFirmwareMultiBootDevice);
}

bool CoreIsOperationLayerType12Device(uint16_t deviceId)
{
    return std::find(std::begin(kOperationLayerType12Devices), std::end(kOperationLayerType12Devices), deviceId) !=
           std::end(kOperationLayerType12Devices);
}
