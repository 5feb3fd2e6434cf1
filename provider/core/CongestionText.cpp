// Decoders of the SAN congestion fields of a port and of a target into their texts.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/ListText.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

// Turns the numeric SAN congestion fields of a port or of a discovered target into display texts.
// Both decoders first fill the texts with "N/A" and then pass a row of gates; a gate that refuses
// returns a status and leaves the texts as they stand, so the record can be shown whatever comes
// back. When the feature query succeeds and reports it off, the texts become "Unknown" instead.
// Only past the last gate are the raw fields decoded, through small helpers that keep no state.
constexpr uint32_t kStatusNotSupported = 113;
constexpr uint32_t kStatusVirtualPort = 29;
constexpr uint32_t kStatusDriverUnsupported = 118;
constexpr uint32_t kStatusFabricRejected = 301;
constexpr uint32_t kStatusFeatureOff = 503;

// N is deduced from the array, so the bound always matches the field and a plain pointer does not
// compile. A text that is too long is cut and still terminated. With 250 and the suffix " (ms)"
// the field reads "250 (ms)".
template <size_t N>
void PutNumber(char (&field)[N], uint32_t value, const char* suffix = "")
{
    std::snprintf(field, N, "%u%s", value, suffix);
}

const char* LinkIntegrityType(uint32_t value)
{
    static const char* const kTexts[] = {"Unknown", "Link Failure", "Loss-of-Synchronization", "Loss-of-Signal",
                                         "Primitive Sequence Protocol Error", "Invalid Transmission Word",
                                         "Invalid CRC"};
    // The bound must equal the number of table entries. Values 7 to 14 and those above 15 read
    // "Reserved"; 15 alone has a text outside the table.
    if (value < 7)
        return kTexts[value];
    return value == 15 ? "Device Specific" : "Reserved";
}

const char* CongestionType(uint32_t value)
{
    static const char* const kTexts[] = {"Clear", "Lost Credit", "Credit Stall", "Oversubscription"};
    if (value < 4)
        return kTexts[value];
    return value == 15 ? "Device Specific" : "Reserved";
}

const char* Severity(uint8_t value)
{
    // The codes are matched exactly, not as a range, so 0xF2 reads "Reserved" although it lies
    // between the two named levels.
    switch (value) {
    case 0: return "None";
    case 0xF1: return "Warning";
    case 0xF7: return "Alarm";
    default: return "Reserved";
    }
}

// nullptr: a port reason outside the table leaves the text as it was.
const char* DeliveryReason(uint32_t value, bool target)
{
    switch (value) {
    case 0: return "Unknown";
    case 1: return "Timeout";
    case 2: return "Unable to Route";
    // Code 15 has a meaning of its own for a port only. For a target the function never returns
    // nullptr, so that caller can pass the result straight on, while the port caller has to test
    // it.
    case 15: return target ? "Reserved" : "Device Specific";
    default: return target ? "Reserved" : nullptr;
    }
}

const char* CurrentState(uint8_t value)
{
    return value == 0 ? "Healthy" : value == 1 ? "Congested" : "Unknown";
}

const char* FabricConnection(uint8_t mode)
{
    // Bit 0 decides first: without it the other bits are ignored, so mode 6 is a reject. Bit 1
    // then wins over bit 2: modes 3 and 7 give the Brocade text, 5 the Cisco one and 1 the plain
    // one.
    if ((mode & 1) == 0)
        return "RDF Reject";
    if ((mode & 2) != 0)
        return "RDF Completed (Brocade)";
    return (mode & 4) != 0 ? "RDF Completed (Cisco)" : "RDF Completed";
}

}  // namespace

bool TSLY_FC_PRVDR_InCongestionFamily(const ZELTAHXLDevice* view)
{
    return TSLY_FC_PRVDR_GetWendricSpeedClass(view) > 0 || TSLY_FC_PRVDR_IsTamsoHBA(view) ||
           TSLY_FC_PRVDR_IsTuroHBA(view);
}

uint32_t TSLY_FC_PRVDR_GetPortUSCMStatsDetails(ZELTAHXLDevice* view, VNTR_ZELTA_PHYPORT* port)
{
    if (port == nullptr)
        return kStatusNotSupported;
    // Pointers to whole arrays keep the length in the type, so PrvdrPut receives a char[32] and
    // not a bare pointer. A field of another length cannot join this list; FabricConnectionFlags
    // is written by separate calls beside each loop.
    char(*const texts[])[32] = {&port->CongestionCurrentState,   &port->CongestionCurrentEvent,
                                &port->SecondsSinceLastEvent,    &port->LinkIntegrityEventType,
                                &port->LinkIntegrityEventThreshold, &port->DeliveryReasonCode,
                                &port->CongestionEventType,      &port->CongestionEventPeriod,
                                &port->CongestionSeverity,       &port->LinkIntegrityEvents,
                                &port->DeliveryNotificationEvents};
    for (auto* text : texts)
        PrvdrPut(*text, "N/A");
    PrvdrPut(port->FabricConnectionFlags, "N/A");
    if (view == nullptr || !TSLY_FC_PRVDR_InCongestionFamily(view))
        return kStatusNotSupported;
    if (PrvdrIsVirtualPort(view))
        return kStatusVirtualPort;

    uint8_t enabled = 0;
    const uint32_t status = zelta_call::IsUSCMFeatureEnabled(view, &enabled);
    // Only a successful query that reports 0 ends here. A failed query does not stop the decoding:
    // its status is kept and returned at the end together with the decoded texts.
    if (status == 0 && enabled == 0) {
        for (auto* text : texts)
            PrvdrPut(*text, "Unknown");
        PrvdrPut(port->FabricConnectionFlags, "Unknown");
        // Must follow the loop, which has just written "Unknown" into this field as well.
        PrvdrPut(port->SecondsSinceLastEvent, "0");
        return kStatusFeatureOff;
    }
    if (TSLY_FC_PRVDR_CheckFeatureSupport(view) != 0)
        return kStatusNotSupported;

    const HXLPortProperty& p = view->DevicePortProperty;
    // The two driver generations fill different fields. This branch writes state, yes/no events,
    // severity and seconds; the other writes the event, its types, thresholds and periods.
    // Whatever a branch does not write keeps the "N/A" from the start.
    if (TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(view)) {
        PrvdrPut(port->CongestionCurrentState, CurrentState(p.ScmCurrentState));
        PrvdrPut(port->LinkIntegrityEvents, p.ScmLinkIntegrityEvents != 0 ? "Yes" : "No");
        PrvdrPut(port->DeliveryNotificationEvents, p.ScmDeliveryNotificationEvents != 0 ? "Yes" : "No");
        PrvdrPut(port->CongestionSeverity, Severity(p.ScmCongestionSeverity));
        PutNumber(port->SecondsSinceLastEvent, p.ScmSecondsSinceLastEvent);
    } else {
        const uint16_t events = p.ScmCurrentEvents;
        // One event is shown, the lowest set bit winning: 6 gives "Delivery" although bit 2 is set
        // too. A value with none of the three bits, such as 8, keeps "N/A".
        if (events == 0)
            PrvdrPut(port->CongestionCurrentEvent, "None");
        else if ((events & 1) != 0)
            PrvdrPut(port->CongestionCurrentEvent, "Congestion");
        else if ((events & 2) != 0)
            PrvdrPut(port->CongestionCurrentEvent, "Delivery");
        else if ((events & 4) != 0)
            PrvdrPut(port->CongestionCurrentEvent, "Link Integrity");
        PutNumber(port->SecondsSinceLastEvent, p.ScmSecondsSinceLastEvent);
        PrvdrPut(port->LinkIntegrityEventType, LinkIntegrityType(p.ScmLinkIntegrityEventType));
        PutNumber(port->LinkIntegrityEventThreshold, p.ScmLinkIntegrityEventThreshold, " (ms)");
        PutNumber(port->CongestionEventPeriod, p.ScmCongestionEventPeriod, " (ms)");
        // A reason such as 3 returns nullptr here, and the field keeps its "N/A".
        if (const char* reason = DeliveryReason(p.ScmDeliveryReasonCode, false))
            PrvdrPut(port->DeliveryReasonCode, reason);
        PrvdrPut(port->CongestionEventType, CongestionType(p.ScmCongestionEventType));
        PrvdrPut(port->CongestionSeverity, Severity(p.ScmCongestionSeverity));
    }
    PrvdrPut(port->FabricConnectionFlags, FabricConnection(p.ScmFabricConnectionMode));
    return status;
}

uint32_t TSLY_FC_PRVDR_GetTargetUSCMStatsDetails(ZELTAHXLDevice* view, const ZELTATargetRecord* target,
                                                 VNTR_ZELTA_TARGET_USCM_CHECK* check)
{
    if (check == nullptr)
        return kStatusNotSupported;
    // The decayed pointers lose the field lengths, so the sizes stand in a second array. Both must
    // list the same fields in the same order, or a write would be bounded by another field's size.
    char* const texts[] = {check->CurrentState,           check->LastEvent,
                           check->SecondsSinceLastEvent,  check->LinkIntegrityEventType,
                           check->LinkIntegrityEventThreshold, check->DeliveryReasonCodeType,
                           check->PeerCongestionEventType, check->PeerCongestionEventPeriod,
                           check->LinkIntegrityEvents,    check->VirtualLane,
                           check->IOThrottling};
    const size_t sizes[] = {sizeof(check->CurrentState),           sizeof(check->LastEvent),
                            sizeof(check->SecondsSinceLastEvent),  sizeof(check->LinkIntegrityEventType),
                            sizeof(check->LinkIntegrityEventThreshold), sizeof(check->DeliveryReasonCodeType),
                            sizeof(check->PeerCongestionEventType), sizeof(check->PeerCongestionEventPeriod),
                            sizeof(check->LinkIntegrityEvents),    sizeof(check->VirtualLane),
                            sizeof(check->IOThrottling)};
    for (size_t i = 0; i < std::size(texts); ++i)
        std::snprintf(texts[i], sizes[i], "N/A");
    // The names are copied before the gates, so a refused target can still be identified. The
    // lengths are those of the destination, so the source fields must be at least as long.
    if (target != nullptr) {
        std::memcpy(check->NodeName, target->DiscTargetProperty.NodeName, sizeof(check->NodeName));
        std::memcpy(check->PortName, target->DiscTargetProperty.PortName, sizeof(check->PortName));
        std::memcpy(check->PortID, target->DiscTargetProperty.PortId, sizeof(check->PortID));
    }
    if (view == nullptr || target == nullptr)
        return kStatusNotSupported;
    const ZELTA_DISCTARGETPROPERTY* const fields = &target->DiscTargetProperty;

    uint8_t enabled = 0;
    const uint32_t status = zelta_call::IsUSCMFeatureEnabled(view, &enabled);
    // Here the switch is read before the family check, unlike for a port: an adapter outside the
    // families whose feature reads as off gets kStatusFeatureOff, not kStatusNotSupported.
    if (status == 0 && enabled == 0) {
        for (size_t i = 0; i < std::size(texts); ++i)
            std::snprintf(texts[i], sizes[i], "Unknown");
        PrvdrPut(check->SecondsSinceLastEvent, "0");
        return kStatusFeatureOff;
    }
    if (!TSLY_FC_PRVDR_InCongestionFamily(view))
        return kStatusNotSupported;
    if (PrvdrIsVirtualPort(view))
        return kStatusVirtualPort;
    if (TSLY_FC_PRVDR_CoreGetSanCongMgmtFabricConnectionMode(view) == 0)
        return kStatusFabricRejected;
    // Support of either generation is enough; the decoding below is the same for both.
    if (!TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(view) &&
        !TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(view))
        return kStatusDriverUnsupported;
    if (TSLY_FC_PRVDR_CheckFeatureSupport(view) != 0)
        return kStatusNotSupported;

    PrvdrPut(check->LinkIntegrityEvents, fields->ScmLinkIntegrityEvents == 0 ? "No" : "Yes");
    PutNumber(check->SecondsSinceLastEvent, fields->ScmSecondsSinceLastEvent);
    PrvdrPut(check->CurrentState, CurrentState(fields->ScmCurrentState));
    const uint16_t flags = fields->ScmEventFlags;
    if (flags == 0) {
        PrvdrPut(check->LastEvent, "None");
    } else {
        // Several events can be shown, in table order. Bit 0 has no entry, so flags of 1 leave
        // "N/A".
        const struct {
            uint16_t bit;
            const char* text;
        } kEvents[] = {{2, "Delivery"}, {4, "Link Integrity"}, {8, "Peer Congestion"}};
        for (const auto& event : kEvents) {
            if ((flags & event.bit) == 0)
                continue;
            // "N/A" doubles as the mark that no event has been written yet, so the initial fill
            // above must keep exactly this text. Flags of 6 first replace it with "Delivery" and
            // then append, giving "Delivery, Link Integrity".
            if (std::strcmp(check->LastEvent, "N/A") == 0) {
                PrvdrPut(check->LastEvent, event.text);
            } else {
                // The text is always terminated, so used is below the field size and the remaining
                // length cannot wrap; an overlong list is cut.
                const size_t used = std::strlen(check->LastEvent);
                std::snprintf(check->LastEvent + used, sizeof(check->LastEvent) - used, ", %s", event.text);
            }
        }
    }
    PrvdrPut(check->LinkIntegrityEventType, LinkIntegrityType(fields->ScmLinkIntegrityEventType));
    PrvdrPut(check->PeerCongestionEventType, CongestionType(fields->ScmPeerCongestionEventType));
    PutNumber(check->LinkIntegrityEventThreshold, fields->ScmLinkIntegrityEventThreshold, " (ms)");
    PutNumber(check->PeerCongestionEventPeriod, fields->ScmPeerCongestionEventPeriod, " (ms)");
    PrvdrPut(check->DeliveryReasonCodeType, DeliveryReason(fields->ScmDeliveryReasonCode, true));

    const uint32_t attributes = view->DeviceDriverProperty.DriverAttributes;
    // Other families keep "N/A" for the lane, whatever the state field holds.
    if (TSLY_FC_PRVDR_IsTuroHBA(view)) {
        switch (fields->ScmVirtualLaneState) {
        case 1: PrvdrPut(check->VirtualLane, "Slow"); break;
        case 2: PrvdrPut(check->VirtualLane, "Normal"); break;
        case 3: PrvdrPut(check->VirtualLane, "Fast"); break;
        default: PrvdrPut(check->VirtualLane, (attributes & (1u << 30)) != 0 ? "Non-Operational" : "N/A"); break;
        }
    }
    switch (fields->ScmIOThrottling) {
    case 1: PrvdrPut(check->IOThrottling, "None"); break;
    case 2: PrvdrPut(check->IOThrottling, "Active"); break;
    // For values other than 1 and 2 the driver attribute decides: a 0 reads "Disabled" with bit 31
    // set and "None" without it.
    default: PrvdrPut(check->IOThrottling, (attributes & (1u << 31)) != 0 ? "Disabled" : "None"); break;
    }
    return status;
}
