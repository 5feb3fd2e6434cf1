// SAN congestion management of a port.
#include "FCHelper/FCCongestionOperations.h"

#include "CoreLog.h"
#include "FCHelper/FCOperation.h"
#include "diag/DiagServices.h"

namespace {

// Missing and virtual ports: 2.
FCRefusals ScmRefusals(uint32_t nullView)
{
    // Only the null-view status varies between callers: the two statistics operations that take a
    // view pass kStatusInvalidParameter, the profile and feature operations pass kStatusNoAdapter.
    FCRefusals refusals;
    refusals.NullView = nullView;
    refusals.NoDeviceList = kStatusInvalidParameter;
    refusals.VirtualPort = kStatusInvalidParameter;
    return refusals;
}

// The callers test Device for null and then return Status unchanged, so a refusal chosen here
// reaches the library's user as it is.
FCPort FindScmPort(const char* operation, ZELTAHXLDevice* view, uint32_t nullView)
{
    return FCFindPort(operation, view, ScmRefusals(nullView));
}

// The profile calls answer with signed negative numbers, while the row lookup takes unsigned ones.
// The cast wraps modulo 2^32 on both sides, so an inner -59 becomes 4294967237 and still equals
// its row. kStatusUnspecified is passed for results that have no row.
uint32_t TranslateProfileResult(int32_t inner)
{
    return FCTranslateRows(static_cast<uint32_t>(inner),
                           {{0, kStatusSuccess},
                            {static_cast<uint32_t>(-59), kStatusDriverUnsupported},
                            {static_cast<uint32_t>(-58), kStatusUnsupportedAdapter},
                            {static_cast<uint32_t>(-24), kStatusMaintenanceMode},
                            {static_cast<uint32_t>(-17), kStatusOutOfMemory}},
                           kStatusUnspecified);
}

}  // namespace

// The output pointer is checked and cleared before the port is looked up, so a refused port leaves
// the caller with NULL and not with an old pointer. The inner call then writes straight through
// the caller's pointer.
uint32_t FC_GetSCMRStatisticsList(ZELTAHXLDevice* view, ZELTA_SCMR_STATS** list)
{
    constexpr const char* kName = "FC_GetSCMRStatisticsList";
    FCOperationScope scope(kName);
    if (list == nullptr)
        return kStatusInvalidParameter;
    *list = nullptr;
    const FCPort port = FindScmPort(kName, view, kStatusInvalidParameter);
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "GetSCMRStatistics");
    return FCTranslateRows(GetSCMRStatistics(port.Device, list),
                           {{0, kStatusSuccess}, {kInnerMaintenanceMode, kStatusMaintenanceMode}}, kStatusUnspecified);
}

// A NULL list is refused with a status, not quietly accepted as an empty one.
uint32_t FC_FreeSCMRStatisticsList(ZELTA_SCMR_STATS* list)
{
    FCOperationScope scope("FC_FreeSCMRStatisticsList");
    if (list == nullptr)
        return kStatusInvalidParameter;
    FreeScmStatsList(list);
    return kStatusSuccess;
}

uint32_t FC_SANCongMgmtResetStatistics(ZELTAHXLDevice* view)
{
    constexpr const char* kName = "FC_SANCongMgmtResetStatistics";
    FCOperationScope scope(kName);
    const FCPort port = FindScmPort(kName, view, kStatusInvalidParameter);
    if (port.Device == nullptr)
        return port.Status;
    FCLogAboutToCall(kName, "SANCongMgmtResetStatistics");
    const uint32_t inner = SANCongMgmtResetStatistics(port.Device);
    // The raw number is logged before the translation, because several inner failures can end up
    // as the same kStatusUnspecified.
    if (inner != 0)
        FCLogInnerFailure(kName, "SANCongMgmtResetStatistics", inner);
    return FCTranslateRows(inner,
                           {{0, kStatusSuccess},
                            {7, kStatusOptionUnsupported},
                            {kInnerMaintenanceMode, kStatusMaintenanceMode},
                            {kInnerOutOfMemory, kStatusOutOfMemory},
                            {120, kStatusDriverUnsupported}},
                           kStatusUnspecified);
}

// The port is judged before the buffer: a null view together with a null profile gives
// kStatusNoAdapter. No length is passed along, so the caller must supply a buffer big enough for a
// whole profile.
uint32_t FC_GetSCMRProfile(ZELTAHXLDevice* view, uint8_t* profile)
{
    constexpr const char* kName = "FC_GetSCMRProfile";
    FCOperationScope scope(kName);
    const FCPort port = FindScmPort(kName, view, kStatusNoAdapter);
    if (port.Device == nullptr)
        return port.Status;
    if (profile == nullptr)
        return kStatusInvalidParameter;
    FCLogAboutToCall(kName, "CoreGetSCMRProfile");
    return TranslateProfileResult(CoreGetSCMRProfile(port.Device, profile));
}

// Keeps the same order of checks and the same result rows as FC_GetSCMRProfile, so both report a
// given inner failure alike.
uint32_t FC_SetSCMRProfile(ZELTAHXLDevice* view, const uint8_t* profile)
{
    constexpr const char* kName = "FC_SetSCMRProfile";
    FCOperationScope scope(kName);
    const FCPort port = FindScmPort(kName, view, kStatusNoAdapter);
    if (port.Device == nullptr)
        return port.Status;
    if (profile == nullptr)
        return kStatusInvalidParameter;
    FCLogAboutToCall(kName, "CoreSetSCMRProfile");
    return TranslateProfileResult(CoreSetSCMRProfile(port.Device, profile));
}

uint32_t FC_IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled)
{
    constexpr const char* kName = "FC_IsUSCMFeatureEnabled";
    FCOperationScope scope(kName);
    // Cleared ahead of every check, so a refused port reads as "not enabled". A null pointer is
    // reported only after the port was accepted.
    if (enabled != nullptr)
        *enabled = 0;
    const FCPort port = FindScmPort(kName, view, kStatusNoAdapter);
    if (port.Device == nullptr)
        return port.Status;
    if (enabled == nullptr)
        return kStatusInvalidParameter;
    *enabled = CoreIsUSCMFeatureEnabled(port.Device) == 1 ? 1 : 0;
    // Success means the question was answered, not that the feature is on. An inner answer other
    // than 1 is stored as 0.
    return kStatusSuccess;
}
