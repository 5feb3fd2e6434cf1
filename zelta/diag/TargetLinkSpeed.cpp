// The iiDMA link speed a port uses towards one of its targets.
#include <cstring>

#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/CoreTargetLinkSpeed.h"
#include "core/OSServices.h"
#include "core/Targets.h"
#include "core/PortModelText.h"
#include "diag/DiagServices.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kReadFailed = 230;
constexpr uint32_t kSetRefused = 231;
constexpr uint32_t kNoTarget = 232;
constexpr uint32_t kInvalidSetting = 233;
constexpr uint32_t kNotSupported = 235;
constexpr uint32_t kFirstIIDMAChipType = 10;
// Ten busy answers with a five-second sleep after each make the caller wait up to 50 seconds, plus
// the time of the calls themselves.
constexpr uint32_t kReadAttempts = 10;
constexpr uint32_t kBusyWaitSeconds = 5;
constexpr uint32_t kRate64Gb = 7;

// AddressType 2 goes with a port name. The length copied is that of the address field, so PortName
// must be at least that long. The result is a value and keeps no pointer into the target record.
HXLDeviceAddress TargetAddress(const TargetRecord* target)
{
    HXLDeviceAddress address{};
    address.AddressType = 2;
    std::memcpy(address.Address, target->DiscTargetProperty.PortName, sizeof(address.Address));
    return address;
}

}  // namespace

// The order of the checks decides the answer: a chip type below 10 gives 235 even when the target
// is null, and a null target gives 232 from type 10 on. Both set *speed to 0; the first check
// cannot, because speed itself may be null there.
uint32_t GetFCTargetLinkSpeed(HXLDevice* device, TargetRecord* target, uint32_t* speed)
{
    if (device == nullptr || speed == nullptr)
        return kReadFailed;
    if (CoreGetRNXType(device) < kFirstIIDMAChipType) {
        *speed = 0;
        ZLOG_DEBUG("GetFCTargetLinkSpeed: iiDMA not supported with HBA instance %d - %s",
                 device->DeviceNumber, PortModelText(device).Text);
        return kNotSupported;
    }
    if (target == nullptr) {
        *speed = 0;
        return kNoTarget;
    }
    const HXLDeviceAddress address = TargetAddress(target);
    // Starting as busy lets the loop condition admit the first attempt; after that, only another
    // busy answer does.
    uint32_t status = HX_STATUS_IIDMA_BUSY;
    // Every busy answer is waited out, the tenth too.
    for (uint32_t attempt = 0; attempt < kReadAttempts && status == HX_STATUS_IIDMA_BUSY; ++attempt) {
        uint32_t code = 0;
        status = HXGetTargetIDMALinkSpeed(device->DeviceHandle, 0, &address, &code);
        if (status == HX_STATUS_SUCCESS) {
            *speed = code;
            const uint8_t* w = address.Address;
            LogDebug(__FILE__, __LINE__,
                     "GetFCTargetLinkSpeed: Target %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x iidma=0x%x Gbps", w[0], w[1],
                     w[2], w[3], w[4], w[5], w[6], w[7], code);
            return 0;
        }
        if (status != HX_STATUS_IIDMA_BUSY) {
            ZLOG_DEBUG("GetFCTargetLinkSpeed: HXGetTargetIDMALinkSpeed() return 0x%x (%s)", status,
                     HXGetErrorString(status));
            *speed = 0;
            return kReadFailed;
        }
        OSSSleep(kBusyWaitSeconds);
    }
    return HX_STATUS_IIDMA_BUSY;
}

// The speed is checked against the limit for the chip type and 64 Gb support before the driver is
// called, so a value outside it gives 233 and no request goes out. A null device and a null target
// share status 8 here, while the getter tells them apart.
uint32_t SetFCTargetIIDMA(HXLDevice* device, TargetRecord* target, uint32_t speed)
{
    if (device == nullptr || target == nullptr)
        return kNoDevice;
    const bool has64Gb = GetSupportedDataRate(device, kRate64Gb) != 0;
    if (!CoreIsTargetLinkSpeedAllowed(CoreGetTargetLinkSpeedLimit(CoreGetRNXType(device), has64Gb), speed))
        return kInvalidSetting;
    const HXLDeviceAddress address = TargetAddress(target);
    const uint32_t status = HXSetTargetIDMALinkSpeed(device->DeviceHandle, 0, 1, &address, speed);
    if (status != HX_STATUS_SUCCESS) {
        ZLOG_DEBUG("SetFCTargetIIDMA: HXSetTargetIDMALinkSpeed() return 0x%x (%s)", status,
                 HXGetErrorString(status));
        return kSetRefused;
    }
    return 0;
}
