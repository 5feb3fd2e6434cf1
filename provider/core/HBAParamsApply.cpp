// The one write path of a port's NVRAM parameters and boot settings: the port's settings are read
// afresh, every requested change is checked against the port's adapter family and its targets,
// and only then is the merged record written with one library call.
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/DebugLog.h"
#include "core/HBAParams.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"

namespace {

using R = VNTR_ZELTA_PORT_HBA_PARAM;
using L = ZELTA_HBA_PARAMS;
constexpr int32_t NA = kParamNotApplicable;

constexpr const char* kDataRateNotApplicable = "Failed !! 'DataRate' is not applicable to current HBA !!!";
constexpr const char* kDataRateAbove2G = "Failed !! 'DataRate' >= '4 Gbps' is not applicable to current HBA !!!";
constexpr const char* kDataRateAbove4G = "Failed !! 'DataRate' > '4 Gbps' is not applicable to current HBA !!!";
constexpr const char* kDataRateAboveAuto = "Failed !! 'DataRate' > 'Auto' is not applicable to current HBA !!!";
constexpr const char* kDataRate1GOr8G =
    "Failed !! 'DataRate' == '1 Gbps' or  'DataRate' > '8 Gbps' is not applicable to current HBA !!!";
constexpr const char* kDataRateSetting = "Failed !! 'DataRate' setting is not applicable to current HBA !!!";
constexpr const char* kDataRateValue = "Failed !! 'DataRate' value provided is not applicable to current HBA !!!";
constexpr const char* kDataRate16GLoop =
    "Failed !! 'DataRate' not able to set to '16 Gbps' when 'ConnectionOptions' is 'Loop_Only' for current HBA !!!";
constexpr const char* kDataRateLoopOnly =
    "Failed !! 'DataRate' value provided is not applicable with 'ConnectionOptions' provided with 'LoopOnly' to "
    "current HBA !!!";
constexpr const char* kConnectionNotApplicable = "Failed !! 'ConnectionOptions' is not applicable to current HBA !!!";
constexpr const char* kConnectionPointToPoint =
    "Failed !! Value other than 'Point to Point' for 'ConnectionOptions' is not applicable to current HBA !!!";
constexpr const char* kConnectionLoop16G =
    "Failed !! 'ConnectionOptions' value 'Loop_Only' is not applicable to current HBA with 'DataRate' value '16 "
    "Gbps'!!!";
constexpr const char* kConnectionLoop32G =
    "Failed !! 'ConnectionOptions' value 'Loop_Only' is not applicable to current HBA with 'DataRate' value '32 "
    "Gbps'!!!";
constexpr const char* kConnectionLoop =
    "Failed !! 'ConnectionOptions' value 'Loop_Only' is not applicable to current HBA !!!";

// A refusal text, or none when the value is accepted.
using Verdict = std::optional<const char*>;
constexpr Verdict kAccept = std::nullopt;

bool In(int32_t value, std::initializer_list<int32_t> values) {
    for (int32_t v : values)
        if (v == value) return true;
    return false;
}

// The speeds the driver reports: a listed setting needs its own speed, Auto two of them.
Verdict DriverSpeedRule(const ZELTAHXLDevice* d, int32_t rate, std::initializer_list<int32_t> settings) {
    int supported = 0;
    for (int32_t k : settings) supported += TSLY_FC_PRVDR_GetSupportedDataRateSetting(d, static_cast<uint32_t>(k)) != 0;
    if (In(rate, settings)) {
        if (!TSLY_FC_PRVDR_GetSupportedDataRateSetting(d, static_cast<uint32_t>(rate))) return kDataRateValue;
        return kAccept;
    }
    if (rate == 7) return kDataRateValue;  // only reached where 64 Gbps is not among the settings
    if (rate == 2 && supported < 2) return kDataRateValue;
    return kAccept;
}

Verdict DataRateRule(const ZELTAHXLDevice* d, uint32_t chip, int32_t rate, bool loopOnly) {
    const bool vxm4g = TSLY_FC_PRVDR_IsVXM4GAdapter(d) != 0;
    switch (chip) {
    case 0: case 1:
        return kDataRateNotApplicable;
    case 2: case 3: case 4: case 5: case 6: case 7:
        return In(rate, {0, 1, 2}) ? kAccept : Verdict(kDataRateAbove2G);
    case 10: case 11:
        if (rate > 3 || rate < 0) return kDataRateAbove4G;
        return vxm4g && rate == 3 ? Verdict(kDataRateAboveAuto) : kAccept;
    case 12:
        if (rate < 1 || rate > 4) return kDataRate1GOr8G;
        return vxm4g && rate > 2 ? Verdict(kDataRateAboveAuto) : kAccept;
    case 13: case 15: case 21:
        return kDataRateSetting;
    case 24:
        if (TSLY_FC_PRVDR_Is16GN4FCOnlyHBA(d)) {
            if (!In(rate, {2, 4, 5})) return kDataRateValue;
            return rate == 5 && loopOnly ? Verdict(kDataRate16GLoop) : kAccept;
        }
        if (TSLY_FC_PRVDR_IsDornikHBA(d)) return kDataRateSetting;
        if (!In(rate, {2, 3, 4, 5})) return kDataRateValue;
        return rate == 5 && loopOnly ? Verdict(kDataRate16GLoop) : kAccept;
    case 25:
        if (TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(d)) return DriverSpeedRule(d, rate, {0, 1, 3, 4, 5, 6});
        if (TSLY_FC_PRVDR_IsTamso32GHBA(d) || TSLY_FC_PRVDR_IsWendric32GHBA(d)) {
            if (TSLY_FC_PRVDR_IsMezz32GHBA(d)) return kDataRateValue;
            return In(rate, {2, 4, 5, 6}) ? kAccept : Verdict(kDataRateValue);
        }
        if (TSLY_FC_PRVDR_IsMezz16GHBA(d) || !In(rate, {2, 3, 4, 5})) return kDataRateValue;
        return rate == 5 && loopOnly ? Verdict(kDataRateLoopOnly) : kAccept;
    case 27: {
        if (TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(d)) return DriverSpeedRule(d, rate, {0, 1, 3, 4, 5, 6, 7});
        if (!In(rate, {2, 4, 5, 6, 7})) return kDataRateValue;
        if (loopOnly && In(rate, {5, 6, 7})) return kDataRateLoopOnly;
        char text[32] = {};
        uint32_t fastest = 0;
        TSLY_FC_PRVDR_GetSupportedSpeed(d, chip, text, sizeof text, &fastest);
        if ((fastest == 0x64 && rate == 4) || (fastest == 0x32 && rate == 7)) return kDataRateValue;
        return kAccept;
    }
    default:
        return kDataRateValue;
    }
}

Verdict ConnectionRule(const ZELTAHXLDevice* d, uint32_t chip, int32_t option, int32_t newRate, int32_t requestedRate) {
    switch (chip) {
    case 13: case 15: case 17: case 21: case 26:
        return kConnectionNotApplicable;
    case 24:
        if (TSLY_FC_PRVDR_IsPellionHBA(d)) return option == 1 ? kAccept : Verdict(kConnectionPointToPoint);
        return option == 0 && newRate == 5 ? Verdict(kConnectionLoop16G) : kAccept;
    case 25:
        if (option != 0) return kAccept;
        if (newRate == 5) return kConnectionLoop16G;
        return newRate == 6 ? Verdict(kConnectionLoop32G) : kAccept;
    case 27:
        if (option != 0) return kAccept;
        if (TSLY_FC_PRVDR_GetSupportedDataRateSetting(d, 7)) return kConnectionLoop;
        if (requestedRate == 5) return kConnectionLoop16G;
        return requestedRate == 6 ? Verdict(kConnectionLoop32G) : kAccept;
    default:
        return kAccept;
    }
}

bool RefusesFabricAssignedBootLun(const ZELTAHXLDevice* d) {
    if (TSLY_FC_PRVDR_GetDeviceFamilyCode(d) & 1u) return true;
    const uint16_t device = d->DeviceChipProperty.DeviceId;
    return d->DeviceChipProperty.VendorId == 0xF72A &&
           In(device, {0xC868, 0xC869, 0xB756, 0xB796, 0xB766, 0xB166});
}

bool IsZero(const uint8_t* name) {
    static const uint8_t kZero[8] = {};
    return std::memcmp(name, kZero, 8) == 0;
}

const ZELTATargetRecord* TargetByName(const ZELTAHXLDevice* view, const uint8_t* name) {
    for (const ZELTATargetRecord* t = view->TargetList.First; t != nullptr; t = t->Next)
        if (std::memcmp(t->DiscTargetProperty.PortName, name, 8) == 0) return t;
    return nullptr;
}

constexpr const char* kDriveNameFields[kBootDrives] = {"BootPortName",     "Alt1BootPortName", "Alt2BootPortName",
                                                       "Alt3BootPortName", "Alt4BootPortName", "Alt5BootPortName",
                                                       "Alt6BootPortName", "Alt7BootPortName"};

// The boot drives against the port's discovered targets; false with the refusal in message.
bool CheckBootDrives(const ZELTAHXLDevice* view, uint64_t portHandle, L* next, int drives, char* message) {
    for (const ZELTATargetRecord* t = view->TargetList.First; t != nullptr; t = t->Next) {
        if ((t->TargetFlags & 0x800) == 0) continue;
        for (int drive = 0; drive < drives; ++drive)
            if (std::memcmp(t->DiscTargetProperty.PortName, TSLY_BootDriveName(next, drive), 8) == 0) {
                TSLY_FC_PRVDR_FormatString(message, 128, 127,
                                           "Failed !! Setting '%s' is not supported on NVMe targets !!",
                                           kDriveNameFields[drive]);
                return false;
            }
    }
    for (int drive = 0; drive < drives; ++drive) {
        const uint8_t* name = TSLY_BootDriveName(next, drive);
        const uint16_t lun = *TSLY_BootDriveLun(next, drive);
        const ZELTATargetRecord* target = TargetByName(view, name);
        bool lunValid = true;
        if (IsZero(name)) {
            lunValid = lun == 0;
        } else if (target == nullptr) {
            TSLY_FC_PRVDR_FormatString(message, 128, 127, "Failed !! Invalid 'Drive%dWWPN' provided !!", drive);
            return false;
        } else {
            const uint8_t* id = target->DiscTargetProperty.PortId;
            const uint32_t handle = static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
            lunValid = TSLY_FC_PRVDR_ValidateLunOnTarget(0, portHandle, handle, lun) != 0;
        }
        if (!lunValid) {
            TSLY_FC_PRVDR_FormatString(message, 128, 127, "Failed !! Invalid 'Drive%dLUN' provided !!", drive);
            return false;
        }
    }
    return true;
}

// The merge of one request into the library's record under the port's family rules.
class Merge {
public:
    Merge(const ZELTAHXLDevice* view, const R& request, const R& current, L* next, char* message)
        : d_(view), chip_(TSLY_FC_PRVDR_GetRNXType(view)), request_(request), current_(current), next_(next),
          message_(message) {}

    // false with the refusal in the message.
    bool Run(uint8_t bfsMode) {
        if (Changes(&R::DataRate) &&
            !Judge(&L::DataRate, request_.DataRate,
                   DataRateRule(d_, chip_, request_.DataRate, request_.ConnectionOptions == 0)))
            return false;
        // A new speed is judged against a stored loop-only option too, so that no sequence of
        // requests stores a pair that one request would refuse.
        const bool loopOnlyKept = Changes(&R::DataRate) && current_.ConnectionOptions == 0 &&
                                  request_.ConnectionOptions == 0;
        if ((Changes(&R::ConnectionOptions) || loopOnlyKept) &&
            !Judge(&L::ConnectionOptions, request_.ConnectionOptions,
                   ConnectionRule(d_, chip_, request_.ConnectionOptions, static_cast<int32_t>(next_->DataRate),
                                  request_.DataRate)))
            return false;
        if (Changes(&R::OperationMode)) {
            Store(&L::OperationMode, request_.OperationMode);
            if (request_.OperationMode == 0) next_->InterruptDelayTimer = 0;
        }
        if (Changes(&R::InterruptDelayTimer) && !InterruptDelayRule()) return false;
        Accept(&R::EnableExtendedLogging, &L::EnableExtendedLogging);
        Accept(&R::EnableLipReset, &L::EnableLipReset);
        Accept(&R::RecvOutOfOrderDataBit, &L::RecvOutOfOrderDataBit);
        Accept(&R::EnableLRBit, &L::EnableLRBit);
        if (Changes(&R::EnableFabricAssignWWN) &&
            !Judge(&L::EnableFabricAssignWWN, request_.EnableFabricAssignWWN,
                   chip_ == 26 ? Verdict("Failed !! 'FabricAssignWWN' is not applicable to current HBA !!!") : kAccept))
            return false;
        if (current_.EnableFabricAssignBootLun == NA) {
            // A request that carries the marker itself (a record of the list, a file without the
            // setting) asks for nothing.
            if (request_.EnableFabricAssignBootLun != 0 && request_.EnableFabricAssignBootLun != NA)
                return Refuse("Failed !! 'FabricAssignBootLun' is not applicable to current HBA !!!");
        } else {
            Accept(&R::EnableFabricAssignBootLun, &L::EnableFabricAssignBootLun);
        }
        if (Changes(&R::EnableDistanceSupport) &&
            !Judge(&L::EnableDistanceSupport, request_.EnableDistanceSupport,
                   chip_ < 25 ? Verdict("Failed !! 'EnableDistanceSupport' is not applicable to current HBA !!!")
                              : kAccept))
            return false;
        Accept(&R::PreferFCP, &L::PreferFCP);
        Accept(&R::DisableSCM, &L::DisableSCM);
        Accept(&R::EnableDport, &L::EnableDport);
        if (Changes(&R::FrameSize) &&
            !Judge(&L::FrameSize, request_.FrameSize,
                   request_.FrameSize > 2048 && !TSLY_FC_PRVDR_CoreIsAdapterWithEncryption(d_)
                       ? Verdict("Failed !! 'FrameSize' value provided is not applicable to current HBA !!!")
                       : kAccept))
            return false;
        Copy(&R::LoopResetDelay, &L::LoopResetDelay);
        Accept(&R::EnableHardLoopId, &L::EnableHardLoopId);
        if (Changes(&R::HardLoopId) &&
            !Judge(&L::HardLoopId, request_.HardLoopId,
                   next_->EnableHardLoopId != 1
                       ? Verdict("Failed !! 'HardLoopId' cannot be set when 'EnableHardLoopId' is '0' (Disabled) !!!")
                       : kAccept))
            return false;
        Accept(&R::EnableLipFullLogin, &L::EnableLipFullLogin);
        Copy(&R::EnableFibreChannelTapeSupport, &L::EnableFibreChannelTapeSupport);
        if (Changes(&R::EnableFibreChannelConfirm))
            next_->EnableFibreChannelConfirm = request_.EnableFibreChannelTapeSupport == 1 ? 1 : 0;
        if (Changes(&R::ExecutionThrottle) &&
            !Judge(&L::ExecutionThrottle, request_.ExecutionThrottle,
                   chip_ == 17 || chip_ == 24 || chip_ == 25 || chip_ == 27
                       ? Verdict("Failed !! 'ExecutionThrottle' is not applicable to current HBA !!!")
                       : kAccept))
            return false;
        if (Changes(&R::EnableVirtualLane))
            next_->EnableVirtualLane = static_cast<uint8_t>(request_.EnableVirtualLane & 0xFF);
        CopyUnchecked(bfsMode);
        return true;
    }

private:
    // A field asks for a change when it differs from the value in force, which the family offers.
    bool Changes(int32_t R::*field) const {
        return current_.*field != NA && request_.*field != current_.*field;
    }
    void Store(uint32_t L::*field, int32_t value) { next_->*field = static_cast<uint32_t>(value); }
    bool Refuse(const char* text) {
        TSLY_FC_PRVDR_FormatString(message_, 128, 127, "%s", text);
        return false;
    }
    bool Judge(uint32_t L::*field, int32_t value, Verdict verdict) {
        if (verdict) return Refuse(*verdict);
        Store(field, value);
        return true;
    }
    void Accept(int32_t R::*field, uint32_t L::*library) {
        if (Changes(field)) Store(library, request_.*field);
    }
    // Taken without a check, but never a value the family does not offer, nor the marker itself.
    void Copy(int32_t R::*field, uint32_t L::*library) {
        if (current_.*field != NA && request_.*field != NA) Store(library, request_.*field);
    }
    bool InterruptDelayRule() {
        const uint32_t mode = next_->OperationMode;
        const int32_t timer = request_.InterruptDelayTimer;
        if (mode == 5 || mode == 6) {
            Store(&L::InterruptDelayTimer, timer);
            return true;
        }
        char text[128];
        if (mode != 0) {
            TSLY_FC_PRVDR_FormatString(
                text, sizeof text, 127,
                "Failed !! 'InterruptDelayTimer' value '%u' is not applicable with current OperationMode value !!!",
                static_cast<uint32_t>(timer));
            return Refuse(text);
        }
        if (timer > 0) {
            TSLY_FC_PRVDR_FormatString(
                text, sizeof text, 127,
                "Failed !! 'InterruptDelayTimer' value '%u' is not applicable with OperationMode value '0' !!!",
                static_cast<uint32_t>(timer));
            return Refuse(text);
        }
        next_->InterruptDelayTimer = 0;
        return true;
    }
    void CopyUnchecked(uint8_t bfsMode) {
        static constexpr struct {
            int32_t R::*request;
            uint32_t L::*library;
        } kCopied[] = {
            {&R::LoginRetryCount, &L::LoginRetryCount},
            {&R::PortDownRetryCount, &L::PortDownRetryCount},
            {&R::LinkDownTimeout, &L::LinkDownTimeout},
            {&R::EnableTargetReset, &L::EnableTargetReset},
            {&R::MaxLunsPerTarget, &L::MaxLunsPerTarget},
            {&R::DisableBIOS, &L::DisableBIOS},
            {&R::EnableSelectableBoot, &L::EnableSelectableBoot},
            {&R::DescendingLoopIDSearch, &L::DescendingLoopIDSearch},
            {&R::MinSpeed, &L::MinSpeed},
            {&R::LinkDownError, &L::LinkDownError},
            {&R::FastErrorReporting, &L::FastErrorReporting},
            {&R::HbaBind, &L::HbaBind},
            {&R::Enable64BitsAddressing, &L::Enable64BitsAddressing},
            {&R::EnableFastCommandPosting, &L::EnableFastCommandPosting},
            {&R::RIOMode, &L::RIOMode},
            {&R::EnableSelectiveLogin, &L::EnableSelectiveLogin},
            {&R::EnableAltBootDevice, &L::EnableAltBootDevice},
            {&R::EnableBootOrderList, &L::EnableBootOrderList},
            {&R::EnableSelectiveLUN, &L::EnableSelectiveLUN},
            {&R::ForceWorldLogin, &L::ForceWorldLogin},
            {&R::SubSystemVendorID0, &L::SubSystemVendorID0},
            {&R::SubSystemDeviceID0, &L::SubSystemDeviceID0},
            {&R::SubSystemVendorID1, &L::SubSystemVendorID1},
            {&R::SubSystemDeviceID1, &L::SubSystemDeviceID1},
        };
        for (const auto& row : kCopied) Copy(row.request, row.library);
        const int drives = bfsMode == kBfsModeUefi ? kBootDrives : 4;
        for (int drive = 0; drive < drives; ++drive) {
            std::memcpy(TSLY_BootDriveName(next_, drive), TSLY_BootDriveName(&request_, drive), 8);
            *TSLY_BootDriveLun(next_, drive) = TSLY_BootDriveLun(&request_, drive);
        }
        if (bfsMode == kBfsModeUefiNVMe) next_->NVMeEnable = request_.NVMeEnable;
    }

    const ZELTAHXLDevice* d_;
    uint32_t chip_;
    const R& request_;
    const R& current_;
    L* next_;
    char* message_;
};

void PutStatusText(uint32_t status, char* message) {
    char text[128] = {};
    TSLY_FC_PRVDR_GetErrorString(status, text, sizeof text);
    TSLY_FC_PRVDR_FormatString(message, 128, 127, "%s", text);
}

}  // namespace

uint32_t TSLY_FC_PRVDR_SetPortHBAParameter(uint32_t host, const VNTR_ZELTA_PORT_HBA_PARAM* request,
                                           int32_t isHBAParams, char* message, void*, uint8_t bfsMode) {
    if (request == nullptr || message == nullptr) return kPrvdrBadInput;
    ProtocolEntry* entry = nullptr;
    const uint32_t resolved = TSLY_FC_PRVDR_GetFCDevDetailsFromHandle(host, request->PhyPortHandle, nullptr, nullptr,
                                                                      &entry, 0);
    if (resolved != kPrvdrSuccess) return resolved;
    if (entry == nullptr) return kPrvdrSuccess;
    // Values built from a failed read are not the port's: comparing them would change settings
    // the caller never asked to change.
    if (request->ReadStatus != 0) {
        PutStatusText(13, message);
        return 13;
    }
    PrvdrViewCopy copy;
    if (copy.view == nullptr) return kPrvdrNoMemory;
    std::memcpy(copy.view, &entry->Device, sizeof *copy.view);
    ZELTAHXLDevice* view = copy.view;

    TSLY_HbaParamsBuffer old;
    if (isHBAParams != 0) {
        if (TSLY_ReadHBAParams(view, &old) != 0) {
            TSLY_FC_PRVDR_FormatString(message, 128, 127, "%s", "Failed to get HBA params info !!!");
            return kPrvdrBadInput;
        }
    } else {
        uint32_t modeStatus = 0;
        if (TSLY_SetBootModeAndRead(view, bfsMode, &old, &modeStatus) != 0) {
            if (modeStatus != 0)
                TSLY_FC_PRVDR_FormatString(message, 128, 127, "Failed to set boot params %u!!!", bfsMode);
            else
                TSLY_FC_PRVDR_FormatString(message, 128, 127, "%s", "Failed to get boot device info params!!!");
            return kPrvdrBadInput;
        }
    }
    TSLY_HbaParamsBuffer next = old;
    VNTR_ZELTA_PORT_HBA_PARAM current{};
    const ZELTA_HBA_PARAMS oldCopy = old.params;
    TSLY_FC_PRVDR_ValidateHBAParameters(view, &current, &oldCopy);

    const uint8_t mode = isHBAParams != 0 ? 0 : TSLY_EffectiveBootMode(bfsMode);
    Merge merge(view, *request, current, &next.params, message);
    if (!merge.Run(mode)) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: refused: %s", __func__, __LINE__, message);
        return kPrvdrBadInput;
    }
    if (isHBAParams == 0) {
        if (next.params.EnableFabricAssignBootLun != 0 && RefusesFabricAssignedBootLun(view)) {
            TSLY_FC_PRVDR_FormatString(message, 128, 127, "%s",
                                       "Failed !! 'EnableFabricAssignBootLun' is not supported on this HBA !!");
            return kPrvdrBadInput;
        }
        if (!CheckBootDrives(view, request->PhyPortHandle, &next.params, mode == kBfsModeUefi ? kBootDrives : 4,
                             message))
            return kPrvdrBadInput;
    }
    const uint32_t status = isHBAParams != 0 ? ZELTA_UpdateHBAParameters(view, &next.params)
                                             : ZELTA_SetBootDeviceInfo(view, &next.params);
    if (status != 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: library write failed, status %u", __func__, __LINE__, status);
        PutStatusText(status, message);
    }
    return status;
}

const char* TSLY_RebootText() {
    uint8_t required = 1;
    if (ZELTA_IsRebootRequired(&required) != 0 || required != 0) return "Operation Successful!! Reboot the server !!";
    return "Operation Successful!!";
}
