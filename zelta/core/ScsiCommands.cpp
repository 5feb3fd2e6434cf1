// TEST UNIT READY decisions, the identification pages and READ CAPACITY(16).
#include "core/ScsiCommands.h"

#include <algorithm>
#include <cstring>

#include "CoreLog.h"
#include "core/OSServices.h"

namespace {

constexpr uint32_t kTurAttempts = 10;
constexpr uint8_t kKeyNone = 0;
constexpr uint8_t kKeyNotReady = 2;
constexpr uint8_t kKeyIllegalRequest = 5;
constexpr uint8_t kKeyUnitAttention = 6;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscAccessDenied = 0x20;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscLunNotSupported = 0x25;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscLunNotConfigured = 0x68;
constexpr uint8_t kPageDeviceId = 0x83;
constexpr uint8_t kPageSerialNumber = 0x80;
constexpr uint32_t kNvmeSerialLength = 20;

const char* Text(uint32_t status) { return HXGetErrorString(status); }

uint32_t TestUnitReady(const HXLDevice* device, const TargetRecord* target, uint16_t lun, uint8_t* sense)
{
    const uint8_t cdb[6] = {};
    HXLDeviceAddress address = TargetAddress(target, lun);
    return HXSendScsiPassThruFC(device->DeviceHandle, &address, cdb, sizeof cdb, nullptr, 0, nullptr, 0, sense,
                                kSenseSize);
}

uint32_t InquiryPage(const HXLDevice* device, const TargetRecord* target, uint16_t lun, uint8_t page, uint8_t* reply,
                     uint8_t* sense)
{
    const uint8_t cdb[6] = {0x12, 0x01, page, 0x00, static_cast<uint8_t>(kVpdReplySize), 0x00};
    HXLDeviceAddress address = TargetAddress(target, lun);
    return HXSendScsiPassThruFC(device->DeviceHandle, &address, cdb, sizeof cdb, nullptr, 0, reply, kVpdReplySize,
                                sense, kSenseSize);
}

bool IsUnsupportedPage(const SenseTriple& s)
{
    return s.Key == kKeyIllegalRequest && s.Asc == kAscInvalidField && s.Ascq == 0;
}

// What one TEST UNIT READY answer means for a target.
enum class TurStep { Ready, Retry, RetryNoSleep, Fail, FailNow, End };

TurStep TargetCheckCondition(const SenseTriple& s)
{
    switch (s.Key) {
    case kKeyUnitAttention:
        CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check [Attention]: Retrying TUR (Zzz)...");
        return TurStep::Retry;
    case kKeyNotReady:
        switch (s.Asc) {
        case kAscNotReady:
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check [LUN not ready, cause not reportable]: Ok");
            return TurStep::Ready;
        case kAscAccessDenied:
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check [Access Denied]: Retrying TUR");
            return TurStep::RetryNoSleep;
        case kAscLunNotConfigured:
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check [LUN Not Configured]: Retrying TUR");
            return TurStep::RetryNoSleep;
        case kAscMediumNotPresent:
            CoreLogMessage(LOG_LEVEL_INFO, "CheckTargetReady: SCSI check Media Not Present: Ignoring...");
            return TurStep::Ready;
        default:
            return TurStep::Fail;
        }
    case kKeyIllegalRequest:
        if (s.Asc == kAscNotReady) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check [LUN not ready, cause not reportable]: Ok?");
            return TurStep::Ready;
        }
        if (s.Asc == kAscLunNotSupported && s.Ascq == 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check [LUN not supported]: Existence...Ok.");
            return TurStep::Ready;
        }
        if (s.Asc == kAscAccessDenied && s.Ascq == 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check [LUN Illegal Request]: Existence...Ok.");
            return TurStep::Ready;
        }
        return s.Asc == kAscMediumNotPresent ? TurStep::Ready : TurStep::Fail;
    default:
        if (s.Key == kKeyNone && s.Asc == 0 && s.Ascq == 0) {
            CoreLogMessage(LOG_LEVEL_INFO, "CheckTargetReady: SCSI check with invalid sense data (0x00): Ignoring...");
            return TurStep::Ready;
        }
        return s.Asc == kAscMediumNotPresent ? TurStep::Ready : TurStep::Fail;
    }
}

TurStep TargetStatus(uint32_t status, const uint8_t* sense)
{
    switch (status) {
    case 0:
        return TurStep::Ready;
    case kScsiCheckCondition:
        return TargetCheckCondition(ReadSense(sense));
    case kScsiReservationConflict:
        CoreLogMessage(LOG_LEVEL_INFO, "CheckTargetReady: SCSI Reservation: Existence...Ok.");
        return TurStep::Ready;
    case kScsiDeviceBusy:
    case kScsiDriverState79:
    case kScsiDriverState7C:
        CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: Driver status (0x%x) (%s): Retrying TUR (Zzz)...", status,
                       Text(status));
        return TurStep::Retry;
    case kScsiDriverState7B:
        return TurStep::FailNow;
    default:
        return TurStep::End;
    }
}

}  // namespace

SenseTriple ReadSense(const uint8_t* sense) { return {static_cast<uint8_t>(sense[2] & 0x0F), sense[12], sense[13]}; }

HXLDeviceAddress TargetAddress(const TargetRecord* target, uint16_t lun)
{
    HXLDeviceAddress address{};
    address.AddressType = 2;
    std::memcpy(address.Address, target->DiscTargetProperty.PortName, sizeof address.Address);
    address.Lun = lun;
    return address;
}

int32_t CheckTargetReady(HXLDevice* device, TargetRecord* target)
{
    if (device == nullptr || target == nullptr)
        return -1;
    uint8_t sense[kSenseSize] = {};
    uint32_t status = 0;
    for (uint32_t lun = 0; lun < kMaxTestedLun;) {
        bool otherLun = false;
        for (uint32_t attempt = 0; attempt < kTurAttempts; ++attempt) {
            status = TestUnitReady(device, target, static_cast<uint16_t>(lun), sense);
            const TurStep step = TargetStatus(status, sense);
            if (step == TurStep::Ready)
                return 0;
            if (step == TurStep::FailNow) {
                CoreLogMessage(LOG_LEVEL_INFO, "CheckTargetReady: Target failed Test Unit Ready (0x%x) (%s)", status,
                               Text(status));
                return -1;
            }
            if (step == TurStep::Fail || step == TurStep::End)
                break;
            if (step == TurStep::Retry)
                OSSSleep(1);
            otherLun = step == TurStep::RetryNoSleep && attempt + 1 == kTurAttempts;
        }
        if (!otherLun)
            break;
        const SenseTriple s = ReadSense(sense);
        CoreLogMessage(LOG_LEVEL_DEBUG, s.Asc == kAscAccessDenied
                                            ? "CheckTargetReady: SCSI check [Access Denied]: Retrying TUR on different LUN"
                                            : "CheckTargetReady: SCSI check [LUN Not Configured]: Retrying TUR on different LUN");
        ++lun;
    }
    if (status == kScsiCheckCondition) {
        const SenseTriple s = ReadSense(sense);
        CoreLogMessage(LOG_LEVEL_INFO,
                       "CheckTargetReady: SCSI check (retries exhausted) - Sense key:  0x%x, asc:  0x%x, ascq:  0x%x",
                       s.Key, s.Asc, s.Ascq);
    } else {
        CoreLogMessage(LOG_LEVEL_INFO, "CheckTargetReady: Target failed Test Unit Ready (0x%x) (%s)", status,
                       Text(status));
    }
    return -1;
}

int32_t CheckLunReady(HXLDevice* device, TargetRecord* target, uint16_t lun, uint32_t* passive)
{
    if (passive != nullptr)
        *passive = 0;
    if (device == nullptr || target == nullptr)
        return -1;
    uint8_t sense[kSenseSize] = {};
    uint32_t status = 0;
    bool ready = false;
    for (uint32_t attempt = 0; attempt < kTurAttempts; ++attempt) {
        status = TestUnitReady(device, target, lun, sense);
        if (status == kScsiCheckCondition) {
            const SenseTriple s = ReadSense(sense);
            if (s.Key == kKeyUnitAttention) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: SCSI check [Attention]: Retrying TUR (Zzz)...");
                OSSSleep(1);
                continue;
            }
            if ((s.Key == kKeyNotReady || s.Key == kKeyIllegalRequest) && s.Asc == kAscNotReady) {
                CoreLogMessage(LOG_LEVEL_DEBUG, s.Key == kKeyNotReady
                                                    ? "CheckLunReady: SCSI check [LUN not ready, cause not reportable]"
                                                    : "CheckLunReady: SCSI check [LUN not ready, cause not reportable]: Ok?");
                if (passive != nullptr)
                    *passive = 1;
                ready = true;
            } else if (s.Key == kKeyIllegalRequest && s.Asc == kAscLunNotSupported && s.Ascq == 0) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: SCSI check [LUN not supported]: Existence...Ok.");
            } else if (s.Key == kKeyNone && s.Asc == 0 && s.Ascq == 0) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: SCSI check with invalid sense data (0x00): Ignoring...");
            } else if (s.Asc == kAscMediumNotPresent) {
                CoreLogMessage(LOG_LEVEL_DEBUG, "CheckTargetReady: SCSI check Media Not Present: Ignoring...");
                ready = true;
            }
            break;
        }
        if (status == kScsiReservationConflict) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: SCSI Reservation: Existence...Ok.");
            ready = true;
            break;
        }
        if (status == kScsiDeviceBusy) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: Driver status [Device Busy]: Retrying TUR (Zzz)...");
            OSSSleep(1);
            continue;
        }
        if (status == kScsiDriverState79 || status == kScsiDriverState7B || status == kScsiDriverState7C) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: Driver status (0x%x) (%s): Retrying TUR (Zzz)...", status,
                           Text(status));
            OSSSleep(1);
            continue;
        }
        ready = status == 0;
        break;
    }
    if (ready) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: LUN %u passed CheckLunReady test...", lun);
        return 0;
    }
    if (status == kScsiCheckCondition) {
        const SenseTriple s = ReadSense(sense);
        CoreLogMessage(LOG_LEVEL_INFO,
                       "CheckLunReady: SCSI check (retries exhausted) - Sense key:  0x%x, asc:  0x%x, ascq:  0x%x", s.Key,
                       s.Asc, s.Ascq);
        CoreLogMessage(LOG_LEVEL_INFO,
                       "CheckLunReady: will NOT add LUN %u to target (CheckLunReady failed, SCSI check-condition)...",
                       lun);
    } else {
        CoreLogMessage(LOG_LEVEL_DEBUG, "CheckLunReady: Lun %u failed Test Unit Ready (0x%x) (%s)", lun, status,
                       Text(status));
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "CheckLunReady: will NOT add LUN %u to target (CheckLunReady failed, non-SCSI check-condition)...",
                       lun);
    }
    return -1;
}

int32_t RetrieveWWULunNumberForLun(HXLDevice* device, TargetRecord* target, LunRecord* lun)
{
    if (device == nullptr || target == nullptr || lun == nullptr || (target->TargetAbilityFlags & kAbilityWwuln) == 0)
        return 0;
    uint8_t reply[kVpdReplySize] = {};
    uint8_t sense[kSenseSize] = {};
    const uint32_t status = InquiryPage(device, target, lun->LunID, kPageDeviceId, reply, sense);
    // The offset comes from the record; a designator must still lie inside the reply.
    const uint32_t offset = std::clamp<uint32_t>(target->WwulnOffset, 1, kVpdReplySize);
    if (status == 0 && reply[1] == kPageDeviceId) {
        uint32_t length = reply[offset - 1];
        const uint32_t room = std::min<uint32_t>(sizeof lun->LunWwuln, kVpdReplySize - offset);
        if (length > room) {
            CoreLogMessage(LOG_LEVEL_DEBUG,
                           "RetrieveWWULunNumberForLun: Lun (%d) WWULN may not be complete, Buffer too small need %d",
                           lun->LunID, static_cast<int>(length));
            length = room;
        }
        std::memcpy(lun->LunWwuln, reply + offset, length);
        lun->LunWwulnLength = static_cast<uint8_t>(length);
        return 0;
    }
    const SenseTriple s = ReadSense(sense);
    if (status == kScsiCheckCondition && IsUnsupportedPage(s)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveWWULunNumberForLun: Lun (%d) does not support WWULN via inquiry",
                       lun->LunID);
        target->TargetAbilityFlags &= ~kAbilityWwuln;
        return 0;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveWWULunNumberForLun: Unable to issue WWULN inquiry command (0x%x) (%s)",
                   status, Text(status));
    if (status == kScsiCheckCondition)
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "RetrieveWWULunNumberForLun: Device id page sense key:  0x%x, asc:  0x%x, ascq:  0x%x", s.Key,
                       s.Asc, s.Ascq);
    return 0;
}

int32_t RetrieveTargetSerialNumber(HXLDevice* device, TargetRecord* target, LunRecord* lun)
{
    if (device == nullptr || target == nullptr || lun == nullptr)
        return 0;
    target->SerialOffset = 4;
    uint8_t reply[kVpdReplySize] = {};
    uint8_t sense[kSenseSize] = {};
    const uint32_t status = InquiryPage(device, target, lun->LunID, kPageSerialNumber, reply, sense);
    if (status == 0 && reply[1] == kPageSerialNumber) {
        const uint32_t length = reply[3];
        // Only what the reply holds is valid, whatever its length byte claims.
        const uint32_t copied = std::min<uint32_t>(
            {length, kVpdReplySize - target->SerialOffset, static_cast<uint32_t>(sizeof target->TargetSerialNumber)});
        if (copied < length)
            CoreLogMessage(LOG_LEVEL_DEBUG, "Target SerialNumber may not be complete, Buffer too small need %d",
                           static_cast<int>(length));
        std::memset(target->TargetSerialNumber, 0, sizeof target->TargetSerialNumber);
        std::memcpy(target->TargetSerialNumber, reply + target->SerialOffset, copied);
        target->TargetSerialLength = copied;
    } else if (status == kScsiCheckCondition && IsUnsupportedPage(ReadSense(sense))) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Lun (%d) does not support Serial Number via inquiry", lun->LunID);
    } else {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Unable to issue Serial Number inquiry command (0x%x) (%s)", status,
                       Text(status));
        if (status == kScsiCheckCondition) {
            const SenseTriple s = ReadSense(sense);
            CoreLogMessage(LOG_LEVEL_DEBUG, "    Device id page sense key:  0x%x, asc:  0x%x, ascq:  0x%x", s.Key,
                           s.Asc, s.Ascq);
        }
    }
    if ((target->TargetFlags & kTargetFlagNvme) != 0) {
        target->DiscTargetProperty.TargetProtocolType = 2;
        HXLNVMeTargetInfo info;
        std::memcpy(&info, target->NvmeTargetInfo, sizeof info);
        std::memset(target->TargetSerialNumber, 0, sizeof target->TargetSerialNumber);
        std::memcpy(target->TargetSerialNumber, info.SerialNumber, kNvmeSerialLength);
        target->TargetSerialLength = kNvmeSerialLength;
    } else {
        target->DiscTargetProperty.TargetProtocolType = 1;
    }
    return 0;
}

uint32_t HXSendScsiReadCapacityLargeCmdFC(uint32_t handle, const HXLDeviceAddress* address, void* data,
                                          uint32_t size, void* sense, uint32_t senseSize)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "HXSendScsiReadCapacityLargeCmdFC: Enter...");
    uint8_t cdb[16] = {0x9E, 0x10};
    cdb[10] = static_cast<uint8_t>(size >> 24);
    cdb[11] = static_cast<uint8_t>(size >> 16);
    cdb[12] = static_cast<uint8_t>(size >> 8);
    cdb[13] = static_cast<uint8_t>(size);
    const uint32_t status = HXSendScsiPassThruFC(handle, address, cdb, sizeof cdb, nullptr, 0, data, size, sense,
                                                 senseSize);
    CoreLogMessage(LOG_LEVEL_DEBUG, "HXSendScsiReadCapacityLargeCmdFC: return %d", static_cast<int>(status));
    return status;
}
