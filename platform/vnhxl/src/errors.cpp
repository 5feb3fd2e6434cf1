// Texts of the API's statuses, and the names fault rules may use for them.
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim.hpp"

namespace vnsim {
namespace {

struct StatusText {
    uint32_t status;
    const char* name;  // for fault rules and tools
    const char* text;  // HXGetErrorString
};

constexpr StatusText kStatuses[] = {
    {HX_STATUS_SUCCESS, "success", "Success"},
    {HX_STATUS_FAILED, "failed", "General failure"},
    {HX_STATUS_INVALID_HANDLE, "invalidHandle", "Invalid device handle"},
    {HX_STATUS_INVALID_PARAMETER, "invalidParameter", "Invalid parameter"},
    {HX_STATUS_CT_FAILED, "ctFailed", "CT pass-through failed"},
    {HX_STATUS_CHECK_CONDITION, "checkCondition", "SCSI check condition"},
    {HX_STATUS_RESERVATION_CONFLICT, "reservationConflict", "SCSI reservation conflict"},
    {HX_STATUS_ACTIVATION_NEEDS_REBOOT, "activationNeedsReboot", "Online activation requires a reboot"},
    {HX_STATUS_NO_DEVICE, "noDevice", "No device"},
    {HX_STATUS_NOT_FOUND, "notFound", "Not found"},
    {HX_STATUS_NOT_SUPPORTED, "notSupported", "Not supported"},
    {HX_STATUS_MPI_RESET_IN_PROGRESS, "resetInProgress", "Device busy: MPI reset in progress"},
    {HX_STATUS_DATA_OVERRUN, "dataOverrun", "Data overrun"},
    {HX_STATUS_DATA_UNDERRUN, "dataUnderrun", "Data underrun"},
    {HX_STATUS_NO_SUCH_INSTANCE, "absent", "No such device instance"},
    {HX_STATUS_DEVICE_REMOVED, "deviceRemoved", "Device removed or firmware mailbox failed"},
    {HX_STATUS_INSTANCE_BUSY, "busy", "Device instance busy"},
    {HX_STATUS_BUFFER_TOO_SMALL, "bufferTooSmall", "Buffer too small"},
    {HX_STATUS_WRITE_FAILED, "writeFailed", "Write failed"},
    {HX_STATUS_OUT_OF_MEMORY, "outOfMemory", "Out of memory"},
    {HX_STATUS_CHIP_RESET_IN_PROGRESS, "chipReset", "Chip reset in progress"},
    {HX_STATUS_LUNS_REPORTED, "lunsReported", "LUNs reported"},
    {HX_STATUS_DRIVER_STATE_79, "driverState79", "Driver not ready"},
    {HX_STATUS_LINK_NOT_READY, "linkNotReady", "Link not ready"},
    {HX_STATUS_NOT_READY, "notReady", "Device not ready"},
    {HX_STATUS_DRIVER_STATE_7C, "driverState7C", "Driver busy"},
    {HX_STATUS_IIDMA_BUSY, "iidmaBusy", "iiDMA busy"},
    {HX_STATUS_FLASH_WRITE_REFUSED, "flashWriteRefused", "Flash write refused"},
    {HX_STATUS_RESOURCE_ERROR, "resourceError", "Resource error"},
    {HX_STATUS_NO_DUMP, "noDump", "No firmware dump available"},
    {HX_STATUS_DUMP_DISABLED, "dumpDisabled", "Firmware dump disabled"},
    {HX_STATUS_FLASH_SESSION_OPEN, "flashSessionOpen", "Another flash update session is open"},
    {HX_STATUS_WRITTEN_NO_RESET, "writtenNoReset", "Written; reset not done"},
    {HX_STATUS_DUMP_TAKEN, "dumpTaken", "Firmware dump taken"},
    {HX_STATUS_BFS_NVRAM_DECIDES, "bfsNvramDecides", "Boot from SAN set by NVRAM"},
    {HX_STATUS_FIRMWARE_LOCKDOWN, "lockdown", "Firmware lockdown"},
    {HX_STATUS_PORT_DISABLED, "portDisabled", "Port disabled"},
    {HX_STATUS_DPORT_MAILBOX_FAILURE, "dportMailboxFailure", "D-Port mailbox failure"},
};

}  // namespace

std::vector<std::string> StatusNames() {
    std::vector<std::string> out;
    for (const auto& s : kStatuses) out.push_back(s.name);
    return out;
}

uint32_t StatusByName(std::string_view name) {
    for (const auto& s : kStatuses)
        if (name == s.name) return s.status;
    std::string text(name);
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || text[0] == '-' || errno != 0 || v > 0xFFFFFFFFull) {
        std::string known;
        for (const auto& s : kStatuses) known += (known.empty() ? "" : ", ") + std::string(s.name);
        throw std::invalid_argument("unknown status \"" + text + "\" (a number, or one of " + known + ")");
    }
    return static_cast<uint32_t>(v);
}

bool IsFunctionName(std::string_view name) {
    if (name == "*") return true;
    for (const auto& f : FunctionNames())
        if (f == name) return true;
    return false;
}

}  // namespace vnsim

extern "C" const char* HXGetErrorString(uint32_t status) {
    for (const auto& s : vnsim::kStatuses)
        if (s.status == status) return s.text;
    thread_local char unknown[48];
    std::snprintf(unknown, sizeof unknown, "Unknown status 0x%08X", status);
    return unknown;
}
