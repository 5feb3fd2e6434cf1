// The FC ping test: rounds of INQUIRY to LUN 0 of a discovered target.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "KCLIUtils.h"
#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/ScsiCommands.h"
#include "core/Targets.h"
#include "core/PortModelText.h"
#include "diag/Diagnostics.h"
#include "vnhxl.h"
#include "winplat/winplat.h"

namespace {

// Checks that a target answers by sending it SCSI INQUIRY commands in a loop and counting the
// replies. DiagnosticsFCPing logs entry and exit around Ping, which has FindTestTarget turn a port
// name into a record of the device's target list and then sends the rounds. FindTestTarget takes
// its refusal codes from its caller, and DiagText writes the outcome into the caller's text
// buffer. The target record stays part of the device's list and isn't freed here.
constexpr uint32_t kDefaultRounds = 100;
constexpr uint32_t kInquiryLength = 74;
constexpr uint32_t kInquiryBuffer = 128;

// The data that comes back is dropped; the caller gets only the status and the sense bytes. sense
// must have room for HX_SENSE_SIZE bytes.
uint32_t Inquiry(const HXLDevice* device, const TargetRecord* target, uint8_t* sense)
{
    // The allocation length has to fit the single byte 4 and must not exceed kInquiryBuffer.
    const uint8_t cdb[10] = {0x12, 0x00, 0x00, 0x00, static_cast<uint8_t>(kInquiryLength), 0, 0, 0, 0, 0};
    uint8_t data[kInquiryBuffer] = {};
    HXLDeviceAddress address = TargetAddress(target, 0);
    return HXSendScsiPassThruFC(device->DeviceHandle, &address, cdb, sizeof cdb, nullptr, 0, data, kInquiryLength,
                                sense, HX_SENSE_SIZE);
}

// The last round alone decides. If 3 of 100 rounds fail but the last is answered, the text says 97
// replies and the status is 0; if the last one fails, the result is kPingFailed however many
// replies came before.
uint32_t Ping(HXLDevice* device, const char* targetWwpn, int32_t count, int32_t stopOnError, uint32_t* elapsedMs,
              char* text, int32_t textSize)
{
    if (device == nullptr)
        return kPingNoDevice;
    // The 0 is the status for an offline target, so that case shows in the text only, and
    // elapsedMs isn't written.
    static constexpr TargetRefusals kRefusals = {
        kPingMaintenance, kPingNoTargets, kPingInvalidName, kPingNoQualifyingTarget, 0,
        "Unable to send Pass-Thru Inquiry on selected target device (LUN 0 not available).", true};
    uint8_t wwpn[8] = {};
    uint32_t refused = 0;
    TargetRecord* target = FindTestTarget(device, targetWwpn, kRefusals, text, textSize, wwpn, &refused);
    if (target == nullptr) {
        if (refused == kPingMaintenance)
            CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsFCPing: returned %d (Adapter port in maintenance mode)",
                           static_cast<int>(kPingMaintenance));
        return refused;
    }
    const uint8_t* n = target->DiscTargetProperty.PortName;
    const uint32_t rounds = count < 0 ? kDefaultRounds : static_cast<uint32_t>(count);
    uint8_t sense[HX_SENSE_SIZE] = {};
    // The non-zero start value makes a ping without rounds, through a count of 0 or an early stop,
    // end as failed.
    uint32_t last = HX_STATUS_CHIP_RESET_IN_PROGRESS;
    long replies = 0;
    const uint64_t start = WinGetTickCount64();
    for (uint32_t round = 0; round < rounds && !DiagStopRequested(device); ++round) {
        last = Inquiry(device, target, sense);
        if (last == 0)
            ++replies;
        else if (stopOnError != 0)
            break;
    }
    const auto elapsed = static_cast<long>(WinGetTickCount64() - start);
    if (last == 0) {
        // The time is handed out only together with a usable text buffer.
        if (text != nullptr && textSize > 0 && elapsedMs != nullptr)
            *elapsedMs = static_cast<uint32_t>(elapsed);
        // The rounds that were answered, not the count asked for.
        DiagText(text, textSize, "%ld replies in %ld ms", replies, elapsed);
        return 0;
    }
    // In fixed-format sense data the key is the low four bits of byte 2, so 0x25 there means key
    // 5. The rounds share the buffer, and these bytes matter only when the last one ended in a
    // check condition.
    if (last == HX_STATUS_CHECK_CONDITION)
        CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsFCPing: Sense Key:  0x%x, asc:  0x%x, ascq:  0x%x.", sense[2] & 0x0F,
                       sense[12], sense[13]);
    CoreLogMessage(LOG_LEVEL_DEBUG,
                   "DiagnosticsFCPing: Unable to send Pass-Thru Inquiry on target "
                   "(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) (0x%x) (%s)",
                   n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], last, HXGetErrorString(last));
    DiagText(text, textSize, "Failed");
    return kPingFailed;
}

}  // namespace

// A null or empty buffer is skipped, so callers needn't test for it. Longer text is cut to size -
// 1 characters. The buffer is cleared before formatting, so it must not be one of the arguments.
void DiagText(char* text, int32_t size, const char* format, ...)
{
    if (text == nullptr || size <= 0)
        return;
    std::memset(text, 0, static_cast<size_t>(size));
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, static_cast<size_t>(size), format, args);
    va_end(args);
}

// Writes *status on each return: 0 with a target, the caller's refusal code with null. The checks
// run from the port to the list to the name, and the first that fails decides the text. wwpn
// receives the parsed eight bytes.
TargetRecord* FindTestTarget(HXLDevice* device, const char* targetWwpn, const TargetRefusals& refusals, char* text,
                             int32_t textSize, uint8_t wwpn[8], uint32_t* status)
{
    if (CoreIsAdapterPortInMaintenanceMode(device) == 1) {
        DiagText(text, textSize, "Command not supported when adapter port in maintenance mode (HBA %lu - %s)!",
                 static_cast<unsigned long>(device->DeviceNumber), PortModelText(device).Text);
        *status = refusals.Maintenance;
        return nullptr;
    }
    if (device->TargetHead == nullptr) {
        DiagText(text, textSize, "Unable to find any target device.");
        *status = refusals.NoTargets;
        return nullptr;
    }
    if (targetWwpn == nullptr || targetWwpn[0] == '\0') {
        DiagText(text, textSize, "Invalid target WWPN!");
        *status = refusals.InvalidName;
        return nullptr;
    }
    if (WWNatoi(targetWwpn, wwpn) != 0) {
        DiagText(text, textSize, "Invalid World Wide Port Name!");
        *status = refusals.InvalidName;
        return nullptr;
    }
    TargetRecord* target = nullptr;
    // The first entry with this name and at least one LUN wins. An entry without LUNs is passed
    // over, so an unknown name and a target without LUNs end in the same refusal.
    for (TargetRecord* t = device->TargetHead; t != nullptr && target == nullptr; t = t->Next)
        if (std::memcmp(t->DiscTargetProperty.PortName, wwpn, 8) == 0 && t->LunList.Head != nullptr)
            target = t;
    if (target == nullptr) {
        DiagText(text, textSize, "%s", refusals.NoQualifyingText);
        *status = refusals.NoQualifyingTarget;
        return nullptr;
    }
    // Presence is tested after the choice, so the message can name the target. The two texts
    // differ in the full stop alone.
    if (!IsTargetPresent(target)) {
        const uint8_t* n = target->DiscTargetProperty.PortName;
        if (refusals.OfflineFullStop)
            DiagText(text, textSize, "Target %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x is offline.", n[0], n[1], n[2],
                     n[3], n[4], n[5], n[6], n[7]);
        else
            DiagText(text, textSize, "Target %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x is offline", n[0], n[1], n[2],
                     n[3], n[4], n[5], n[6], n[7]);
        *status = refusals.Offline;
        return nullptr;
    }
    *status = 0;
    return target;
}

uint32_t DiagnosticsFCPing(HXLDevice* device, const char* targetWwpn, int32_t count, int32_t stopOnError,
                           uint32_t* elapsedMs, char* text, int32_t textSize)
{
    CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsFCPing: Enter...");
    const uint32_t status = Ping(device, targetWwpn, count, stopOnError, elapsedMs, text, textSize);
    CoreLogMessage(LOG_LEVEL_DEBUG, "DiagnosticsFCPing: return %d", static_cast<int>(status));
    return status;
}
